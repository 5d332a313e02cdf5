// The windows of the COBOL class library end to end: the "W1" demo builds a
// window by the library's names in a plug-in that links libcobol_app_api.so,
// and the client reads what the server's protocol writer made of it.
#include "cobol_demo_support.h"

namespace e2e {
namespace {

using CobolWindowsE2e = CobolDemoE2e;

TEST_F(CobolWindowsE2e, W1BuildsItsPanelTreeAndItsListenersAnswerTheClient)
{
    omtest::TScriptedClient& client = Connect();
    const TLines started = OpenDemo(client, "W1");
    EXPECT_EQ(started, (TLines{"CreateWindowType:ombrels-window", ":5:WC::0,0:0,0:L", ":0:G:MainPanel:0,0:1,1:L",
                               "::A:opaque:1", "::A:ratio:0.250000", ":2:G:0:0,1:1,1:L", "::A:sx:-5",
                               ":3:L:Hello:1,1:1,1:L", "::A:fc:255,255,255", "::A:fn:Dialog,B,12", "::A:hint:$q$v",
                               "::A:ttip:Greeting", ":4:G:0:0,0:0,0:L", "END_OF_FIELDS",
                               "CreateWindow:ombrels-window:MainWindow:10,20:300,200:W1 demo", "::END",
                               "Y:MainWindow:MainPanel:f:B", "::END", "ClWrkDlg", "::ENDRESPONSE"}));

    EXPECT_EQ(Ask(client, {"A|MainWindow|3|go|x"}),
              (TLines{"Y:MainWindow:3:ttip:L1 go x", "Y::5:t:Renamed", "Y::MainPanel:tbor:3,0", "Y::3:rfoc:",
                      "Print:MainWindow:report", "Y::3:ttip:L2 go x", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"VC|MainWindow|3|hello"}), (TLines{"Y:MainWindow:3:ttip:VC hello", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"AC|MainWindow|3|color|red"}),
              (TLines{"Y:MainWindow:3:ttip:AC color red", "::END", "::ENDRESPONSE"}));
}

}  // namespace
}  // namespace e2e
