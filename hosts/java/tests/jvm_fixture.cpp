/*
 * Prepares the registry and log for a test that starts a real Java machine, and checks the log
 * afterwards. SetUp refuses to go on if the process already has a machine; Configure writes the
 * settings, and Start then makes the machine from them. TearDown stops the log and searches it for
 * complaints of checked JNI. The static-call helpers turn a pending Java exception into a test
 * failure and clear it, so that the next JNI call starts without one.
 */
#include "jvm_fixture.h"

#include "om/SystemLog.h"

#include <dlfcn.h>

#include <cstdarg>

namespace oj_test {

namespace {

const char* const kForbidden[] = {"WARNING in native method", "WARNING: JNI local refs",
                                  "FATAL ERROR in native method"};

// Returns a local reference that the caller owns, or null when the class or method is not found or
// the method returns nothing.
jobject CallStaticV(JNIEnv* env, const char* className, const char* method, const char* signature, va_list args)
{
    const jclass type = env->FindClass(className);
    ExpectNoJavaException(env);
    if (!type)
        return nullptr;
    const jmethodID id = env->GetStaticMethodID(type, method, signature);
    ExpectNoJavaException(env);
    jobject result = nullptr;
    if (id) {
        // The character after ')' is the return type: "(I)V" gives 'V' and the void call. Anything
        // else is called as returning an object, so signatures with a primitive result must not be
        // passed.
        if (signature[std::string(signature).find(')') + 1] == 'V')
            env->CallStaticVoidMethodV(type, id, args);
        else
            result = env->CallStaticObjectMethodV(type, id, args);
        ExpectNoJavaException(env);
    }
    env->DeleteLocalRef(type);
    return result;
}

}  // namespace

JavaVM* CreatedJavaVM(const char* library)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never
    // loads a JVM. The handle counts as a reference and is closed again below.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    using TGetCreated = jint (*)(JavaVM**, jsize, jsize*);
    const auto getCreated = reinterpret_cast<TGetCreated>(::dlsym(handle, "JNI_GetCreatedJavaVMs"));
    JavaVM* vm = nullptr;
    jsize count = 0;
    if (!getCreated || getCreated(&vm, 1, &count) != JNI_OK || count == 0)
        vm = nullptr;
    ::dlclose(handle);
    return vm;
}

void TJvmTest::SetUp()
{
    ASSERT_EQ(CreatedJavaVM(OJ_JVM_PATH), nullptr)
        << "A JVM already runs in this process, and a process can create one: run each JVM test in a "
           "process of its own (as ctest does, or with --gtest_filter).";
}

void TJvmTest::TearDown()
{
    // Stopped before the entries are read back for the check.
    OmStopLogging();
    if (Provoked)
        return;
    for (const om_test::TLogEntry& entry : Log())
        for (const char* forbidden : kForbidden)
            EXPECT_NE(entry.Message.rfind(forbidden, 0), 0u) << entry;
}

void TJvmTest::Configure(const TJvmSettings& settings)
{
    std::string classPath;
    for (const std::string& entry : settings.ClassPath)
        classPath += (classPath.empty() ? "" : ";") + entry;
    std::string escapedPath;
    // Registry file syntax treats a backslash as an escape, so each one in the path is doubled.
    for (char c : classPath)
        escapedPath += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // With neither CheckJni nor Options this is empty and the jvm-options value is left out
    // altogether.
    const std::string options = (settings.CheckJni ? "-Xcheck:jni " : "") + settings.Options;
    Sandbox.WriteRegistry(Sandbox.LogSettings() +
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps]\n"
                          "\"classpath\"=\"" + escapedPath + "\"\n" + settings.AppValues + "\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Java]\n"
                          "\"JVM\"=\"" + settings.Jvm + "\"\n" +
                          (options.empty() ? "" : "\"jvm-options\"=\"" + options + "\"\n") +
                          settings.JavaValues + "\n" + settings.MoreKeys);
    OmStartLogging("java_host", true);
}

TOjJvm* TJvmTest::Start(const TJvmSettings& settings)
{
    // Must come first: the machine is made from the registry as it stands when Get() is called.
    Configure(settings);
    return TOjJvm::Get();
}

std::vector<om_test::TLogEntry> TJvmTest::Log(const std::string& category) const
{
    std::vector<om_test::TLogEntry> entries;
    for (const om_test::TLogEntry& entry : Log())
        if (entry.Category == category)
            entries.push_back(entry);
    return entries;
}

jobject CallStatic(JNIEnv* env, const char* className, const char* method, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const jobject result = CallStaticV(env, className, method, signature, args);
    va_end(args);
    return result;
}

std::string CallStaticText(JNIEnv* env, const char* className, const char* method, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    // The signature must return java.lang.String, as the cast is not checked. A null result
    // becomes an empty text.
    const auto text = static_cast<jstring>(CallStaticV(env, className, method, signature, args));
    va_end(args);
    std::string out = TUtJNIUtils::ToString(env, text);
    env->DeleteLocalRef(text);
    return out;
}

void ExpectNoJavaException(JNIEnv* env)
{
    if (env->ExceptionCheck()) {
        // Describing comes before clearing, because once cleared there is no exception left to
        // print.
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "Java exception (described on standard error)";
    }
}

}  // namespace oj_test

#if defined(__SANITIZE_ADDRESS__)
// The machine raises SIGSEGV on purpose and handles it itself; its own memory
// is not ours to account for.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0";
}
#endif
