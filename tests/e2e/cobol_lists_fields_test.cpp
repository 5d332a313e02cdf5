// Lists, choices, radio groups, typed fields and dates end to end: the "WG2"
// demo builds them by the library's names in a plug-in that links
// libcobol_app_api.so, its listeners write what they see into a label, and the
// client reads what the server's protocol writer made of it.
#include "cobol_demo_support.h"

namespace e2e {
namespace {

using CobolListsFieldsE2e = CobolDemoE2e;

// What the listeners wrote into the label "10", alone in its response.
TLines Said(const std::string& text) { return {"Y:MainWindow:10:1:" + text, "::END", "::ENDRESPONSE"}; }

// The steps share one session and build on each other: the Go click fills the list and the choice,
// and each later change starts from the values the earlier ones left.
TEST_F(CobolListsFieldsE2e, WG2ShowsItsWidgetsAndItsListenersReadWhatTheClientChanged)
{
    omtest::TScriptedClient& client = Connect();
    // The getters' labels 11 to 13 can be checked against the fields' own lines: int -42 is field
    // 5, dbl 12.75 field 6 and num 1234.56 field 7. The radio group 2 has its selected button's
    // label, "No", as its value.
    EXPECT_EQ(OpenDemo(client, "WG2"),
              (TLines{"CreateWindowType:ombrels-window", ":0:S::0,0:1,1:L", "::A:sendpreview:1", ":1:D::0,1:1,1:L",
                      ":2:P::0,0:0,0:L", ":3:O:2,Yes:0,2:1,1:L", ":4:O:2,No:0,3:1,1:L", ":5:E::0,4:1,1:L",
                      ":6:E::0,5:1,1:L", ":7:E::0,6:1,1:L", ":8:E::0,7:1,1:L", ":9:B:Go:0,8:1,1:L", ":10:L::0,9:1,1:L",
                      ":11:L::0,10:1,1:L", ":12:L::0,11:1,1:L", ":13:L::0,12:1,1:L", ":15:WC::0,0:0,0:L",
                      "END_OF_FIELDS", "CreateWindow:ombrels-window:MainWindow:C,C:0,0:WG2 demo",
                      "Y:MainWindow:2:1:No", "Y::5:1:-42", "Y::6:1:12.75", "Y::7:1:1234.56", "Y::9:1:Go",
                      "Y::11:1:counts 0 0 selected 0 1 member No valid 0 1",
                      "Y::12:1:int -42 num 1234.56 dbl 12.75",
                      "Y::13:1:00/00/0000 25/12/2004 01/01/1999 31/02/2004 same 1 null 31/02/2004", "::END",
                      "Y:MainWindow:MainPanel:f:B", "::END", "ClWrkDlg", "::ENDRESPONSE"}));

    // The comma inside an item is escaped on the wire, so "a,b\,c,a" is three items, which is the
    // count of 3 the label reports; the blank before "blue" is kept.
    EXPECT_EQ(Ask(client, {"A|MainWindow|9|Click|"}),
              (TLines{"Y:MainWindow:0:items:a,b\\,c,a", "Y::1:items:red,green, blue", "Y::1:1:red",
                      "Y::10:1:count 3 third a choice 3 immediate 1", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"VC|MainWindow|2|Yes"}), Said("Yes 1 No 0 member Yes"));

    // Order matters: a refused text leaves the last accepted value in the getter. After "7-" is
    // read as -7, 2147483648, one more than a signed 32-bit integer holds, still reports -7.
    const struct {
        const char* field;
        const char* text;
        // For fields 5 to 7 this is the type, the text in brackets, 1 or 0 for valid, then the
        // getter's value. Extra decimals are cut, not rounded: 0.129 gives 0.12.
        const char* said;
    } changes[] = {{"5", "  7 ", "ombrels-int-field [  7 ] 1 7"},
                   {"5", "abc", "ombrels-int-field [abc] 0 7"},
                   {"5", "101", "ombrels-int-field [101] 0 7"},
                   {"5", "3.5", "ombrels-int-field [3.5] 0 7"},
                   {"5", "7-", "ombrels-int-field [7-] 1 -7"},
                   {"5", "2147483648", "ombrels-int-field [2147483648] 0 -7"},
                   {"6", "-3.25", "ombrels-double-field [-3.25] 1 -3.25"},
                   {"6", "1e3", "ombrels-double-field [1e3] 0 -3.25"},
                   {"6", "25", "ombrels-double-field [25] 0 -3.25"},
                   {"7", "0.129", "ombrels-number-field [0.129] 1 0.12"},
                   {"7", "-1", "ombrels-number-field [-1] 0 0.12"},
                   {"7", "1000000", "ombrels-number-field [1000000] 0 0.12"},
                   {"8", "24.12.2004", "date [24.12.2004] 24/12/2004"},
                   {"8", "hello", "date [hello] 24/12/2004"},
                   {"8", "31/02/2004", "date [31/02/2004] 31/02/2004"},
                   {"8", "1/2/2004", "date [1/2/2004] 31/02/2004"},
                   {"0", "b,c", "ombrels-list b,c"},
                   {"1", "green", "ombrels-choice green"}};
    // Said allows the label's line alone, so a reply that also sent the field a corrected value
    // would fail here.
    for (const auto& c : changes)
        EXPECT_EQ(Ask(client, {std::string("VC|MainWindow|") + c.field + "|" + c.text}), Said(c.said)) << c.text;
}

}  // namespace
}  // namespace e2e
