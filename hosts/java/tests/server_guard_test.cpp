// What stays the server's whatever a Java application does: the process, its
// console, and the room its stack traces take.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::Eventually;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

constexpr auto StopLimit = std::chrono::seconds(60);
// Where Java's standard error and output go, in the server's folder.
constexpr char StderrFile[] = "java-stderr.txt";
constexpr char StdoutFile[] = "java-stdout.txt";

class JavaGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // The server runs the JVM, which raises SIGSEGV on purpose and handles it.
        ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
        Server = std::make_unique<TServerProcess>(
            kSettingsRoot + "JavaApps]\n\"classpath\"=\"" OJ_APPS_JAR ";" OJ_API_JAR "\"\n"
                            "\"server1\"=\"apps.Unruly\"\n\"server2\"=\"apps.Unruly$Broken\"\n\n" +
            kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\"jvm-options\"=\"-Xcheck:jni\"\n"
                            "\"stderr-file\"=\"" + StderrFile + "\"\n\"stdout-file\"=\"" + StdoutFile + "\"\n\n");
        Server->AddHost(OJ_PLUGIN_PATH);
        Server->Start();
        Server->ReadUntil(kPrompt);
    }
    // The operator's quit stops the server, and everything with it.
    void TearDown() override
    {
        Server->Send("quit\n");
        EXPECT_EQ(Server->Wait(StopLimit), 0) << Server->Output() << Server->Log();
        EXPECT_NE(Server->Log().find("Destroying JVM"), std::string::npos) << Server->Log();
    }
    void Open(TScriptedClient& client)
    {
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(Server->Port())));
        client.RequestGroup(omtest::DemoHandshake("JavaUnruly", "10013", "UTF-8"));
        client.Request({"Start"});
    }
    // What the click left in the label "result".
    static std::string Click(TScriptedClient& client, const std::string& button, const std::string& parameter = "")
    {
        const TLines reply = client.RequestGroup({"A|MainWindow|" + button + "||" + parameter}, 60000);
        for (const std::string prefix : {"Y:MainWindow:result:1:", "Y::result:1:"})
            for (const std::string& line : reply)
                if (line.rfind(prefix, 0) == 0)
                    return line.substr(prefix.size());
        return "";
    }
    std::string Stderr() const
    {
        std::ifstream in(Server->Dir() + "/" + StderrFile);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<TServerProcess> Server;
};

// The log's lines that hold `part`.
std::vector<std::string> LinesWith(const std::string& log, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST_F(JavaGuard, ExitAndHaltOfAListenerAreRefusedAndLogged)
{
    TScriptedClient unruly;
    TScriptedClient other;
    Open(unruly);
    Open(other);
    for (const char* button : {"exit", "halt"}) {
        EXPECT_EQ(Click(unruly, button), "SecurityException") << button;
        EXPECT_EQ(Click(other, "click"), "click returned") << button;
    }
    EXPECT_EQ(Click(unruly, "click"), "click returned");
    const std::string log = Server->Log();
    for (const char* call : {"System.exit(3)", "Runtime.halt(3)"}) {
        const size_t at = log.find(std::string(call) + " refused: application \"JavaUnruly\", session ");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
        EXPECT_NE(line.find("\tERROR\t"), std::string::npos) << line;
        EXPECT_NE(line.find(", thread \"Ombrelsjava_host-0x"), std::string::npos) << line;
    }
    EXPECT_EQ(log.find("exitHook"), std::string::npos) << log;
}

// A thread of the application reads the console to its end and closes it, and
// a listener closes System.out and System.err: the operator's commands still
// reach the server, and its console still prints.
TEST_F(JavaGuard, TheConsoleStaysTheOperators)
{
    TScriptedClient client;
    Open(client);
    EXPECT_EQ(Click(client, "console"), "console returned");
    Server->Send("help\n");
    const std::string answer = Server->ReadUntil(kPrompt);
    EXPECT_NE(answer.find(kPrompt), std::string::npos) << answer;
    EXPECT_EQ(Click(client, "click"), "click returned");
}

// Windows nested 100 deep whose innermost fails: each stack trace is written
// once; 1,000 deep, the click's traces stay within their bound.
TEST_F(JavaGuard, NestedFailuresWriteEachStackTraceOnce)
{
    TScriptedClient client;
    Open(client);
    EXPECT_EQ(Click(client, "nested", "100"), "IllegalStateException");
    const std::string once = Stderr();
    EXPECT_EQ(Count(once, "the innermost window fails\n\tat "), 1u) << once.size();
    EXPECT_EQ(Count(once, "\nCaused by: "), 100u) << once.size();
    EXPECT_LT(once.size(), 200'000u);

    EXPECT_EQ(Click(client, "nested", "1000"), "IllegalStateException");
    const size_t deep = Stderr().size() - once.size();
    EXPECT_LE(deep, (1u << 20) + 200) << deep;
    EXPECT_EQ(Count(Stderr(), "stack traces cut"), 1u);
    EXPECT_EQ(Click(client, "click"), "click returned");
}

TEST_F(JavaGuard, AttributeAndCommandNamesAreCheckedLikeTags)
{
    TScriptedClient client;
    Open(client);
    for (const char* button : {"attribute", "command"}) {
        for (const char* name : {"colon", "bar", "newline", "empty"})
            EXPECT_EQ(Click(client, button, name), "IllegalArgumentException") << button << " " << name;
        EXPECT_EQ(Click(client, button, "plain"), std::string(button) + " returned") << button;
    }
}

// A listener's exception: its line names the application, the session and
// its user, the window and the component's tag; its stack trace goes to the
// stderr file alone, never to the console.
TEST_F(JavaGuard, AListenersExceptionNamesWhereItHappened)
{
    TScriptedClient client;
    Open(client);
    client.RequestGroup({"A|MainWindow|throw||"}, 60000);
    const std::vector<std::string> lines = LinesWith(Server->Log(), "the listener fails");
    ASSERT_EQ(lines.size(), 1u) << Server->Log();
    for (const char* part : {"\tWARNING\t", "Java exception while TOjComponent invoking action() on a Component: "
                             "java.lang.IllegalStateException: the listener fails",
                             "application \"JavaUnruly\", session ", " of user \"", "window \"MainWindow\"",
                             "tag \"throw\""})
        EXPECT_NE(lines[0].find(part), std::string::npos) << part << "\n" << lines[0];
    EXPECT_EQ(Count(Stderr(), "the listener fails\n\tat "), 1u) << Stderr();
    EXPECT_EQ(Server->Output().find("\tat "), std::string::npos) << Server->Output();
    EXPECT_EQ(Click(client, "click"), "click returned");
}

// The same refusal a thousand times in one click: ten lines, then one a
// minute with a count.
TEST_F(JavaGuard, RepeatedRefusalsAreLoggedTenTimes)
{
    TScriptedClient client;
    Open(client);
    EXPECT_EQ(Click(client, "exits", "1000"), "exits returned");
    const std::string log = Server->Log();
    EXPECT_EQ(LinesWith(log, "System.exit(4) refused: application \"JavaUnruly\"").size(), 10u) << log;
    EXPECT_EQ(LinesWith(log, "identical lines").size(), 1u) << log;
}

// A posted runnable runs for its application: its refused exit names it.
TEST_F(JavaGuard, ARefusedExitOfAPostedRunnableNamesItsApplication)
{
    TScriptedClient client;
    Open(client);
    EXPECT_EQ(Click(client, "postexit"), "postexit returned");
    const std::string line = "System.exit(5) refused: application \"JavaUnruly\", session ";
    EXPECT_TRUE(Eventually([&] { return Server->Log().find(line) != std::string::npos; })) << Server->Log();
    EXPECT_EQ(Server->Log().find("System.exit(5) refused: application unknown"), std::string::npos);
}

// A NUL in a text is sent as U+FFFD, as the API says, with the rest of the
// text.
TEST_F(JavaGuard, ANulInATextIsReplaced)
{
    TScriptedClient client;
    Open(client);
    EXPECT_EQ(Click(client, "nul"), "a\xEF\xBF\xBD" "b");
}

// An application whose constructor throws: the client is told that it failed
// to start, at the handshake and at Start, and the constructor runs once.
TEST_F(JavaGuard, AFailingConstructorRunsOnceAndTheClientIsToldItFailed)
{
    TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(Server->Port())));
    const TLines reply = client.RequestGroup(omtest::DemoHandshake("JavaBroken", "10013", "UTF-8"));
    const std::string failed = "The application JavaBroken failed to start.";
    EXPECT_NE(std::find(reply.begin(), reply.end(), "FPERR:" + failed), reply.end()) << testing::PrintToString(reply);
    const TLines started = client.Request({"Start"});
    EXPECT_TRUE(std::any_of(started.begin(), started.end(),
                            [&](const std::string& line) { return line.find(failed) != std::string::npos; }))
        << testing::PrintToString(started);
    const std::string log = Server->Log();
    const std::vector<std::string> lines = LinesWith(log, "the constructor fails");
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_NE(lines[0].find("creating application JavaBroken: java.lang.IllegalStateException"), std::string::npos)
        << lines[0];
    EXPECT_EQ(Count(Stderr(), "the constructor fails\n\tat "), 1u) << Stderr();
    EXPECT_EQ(log.find("does not support"), std::string::npos) << log;
}

}  // namespace

namespace {

// A jar that is not there and a factory class that is in none of the jars:
// each is named with the registry value that lists it. The stack trace of a
// factory that cannot be made comes before the console's list of
// applications, never inside it (Java's standard error is the console's
// output here).
// 100 MB that an application writes to standard output leave two files of
// at most 10 MB each: the file rotates once it reaches its limit, and the new
// one says so in its first line.
TEST_F(JavaGuard, JavasOutputFilesStayWithinTheirLimit)
{
    TScriptedClient client;
    Open(client);
    EXPECT_EQ(Click(client, "print", "102400"), "print returned");
    constexpr uintmax_t Limit = 10u << 20;
    const std::string file = Server->Dir() + "/" + StdoutFile;
    EXPECT_LE(std::filesystem::file_size(file), Limit);
    EXPECT_LE(std::filesystem::file_size(file + ".1"), Limit);
    EXPECT_GT(std::filesystem::file_size(file + ".1"), Limit - 2048);
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("(This file reached its limit of 10485760 bytes: the output before this line is in "
                          "java-stdout.txt.1.)",
                          0),
              0u)
        << first;
}

TEST(JavaGuardStart, LoadingMistakesAreNamedAndTheirTracesStayOutOfTheConsole)
{
#if defined(__SANITIZE_ADDRESS__)
    ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#else
    // The console's output line by line, as on the operator's terminal.
    const server_test::TScopedEnvironment lines("_STDBUF_O", "L");
    const server_test::TScopedEnvironment preload("LD_PRELOAD", "/usr/libexec/coreutils/libstdbuf.so");
#endif
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps";
    const std::string missing = "/nonexistent/missing.jar";
    TServerProcess server(kSettingsRoot + "JavaApps]\n\"classpath\"=\"" OJ_APPS_JAR ";" OJ_API_JAR "\"\n"
                                          "\"classpath2\"=\"" + missing + "\"\n"
                                          "\"server1\"=\"apps.NoSuchFactory\"\n\"server2\"=\"apps.Unruly\"\n"
                                          "\"server3\"=\"apps.Unruly$Unmade\"\n\n" +
                          kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\"stderr-file\"=\"/dev/stdout\"\n\n");
    server.AddHost(OJ_PLUGIN_PATH);
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    const size_t list = startup.find("Loaded Ombrels:\n");
    EXPECT_NE(startup.find("\nLoaded Ombrels:\n\tHello\n\tJavaUnruly\n\n"), std::string::npos) << startup;
    EXPECT_LT(startup.find("the factory cannot be made\n\tat "), list) << startup;
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(StopLimit), 0) << server.Output() << server.Log();

    const std::string log = server.Log();
    const std::vector<std::string> jar = LinesWith(log, "Class path entry ");
    ASSERT_EQ(jar.size(), 1u) << log;
    EXPECT_NE(jar[0].find("Class path entry " + missing + ", listed by value \"classpath2\" of " + key +
                          ", does not exist"),
              std::string::npos)
        << jar[0];
    const std::vector<std::string> factory = LinesWith(log, "Factory class ");
    ASSERT_EQ(factory.size(), 1u) << log;
    EXPECT_NE(factory[0].find("Factory class apps.NoSuchFactory, named by value \"server1\" of " + key +
                              ", is in none of the jars searched: " OJ_APPS_JAR ";" OJ_API_JAR ";" + missing),
              std::string::npos)
        << factory[0];
    EXPECT_EQ(log.find("finding factory class"), std::string::npos) << log;
}

}  // namespace

namespace {

// A machine that cannot be made (an option it refuses, a heap too small, a
// -XX: option it does not know) ends the start with status 1, which says why
// on the console and at ERROR: the machine's own reason, and the settings
// that gave it.
TEST(JavaGuardStart, AMachineThatCannotBeMadeSaysWhyAndWhichSettingGaveIt)
{
#if defined(__SANITIZE_ADDRESS__)
    ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
    const struct {
        const char* Option;
        const char* Reason;
    } cases[] = {
        {"-Xmx256", "Too small maximum heap"},
        {"-Xmx256mb", "Invalid maximum heap size: -Xmx256mb"},
        {"-XX:+UseG1GCC", "an option is unknown to it: VM option \"UseG1GCC\" does not exist"},
    };
    for (const auto& [option, reason] : cases) {
        SCOPED_TRACE(option);
        TServerProcess server(kSettingsRoot + "JavaApps]\n\"classpath\"=\"" OJ_APPS_JAR ";" OJ_API_JAR "\"\n"
                                              "\"server1\"=\"apps.Unruly\"\n\n" +
                              kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\"jvm-options\"=\"" + option +
                              "\"\n\n");
        server.AddHost(OJ_PLUGIN_PATH);
        server.MergeErrorIntoOutput();
        server.Start();
        EXPECT_EQ(server.Wait(StopLimit), 1) << server.Output() << server.Log();
        const std::string setting = std::string("Java\\jvm-options ") + option + ")";
        const std::string console = server.Output();
        const size_t at = console.find("Could not create the JVM");
        ASSERT_NE(at, std::string::npos) << console << server.Log();
        const std::string said = console.substr(at, console.find('\n', at) - at);
        EXPECT_NE(said.find(reason), std::string::npos) << said;
        EXPECT_NE(said.find(setting), std::string::npos) << said;
        EXPECT_EQ(console.find("Ombrel> "), std::string::npos) << console;
        const std::vector<std::string> logged = LinesWith(server.Log(), "Could not create the JVM");
        ASSERT_EQ(logged.size(), 1u) << server.Log();
        EXPECT_NE(logged[0].find("\tERROR\t"), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(reason), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(setting), std::string::npos) << logged[0];
    }
}

}  // namespace
