// The graph component end to end: the "GR" demo builds a frame with a graph,
// plots and an annotation by the library's names in a plug-in that links
// libcobol_app_api.so; the client reads the chart from the server's protocol
// writer, and a client action changes it live.
#include "cobol_demo_support.h"

namespace e2e {
namespace {

using CobolGraphE2e = CobolDemoE2e;

TEST_F(CobolGraphE2e, GrShowsTheChartAndChangesItLive)
{
    omtest::TScriptedClient& old = Connect();
    // 2.0 is below the factory's minimum.
    EXPECT_EQ(Handshake(old, "GR", "20000"), (TLines{"Compat:xc", "::END", "::ENDRESPONSE"}));

    omtest::TScriptedClient& client = Connect();
    const TLines started = OpenDemo(client, "GR");
    EXPECT_EQ(started,
              (TLines{"CreateWindowType:ombrels-frame",
                      ":5:WC::0,0:0,0:L",
                      ":0:GrP:MainPanel:0,0:1,1:L",
                      "::A:g_xt:D",
                      "::A:g_zoom:0",
                      "::A:glhpos:1,5",
                      "::A:glv:1",
                      ":1:BG:0:0,0:1,1:L",
                      "::A:gbasz:1",
                      "::A:gbrrgb:255,0,0",
                      "::A:gbsz:15",
                      "::A:gie:1",
                      "::A:gxmx:10",
                      ":2:LG:0:0,0:1,1:L",
                      "::A:gllrgb:0,0,255",
                      "::A:glsrgb:$s$0,255,0",
                      ":3:GA:0\\\\t3:0,0:1,1:L",
                      "::A:galt:Total",
                      "::A:gargb:255,200,0",
                      "::A:gasty:1",
                      "::A:gath:2.500000",
                      "::A:gatu:4",
                      "END_OF_FIELDS",
                      "CreateWindow:ombrels-frame:MainWindow:C,C:0,0:GR demo",
                      // The points as the commands before the window left them.
                      "Y:MainWindow:1:gdp:1,6",
                      "Y::1:gdp:2,7",
                      "Y::2:gdp:5,5",
                      "::END",
                      "Y:MainWindow:MainPanel:f:B",
                      "::END",
                      "ClWrkDlg",
                      "::ENDRESPONSE"}));

    EXPECT_EQ(Ask(client, {"A|MainWindow|0|print|now"}),
              (TLines{"Print:MainWindow:graph", "Y:MainWindow:1:gdp:3,9", "Y::1:gradp:", "Y::3:gapos:0.750000",
                      "Y::0:glvpos:0,10", "::END", "::ENDRESPONSE"}));

    // Back to the session: the chart as it is now (the bar's points removed,
    // the line's kept).
    TLines back;
    omtest::TScriptedClient& returned = Return(client, "GR", back);
    const TLines window = WindowThen(started, {"Y:MainWindow:0:glvpos:0,10", "Y::2:gdp:5,5", "Y::3:gapos:0.750000",
                                               "Y::MainPanel:f:B", "::END", "::ENDRESPONSE"});
    EXPECT_EQ(back, window);
    ExpectStartsInALoop(returned, window);
    // Live again: one command each (the print waits for a client that says
    // its protocol).
    const TLines live = Ask(returned, {"A|MainWindow|0|print|now"});
    ASSERT_GE(live.size(), 4u);
    EXPECT_EQ(TLines(live.end() - 4, live.end()),
              (TLines{"Y:MainWindow:1:gdp:3,9", "Y::1:gradp:", "::END", "::ENDRESPONSE"}));

    EXPECT_TRUE(WaitLog("INFO|COBOL-Ombrel|GR printer: ombrels-plot-printer-renderer bar width 15 auto 1, "
                        "ombrels-annotation-print-rend style 2 thickness 2.500000"));
    const TLines report{"ERROR|COBOL-Ombrel|Exception raised in Ombrels Cobol API class:",
                        "ERROR|COBOL-Ombrel|ombrels-graph", "ERROR|COBOL-Ombrel|get-x-axis-data-type"};
    const TLines log = Harness.LogLines();
    EXPECT_NE(std::search(log.begin(), log.end(), report.begin(), report.end()), log.end())
        << ::testing::PrintToString(log);
}

}  // namespace
}  // namespace e2e
