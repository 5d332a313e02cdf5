// Registration of the host's natives: each Java class with natives has one
// table, entered in the application factory's initialisation list while the
// library is loaded; notifying the list registers every table with the machine.
#pragma once

#include "oj/AppFactory.h"

#include <jni.h>

// One class's table of natives in the initialisation list, from construction
// (at library load, as a static object beside the handlers) to destruction.
class TOjNativeRegistration {
public:
    TOjNativeRegistration(const char* className, const JNINativeMethod* table, int count);
    ~TOjNativeRegistration();
    TOjNativeRegistration(const TOjNativeRegistration&) = delete;
    TOjNativeRegistration& operator=(const TOjNativeRegistration&) = delete;

    // TOjJvm::RegisterNatives of the table on the calling thread.
    void Register();

private:
    const char* FClassName;
    const JNINativeMethod* FTable;
    int FCount;
};

// Native of com/ombrels/api/platform/OmbrelLogBase: one system-log entry at
// level 0 DEBUG, 1 ERROR, 3 WARNING or else INFO; a null or empty category is
// written as "<none>".
void JNICALL NativeWriteToLog(JNIEnv* env, jclass, jint level, jstring category, jstring message);
