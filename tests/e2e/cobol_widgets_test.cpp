// The first widgets of the COBOL class library end to end: the "WG1" demo
// builds its window by the library's names in the demo plug-in, and the
// client reads what the server's protocol writer made of it.
#include "cobol_demo_support.h"

namespace e2e {
namespace {

using CobolWidgetsE2e = CobolDemoE2e;

TEST_F(CobolWidgetsE2e, WG1ShowsItsWidgetsAndItsListenersAnswerTheClient)
{
    omtest::TScriptedClient& client = Connect();
    // Tags in the order the demo makes its widgets.
    const std::string hello = "0", ok = "1", go = "2", field = "3", box = "4", area = "5", rich = "6",
                      transcript = "11";
    const TLines started = OpenDemo(client, "WG1");
    // The selections given before the window was on the client are not
    // there; the rich text is, after the window.
    EXPECT_EQ(started,
              (TLines{"CreateWindowType:ombrels-window", ":0:L:Hello:0,0:1,1:L", "::A:bc:256,-1,0", "::A:fc:255,200,0",
                      "::A:fn:Arial,B,14", "::A:j:C", "::A:move:1", "::A:shadow:0", "::A:w:250", ":1:B:OK:0,1:1,1:L",
                      ":2:B:Go:0,2:1,1:L", ":3:E::0,3:1,1:L", "::A:autocomplete:x,y", "::A:maxlength:0",
                      "::A:pat:a\\nb\\\\c", "::A:pwm:1", "::A:sendpreview:1", "::A:w:40", ":4:C:Agree:0,4:1,1:L",
                      ":5:T:40,5:0,5:1,1:L", "::A:h:4", "::A:w:30", ":6:RT::0,6:1,1:L", "::A:autoscroll:1",
                      ":7:L::0,7:1,1:L", ":8:L::0,8:1,1:L", ":9:L::0,9:1,1:L", ":10:L::0,10:1,1:L", ":11:L::0,11:1,1:L",
                      ":12:WC::0,0:0,0:L", "END_OF_FIELDS", "CreateWindow:ombrels-window:MainWindow:C,C:0,0:WG1 demo",
                      "Y:MainWindow:" + rich + ":append:early", "Y::0:1:Hello", "Y::1:1:OK", "Y::2:1:Go",
                      // A fresh label's defaults, a fresh check box, the two commands.
                      "Y::7:1:label L,1,0,0,0 box 0 commands OK,do-go",
                      "Y::8:1:pink 255,175,175 light gray 192,192,192 cyan red 0",
                      // Name, style, size, plain, bold, italic of "null" and of "Mono,I".
                      "Y::9:1:null Dialog,P,11,1,0,0 Mono,I,11,0,0,1",
                      // Width, height, send preview, password mode, maximum length.
                      "Y::10:1:field 0,0,0,0,0 > 40,0,1,1,0 area 0,0 > 30,4", "::END",
                      "Y:MainWindow:MainPanel:f:B", "::END", "ClWrkDlg", "::ENDRESPONSE"}));

    const std::string said = "Y:MainWindow:" + transcript + ":1:";
    const std::string again = "Y::" + transcript + ":1:";
    EXPECT_EQ(Ask(client, {"A|MainWindow|" + ok + "|Click|"}),
              (TLines{said + "click listener 1 (not double)", again + "click listener 1 (not double), click listener 2",
                      again + "click listener 1 (not double), click listener 2, action OK/Click", "::END",
                      "::ENDRESPONSE"}));
    // The OK button's first action listener has no method: its failure is
    // logged, and the listener after it was told all the same.
    EXPECT_TRUE(WaitLog("ERROR|COBOL-Ombrel|on-nothing"));
    EXPECT_EQ(CountLog("ERROR|COBOL-Ombrel|wg1-listener"), 1);
    // The colour made with 256 and -1: one raise each.
    EXPECT_EQ(CountLog("ERROR|COBOL-Ombrel|Color values must be 0 <= x <=255"), 2);
    EXPECT_EQ(Ask(client, {"A|MainWindow|" + go + "|DoubleClick|"}),
              (TLines{said + "click listener 1 (double)", again + "click listener 1 (double), click listener 2",
                      again + "click listener 1 (double), click listener 2, action do-go/DoubleClick",
                      "Y::" + field + ":seltxt:3,10", "Y::" + field + ":selatxt:", "Y::" + area + ":seltxt:9,2",
                      "Y::" + rich + ":append:l1\\nl2\\nx\\\\y", "Y::" + rich + ":clear:",
                      "Y::" + rich + ":textrgb:0,0,255", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"A|MainWindow|" + ok + "|Press|xyz"}),
              (TLines{said + "action Press/xyz", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"A|MainWindow|" + hello + "|Click|"}),
              (TLines{said + "action Click/", "::END", "::ENDRESPONSE"}));
    for (const char* value : {"1", "0"})
        EXPECT_EQ(Ask(client, {"VC|MainWindow|" + box + "|" + value}),
                  (TLines{said + "checked " + value, "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"AC|MainWindow|" + field + "|preview|abc"}), TLines{"::ENDRESPONSE"});
    EXPECT_EQ(Ask(client, {"AC|MainWindow|" + field + "|pwm|0"}),
              (TLines{said + "attribute pwm 0", "::END", "::ENDRESPONSE"}));

    // Back to the session: the window again, with what changed since, and
    // the rich text as the commands left it (cleared, then coloured).
    TLines back;
    omtest::TScriptedClient& returned = Return(client, "WG1", back);
    const TLines window =
        WindowThen(started, {"Y:MainWindow:" + field + ":preview:abc", "Y::" + field + ":pwm:0", "Y::" + box + ":1:0",
                             "Y::" + rich + ":textrgb:0,0,255", "Y::" + transcript + ":1:attribute pwm 0",
                             "Y::MainPanel:f:B", "::END", "::ENDRESPONSE"});
    EXPECT_EQ(back, window);
    ExpectStartsInALoop(returned, window);
    // Live again: one command each.
    const TLines live = Ask(returned, {"A|MainWindow|" + go + "|DoubleClick|"});
    ASSERT_GE(live.size(), 5u);
    EXPECT_EQ(TLines(live.end() - 5, live.end()),
              (TLines{"Y::" + rich + ":append:l1\\nl2\\nx\\\\y", "Y::" + rich + ":clear:",
                      "Y::" + rich + ":textrgb:0,0,255", "::END", "::ENDRESPONSE"}));
}

}  // namespace
}  // namespace e2e
