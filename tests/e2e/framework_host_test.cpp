// Applications on the host framework served by session_harness: a main window
// that fails ends the session through the fatal-error dialog, and a runnable
// posted through the server's poster reaches the client.
#include "e2e_support.h"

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

}  // namespace
}  // namespace e2e
