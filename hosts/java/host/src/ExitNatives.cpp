// The native of com/ombrels/api/platform/ExitGuard: the log entry of a
// refused System.exit or Runtime.halt.
#include "oj/Application.h"
#include "om/LogLimit.h"
#include "oj/Natives.h"

#include "om/ApplicationCallGuard.h"
#include "om/SystemLog.h"

namespace {

void JNICALL NativeExitRefused(JNIEnv* env, jclass, jstring call, jstring thread)
{
    OjGuardNative(env, "NativeExitRefused", [&] {
        // A thread that Java started itself runs no operation of the host's:
        // its application is not known.
        std::string text = TUtJNIUtils::ToString(env, call) + " refused: ";
        std::string category = "java_host";
        if (auto* application = dynamic_cast<TOjApplication*>(TOmApplicationCallGuard::Current())) {
            category = application->GetAttribute("AppName", "Unknown App");
            text += application->Describe();
        } else {
            text += "application unknown (a thread of its own)";
        }
        OmLogLimited("ERROR", category,
                     text + ", thread \"" + TUtJNIUtils::ToString(env, thread) +
                         "\". Only the server's operator stops the server.");
    });
}

JNINativeMethod kExitGuard[] = {
    {const_cast<char*>("NativeExitRefused"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void*>(&NativeExitRefused)},
};

const TOjNativeRegistration kRegistration("com/ombrels/api/platform/ExitGuard", kExitGuard,
                                          sizeof kExitGuard / sizeof kExitGuard[0]);

}  // namespace
