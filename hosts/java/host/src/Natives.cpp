#include "oj/Natives.h"

#include "oj/Jvm.h"

TOmEvent<>& TOjAppFactory::GetInitializeEvent()
{
    static TOmEvent<>* event = new TOmEvent<>;  // libraries remove their entries at unload
    return *event;
}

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
