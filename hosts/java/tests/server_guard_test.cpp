// What stays the server's whatever a Java application does: the process, its
// console, and the room its stack traces take.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

constexpr auto StopLimit = std::chrono::seconds(60);
// Where Java's standard error goes, in the server's folder.
constexpr char StderrFile[] = "java-stderr.txt";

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
                            "\"server1\"=\"apps.Unruly\"\n\n" +
            kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\"jvm-options\"=\"-Xcheck:jni\"\n"
                            "\"stderr-file\"=\"" + StderrFile + "\"\n\n");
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

}  // namespace
