// Label buttons, images, a tab strip and a tabbed panel end to end: the "WG3"
// demo builds them by the library's names, and the client reads what the
// server's protocol writer made of them and drives their listeners.
#include "cobol_demo_support.h"

namespace e2e {
namespace {

using CobolImagesTabsE2e = CobolDemoE2e;

const std::string kTabs = "CC:ombrel-components.zip,com.ombrels.client.components.OcTabsAdapter:";

TEST_F(CobolImagesTabsE2e, WG3ShowsItsWidgetsAndTheTabsAnswerBothWays)
{
    omtest::TScriptedClient& client = Connect();
    // Tags: 1 label button, 2 tool-bar label button, 3 image, 4 image link,
    // 5 image button, 6 tab strip, 7 tabbed panel with its strip 8 and binder
    // panel 9, 10 push button, 11 transcript, 12 to 14 getters.
    const TLines started = OpenDemo(client, "WG3");
    EXPECT_EQ(started,
              (TLines{"CreateWindowType:ombrels-window", ":1:I::0,0:1,1:L", "::A:downOffX:1", "::A:downOffY:2",
                      "::A:drawValue:1", "::A:imagename:tools",
                      "::A:upb:N,1,128,128,128,S,1,128,128,128,E,1,128,128,128,W,1,128,128,128", ":2:I::1,0:1,1:L",
                      "::A:dnb:N,1,128,128,128,S,1,255,255,255,E,1,255,255,255,W,1,128,128,128", "::A:downOffX:1",
                      "::A:downOffY:1", "::A:drawValue:1", "::A:ipadx:6", "::A:ipady:4",
                      "::A:ovb:N,1,255,255,255,S,1,128,128,128,E,1,128,128,128,W,1,255,255,255",
                      "::A:upb:N,1,192,192,192,S,1,192,192,192,E,1,192,192,192,W,1,192,192,192",
                      ":3:IM:logo.gif:0,1:1,1:L", "::A:imagem:fit", "::A:imagesize:1", "::A:imageu:$q$http://h/p.png",
                      ":4:IL::1,1:1,1:L", "::A:linktourl:http://h/t", "::A:w:0", ":5:I:arrow:2,1:1,1:L",
                      "::A:image-name:arrow", "::A:useimgsz:0", ":6:" + kTabs + "0,2:1,1:L",
                      "::A:C-tabrgb:$ $255,200,0", ":10:B:Tabs:0,4:1,1:L", ":11:L::0,5:1,1:L",
                      ":12:L:fit 1 Center null default center 1 ltile tile:1,5:1,1:L",
                      ":13:L:link 0,-1 imgsz 0 disp 1 item 0,null,'':2,5:1,1:L",
                      ":14:L:strip T borders 1 tab 255,200,0 sel null panel Tabs.TOP:3,5:1,1:L",
                      ":15:WC::0,0:0,0:L", ":7:G:MainPanel:0,3:1,1:L", ":8:" + kTabs + "0,0:1,1:L",
                      "::A:C-dir:Tabs.TOP", "::A:f:B", "::A:wy:0", ":9:N:7:0,1:1,1:L", "::A:f:B", "::A:wx:100",
                      "::A:wy:100", "END_OF_FIELDS", "CreateWindow:ombrels-window:MainWindow:C,C:0,0:WG3 demo",
                      // The tab lists set before the window was on the client.
                      "Y:MainWindow:6:X-init:1", "Y::6:X-tab:1|Early|e.gif", "Y::6:X-update:", "Y::8:X-init:1",
                      "Y::8:X-tab:1|Before|", "Y::8:X-update:", "Y::1:1:Go!", "Y::10:1:Tabs",
                      "Y::12:1:fit 1 Center null default center 1 ltile tile",
                      "Y::13:1:link 0,-1 imgsz 0 disp 1 item 0,null,''",
                      "Y::14:1:strip T borders 1 tab 255,200,0 sel null panel Tabs.TOP", "::END",
                      "Y:MainWindow:MainPanel:f:B", "::END", "ClWrkDlg", "::ENDRESPONSE"}));

    // Clicks reach the click listener, then the action listener.
    EXPECT_EQ(Ask(client, {"A|MainWindow|1|Click|"}),
              (TLines{"Y:MainWindow:11:1:click 1", "Y::11:1:action Go! Click", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"A|MainWindow|5|DoubleClick|"}),
              (TLines{"Y:MainWindow:11:1:click double 5", "Y::11:1:action ok DoubleClick", "::END", "::ENDRESPONSE"}));

    // The application sets the tabs and selects from the server side.
    EXPECT_EQ(Ask(client, {"A|MainWindow|10|Click|"}),
              (TLines{"Y:MainWindow:6:X-init:2", "Y::6:X-tab:1|General|gen.gif", "Y::6:X-tab:2|Extra||2",
                      "Y::6:X-update:", "Y::6:C-sel:0", "Y::6:C-sel:-1", "Y::6:C-sel:0", "Y::8:X-init:2",
                      "Y::8:X-tab:1|One|", "Y::8:X-tab:2|Two|", "Y::8:X-update:",
                      "CreateWindowType:ombrels-binder-page", ":0:WC::0,0:0,0:L", "END_OF_FIELDS",
                      "CreatePage:MainWindow:9:ombrels-binder-page:X000000001One", "::END",
                      "Y:X000000001One:MainPanel:f:B", "Y::MainPanel:visible:1",
                      "CreatePage:MainWindow:9:ombrels-binder-page:X000000001Two", "::END",
                      "Y:X000000001Two:MainPanel:f:B", "Y::MainPanel:visible:1", "Y:MainWindow:8:C-sel:0",
                      "Y::9:p:X000000001One", "::END", "::ENDRESPONSE"}));

    // The user's choice on the strip: old tab, new tab, new value; nothing back.
    EXPECT_EQ(Ask(client, {"AC|MainWindow|6|C-sel|1"}),
              (TLines{"Y:MainWindow:11:1:item General 2 6", "Y::11:1:item Extra 1 6", "Y::11:1:value Extra 6",
                      "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"AC|MainWindow|6|C-dir|x"}), TLines{"::ENDRESPONSE"});
    // On the tabbed panel's strip: the panel is the source, and the page switches.
    EXPECT_EQ(Ask(client, {"AC|MainWindow|8|C-sel|1"}),
              (TLines{"Y:MainWindow:11:1:item One 2 7", "Y::11:1:item Two 1 7", "Y::11:1:value Two 7",
                      "Y::9:p:X000000001Two", "::END", "::ENDRESPONSE"}));

    // The strip goes below the pages; "TOPS" is refused and logged.
    EXPECT_EQ(Ask(client, {"A|MainWindow|10|Click|"}),
              (TLines{"Y:MainWindow:8:C-dir:Tabs.BOTTOM", "Y::8:gridy:1", "Y::9:gridy:0", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(CountLog("ERROR|COBOL-Ombrel|set-orientation to TOPS or BOTTOMS only."), 1);

    // Back to the session: both strips as they are now, each selection with
    // its strip's attributes, then its list.
    TLines back;
    omtest::TScriptedClient& returned = Return(client, "WG3", back);
    const TLines window = WindowThen(
        started, {"Y:MainWindow:6:C-dir:x", "Y::6:C-sel:1", "Y::6:X-init:2", "Y::6:X-tab:1|General|gen.gif",
                  "Y::6:X-tab:2|Extra||2", "Y::6:X-update:", "Y::11:1:value Two 7", "Y::8:C-dir:Tabs.BOTTOM",
                  "Y::8:C-sel:1", "Y::8:gridy:1", "Y::8:X-init:2", "Y::8:X-tab:1|One|", "Y::8:X-tab:2|Two|",
                  "Y::8:X-update:", "Y::9:gridy:0", "Y::9:p:X000000001Two", "Y::MainPanel:f:B", "::END",
                  "CreateWindowType:ombrels-binder-page", ":0:WC::0,0:0,0:L", "END_OF_FIELDS",
                  "CreatePage:MainWindow:9:ombrels-binder-page:X000000001One", "Y:X000000001One:MainPanel:f:B",
                  "Y::MainPanel:visible:1", "::END", "CreatePage:MainWindow:9:ombrels-binder-page:X000000001Two",
                  "Y:X000000001Two:MainPanel:f:B", "Y::MainPanel:visible:1", "::END", "::ENDRESPONSE"});
    EXPECT_EQ(back, window);
    ExpectStartsInALoop(returned, window);
    // Live again: the user's choice still answers, nothing goes back.
    EXPECT_EQ(Ask(returned, {"AC|MainWindow|6|C-sel|0"}),
              (TLines{"Y:MainWindow:11:1:item Extra 2 6", "Y::11:1:item General 1 6", "Y::11:1:value General 6",
                      "::END", "::ENDRESPONSE"}));
}

}  // namespace
}  // namespace e2e
