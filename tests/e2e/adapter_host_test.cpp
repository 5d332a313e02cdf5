// The framework's session adapter and components inside a real host served by
// session_harness: the lines the server's protocol writer sends for each
// adapter operation, on each side of its version gate.
#include "e2e_support.h"

#include <string>

namespace e2e {
namespace {

// Both upgrade texts hold one real line feed, which ServerErrorLine turns into the form expected
// on the wire.
const std::string SkinUpgrade = "MsgBox:Upgrade required:In order to change skin you must upgrade to the latest "
                                "version of Ombrels.\nAsk your system administrator for the latest version of Ombrels.";
const std::string StartUpgrade = "MsgBox:Upgrade required:In order to start Ombrels from within a Ombrel you must "
                                 "upgrade to the latest version of Ombrels.\nAsk your system administrator for the "
                                 "latest version of Ombrels.";

// A message line as the server writes it: before 1.7 a line feed inside a
// text becomes a form feed, from 1.7 on backslash n.
std::string ServerErrorLine(std::string text, bool escaped)
{
    // The text must contain a line feed: without one, find returns npos and replace throws. Only
    // the first one is replaced.
    const size_t feed = text.find('\n');
    text.replace(feed, 1, escaped ? "\\n" : "\f");
    return "ServerError:" + text;
}

// The lines of an operation that produces output, closed by the end of that output and then the
// end of the response. The parameter is a copy, so the caller's lines stay unchanged.
TLines Sent(TLines lines)
{
    lines.insert(lines.end(), {"::END", "::ENDRESPONSE"});
    return lines;
}

// What a client gets when its version has no line and no fallback for an operation: the request is
// still answered, with the response end alone.
const TLines Nothing{"::ENDRESPONSE"};

class AdapterHostE2e : public SessionE2e {
protected:
    void SetUp() override
    {
        omtest::THarnessOptions options;
        options.Hosts = {"adapter_host.so"};
        StartHarness(options);
    }
    // What Start sends to a client at the protocol (hexadecimal).
    TLines Started(omtest::TScriptedClient& client, const std::string& protocol)
    {
        // The handshake has to come before Start. Of its reply only the length of the session id
        // is checked here; the caller compares what Start brings.
        TLines reply = Handshake(client, "Adapter", protocol);
        EXPECT_EQ(TakeSessionId(reply).size(), 28u);
        return Ask(client, {"Start"});
    }
};

TEST_F(AdapterHostE2e, TheWindowIsDescribedByItsComponentsInTheWritersFormat)
{
    // Both protocols must give the same description except for two things passed in: how the
    // label's text is written and what follows "::END".
    auto window = [](const std::string& label, const TLines& closing) {
        TLines lines{"CreateWindowType:AdapterWindow", ":0:Label:" + label + ":10,10:100,20:L",
                     ":1:TextField::10,40:100,20:L", "::A:c:red", ":MainPanel:G:MainPanel:0,0:1,1:L", "END_OF_FIELDS",
                     "CreateWindow:AdapterWindow:W1:C,C:200,100:Adapter", "Y:W1:1:1:typed", "::END"};
        lines.insert(lines.end(), closing.begin(), closing.end());
        return lines;
    };
    omtest::TScriptedClient& old = Connect();
    EXPECT_EQ(Started(old, "10005"), window("Hello there", {"::ENDRESPONSE"}));
    omtest::TScriptedClient& current = Connect();
    // At 10013 the label's colon arrives behind a backslash, since a bare colon separates fields;
    // at 10005 the label has no colon at all. The newer client also gets "ClWrkDlg" before the
    // response ends.
    EXPECT_EQ(Started(current, "10013"), window("Hello\\: there", {"ClWrkDlg", "::ENDRESPONSE"}));
}

TEST_F(AdapterHostE2e, EachOperationSendsItsLineFromItsVersionAndTheFallbackBelow)
{
    struct TCase {
        std::string Protocol;
        std::string Action;
        TLines Answer;
    };
    // Rows sit on both sides of a gate: "hide" gives nothing at 1000D and "DLHI:v" at 1000E, and
    // "error" changes its line between 10007 and 10008. Rows of one protocol stand together,
    // because the loop opens a new connection whenever the protocol changes.
    const std::vector<TCase> cases{
        {"10005", "skin", Sent({ServerErrorLine(SkinUpgrade, false)})},
        {"10005", "print", Sent({"Print:W1:v"})},
        {"10005", "save", Sent({"SvUrl:f.txt:v"})},
        {"10005", "items", Sent({"Y:W1:1:1:a,b,c"})},
        {"10005", "error", Sent({"ServerError:MsgBox:Error:v"})},
        {"10005", "working", Nothing},
        {"10005", "hide", Nothing},
        {"10005", "start", Sent({ServerErrorLine(StartUpgrade, false)})},
        {"10006", "skin", Sent({"DM:Skin"})},
        {"10006", "items", Sent({"Y:W1:1:1:a,b,c"})},
        {"10007", "items", Sent({"Y:W1:1:1:a\\\\,b,c"})},
        {"10007", "error", Sent({"ServerError:MsgBox:Error:v"})},
        {"10007", "working", Nothing},
        {"10008", "error", Sent({"ShErrDlg:v"})},
        {"10008", "working", Sent({"ShWrkDlg:1:Wait:v"})},
        {"1000D", "hide", Nothing},
        {"1000E", "hide", Sent({"DLHI:v"})},
        {"10012", "start", Sent({ServerErrorLine(StartUpgrade, true)})},
        {"10013", "start", Sent({"StOmb:v:1::::"})},
        {"10013", "skin", Sent({"DM:Skin"})},
        {"10013", "save", Sent({"SvUrl:f.txt:v"})},
    };
    // Empty at first, so the first row always connects and the null pointer below is never used.
    // The 21 rows need eight connections.
    std::string protocol;
    omtest::TScriptedClient* client = nullptr;
    for (const TCase& test : cases) {
        if (test.Protocol != protocol) {
            protocol = test.Protocol;
            client = &Connect();
            Started(*client, protocol);
        }
        // The action's name travels as the component and "v" as the value: "A|W1|print|Click|v" is
        // answered by "Print:W1:v". A mismatch is reported with its row, and the later rows still
        // run.
        EXPECT_EQ(Ask(*client, {"A|W1|" + test.Action + "|Click|v"}), test.Answer)
            << test.Action << " at " << test.Protocol;
    }
}

}  // namespace
}  // namespace e2e
