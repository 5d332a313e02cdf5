/*
 * Binds a table of native methods to a Java class when the initialize event fires; the
 * subscription lasts as long as the object.
 */
#include "oj/Natives.h"

#include "oj/Jvm.h"

// The table's rows are not copied here, so they must still exist when Register runs.
TOjNativeRegistration::TOjNativeRegistration(const char* className, const JNINativeMethod* table, int count)
    : FClassName(className), FTable(table), FCount(count)
{
    TOjAppFactory::GetInitializeEvent().AddListener(OmMakeDelegate(this, &TOjNativeRegistration::Register));
}

TOjNativeRegistration::~TOjNativeRegistration()
{
    TOjAppFactory::GetInitializeEvent().RemoveListener(OmMakeDelegate(this, &TOjNativeRegistration::Register));
}

void TOjNativeRegistration::Register()
{
    TOjJvm::Get()->RegisterNatives(FClassName, FTable, FCount);
}
