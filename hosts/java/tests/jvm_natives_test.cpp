// Registration of the natives through the initialisation list, and the log native.
#include "jvm_fixture.h"

#include "oj/Natives.h"

using oj_test::CallStatic;
using oj_test::TJvmSettings;
using oj_test::TJvmTest;

// Each row goes from Java's `log` through the registered native into the system log. The rows are
// all sent first and the log is read once afterwards, so one pass checks the mapping of levels,
// categories and text.
TEST_F(TJvmTest, JavaWritesToTheSystemLogThroughTheFacade)
{
    TOjJvm* jvm = Start();
    // Runs the initialisation list, which binds the natives. It has to come after Start and before
    // the first call of `log`, which has no native code behind it until then.
    TOjAppFactory::GetInitializeEvent().Notify();
    const TOjEnv scope(jvm, nullptr);
    JNIEnv* env = scope.GetEnv();
    const struct {
        int Level;
        const char* Category;
        const char* Message;
        om_test::TLogEntry Entry;
    } cases[] = {
        {0, "cat", "debug", {"java_host", "cat", "DEBUG", "debug"}},
        {1, "cat", "error", {"java_host", "cat", "ERROR", "error"}},
        {2, "cat", "info", {"java_host", "cat", "INFO", "info"}},
        {3, "cat", "warning", {"java_host", "cat", "WARNING", "warning"}},
        {7, "cat", "seven", {"java_host", "cat", "INFO", "seven"}},
        {1, nullptr, "no category", {"java_host", "<none>", "ERROR", "no category"}},
        {2, "", "empty category", {"java_host", "<none>", "INFO", "empty category"}},
        {2, "cat", "\xE2\x82\xAC \xF0\x9F\x98\x80", {"java_host", "cat", "INFO", "\xE2\x82\xAC \xF0\x9F\x98\x80"}},
    };
    for (const auto& test : cases)
        CallStatic(env, "fixture/Probe", "log", "(ILjava/lang/String;Ljava/lang/String;)V", test.Level,
                   test.Category ? TUtJNIUtils::NewString(env, test.Category) : nullptr,
                   TUtJNIUtils::NewString(env, test.Message));
    auto log = Log();
    // Looks for each entry anywhere in the log, so neither the order nor other lines in between
    // matter.
    for (const auto& test : cases)
        EXPECT_NE(std::find(log.begin(), log.end(), test.Entry), log.end()) << test.Entry;
}

// An application logging the same ERROR in a loop: ten lines reach the log.
TEST_F(TJvmTest, RepeatedIdenticalErrorsFromJavaAreLimited)
{
    TOjJvm* jvm = Start();
    TOjAppFactory::GetInitializeEvent().Notify();
    const TOjEnv scope(jvm, nullptr);
    JNIEnv* env = scope.GetEnv();
    // The frame releases the strings made for one call, so the 100 calls below don't pile up local
    // references on this thread.
    const auto log = [&](int level, const char* message) {
        const TUtJNILocalFrame frame(env, 4, true);
        CallStatic(env, "fixture/Probe", "log", "(ILjava/lang/String;Ljava/lang/String;)V", level,
                   TUtJNIUtils::NewString(env, "cat"), TUtJNIUtils::NewString(env, message));
    };
    // Alternating the two messages means that no two equal errors are adjacent: the limit has to
    // count repeats even when another line comes between them.
    for (int i = 0; i < 50; ++i) {
        log(1, "again");
        log(2, "other");
    }
    int errors = 0;
    int infos = 0;
    for (const om_test::TLogEntry& entry : Log()) {
        // Matches the error by its beginning, so a line with text after `again` is counted too;
        // the information line must match exactly.
        errors += entry.Level == "ERROR" && entry.Message.rfind("again", 0) == 0;
        infos += entry.Level == "INFO" && entry.Message == "other";
    }
    // Of the 50 errors 10 remain, while all 50 information lines do: the limit leaves INFO alone.
    EXPECT_EQ(errors, 10);
    EXPECT_EQ(infos, 50);
}

TEST_F(TJvmTest, NativeDeclaredWithAnotherSignatureFailsTheRegistration)
{
    TJvmSettings settings;
    // The first jar on the class path that holds a class wins, so at the front this one supplies
    // the class whose declaration doesn't fit.
    settings.ClassPath.insert(settings.ClassPath.begin(), OJ_BADLOG_JAR);
    Start(settings);
    const std::string context = "registering native methods for class com/ombrels/api/platform/OmbrelLogBase";
    try {
        TOjAppFactory::GetInitializeEvent().Notify();
        ADD_FAILURE() << "registered";
    } catch (const EExException& e) {
        EXPECT_EQ(e.Message(), "Exception while " + context);
    }
    // The exception carries only the context; Java's own reason is found in this single warning.
    // It is compared by its beginning because the rest of the text is the machine's.
    const auto warnings = Log("TUtJNIUtils");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Message.rfind("Java exception while " + context + ": java.lang.NoSuchMethodError", 0), 0u)
        << warnings[0];
}

TEST_F(TJvmTest, EmptyTableRegistersNothing)
{
    TOjJvm* jvm = Start();
    // The class doesn't exist, so looking it up would fail. No exception and no warning show that
    // a count of 0 ends the call without that failure.
    EXPECT_NO_THROW(jvm->RegisterNatives("no/such/Class", nullptr, 0));
    EXPECT_TRUE(Log("TUtJNIUtils").empty());
}
