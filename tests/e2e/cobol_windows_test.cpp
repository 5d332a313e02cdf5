// The windows of the COBOL class library end to end: the "W1" and "W2" demos
// build windows by the library's names in a plug-in that links
// libcobol_app_api.so, and the client reads what the server's protocol writer
// made of them.
#include "cobol_demo_support.h"

namespace e2e {
namespace {

using CobolWindowsE2e = CobolDemoE2e;

// Runs one session from start to finish: the demo's opening lines first, then one request of each
// kind (A, VC, AC) sent to label 3. The label's listeners answer by writing its tooltip, with a
// prefix that tells which listener ran. Responses are compared whole, so an added, lost or
// reordered line fails the test.
TEST_F(CobolWindowsE2e, W1BuildsItsPanelTreeAndItsListenersAnswerTheClient)
{
    omtest::TScriptedClient& client = Connect();
    const TLines started = OpenDemo(client, "W1");
    // Lines do not follow tag order: the window component has the highest tag, 5, yet comes first.
    // The "::A:" lines belong to the component line above them and come sorted by attribute name,
    // so a new attribute has to be put at its alphabetical place, not where the demo sets it.
    EXPECT_EQ(started, (TLines{"CreateWindowType:ombrels-window", ":5:WC::0,0:0,0:L", ":0:G:MainPanel:0,0:1,1:L",
                               "::A:opaque:1", "::A:ratio:0.250000", ":2:G:0:0,1:1,1:L", "::A:sx:-5",
                               ":3:L:Hello:1,1:1,1:L", "::A:fc:255,255,255", "::A:fn:Dialog,B,12", "::A:hint:$q$v",
                               "::A:ttip:Greeting", ":4:G:0:0,0:0,0:L", "END_OF_FIELDS",
                               "CreateWindow:ombrels-window:MainWindow:10,20:300,200:W1 demo", "::END",
                               "Y:MainWindow:MainPanel:f:B", "::END", "ClWrkDlg", "::ENDRESPONSE"}));

    // Both writes to the tooltip, L1 and L2, go out in their order and are not merged into the
    // last value. The Print line between them does not end the shorthand: the "Y::3" after it
    // still means MainWindow.
    EXPECT_EQ(Ask(client, {"A|MainWindow|3|go|x"}),
              (TLines{"Y:MainWindow:3:ttip:L1 go x", "Y::5:t:Renamed", "Y::MainPanel:tbor:3,0", "Y::3:rfoc:",
                      "Print:MainWindow:report", "Y::3:ttip:L2 go x", "::END", "::ENDRESPONSE"}));
    // The window is named in full again although the last response ended on it, because the
    // empty-name shorthand starts anew with a response.
    EXPECT_EQ(Ask(client, {"VC|MainWindow|3|hello"}), (TLines{"Y:MainWindow:3:ttip:VC hello", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"AC|MainWindow|3|color|red"}),
              (TLines{"Y:MainWindow:3:ttip:AC color red", "::END", "::ENDRESPONSE"}));
}

// The order of the steps matters: the F5 step writes to dialog D1, so the DW request that reports
// D1 closed comes last. Most answers arrive as the tooltip of label 0, whichever component the
// request named.
TEST_F(CobolWindowsE2e, W2BuildsFramesPanelsToolBarPagesAndADialogAndItsListenersAnswerTheClient)
{
    // The dialog's modal value travels 100 characters wide, its digit and then 99 blanks, and the
    // comparison is exact, so the blanks belong to the expected text.
    const std::string spaces99(99, ' ');
    // Below the factory's minimum the handshake is refused.
    omtest::TScriptedClient& old = Connect();
    // The refusal is three lines long and carries no session identifier, so the demo is opened
    // below on a second connection.
    EXPECT_EQ(Handshake(old, "W2", "20000"), (TLines{"Compat:xc", "::END", "::ENDRESPONSE"}));

    omtest::TScriptedClient& client = Connect();
    // A container's line names its parent, by tag or as MainPanel, and what it holds follows it.
    // So T1, tag 9, comes after section 10: it was made earlier but sits inside that section. A
    // border side is a letter, a thickness and three colour numbers: "S,2,255,0,0" is a red south
    // side 2 thick. The page type is defined once, and the Totals page reuses the definition sent
    // for Orders.
    const TLines started = OpenDemo(client, "W2");
    // Tags in creation order: L 0, main panel 1, K 2, S 3 and its panes 4
    // and 5, the refused stray 6 (no line), A 7, T 8, T1 9, first section 10,
    // T2 11, separator 12, second section 13, T3 14, B 15, window component
    // 16; a panel's plain components come before its containers.
    EXPECT_EQ(started,
              (TLines{"CreateWindowType:ombrels-frame",
                      ":0:L:Name:0,0:1,1:L",
                      "::A:a:NW",
                      "::A:borders:N,0,0,0,0,S,2,255,0,0,E,0,0,0,0,W,0,0,0,0",
                      "::A:f:$q$H",
                      "::A:gridx:3",
                      "::A:gridy:-1",
                      "::A:in:1,2,3,4",
                      "::A:ipady:4",
                      "::A:wx:100",
                      ":16:WC::0,0:0,0:L",
                      "::A:fkeys:*kg0\t\tF5\tEscape",
                      ":2:G:MainPanel:0,1:1,1:L",
                      "::A:borders:N,1,0,0,0,S,1,0,0,0,E,1,0,0,0,W,1,0,0,0",
                      "::A:imagef:logo.gif",
                      "::A:imagem:$x$tile",
                      "::A:imagesize:1",
                      "::A:sb:3",
                      ":3:SpP:MainPanel:0,2:1,1:L",
                      "::A:orient:V",
                      "::A:ratio:0.250000",
                      ":4:G:3:0,0:1,1:L",
                      ":5:G:3:0,1:1,1:L",
                      ":7:Ap:MainPanel:1,2:1,1:L",
                      "::A:ih:200",
                      "::A:iw:300",
                      ":8:G:MainPanel:0,3:1,1:L",
                      "::A:a:NW",
                      "::A:borders:N,1,255,255,255,S,1,128,128,128,E,1,128,128,128,W,1,255,255,255",
                      "::A:f:H",
                      "::A:wx:100",
                      "::A:wy:0",
                      ":10:G:8:0,3:1,1:L",
                      "::A:a:W",
                      "::A:f:B",
                      "::A:in:1,2,1,1",
                      "::A:wx:0",
                      "::A:wy:100",
                      ":9:L:T1:0,3:1,1:L",
                      "::A:a:W",
                      "::A:f:N",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":11:L:T2:1,3:1,1:L",
                      "::A:a:W",
                      "::A:f:N",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":12:G:8:3,3:1,1:L",
                      "::A:a:W",
                      "::A:borders:N,1,255,255,255,S,1,255,255,255,E,1,255,255,255,W,1,128,128,128",
                      "::A:f:V",
                      "::A:in:1,1,1,1",
                      "::A:wx:0",
                      "::A:wy:100",
                      ":13:G:8:4,3:1,1:L",
                      "::A:a:W",
                      "::A:f:B",
                      "::A:in:1,1,1,1",
                      "::A:wx:100",
                      "::A:wy:100",
                      ":14:L:T3:4,3:1,1:L",
                      "::A:a:W",
                      "::A:f:N",
                      "::A:wx:100",
                      "::A:wy:0",
                      ":15:N:MainPanel:1,1:1,1:L",
                      "::A:p:X000000001Orders",
                      "END_OF_FIELDS",
                      "CreateWindow:ombrels-frame:MainWindow:C,C:0,0:W2 demo",
                      "::END",
                      "Y:MainWindow:MainPanel:f:B",
                      "CreateWindowType:ombrels-binder-page",
                      ":0:WC::0,0:0,0:L",
                      "END_OF_FIELDS",
                      "CreatePage:MainWindow:15:ombrels-binder-page:X000000001Orders",
                      "::END",
                      "Y:X000000001Orders:MainPanel:f:B",
                      "Y::MainPanel:visible:1",
                      "CreatePage:MainWindow:15:ombrels-binder-page:X000000001Totals",
                      "::END",
                      "Y:X000000001Totals:MainPanel:f:B",
                      "Y::MainPanel:visible:1",
                      "CreateWindowType:ombrels-dialog",
                      ":0:L:Sure?:0,0:0,0:L",
                      ":2:WC::0,0:0,0:L",
                      "::A:modal:1" + spaces99,
                      "END_OF_FIELDS",
                      "CreateWindow:ombrels-dialog:D1:C,C:0,0:Confirm",
                      "::END",
                      "Y:D1:MainPanel:f:B",
                      "::END",
                      "ClWrkDlg",
                      "::ENDRESPONSE"}));

    // The frame's function key, then the page's; the frame's listener
    // answers through the frame's window component and the dialog's.
    EXPECT_EQ(Ask(client, {"A|MainWindow|16|FK|F5"}),
              (TLines{"Y:MainWindow:0:ttip:FK F5", "Y::16:ps:beep", "Y::16:sa: ", "Y::16:waitkey: ",
                      "Y:D1:2:modal:0" + spaces99, "Y:MainWindow:0:ttip:page FK", "::END", "::ENDRESPONSE"}));
    // Two listeners answer a ratio change, the SA one with empty brackets and then the SC one with
    // the value. The value comes back as the client wrote it, 0.4, not with the six decimals of
    // the definition's 0.250000.
    EXPECT_EQ(Ask(client, {"AC|MainWindow|3|ratio|0.4"}),
              (TLines{"Y:MainWindow:0:ttip:SA ratio []", "Y::0:ttip:SC ratio 0.4", "::END", "::ENDRESPONSE"}));
    // Same component as before, but for orient just the SC listener answers.
    EXPECT_EQ(Ask(client, {"AC|MainWindow|3|orient|H"}),
              (TLines{"Y:MainWindow:0:ttip:SC orient H", "::END", "::ENDRESPONSE"}));
    // The word OpenDialog stands where other requests carry a component's tag, and the chosen path
    // takes the place of the command.
    EXPECT_EQ(Ask(client, {"A|MainWindow|OpenDialog|/tmp/a.txt|"}),
              (TLines{"Y:MainWindow:0:ttip:OD 2 /tmp/a.txt F", "::END", "::ENDRESPONSE"}));
    // DW names a window and no component. The answer goes to the main window's label, and nothing
    // is sent back for D1 itself.
    EXPECT_EQ(Ask(client, {"DW|D1"}),
              (TLines{"Y:MainWindow:0:ttip:ombrels-window-close-event D", "::END", "::ENDRESPONSE"}));

    // The refused stray shows twice: as the gap at tag 6 in the opening lines and as this log
    // line. An exact count of 1 also catches a refusal logged again.
    EXPECT_EQ(CountLog("ERROR|COBOL-Ombrel|Add components to panel a or b only"), 1);
    // Neither error stopped the demo, since the requests above were still answered.
    EXPECT_EQ(CountLog("ERROR|COBOL-Ombrel|Border side with null color must have 0 thickness"), 1);
}

}  // namespace
}  // namespace e2e
