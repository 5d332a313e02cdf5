// Threads in the machine: attached workers, attachment on demand, and the
// context class loader of nested calls.
#include "jvm_fixture.h"

#include "om/Format.h"
#include "om/Thread.h"

#include <filesystem>
#include <thread>

using oj_test::CallStatic;
using oj_test::CallStaticText;
using oj_test::TJvmSettings;
using oj_test::TJvmTest;

namespace {

// The id comes from the calling thread, so this must be evaluated on the very thread whose name is
// checked, not on the one that started it.
std::string ExpectedName()
{
    return OmFormatString("Ombrelsjava_host-0x%x", static_cast<unsigned>(OmGetCurrentThreadId()));
}

// The probe answers three fields parted by '|'. The last is false for a worker attached with
// AttachCurrentThread and true for a thread that TOjEnv attached on demand.
std::string Describe(JNIEnv* env)
{
    return CallStaticText(env, "fixture/Probe", "describeCurrentThread", "()Ljava/lang/String;");
}

// IsSameObject decides, because two JNI references to one object need not be equal as pointers.
bool HasContextLoader(JNIEnv* env, jobject loader)
{
    const jobject current = CallStatic(env, "fixture/Probe", "contextLoader", "()Ljava/lang/ClassLoader;");
    const bool same = env->IsSameObject(current, loader);
    env->DeleteLocalRef(current);
    return same;
}

// Goes through Thread.setContextClassLoader as Java code would, so TOjEnv is not told of the
// change.
void SetContextLoader(JNIEnv* env, jobject loader)
{
    const jclass thread = env->FindClass("java/lang/Thread");
    const jmethodID setter = env->GetMethodID(thread, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V");
    const jobject current = env->CallStaticObjectMethod(
        thread, env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"));
    // A pending exception must be dealt with before the next JNI call, as few of them may be made
    // while one is pending.
    oj_test::ExpectNoJavaException(env);
    env->CallVoidMethod(current, setter, loader);
    oj_test::ExpectNoJavaException(env);
    env->DeleteLocalRef(current);
    env->DeleteLocalRef(thread);
}

// The access-control context that the calling thread's children inherit.
jobject InheritedContext(JNIEnv* env)
{
    const jclass thread = env->FindClass("java/lang/Thread");
    // JNI ignores Java access rules, so a private field can be read. Where Thread lacks the field,
    // GetFieldID leaves an error pending, so RunWorker can be told to skip this.
    const jfieldID field = env->GetFieldID(thread, "inheritedAccessControlContext", "Ljava/security/AccessControlContext;");
    const jobject current = env->CallStaticObjectMethod(
        thread, env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"));
    oj_test::ExpectNoJavaException(env);
    // The reference is global because the worker's local references die when it detaches. The
    // caller must delete it.
    const jobject context = env->NewGlobalRef(env->GetObjectField(current, field));
    env->DeleteLocalRef(current);
    env->DeleteLocalRef(thread);
    return context;
}

// Attaches, checks and detaches one worker thread; answers its inherited context.
jobject RunWorker(TOjJvm* jvm, bool withContext)
{
    jobject context = nullptr;
    std::thread([&] {
        jvm->AttachCurrentThread();
        JNIEnv* env = nullptr;
        // GetEnv does not attach, so JNI_OK proves that AttachCurrentThread did. ASSERT_EQ returns
        // from the lambda alone, and context then stays null.
        ASSERT_EQ(jvm->GetJavaVM()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2), JNI_OK);
        EXPECT_EQ(Describe(env), ExpectedName() + "|main|false");
        EXPECT_TRUE(HasContextLoader(env, jvm->GetMainClassLoader()));
        if (withContext)
            context = InheritedContext(env);
        jvm->DetachCurrentThread();
        EXPECT_EQ(jvm->GetJavaVM()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2), JNI_EDETACHED);
    }).join();
    return context;
}

}  // namespace

TEST_F(TJvmTest, AttachedWorkersGetTheMainThreadsEnvironment)
{
    TOjJvm* jvm = Start();
    const jobject first = RunWorker(jvm, true);
    const jobject second = RunWorker(jvm, true);
    // Both were given the main thread's context, not contexts of their own.
    const TOjEnv env(jvm, nullptr);
    // Two null references would count as the same object below, so the first must be known to
    // exist.
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(env.GetEnv()->IsSameObject(first, second));
    env.GetEnv()->DeleteGlobalRef(first);
    env.GetEnv()->DeleteGlobalRef(second);
}

TEST_F(TJvmTest, AttachingWorksOnAMachineWhoseThreadsInheritNoContext)
{
    const char* next = OJ_NEXT_JVM_PATH;
    if (!std::filesystem::exists(next))
        GTEST_SKIP() << next << " is not installed";
    TJvmSettings settings;
    settings.Jvm = next;
    TOjJvm* jvm = Start(settings);
    // The inherited context is not read here, but the name, loader and detachment checks of
    // RunWorker still apply.
    RunWorker(jvm, false);
}

TEST_F(TJvmTest, NestedCallsKeepTheOuterLoaderUntilAllHaveEnded)
{
    TOjJvm* jvm = Start();
    jobject first = nullptr;
    jobject second = nullptr;
    {
        const TOjEnv env(jvm, nullptr);
        // Global references let the loaders outlive this block and serve the calls below.
        first = env.GetEnv()->NewGlobalRef(CallStatic(env.GetEnv(), "fixture/Probe", "newLoader", "()Ljava/lang/ClassLoader;"));
        second = env.GetEnv()->NewGlobalRef(CallStatic(env.GetEnv(), "fixture/Probe", "newLoader", "()Ljava/lang/ClassLoader;"));
    }
    {
        const TOjEnv outer(jvm, first);
        {
            // The nested call asks for the second loader, yet the thread keeps the one that the
            // outermost call set.
            const TOjEnv inner(jvm, second);
            EXPECT_TRUE(HasContextLoader(inner.GetEnv(), first));
        }
        EXPECT_TRUE(HasContextLoader(outer.GetEnv(), first));
        // This answers a local reference, which the test gives back itself.
        const jobject loader = jvm->GetThreadClassLoader(outer.GetEnv());
        EXPECT_TRUE(outer.GetEnv()->IsSameObject(loader, first));
        outer.GetEnv()->DeleteLocalRef(loader);
    }
    {
        // The outer call has ended, so this one is outermost again and its own loader takes
        // effect.
        const TOjEnv env(jvm, second);
        EXPECT_TRUE(HasContextLoader(env.GetEnv(), second));
        // Java code of the call changes it: the next call puts its own back.
        SetContextLoader(env.GetEnv(), first);
    }
    {
        const TOjEnv env(jvm, second);
        EXPECT_TRUE(HasContextLoader(env.GetEnv(), second));
    }
    // A call without a loader gets the main class loader, whatever the calls before it used.
    const TOjEnv env(jvm, nullptr);
    EXPECT_TRUE(HasContextLoader(env.GetEnv(), jvm->GetMainClassLoader()));
    env.GetEnv()->DeleteGlobalRef(first);
    env.GetEnv()->DeleteGlobalRef(second);
}

TEST_F(TJvmTest, UnattachedThreadIsAttachedOnceAsADaemon)
{
    TOjJvm* jvm = Start();
    std::thread([&] {
        // The first pass attaches the thread and the second finds it attached, so the log below
        // holds one entry, not two.
        for (int call = 0; call < 2; ++call) {
            const TOjEnv env(jvm, nullptr);
            ASSERT_TRUE(env.IsValid());
            EXPECT_EQ(Describe(env.GetEnv()), ExpectedName() + "|main|true");
            EXPECT_TRUE(HasContextLoader(env.GetEnv(), jvm->GetMainClassLoader()));
        }
    }).join();
    const om_test::TLogEntry attaching{
        "java_host", "java_host", "ERROR",
        "Called by unattached thread - attempting to attach.  This may cause errors on shutdown."};
    EXPECT_EQ(Log("java_host"), std::vector<om_test::TLogEntry>{attaching});
}
