// Creating the machine: options, the Java side's start, console output, exit
// and destruction.
#include "jvm_fixture.h"

#include "oj/Natives.h"

#include "om/HostConfiguration.h"
#include "om/SystemLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <thread>

using oj_test::CallStatic;
using oj_test::CallStaticText;
using oj_test::TJvmSettings;
using oj_test::TJvmTest;

namespace {

// Splits at each newline and keeps what follows the last one, even if empty: `a\nb` gives two
// elements, `a\n` gives `a` and an empty one, and an empty text gives one empty element.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Gives the text as its log entry shows it: each newline becomes a backslash and an `n`, so a
// configuration of several lines can be compared with a single entry.
std::string LogText(std::string text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Returns the arguments as the running machine reports them, one to a line, so the tests see what
// reached it and not merely what was configured.
std::string InputArguments(TOjJvm* jvm)
{
    const TOjEnv env(jvm, nullptr);
    return CallStaticText(env.GetEnv(), "fixture/Probe", "inputArguments", "()Ljava/lang/String;");
}

// Breaks a JNI rule on purpose: GetObjectClass follows the call into Java with no exception check
// between them, which makes a machine under -Xcheck:jni print a warning. The call needn't throw
// for that.
void JNICALL ProvokeWarning(JNIEnv* env, jclass probe)
{
    // Checked JNI wants an exception check after a call into Java.
    const jmethodID answer = env->GetStaticMethodID(probe, "answer", "()I");
    env->CallStaticIntMethod(probe, answer);
    env->DeleteLocalRef(env->GetObjectClass(probe));
}

// Must run before Java calls `provokeWarning`, which is unbound until then. The casts are needed
// because JNINativeMethod declares its strings as non-const.
void RegisterProvokeWarning(TOjJvm* jvm)
{
    JNINativeMethod natives[] = {
        {const_cast<char*>("provokeWarning"), const_cast<char*>("()V"), reinterpret_cast<void*>(&ProvokeWarning)}};
    jvm->RegisterNatives("fixture/Probe", natives, 1);
}

}  // namespace

TEST_F(TJvmTest, OptionsReachTheMachineInOrderAndJavaGlobalsGetsTheConfiguration)
{
    TJvmSettings settings;
    // One entry written with a backslash.
    std::string api = OJ_API_JAR;
    // Only the last slash is changed, the one before the jar's name. The class path expected
    // further down has the slash again, so the entry must be converted on the way.
    api[api.rfind('/')] = '\\';
    settings.ClassPath.back() = api;
    // The tab checks that options may be separated by other white space than a blank.
    settings.Options = "-Dfixture.a=1\t-Xss2m";
    settings.JavaValues = "\"X-dump-config-params\"=\"true\"\n";
    TOjJvm* jvm = Start(settings);
    ASSERT_NE(jvm, nullptr);
    // The hooks come first, then the configured options in their own order, and -Xrs last,
    // although nobody configured it.
    EXPECT_EQ(Lines(InputArguments(jvm)),
              (std::vector<std::string>{"vfprintf", "exit", "abort", "-Xcheck:jni", "-Dfixture.a=1", "-Xss2m", "-Xrs"}));

    const TOjEnv env(jvm, nullptr);
    EXPECT_EQ(CallStaticText(env.GetEnv(), "fixture/Probe", "property", "(Ljava/lang/String;)Ljava/lang/String;",
                             TUtJNIUtils::NewString(env.GetEnv(), "java.class.path")),
              std::string(OJ_GLOBALS_JAR) + ":" + OJ_FIXTURE_JAR + ":" + OJ_API_JAR);

    const jclass globals = env.GetEnv()->FindClass("com/ombrels/api/JavaGlobals");
    ASSERT_NE(globals, nullptr);
    const jfieldID received = env.GetEnv()->GetStaticFieldID(globals, "received", "Ljava/lang/String;");
    // Java must have received exactly the text that the configuration gives here. -Xrs is missing
    // from it, as that option is added for the machine and isn't a setting.
    const std::string text = TOjHostConfiguration().GetConfigurationText();
    EXPECT_EQ(TUtJNIUtils::ToString(env.GetEnv(),
                                    static_cast<jstring>(env.GetEnv()->GetStaticObjectField(globals, received))),
              text);
    EXPECT_EQ(text.find("-Xrs"), std::string::npos);

    const auto log = Log();
    const om_test::TLogEntry expected[] = {
        {"java_host", "ConfigurationDump", "DEBUG", LogText(text)},
        {"java_host", "Initialization", "INFO", std::string("Loaded JVM: ") + OJ_JVM_PATH},
        {"java_host", "JVM", "INFO", "Fixture HotSpot VM"},
    };
    for (const auto& entry : expected)
        EXPECT_NE(std::find(log.begin(), log.end(), entry), log.end()) << entry;
}

// The checked JNI option counts as a configured one, so it must be off for the list to be empty.
// Only then do the two heap options appear; the other tests, which have options, expect neither.
TEST_F(TJvmTest, WithoutConfiguredOptionsTheHeapStartsSmallAndResident)
{
    TJvmSettings settings;
    settings.CheckJni = false;
    TOjJvm* jvm = Start(settings);
    ASSERT_NE(jvm, nullptr);
    EXPECT_EQ(Lines(InputArguments(jvm)),
              (std::vector<std::string>{"vfprintf", "exit", "abort", "-Xms32m", "-XX:+AlwaysPreTouch", "-Xrs"}));
}

// Three effects show in one list: there is no `vfprintf` hook, the unknown option is passed on
// without stopping the start, and the configured -Xrs isn't added a second time.
TEST_F(TJvmTest, WithoutLoggedMessagesThereIsNoConsoleHookAndUnknownOptionsCanBeIgnored)
{
    TJvmSettings settings;
    settings.Options = "-Xunknown-thing -Xrs";
    settings.JavaValues = "\"log-jvm-messages\"=\"false\"\n";
    TOjJvm* jvm = Start(settings);
    EXPECT_EQ(Lines(InputArguments(jvm)),
              (std::vector<std::string>{"exit", "abort", "-Xcheck:jni", "-Xunknown-thing", "-Xrs"}));
}

TEST_F(TJvmTest, RefusedOptionFailsOnceAndForAll)
{
    TJvmSettings settings;
    settings.Options = "-Xunknown-thing";
    settings.JavaValues = "\"ignore-unrecognized-options\"=\"false\"\n";
    Configure(settings);
    // The machine's own reason, and the settings that gave it.
    const std::string expected = "Could not create the JVM - CreateJavaVM failed; return value = -1: Unrecognized "
                                 "option: -Xunknown-thing (Java\\JVM ";
    // Both attempts must fail with the same message; the second one repeats the first failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            TOjJvm::Get();
            ADD_FAILURE() << "created";
        } catch (const EExException& e) {
            const std::string message = e.Message();
            // Only the beginning and the end of the message are compared, which leaves the
            // settings listed between them free to change.
            EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
            EXPECT_TRUE(message.ends_with(", Java\\jvm-options -Xcheck:jni -Xunknown-thing)")) << message;
        }
    }
    EXPECT_EQ(Log("JVM").back().Level, "ERROR");
    // The second attempt did not call the machine again.
    EXPECT_EQ(Log("Initialization").size(), 1u);
    const om_test::TLogEntry refusal{"java_host", "JVM - vfprintfHook", "INFO", "Unrecognized option: -Xunknown-thing"};
    EXPECT_EQ(Log("JVM - vfprintfHook").front(), refusal);
}

// HotSpot prints such a warning in several pieces. They must be put together into one entry under
// `JVM`, so nothing is left under the hook's own category.
TEST_F(TJvmTest, CheckedJniWarningArrivesAsOneLine)
{
    TOjJvm* jvm = Start();
    RegisterProvokeWarning(jvm);
    const TOjEnv env(jvm, nullptr);
    CallStatic(env.GetEnv(), "fixture/Probe", "provokeWarning", "()V");
    Provoked = true;
    const auto lines = Log("JVM");
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const om_test::TLogEntry& e) {
        return e.Level == "INFO" && e.Message.rfind("WARNING in native method: ", 0) == 0;
    });
    EXPECT_EQ(warnings, 1) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Log("JVM - vfprintfHook").empty());
}

TEST_F(TJvmTest, OtherMachinesOutputIsLoggedCallByCall)
{
    TJvmSettings settings;
    // Changes the description the machine gives of itself. With this one the pieces aren't joined,
    // and each call of the hook is logged by itself.
    settings.Options = "-Dfixture.jvminfo=Other-VM";
    TOjJvm* jvm = Start(settings);
    RegisterProvokeWarning(jvm);
    const TOjEnv env(jvm, nullptr);
    CallStatic(env.GetEnv(), "fixture/Probe", "provokeWarning", "()V");
    Provoked = true;
    const auto calls = Log("JVM - vfprintfHook");
    // The text compared stops before the colon, unlike in the test above, since a single call may
    // bring only the start of the warning.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const om_test::TLogEntry& e) {
        return e.Message.rfind("WARNING in native method", 0) == 0;
    })) << ::testing::PrintToString(calls);
    const om_test::TLogEntry description{"java_host", "JVM", "INFO", "Other-VM"};
    EXPECT_EQ(Log("JVM").front(), description);
}

// Only the server's operator ends the process: Java's exit and halt are
// refused and logged, and the machine still stops as the server's stop asks.
TEST_F(TJvmTest, SystemExitAndHaltAreRefused)
{
    TOjJvm* jvm = Start();
    // Binds the natives, which Java needs to write the refusal to the system log.
    TOjAppFactory::GetInitializeEvent().Notify();
    {
        const TOjEnv env(jvm, nullptr);
        for (const bool halt : {false, true}) {
            const std::string call = halt ? "Runtime.halt(3)" : "System.exit(3)";
            EXPECT_EQ(CallStaticText(env.GetEnv(), "fixture/Probe", "exit", "(IZ)Ljava/lang/String;", 3, halt),
                      "java.lang.SecurityException: " + call +
                          " is refused: only the server's operator stops the server");
            // Read anew in each round: the last entry then belongs to the call just made, first
            // the exit and then the halt.
            const auto errors = Log("java_host");
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.back().Level, "ERROR");
            // The comparison ends at `0x` because the thread's id after it differs from run to
            // run.
            EXPECT_EQ(errors.back().Message.rfind(call + " refused: application unknown (a thread of its own), "
                                                         "thread \"Ombrelsjava_host-0x",
                                                  0),
                      0u)
                << errors.back();
        }
    }
    // The refusal comes before the machine's own exit, so its exit hook is never reached.
    EXPECT_TRUE(Log("JVM - exitHook").empty());
}

// The console is the operator's: System.in reads nothing of what is typed,
// and closing Java's streams leaves the process's descriptors as they were
// (the machine's own close puts /dev/null in their place).
TEST_F(TJvmTest, JavaCannotTakeOrCloseTheConsole)
{
    int typed[2];
    ASSERT_EQ(::pipe(typed), 0);
    // Keeps the real standard input so that it can be put back at the end; the pipe takes its
    // place meanwhile.
    const int input = ::dup(0);
    ::dup2(typed[0], 0);
    ::close(typed[0]);
    // Five bytes wait in the pipe. With its writing end closed next, a reader that wants more gets
    // the end of input and doesn't block.
    ASSERT_EQ(::write(typed[1], "quit\n", 5), 5);
    ::close(typed[1]);
    // Device and inode together name the file behind a descriptor, so a descriptor that was closed
    // and opened on something else is noticed although its number is the same.
    const auto identity = [](int descriptor) {
        struct stat status {};
        return ::fstat(descriptor, &status) == 0 ? std::make_pair(status.st_dev, status.st_ino)
                                                 : std::make_pair(dev_t{}, ino_t{});
    };
    // Taken once the pipe is in place but before the machine starts, so a change made during the
    // start would show as well.
    std::vector<std::pair<dev_t, ino_t>> before;
    for (const int descriptor : {0, 1, 2})
        before.push_back(identity(descriptor));

    TOjJvm* jvm = Start();
    const TOjEnv env(jvm, nullptr);
    JNIEnv* jni = env.GetEnv();
    const jclass probe = jni->FindClass("fixture/Probe");
    // -1 is what a Java stream returns at its end, although five bytes are waiting in the pipe.
    EXPECT_EQ(jni->CallStaticIntMethod(probe, jni->GetStaticMethodID(probe, "closeConsole", "()I")), -1);
    oj_test::ExpectNoJavaException(jni);
    for (const int descriptor : {0, 1, 2})
        EXPECT_EQ(identity(descriptor), before[static_cast<size_t>(descriptor)]) << descriptor;
    char left[8] = {};
    // All five bytes are still there, so Java consumed none of them.
    EXPECT_EQ(::read(0, left, sizeof left), 5);
    ::dup2(input, 0);
    ::close(input);
}

TEST_F(TJvmTest, MissingJavaGlobalsIsNotFatal)
{
    TJvmSettings settings;
    // Leaves out the jar with JavaGlobals, so looking up the class fails while the machine itself
    // starts.
    settings.ClassPath = {OJ_FIXTURE_JAR};
    EXPECT_NE(Start(settings), nullptr);
    const om_test::TLogEntry error{"java_host", "InitializeJava", "ERROR",
                                   "Non-fatal exception in initialization: Couldn't find "
                                   "com.ombrels.api.JavaGlobals class"};
    // Compares the whole list, so the failure must be logged exactly once and with nothing else in
    // this category.
    EXPECT_EQ(Log("InitializeJava"), std::vector<om_test::TLogEntry>{error});
}

// The machine stays usable when Java's `initialize` throws; the log gets the exception's class and
// its message.
TEST_F(TJvmTest, ThrowingInitializeIsLoggedWithItsText)
{
    TJvmSettings settings;
    settings.Options = "-Dfixture.initialize.throws=1";
    EXPECT_NE(Start(settings), nullptr);
    const om_test::TLogEntry error{"java_host", "InitializeJava", "ERROR",
                                   "Non-fatal exception in initialization: java.lang.IllegalStateException: "
                                   "initialize refused"};
    EXPECT_EQ(Log("InitializeJava"), std::vector<om_test::TLogEntry>{error});
}

TEST_F(TJvmTest, DestructionWaitsForNoThreadAttachedOnDemand)
{
    TOjJvm* jvm = Start();
    // Fetched now because it is still needed after Destroy, when the object may no longer be used.
    JavaVM* vm = jvm->GetJavaVM();
    // The thread attaches through the scope and ends before the join returns. DestroyJavaVM waits
    // for attached non-daemon threads, so leaving the scope has to detach it.
    std::thread([&] {
        const TOjEnv env(jvm, nullptr);
        EXPECT_TRUE(env.IsValid());
        // 19 is the length of the expected beginning; the thread's id follows it.
        EXPECT_EQ(CallStaticText(env.GetEnv(), "fixture/Probe", "describeCurrentThread", "()Ljava/lang/String;")
                      .substr(0, 19),
                  "Ombrelsjava_host-0x");
    }).join();
    // The main thread destroys the machine; a thread left attached would hold it up.
    static std::atomic<bool> done{false};
    // A watchdog, since a blocked destruction can't be interrupted: 50 rounds of 100 ms make 5 s,
    // then the process ends. It is detached and may outlive the test's body, which is why `done`
    // is static.
    std::thread([] {
        for (int i = 0; i < 50 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done.load()) {
            std::fputs("DestroyJavaVM did not return within 5 s\n", stderr);
            ::_exit(1);
        }
    }).detach();
    TOjJvm::Destroy();
    done.store(true);
    EXPECT_FALSE(TOjJvm::IsRunning(vm));
    const om_test::TLogEntry destroying{"java_host", "JVM", "INFO", "Destroying JVM"};
    EXPECT_EQ(Log("JVM").back(), destroying);
}

// A thread that has the machine's object in hand but has not entered yet
// when the machine is destroyed enters nothing: it is refused without
// touching the object or the machine, which would find it unattached (an
// address sanitizer shows the touch).
TEST_F(TJvmTest, AThreadEnteringAsTheMachineGoesIsRefused)
{
    // Held until the machine has gone: 30 s is only a bound.
    ::setenv("OMBREL_TEST_JVM_ENTER_PAUSE_MS", "30000", 1);
    TOjJvm* jvm = Start();
    std::atomic<bool> entering{false};
    // Starts as a non-null value that is never dereferenced, so a null at the end can only come
    // from EnterThread.
    JNIEnv* entered = reinterpret_cast<JNIEnv*>(1);
    std::thread late([&] {
        entering.store(true);
        entered = jvm->EnterThread(nullptr);  // held at its start until the machine has gone
    });
    // Destroy must not start before the other thread is about to enter. The flag is set just ahead
    // of the call, and the pause keeps that thread at its start.
    while (!entering.load())
        std::this_thread::yield();
    TOjJvm::Destroy();
    // `entered` is a plain variable, so it may be read only after the join.
    late.join();
    EXPECT_EQ(entered, nullptr);
    const om_test::TLogEntry refused{"java_host", "JVM", "ERROR", "Could not attach thread to JVM."};
    // The refusal is the last entry in this category, so it was written after those of the
    // destruction.
    EXPECT_EQ(Log("JVM").back(), refused);
    EXPECT_EQ(Log("java_host"), std::vector<om_test::TLogEntry>{});
}
