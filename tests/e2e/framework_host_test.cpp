// Applications on the host framework served by session_harness: a main window
// that fails ends the session through the fatal-error dialog, and a runnable
// posted through the server's poster reaches the client.
#include "e2e_support.h"
#include "server_process.h"

#include <algorithm>
#include <string>

namespace e2e {
namespace {

const std::string Fatal = "A fatal exception has occured in this Ombrel.";

class FrameworkHostE2e : public SessionE2e {
protected:
    void SetUp() override
    {
        omtest::THarnessOptions options;
        options.Hosts = {"framework_host.so"};
        StartHarness(options);
    }
    TLines Started(omtest::TScriptedClient& client, const std::string& application, const std::string& protocol)
    {
        TLines reply = Handshake(client, application, protocol);
        EXPECT_EQ(TakeSessionId(reply).size(), 28u);
        return Ask(client, {"Start"});
    }
};

TEST_F(FrameworkHostE2e, AFailingMainWindowEndsTheSessionThroughTheDialog)
{
    omtest::TScriptedClient& current = Connect();
    EXPECT_EQ(Started(current, "Fatal", "1000D"), (TLines{"ShErrDlg:" + Fatal, "::END", "ClWrkDlg", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(current, {"A||ErrorDlg|Closed|" + Fatal}), (TLines{"DM:Exit", "::END", "::ENDRESPONSE"}));

    // Too old to report the dialog closed: told to exit at once.
    omtest::TScriptedClient& old = Connect();
    EXPECT_EQ(Started(old, "Fatal", "1000C"),
              (TLines{"DM:Exit", "ShErrDlg:" + Fatal, "::END", "ClWrkDlg", "::ENDRESPONSE"}));

    EXPECT_TRUE(WaitLog("ERROR|Fatal|Unhandled exception in TOmApplicationClass::Reset while trying to execute "
                        "TOmApplicationWindow::Reset on MainWindow.  the window cannot be shown; Terminating "
                        "connection to client."));
}

TEST_F(FrameworkHostE2e, APostedRunnableSetsAValueThatReachesTheClient)
{
    omtest::TScriptedClient& client = Connect();
    const TLines started = Started(client, "Poster", "10013");
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front(), "CreateWindowType:PosterWindow");
    // The runnable runs on a server worker within the click's batch: its
    // packet comes before the response's close.
    EXPECT_EQ(Ask(client, {"A|MainWindow|post|Click|"}),
              (TLines{"Y:MainWindow:value:1:posted", "::END", "::ENDRESPONSE"}));
}

// What the client reads up to the end of a response, byte for byte.
std::string Bytes(omtest::TScriptedClient& client)
{
    TLines lines;
    EXPECT_TRUE(client.ReadUntil("::ENDRESPONSE", lines));
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\n";
    return bytes;
}

// Every packet ends with "::END", also one whose work never flushed.
TEST_F(FrameworkHostE2e, WorkPostedWithoutAFlushEndsItsPacket)
{
    omtest::TScriptedClient& client = Connect();
    Started(client, "Ticker", "10013");
    ASSERT_TRUE(client.SendGroup({"A|MainWindow|tick|Click|"}));
    EXPECT_EQ(Bytes(client), "Y:MainWindow:value:1:tick 1\n::END\n::ENDRESPONSE\n");
    // Posted by a thread of the host's own, usually after the click's
    // response: in a response of its own (or the click's, on a slow machine).
    ASSERT_TRUE(client.SendGroup({"A|MainWindow|thread|Click|"}));
    std::string response = Bytes(client);
    if (response == "::ENDRESPONSE\n")
        response = Bytes(client);
    EXPECT_EQ(response, "Y:MainWindow:value:1:tick 2\n::END\n::ENDRESPONSE\n");
}

// The host's own threads held just after the link has handed their work to
// the queue.
class HeldPostFrameworkHostE2e : public FrameworkHostE2e {
protected:
    void SetUp() override
    {
        const server_test::TScopedEnvironment held("OMBREL_TEST_LINK_POSTED_PAUSE_MS", "2000");
        FrameworkHostE2e::SetUp();
    }
};

// The session ends while the host's thread is still in its post: the
// session's last reference goes where the work ran, and the stop ends (the
// host's thread used to deadlock on its own poster's lock, and the stop
// waited for it for ever).
TEST_F(HeldPostFrameworkHostE2e, ASessionEndingWhileItsHostsThreadIsInAPostLetsTheStopEnd)
{
    omtest::TScriptedClient& client = Connect();
    Started(client, "Ticker", "10013");
    ASSERT_TRUE(client.SendGroup({"A|MainWindow|thread|Click|"}));
    std::string response = Bytes(client);
    if (response == "::ENDRESPONSE\n")
        response = Bytes(client);
    EXPECT_EQ(response, "Y:MainWindow:value:1:tick 1\n::END\n::ENDRESPONSE\n");
    // The host's thread is in its pause now; the stop (TearDown) ends the
    // session under it.
}

TEST_F(FrameworkHostE2e, WorkPostedAfterTheSessionEndedIsDroppedWithADebugLine)
{
    omtest::TScriptedClient& client = Connect();
    Started(client, "Ticker", "10013");
    ASSERT_TRUE(client.SendGroup({"A|MainWindow|late|Click|"}));
    EXPECT_EQ(Bytes(client), "::ENDRESPONSE\n");
    client.Close();
    EXPECT_TRUE(WaitCall("late.dropped"));
    EXPECT_TRUE(WaitLog("DEBUG|OmbrelAppApi|Work posted to an application whose session has ended was dropped"));
    EXPECT_TRUE(Harness.HostCalls("late.ran").empty());
}

// A window's attributes go out once, with its definition: none ahead of the
// window's creation, none twice.
TEST_F(FrameworkHostE2e, AttributesGivenInConstructorsGoOutOnceWithTheWindow)
{
    omtest::TScriptedClient& client = Connect();
    const auto check = [](const TLines& lines, const std::string& window) {
        const std::string created = ":" + window + ":";
        bool seen = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("CreateWindow:", 0) == 0 && lines[i].find(created) != std::string::npos)
                seen = true;
            if (lines[i].rfind("Y:" + window + ":", 0) == 0 || lines[i].rfind("N:" + window + ":", 0) == 0) {
                EXPECT_TRUE(seen) << lines[i] << " before the window is created";
                EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[i]), 1) << lines[i] << " twice";
            }
        }
        EXPECT_TRUE(seen) << window << " never created";
    };
    const std::string TitleDefinition[] = {":title:Label:Styled:0,0:100,20:L", "::A:fc:10,20,30", "::A:fn:Serif,I,20"};
    const std::string NoteDefinition[] = {":note:Label:second:0,0:100,20:L", "::A:fc:10,20,30", "::A:fn:Serif,I,20"};
    // As the browser page speaks.
    const TLines started = Started(client, "Styled", "30000");
    check(started, "MainWindow");
    // The font goes with the definition, right after its component's line.
    EXPECT_NE(std::search(started.begin(), started.end(), std::begin(TitleDefinition), std::end(TitleDefinition)),
              started.end())
        << testing::PrintToString(started);
    const TLines opened = Ask(client, {"A|MainWindow|open|Click|"});
    check(opened, "Second");
    EXPECT_NE(std::search(opened.begin(), opened.end(), std::begin(NoteDefinition), std::end(NoteDefinition)),
              opened.end())
        << testing::PrintToString(opened);
}

class EnforcedFrameworkHostE2e : public FrameworkHostE2e {
protected:
    void SetUp() override
    {
        omtest::THarnessOptions options;
        options.Hosts = {"framework_host.so"};
        options.Registry = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\SessionManager]\n"
                           "\"EnforceThreadingModel\"=\"1\"\n";
        StartHarness(options);
    }
};

// A thread of the host's own that writes into a session and catches as C++
// code does: the refusal is a std::exception, and the server and its
// sessions go on.
TEST_F(EnforcedFrameworkHostE2e, AThreadCatchesTheThreadingRefusalAsAStandardException)
{
    omtest::TScriptedClient& other = Connect();
    Started(other, "Ticker", "10013");
    omtest::TScriptedClient& client = Connect();
    Started(client, "Threaded", "10013");
    EXPECT_EQ(Ask(client, {"A|MainWindow|write|Click|"}),
              (TLines{"Y:MainWindow:value:1:caught: Threading model: a write into se", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(other, {"A|MainWindow|tick|Click|"}),
              (TLines{"Y:MainWindow:value:1:tick 1", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"A|MainWindow|write|Click|"}).size(), 3u);
}

}  // namespace
}  // namespace e2e
