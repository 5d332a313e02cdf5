/*
 * Carries log lines from Java into the system log: the native method turns the numeric level into
 * text, converts both strings and sends level 1 through the limited log call.
 */
#include "oj/Natives.h"

#include "oj/JniUtils.h"
#include "om/LogLimit.h"

#include "om/SystemLog.h"

namespace {

const char* LevelText(jint level)
{
    switch (level) {
    case 0: return "DEBUG";
    case 1: return "ERROR";
    case 3: return "WARNING";
    // Level 2 lands here, and so does any number outside 0 to 3, so a line with an unknown level
    // is still logged.
    default: return "INFO";
    }
}

JNINativeMethod kOmbrelLogBase[] = {
    {const_cast<char*>("NativeWriteToLog"), const_cast<char*>("(ILjava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void*>(&NativeWriteToLog)},
};

// A static object: its constructor subscribes during static initialization, and the binding waits
// for the initialize event.
const TOjNativeRegistration kRegistration("com/ombrels/api/platform/OmbrelLogBase", kOmbrelLogBase,
                                          sizeof kOmbrelLogBase / sizeof kOmbrelLogBase[0]);

}  // namespace

void JNICALL NativeWriteToLog(JNIEnv* env, jclass, jint level, jstring category, jstring message)
{
    OjGuardNative(env, "NativeWriteToLog", [&] {
        const char* text = LevelText(level);
        // An application's identical ERROR lines are limited; the others are its own.
        if (level == 1)
            OmLogLimited(text, TUtJNIUtils::ToString(env, category), TUtJNIUtils::ToString(env, message));
        else
            OmLog(text, TUtJNIUtils::ToString(env, category), TUtJNIUtils::ToString(env, message));
    });
}
