// The ADIS page, its page windows, the main window and the ADIS panel as the
// client sees them: a session of a COBOL application library whose factory
// makes the ADIS main window, served by session_harness and read as protocol
// lines by a scripted client. The library's stand-in of the bridge
// application shows the screens and writes what it is told into the main
// window's hidden log view ("append" lines).
#include "e2e_support.h"

#include <string>

namespace {

using e2e::Ask;
using omtest::TLines;

// A log line of the stand-in, alone in its response.
TLines Logged(const std::string& text) { return {"Y:MainWindow:3:append:" + text, "::END", "::ENDRESPONSE"}; }

class AdisPageE2e : public e2e::SessionE2e {
protected:
    void SetUp() override
    {
        omtest::THarnessOptions options;
        options.Hosts = {"adis_page_app.so"};
        StartHarness(options);
    }
    // A started session: the main window, an empty page displayed and the
    // page of every kind of item accepted.
    TLines Open(omtest::TScriptedClient& client)
    {
        TLines reply = e2e::Handshake(client, "ADIS", "22000");
        EXPECT_EQ(e2e::TakeSessionId(reply).size(), 28u) << ::testing::PrintToString(reply);
        return Ask(client, {"Start"});
    }
};

// The main window in one column with only the ADIS panel shown; each page a
// page of that panel with a type of its own; items placed on the character
// grid with their fonts, colours, lengths, patterns and password mode; two
// panel objects given one services object; the focus on the first field that
// takes input.
TEST_F(AdisPageE2e, StartShowsTheMainWindowAndItsPages)
{
    omtest::TScriptedClient& client = Connect();
    EXPECT_EQ(Open(client),
              (TLines{
                      "CreateWindowType:ombrels-adis-main-window",
                      ":1:L:Ombrels ADIS Adapter:0,0:1,1:L",
                      "::A:f:N",
                      "::A:visible:0",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":2:B:Quit:0,1:1,1:L",
                      "::A:a:NE",
                      "::A:bc:0,0,255",
                      "::A:f:N",
                      "::A:visible:0",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":3:RT::0,2:1,1:L",
                      "::A:a:C",
                      "::A:bc:128,128,128",
                      "::A:f:B",
                      "::A:gridwidth:1",
                      "::A:ipady:60",
                      "::A:visible:0",
                      "::A:wx:100",
                      "::A:wy:0",
                      ":5:WC::0,0:0,0:L",
                      ":4:N:MainPanel:0,3:1,1:L",
                      "::A:a:C",
                      "::A:f:B",
                      "::A:wx:100",
                      "::A:wy:100",
                      "END_OF_FIELDS",
                      "CreateWindow:ombrels-adis-main-window:MainWindow:C,C:0,0:",
                      "Y:MainWindow:1:1:Ombrels ADIS Adapter",
                      "Y::2:1:Quit",
                      "::END",
                      "Y:MainWindow:MainPanel:f:B",
                      "Y::3:append:set-log-cb",
                      "Y::MainPanel:visible:1",
                      "Y::3:append:start-app-thread",
                      "CreateWindowType:ombrels-adis-adis-window1",
                      ":2:WC::0,0:0,0:L",
                      ":1:Ap:MainPanel:0,0:1,1:L",
                      "::A:ih:400",
                      "::A:iw:640",
                      "END_OF_FIELDS",
                      "CreatePage:MainWindow:4:ombrels-adis-adis-window1:X000000001EMPTY",
                      "::END",
                      "Y:MainWindow:4:p:X000000001EMPTY",
                      "Y::3:append:services for the application",
                      "Y::3:append:create-panel P1 ombrels-adis-services (first) ombrels-adis-adis-window ombrels-anchoring-panel",
                      "Y::3:append:create-panel P2 ombrels-adis-services (first) ombrels-adis-adis-window ombrels-anchoring-panel",
                      "CreateWindowType:ombrels-adis-adis-window2",
                      ":14:WC::0,0:0,0:L",
                      ":1:Ap:MainPanel:0,0:1,1:L",
                      "::A:ih:400",
                      "::A:iw:640",
                      ":2:L:Name      :0,0:80,18:L",
                      "::A:a:NW",
                      "::A:f:N",
                      "::A:fn:Courier,P,14",
                      "::A:opaque:0",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":3:L:Total:0,16:40,18:L",
                      "::A:a:NW",
                      "::A:f:N",
                      "::A:fc:0,0,255",
                      "::A:fn:Courier,B,14",
                      "::A:opaque:0",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":4:E::0,34:46,19:L",
                      "::A:a:NW",
                      "::A:enabled:0",
                      "::A:f:N",
                      "::A:fc:0,0,255",
                      "::A:fn:Courier,B,12",
                      "::A:h:19",
                      "::A:maxlength:5",
                      "::A:pat:.*",
                      "::A:pwm:0",
                      "::A:w:5",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":5:E::78,34:46,19:L",
                      "::A:a:NW",
                      "::A:enabled:1",
                      "::A:f:N",
                      "::A:fn:Courier,P,12",
                      "::A:h:19",
                      "::A:maxlength:5",
                      "::A:pat:.*",
                      "::A:pwm:0",
                      "::A:w:5",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":6:E::0,50:70,19:L",
                      "::A:a:NW",
                      "::A:enabled:1",
                      "::A:f:N",
                      "::A:fn:Courier,P,12",
                      "::A:h:19",
                      "::A:maxlength:8",
                      "::A:pat:.*",
                      "::A:pwm:1",
                      "::A:w:8",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":7:E::0,66:1206,19:L",
                      "::A:a:NW",
                      "::A:enabled:1",
                      "::A:f:N",
                      "::A:fn:Courier,P,12",
                      "::A:h:19",
                      "::A:maxlength:150",
                      "::A:pat:.*",
                      "::A:pwm:0",
                      "::A:w:150",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":8:E::0,82:1206,19:L",
                      "::A:a:NW",
                      "::A:enabled:1",
                      "::A:f:N",
                      "::A:fn:Courier,P,12",
                      "::A:h:19",
                      "::A:maxlength:150",
                      "::A:pat:.*",
                      "::A:pwm:0",
                      "::A:w:150",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":9:E::0,98:94,19:L",
                      "::A:a:NW",
                      "::A:enabled:1",
                      "::A:f:N",
                      "::A:fn:Courier,P,12",
                      "::A:h:19",
                      "::A:maxlength:11",
                      "::A:pat: *(\\\\d{0,12}(\\\\.\\\\d{0,7})?)?",
                      "::A:pwm:0",
                      "::A:w:11",
                      "::A:wx:0",
                      "::A:wy:0",
                      ":10:IM: :10,20:30,40:L",
                      "::A:a:NW",
                      "::A:f:B",
                      "::A:imagef:logo",
                      "::A:imagem:fit",
                      "::A:imagesize:1",
                      "::A:wx:100",
                      "::A:wy:100",
                      ":11:D::158,18:86,19:L",
                      "::A:a:NW",
                      "::A:enabled:1",
                      "::A:f:B",
                      "::A:items:red,green,blue",
                      "::A:wx:100",
                      "::A:wy:100",
                      ":12:L:P1:0,300:80,18:L",
                      ":13:L:P2:0,300:80,18:L",
                      "END_OF_FIELDS",
                      "CreatePage:MainWindow:4:ombrels-adis-adis-window2:X000000001ITEMS",
                      "Y:X000000001ITEMS:2:1:Name      ",
                      "Y::3:1:Total",
                      "Y::4:1:abcde",
                      "Y::5:1:12.5 ",
                      "Y::6:1:secret  ",
                      "Y::7:1:" + std::string(140, 'a') + "\u00e9\u00e8\u00fcbbbbbbb",
                      "Y::8:1:" + std::string(100, 'u') + "\u00a3\u00ff" + std::string(48, 'v'),
                      "Y::9:1:12.50000000",
                      "Y::11:1:green",
                      "Y::12:1:P1",
                      "Y::13:1:P2",
                      "::END",
                      "Y:MainWindow:4:p:X000000001ITEMS",
                      "Y:X000000001ITEMS:5:rfoc:",
                      "::END",
                      "ClWrkDlg",
                      "::ENDRESPONSE"}));
}

// Typed values are written back whole, an untouched value keeps its bytes,
// and the second show of the screen sends only values and enabled states.
TEST_F(AdisPageE2e, TypedValuesAreStoredAndTheSecondShowUpdatesValuesOnly)
{
    omtest::TScriptedClient& client = Connect();
    Open(client);
    const std::string typed = std::string(120, 'x') + std::string(30, 'y');
    EXPECT_EQ(Ask(client, {"VC|X000000001ITEMS|7|" + typed}), Logged("on-data-entered"));
    EXPECT_EQ(Ask(client, {"VC|X000000001ITEMS|11|blue"}), Logged("on-data-entered"));
    EXPECT_EQ(Ask(client, {"A|MainWindow|5|FK|F1"}),
              (TLines{"Y:MainWindow:3:append:on-function-key F1 ombrels-key-press-event",
                      "Y::3:append:long field 150 " + typed, "Y::3:append:untouched field kept",
                      "Y::3:append:choice blue", "Y:X000000001ITEMS:2:1:Renamed", "Y::4:1:fghij", "Y::4:enabled:1",
                      "Y::5:enabled:0", "Y::10:1:logo", "Y::4:rfoc:", "::END", "::ENDRESPONSE"}));
}

// Without a field that takes input the first choice that does gets the
// focus, and without either nothing does; a page's close changes nothing; a
// key reaches the application once; the main window's close reaches it.
TEST_F(AdisPageE2e, FocusKeysAndCloses)
{
    omtest::TScriptedClient& client = Connect();
    Open(client);
    const auto page = [](const std::string& name, int number, const std::string& enabled) {
        TLines lines{"CreateWindowType:ombrels-adis-adis-window" + std::to_string(number),
                     ":5:WC::0,0:0,0:L", ":1:Ap:MainPanel:0,0:1,1:L", "::A:ih:400", "::A:iw:640",
                     ":2:E::0,2:38,19:L", "::A:a:NW", "::A:enabled:0", "::A:f:N", "::A:fn:Courier,P,12", "::A:h:19",
                     "::A:maxlength:4", "::A:pat:.*", "::A:pwm:0", "::A:w:4", "::A:wx:0", "::A:wy:0"};
        for (const char* tag : {":3:D::0,18:30,19:L", ":4:D::0,34:30,19:L"})
            lines.insert(lines.end(), {tag, "::A:a:NW", "::A:enabled:" + enabled, "::A:f:B", "::A:items:a,b",
                                       "::A:wx:100", "::A:wy:100"});
        lines.insert(lines.end(), {"END_OF_FIELDS", "CreatePage:MainWindow:4:ombrels-adis-adis-window" +
                                                        std::to_string(number) + ":X000000001" + name,
                                   "Y:X000000001" + name + ":2:1:off", "Y::3:1:a", "Y::4:1:a", "::END",
                                   "Y:X000000001" + name + ":MainPanel:f:B", "Y::MainPanel:visible:1",
                                   "Y:MainWindow:4:p:X000000001" + name});
        return lines;
    };
    TLines choices{"Y:MainWindow:3:append:on-function-key F2 ombrels-key-press-event"};
    for (const std::string& line : page("CHOICES", 3, "1"))
        choices.push_back(line);
    choices.insert(choices.end(), {"Y:X000000001CHOICES:3:rfoc:", "::END", "::ENDRESPONSE"});
    EXPECT_EQ(Ask(client, {"A|MainWindow|5|FK|F2"}), choices);

    EXPECT_EQ(Ask(client, {"DW|X000000001ITEMS"}), (TLines{"::ENDRESPONSE"}));

    TLines none{"Y:MainWindow:3:append:on-function-key F3 ombrels-key-press-event"};
    for (const std::string& line : page("NOINPUT", 4, "0"))
        none.push_back(line);
    none.insert(none.end(), {"::END", "::ENDRESPONSE"});
    EXPECT_EQ(Ask(client, {"A|MainWindow|5|FK|F3"}), none);

    EXPECT_EQ(Ask(client, {"A|MainWindow|5|FK|Shift+F4"}), Logged("on-function-key Shift+F4 ombrels-key-press-event"));
    EXPECT_EQ(Ask(client, {"DW|MainWindow"}), Logged("on-main-window-close"));
}

} // namespace
