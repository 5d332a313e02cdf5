// The lines that IOmHostSession writes, per client protocol version.
#include "ProtocolTestSupport.h"

#include "om/IOmHostSession.h"

#include <gmock/gmock.h>

#include <functional>

using ::testing::ElementsAreArray;

namespace {

// A host's item list.
class TItems final : public IOmItemList {
public:
    // Keeps the pointers and not the texts, so the strings must outlive the list; the callers pass
    // literals.
    TItems(std::initializer_list<const char*> items) : FItems(items) {}
    int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
    // A negative index turns into a huge size_t, so at() throws for it as it does for one past the
    // end.
    const char* Item(int32_t index) const override { return FItems.at(static_cast<size_t>(index)); }

private:
    std::vector<const char*> FItems;
};

std::string FormatList(IOmHostSession& session, std::initializer_list<const char*> items)
{
    const TItems list(items);
    // The answer is a counted object owned by the caller. Its text is copied first, and a Release
    // that answers 0 shows that the session kept no reference.
    IOmSharedText* text = session.FormatItemList(&list);
    std::string result = text->GetText();
    EXPECT_EQ(text->Release(), 0);
    return result;
}

// One step of the golden table: calls on the session, and what they send
// (the packet's text; "::END\n" where the step sends) or answer through out
// buffers, for clients from 1.7 on and for older ones.
struct TStep {
    const char* Name;
    std::function<std::string(IOmHostSession&)> Call;  // answers the out-buffer texts
    std::string Written17;
    std::string Written16;  // empty: as Written17
    // What Call must return for clients from 1.7 on; empty for steps that only write lines.
    std::string Out17 = {};
    // Empty stands for "as Out17", so a step cannot express that older clients get an empty answer
    // where newer ones get text.
    std::string Out16 = {};
};

// The steps form one sequence on one packet and depend on their order. The second step expects
// N::C2:0:x without a window only because the first has just written to W1. Moving, adding or
// removing a step can change which names later lines leave out. ShowWorkingDialog sends by itself,
// which is why an ::END stands in the middle of the expected text.
std::vector<TStep> GoldenSteps()
{
    const std::string definition = ":P1:Panel:x:1,2:3,4:L\n::A:bg:red\n";
    const std::string title(5000, 't');
    const std::string long1(3000, 'a');
    const std::string long2(3000, 'b');
    // In SetComponentValue the fourth argument is the number before the value, and the last picks
    // the letter: 1 gives Y, 0 gives N. The value is the last field, so its colon stays as it is.
    // From 1.7 on a backslash is doubled and a line feed becomes a backslash and n; older clients
    // get the backslash unchanged and a form feed. The carriage return is dropped for both. In the
    // window step, -1 as the first coordinate is written as C, while -1 as the last size stays -1.
    return {
        {"value, escaped", [](IOmHostSession& s) { s.SetComponentValue("W1", "C1", "a:b\\c\nd\re", 7, 1); return ""; },
         "Y:W1:C1:7:a:b\\\\c\\nde\n", "Y:W1:C1:7:a:b\\c\fde\n"},
        {"value, same window", [](IOmHostSession& s) { s.SetComponentValue("W1", "C2", "x", 0, 0); return ""; },
         "N::C2:0:x\n", ""},
        {"attribute, trailing backslashes",
         [](IOmHostSession& s) {
             // A run of backslashes at the end of the value is made even: one becomes two, two
             // stay two and three become four. An odd run would otherwise escape the line end.
             // This holds for older clients too.
             s.SetComponentAttribute("W2", "C3", "t", "v\\");
             s.SetComponentAttribute("W2", "C3", "t", "v\\\\");
             s.SetComponentAttribute("W2", "C3", "t", "v\\\\\\");
             return "";
         },
         "Y:W2:C3:t:v\\\\\nY::C3:t:v\\\\\nY::C3:t:v\\\\\\\\\n", ""},
        {"window centred", [](IOmHostSession& s) { s.CreateWindow("W3", "Dialog", -1, 10, 300, -1, "Hi"); return ""; },
         "CreateWindow:Dialog:W3:C,10:300,-1:Hi\n", ""},
        {"cell panel",
         [](IOmHostSession& s) {
             // The panel line goes to the caller's buffer and not into the packet, so both written
             // texts are empty. The name P1 is remembered all the same, and the next step relies
             // on it.
             char out[256];
             s.AddCellPanel("P1", "Panel", "a:b", 1, 2, 3, 4, out);
             return std::string(out);
         },
         "", "", ":P1:Panel:a\\:b:1,2:3,4:L\n", ":P1:Panel:ab:1,2:3,4:L\n"},
        {"attribute lines",
         [](IOmHostSession& s) {
             char out[256];
             s.SendAttributeLine("P1", "bg", "", "red", out);
             // Copied at once, because the next call writes into the same buffer.
             std::string both = out;
             // P2 differs from the remembered P1 and is written in full, whereas the P1 line
             // before it starts with an empty name. A third argument that is not empty goes before
             // the value between dollar signs, as in $b$Arial.
             s.SendAttributeLine("P2", "font", "b", "Arial", out);
             return both + out;
         },
         "", "", "::A:bg:red\n:P2:A:font:$b$Arial\n"},
        {"cell type keeps the component",
         [](IOmHostSession& s) {
             char out[256];
             // The type CellPanel produces an empty text and does not replace the remembered P2,
             // so the P2 attribute line that follows still leaves its name out.
             s.AddCellPanel("P9", "CellPanel", "x", 1, 2, 3, 4, out);
             // The brackets make an empty answer visible in the comparison.
             std::string both = std::string("[") + out + "]";
             s.SendAttributeLine("P2", "fg", "", "blue", out);
             return both + out;
         },
         "", "", "[]::A:fg:blue\n"},
        {"save url", [](IOmHostSession& s) { s.SaveUrlToFile("http://h/x", "c:\\f"); return ""; },
         "SvUrl:c\\:\\\\f:http://h/x\n", "SvUrl:c\\f:http://h/x\n"},
        {"item lists", [](IOmHostSession& s) { return FormatList(s, {"a,b", "c"}) + "|" + FormatList(s, {}); }, "", "",
         "a\\,b,c|", "ab,c|"},
        {"locations",
         [](IOmHostSession& s) {
             // The two numbers are written in reverse order: 3, 4 becomes /4,3/.
             s.SetComponentValueAt("W1", "cell", "x", "v", 1, 1, 3, 4);
             // Same window and same name as the line before, so both are left out and the
             // component shrinks to /6,5/y.
             s.SetComponentValueAt("W1", "cell", "y", "v", 1, 1, 5, 6);
             // A new window brings both names back in full.
             s.SetComponentAttributeAt("W5", "loc", "s", "attr", "val", 1, 2);
             return "";
         },
         "Y:W1:cell/4,3/x:1:v\nY::/6,5/y:1:v\nY:W5:loc/2,1/s:attr:val\n", ""},
        {"working dialog sends", [](IOmHostSession& s) { s.ShowWorkingDialog("T:1", "Wait", 1); return ""; },
         "ShWrkDlg:1:T\\:1:Wait\n::END\n", "ShWrkDlg:1:T1:Wait\n::END\n"},
        {"names in full after a send", [](IOmHostSession& s) { s.SetComponentValue("W1", "C2", "x", 0, 0); return ""; },
         "N:W1:C2:0:x\n", ""},
        {"error dialog and print",
         [](IOmHostSession& s) {
             s.ShowErrorDialog("a\nb");
             s.Print("p", "a\nb");
             return "";
         },
         "ShErrDlg:a\\nb\nPrint:p:a\\nb\n", "ShErrDlg:a\fb\nPrint:p:a\fb\n"},
        {"push channel",
         [](IOmHostSession& s) {
             // All text fields are escaped here, the last one included, unlike the value of a
             // component. Clients before 1.7 have no escape for a colon and lose it: b:c arrives
             // as bc.
             s.RegisterSeeplineChannel("a", "b:c", "d", "e", "f", 1);
             s.AlertWithIcon("a", "b:", "c", "d", "e");
             s.AlertWithAnimatedIcons("a", "b", 3, "c:", "d", "e");
             s.HideIcon("h:");
             s.AlertWithPopup("1", "2", "3", "4", 5, "6", "7:");
             s.AlertWithBringToFront("a:", "b");
             s.ShowIcon("a", "b", "c", "d:");
             s.SetSeeplineChannelToken("t", "u:");
             // Null texts leave their fields empty but keep the separators, so the number stays in
             // its place: StOmb::5::::.
             s.StartOmbrel(nullptr, 5, nullptr, nullptr, nullptr, nullptr);
             s.StartOmbrel("x:", -2, "a", "b", "c", "d");
             return "";
         },
         "CDA:a:b\\:c:d:e:f:1\nAWI:a:b\\::c:d:e\nAWAI:a:b:3:c\\::d:e\nDLHI:h\\:\nAWP:1:2:3:4:5:6:7\\:\n"
         "AWBTF:a\\::b\nDLSI:a:b:c:d\\:\nSCHOK:t:u\\:\nStOmb::5::::\nStOmb:x\\::-2:a:b:c:d\n",
         "CDA:a:bc:d:e:f:1\nAWI:a:b:c:d:e\nAWAI:a:b:3:c:d:e\nDLHI:h\nAWP:1:2:3:4:5:6:7\n"
         "AWBTF:a:b\nDLSI:a:b:c:d\nSCHOK:t:u\nStOmb::5::::\nStOmb:x:-2:a:b:c:d\n"},
        {"menu, poll time, working dialog",
         [](IOmHostSession& s) {
             // Gives the same kind of line as ExecuteMenuItem with the text Exit.
             s.Exit();
             s.SetPollTime(250);
             s.CloseWorkingDialog();
             s.ExecuteMenuItem("Skin");
             return "";
         },
         "DM:Exit\nPT:250\nClWrkDlg\nDM:Skin\n", ""},
        {"definition blocks",
         [definition](IOmHostSession& s) {
             // The lambda holds its own copy of the definition, because it runs after GoldenSteps
             // has returned. The definition already ends with a line end, so END_OF_FIELDS starts
             // a new line.
             s.CreateWindowType("T1", definition.c_str());
             // Writes the definition and the closing line without a header; neither tok nor t
             // shows up in the output.
             s.EndOfFields("tok", definition.c_str(), 0, 0, 0, 0, "t");
             return "";
         },
         "CreateWindowType:T1\n" + definition + "END_OF_FIELDS\n" + definition + "END_OF_FIELDS\n", ""},
        {"raw line ends never split a line",
         [](IOmHostSession& s) { s.CreateWindow("W4", "Dialog", 1, 2, 3, 4, "T\n::END\r\nY:x"); return ""; },
         "CreateWindow:Dialog:W4:1,2:3,4:T ::END Y:x\n", ""},
        {"other lines",
         [](IOmHostSession& s) {
             // Line ends are converted here, but the colon after MsgBox is kept, so the client
             // receives the prefix unchanged.
             s.ServerError("MsgBox:a\nb");
             // The target is written before the address, the reverse of the argument order.
             s.ShowDocument("http://u/?a=1", "_blank");
             s.DestroyWindow("W3");
             s.OpenDialog("D1");
             // The number and the text share the last field, with a comma between them.
             s.SendFile("F", "name", 12, "text");
             s.CreatePage("a", "b", "c", "d");
             s.RequestAuthentication("r1", "r2");
             s.SendAuthTicket("tk");
             return "";
         },
         "ServerError:MsgBox:a\\nb\nShowDocument:_blank:http://u/?a=1\nDestroyWindow:W3\nOpenDialog:D1\n"
         "SendFile:F:name:12,text\nCreatePage:a:b:c:d\nAREQ:r1:r2\nATKT:tk\n",
         "ServerError:MsgBox:a\fb\nShowDocument:_blank:http://u/?a=1\nDestroyWindow:W3\nOpenDialog:D1\n"
         "SendFile:F:name:12,text\nCreatePage:a:b:c:d\nAREQ:r1:r2\nATKT:tk\n"},
        {"long texts are never cut",
         [title, long1, long2](IOmHostSession& s) {
             // Texts of 5000 and 3000 characters would show up a line built in a shorter fixed
             // buffer. They are captured by value because the lambda outlives the locals.
             s.CreateWindow("W", "Frame", 1, 2, 3, 4, title.c_str());
             s.SendFile(long1.c_str(), long2.c_str(), 1, long1.c_str());
             s.CreatePage(long1.c_str(), long2.c_str(), long1.c_str(), long2.c_str());
             return "";
         },
         "CreateWindow:Frame:W:1,2:3,4:" + title + "\nSendFile:" + long1 + ":" + long2 + ":1," + long1 +
             "\nCreatePage:" + long1 + ":" + long2 + ":" + long1 + ":" + long2 + "\n",
         ""},
    };
}

// The parameter is the client's protocol version.
class GoldenLines : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GoldenLines, WholeTableOnOnePacket)
{
    const uint32_t version = GetParam();
    const bool escapes = version >= 0x10007;
    TRecordingSink sink;
    // One packet serves the whole table, so the names remembered by one step carry over to the
    // next.
    TPacketPtr packet = MakePacket(version, sink.Delegate());
    IOmHostSession& session = *packet;

    std::string expected;
    for (const TStep& step : GoldenSteps()) {
        SCOPED_TRACE(step.Name);
        const std::string out = step.Call(session);
        // An empty entry for older clients falls back to the common one.
        const std::string& out16 = step.Out16.empty() ? step.Out17 : step.Out16;
        EXPECT_EQ(out, escapes ? step.Out17 : out16);
        // The || binds tighter than the ?:, so the common text is taken for escaping clients and
        // also when no older text is given.
        expected += escapes || step.Written16.empty() ? step.Written17 : step.Written16;
    }
    // The lines since the working dialog are still buffered; this sends them and adds the last
    // ::END.
    session.SendPacket();
    expected += "::END\n";
    // Comparing line by line names the line that differs; the check of the whole text below then
    // covers the exact characters.
    EXPECT_THAT(SplitLines(sink.Joined()), ElementsAreArray(SplitLines(expected)));
    EXPECT_EQ(sink.Joined(), expected);
}

// 1.1 (initial), 1.6 and 1.7 (the escaping gate), 3.0.
INSTANTIATE_TEST_SUITE_P(Versions, GoldenLines, ::testing::Values(0x10001u, 0x10006u, 0x10007u, 0x30000u),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores. The
                             // longest result, v and eight digits, fits with its terminator.
                             char name[16];
                             std::snprintf(name, sizeof name, "v%X", info.param);
                             return std::string(name);
                         });

TEST(PacketText, EscapeTextPerVersion)
{
    TRecordingSink sink;
    TPacketPtr v17 = MakePacket(0x10007, sink.Delegate());
    TPacketPtr v16 = MakePacket(0x10006, sink.Delegate());
    // The second argument lists the characters to escape besides backslashes and line ends.
    EXPECT_EQ(v17->EscapeText("x:y\nz\r\\", ":"), "x\\:y\\nz\\\\");
    // An older client loses the colon, gets a form feed for the line feed and keeps its single
    // backslash.
    EXPECT_EQ(v16->EscapeText("x:y\nz\r\\", ":"), "xy\fz\\");
    // Only the comma is listed here, so the colon passes unchanged.
    EXPECT_EQ(v17->EscapeText("a,b:c", ","), "a\\,b:c");
    EXPECT_EQ(v17->EscapeText("", ":"), "");
}

TEST(PacketText, LineEndsInPlainFieldsBecomeBlanks)
{
    // A line feed becomes a blank and a carriage return disappears, so t, CR, LF, k gives "t k".
    // Text that looks like a command of its own, such as DM:Exit after a line feed, therefore
    // stays inside its field. The last case shows that the backslash before the blank stays single
    // while the one at the end is doubled.
    const std::vector<std::pair<std::function<void(IOmHostSession&)>, std::string>> cases = {
        {[](IOmHostSession& s) { s.SetComponentAttribute("W\n", "C\r", "a\n", "x\ny\r"); }, "Y:W :C:a :x y\n"},
        {[](IOmHostSession& s) { s.SetComponentValue("W", "C\nN:x", "v", 1, 0); }, "N:W:C N:x:1:v\n"},
        {[](IOmHostSession& s) { s.ShowDocument("u\nDM:Exit", "t\r\n"); }, "ShowDocument:t :u DM:Exit\n"},
        {[](IOmHostSession& s) { s.SaveUrlToFile("u\nx", "f"); }, "SvUrl:f:u x\n"},
        {[](IOmHostSession& s) { s.Print("a\nb", "c"); }, "Print:a b:c\n"},
        {[](IOmHostSession& s) { s.ExecuteMenuItem("Skin\nDM:Exit"); }, "DM:Skin DM:Exit\n"},
        {[](IOmHostSession& s) { s.RequestAuthentication("a\n", "\nb"); }, "AREQ:a : b\n"},
        {[](IOmHostSession& s) { s.SendAuthTicket("t\r\nk"); }, "ATKT:t k\n"},
        {[](IOmHostSession& s) { s.DestroyWindow("W\n"); }, "DestroyWindow:W \n"},
        {[](IOmHostSession& s) { s.CreateWindowType("T\nX", "def\n"); }, "CreateWindowType:T X\ndef\nEND_OF_FIELDS\n"},
        {[](IOmHostSession& s) { s.SetComponentAttribute("W", "C", "a", "v\\\n\\"); }, "Y:W:C:a:v\\ \\\\\n"},
    };
    for (const auto& [call, expected] : cases) {
        TRecordingSink sink;
        // A new packet for each case, so that no name is left out because of the case before it.
        TPacketPtr packet = MakePacket(0x10007, sink.Delegate());
        call(*packet);
        packet->SendPacket();
        EXPECT_EQ(sink.Joined(), expected + "::END\n");
    }
}

TEST(PacketText, NullTextsReadAsEmpty)
{
    TRecordingSink sink;
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate());
    IOmHostSession& s = *packet;
    char out[64];
    s.SetComponentValue(nullptr, nullptr, nullptr, 1, 1);
    s.SetComponentAttribute("W", nullptr, nullptr, nullptr);
    s.CreateWindowType(nullptr, nullptr);
    s.ServerError(nullptr);
    s.EndOfFields(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    s.CreateWindow(nullptr, nullptr, 1, 2, 3, 4, nullptr);
    s.ShowDocument(nullptr, nullptr);
    s.DestroyWindow(nullptr);
    s.AddCellPanel(nullptr, nullptr, nullptr, 1, 2, 3, 4, out);
    EXPECT_STREQ(out, "::::1,2:3,4:L\n");
    // Uses the same buffer as the panel above, whose text has already been checked.
    s.SendAttributeLine(nullptr, nullptr, nullptr, nullptr, out);
    EXPECT_STREQ(out, "::A::\n");
    s.SetComponentValueAt(nullptr, nullptr, nullptr, nullptr, 1, 0, 2, 3);
    s.SetComponentAttributeAt(nullptr, nullptr, nullptr, nullptr, nullptr, 2, 3);
    // The result is compared directly because FormatLocation answers the buffer it was given.
    EXPECT_STREQ(s.FormatLocation(nullptr, nullptr, 1, 2, out), "/2,1/");
    EXPECT_FALSE(s.IsLocation(nullptr));
    // Nothing is compared here; the call only has to get through a null text, null number pointers
    // and one buffer passed for both the name and the suffix.
    s.ParseLocation(nullptr, out, nullptr, nullptr, out);
    s.OpenDialog(nullptr);
    s.SendFile(nullptr, nullptr, 1, nullptr);
    s.CreatePage(nullptr, nullptr, nullptr, nullptr);
    s.RequestAuthentication(nullptr, nullptr);
    s.SendAuthTicket(nullptr);
    s.ExecuteMenuItem(nullptr);
    s.SaveUrlToFile(nullptr, nullptr);
    s.Print(nullptr, nullptr);
    // A null list still answers a text object, which has to be released like the others.
    IOmSharedText* list = s.FormatItemList(nullptr);
    EXPECT_STREQ(list->GetText(), "");
    list->Release();
    s.ShowErrorDialog(nullptr);
    s.RegisterSeeplineChannel(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    s.AlertWithIcon(nullptr, nullptr, nullptr, nullptr, nullptr);
    s.AlertWithAnimatedIcons(nullptr, nullptr, 1, nullptr, nullptr, nullptr);
    s.HideIcon(nullptr);
    s.AlertWithPopup(nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
    s.AlertWithBringToFront(nullptr, nullptr);
    s.ShowIcon(nullptr, nullptr, nullptr, nullptr);
    s.SetSeeplineChannelToken(nullptr, nullptr);
    // Comes last because it sends the packet: the comparison below sees all lines without a
    // SendPacket.
    s.ShowWorkingDialog(nullptr, nullptr, 0);
    // The calls that answer through a buffer or a return value have no line in this text.
    EXPECT_EQ(sink.Joined(),
              "Y:::1:\nY:W:::\nCreateWindowType:\nEND_OF_FIELDS\nServerError:\nEND_OF_FIELDS\n"
              "CreateWindow:::1,2:3,4:\nShowDocument::\nDestroyWindow:\nN::/3,2/:1:\nY::/3,2/::\n"
              "OpenDialog:\nSendFile:::1,\nCreatePage::::\nAREQ::\nATKT:\nDM:\nSvUrl::\nPrint::\nShErrDlg:\n"
              "CDA::::::0\nAWI:::::\nAWAI:::1:::\nDLHI:\nAWP:::::1::\nAWBTF::\nDLSI::::\nSCHOK::\nShWrkDlg:0::\n"
              "::END\n");
}

// A working dialog is shown while the work it announces runs: its packet must
// not wait for the output that follows.
TEST(PacketText, OnlyTheWorkingDialogsPacketIsUrgent)
{
    TRecordingSink sink;
    TPacketPtr packet = MakePacket(0x10008, sink.Delegate());
    packet->ServerError("x");
    packet->SendPacket();
    packet->ShowWorkingDialog("Wait", "Busy", 1);
    packet->SendResponse();
    // One flag for each delivery: the plain send, the dialog's own send and the response.
    EXPECT_EQ(sink.Urgent(), (std::vector<bool>{false, true, false}));
}

TEST(PacketText, Locations)
{
    TRecordingSink sink;
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate());
    char out[64];
    // The numbers come out in reverse, 4 and 3 as /3,4/, and the answer is the buffer that was
    // passed in.
    EXPECT_EQ(packet->FormatLocation("name", "suffix", 4, 3, out), out);
    EXPECT_STREQ(out, "name/3,4/suffix");

    // What counts is a slash, then a comma, then another slash. The parts between them are not
    // checked, so /,/ and a/b,c/ pass, while a/1,2 fails for want of the second slash.
    for (const auto& [text, expected] : std::vector<std::pair<const char*, bool>>{
             {"name/3,4/suffix", true}, {"/,/", true}, {"a/b,c/", true}, {"a,b/c/d", false},
             {"a/b", false}, {"a/1,2", false}, {"", false}}) {
        EXPECT_EQ(packet->IsLocation(text), expected) << text;
    }

    struct TParsed {
        const char* Text;
        std::string Name;
        int32_t M, N;
        std::string Suffix;
    };
    // Parsing goes as far as the separators allow and leaves the remaining outputs alone. In n/7,8
    // the comma ends the 7, but no slash ends the 8, so N keeps its -1. Plain has no slash, so not
    // even the name is set. The suffix is all that follows the second slash, including further
    // slashes.
    for (const TParsed& c : std::vector<TParsed>{{"name/3,4/suffix", "name", 3, 4, "suffix"},
                                                 {"name/3", "name", -1, -1, "?"},
                                                 {"n/7,8", "n", 7, -1, "?"},
                                                 {"/12,-5/a/b", "", 12, -5, "a/b"},
                                                 {"plain", "?", -1, -1, "?"}}) {
        // Start values that show which outputs the parser left untouched.
        char name[32] = "?", suffix[32] = "?";
        int32_t n = -1, m = -1;
        // The second number goes to the first of the two pointers, as in FormatLocation: for
        // name/3,4/suffix n receives 4 and m receives 3.
        packet->ParseLocation(c.Text, name, &n, &m, suffix);
        EXPECT_EQ(name, c.Name) << c.Text;
        EXPECT_EQ(m, c.M) << c.Text;
        EXPECT_EQ(n, c.N) << c.Text;
        EXPECT_EQ(suffix, c.Suffix) << c.Text;
        packet->ParseLocation(c.Text, nullptr, nullptr, nullptr, nullptr);  // null outs are skipped
    }
}

TEST(PacketText, QueryVersionAnswersUpToTheClientVersion)
{
    TRecordingSink sink;
    for (const uint32_t version : {0x10005u, 0x10007u, 0x10008u, 0x1000Eu, 0x10013u}) {
        TPacketPtr packet = MakePacket(version, sink.Delegate());
        EXPECT_EQ(packet->GetProtocolVersion(), version);
        EXPECT_EQ(packet->QueryVersion(version), packet.get());
        EXPECT_EQ(packet->QueryVersion(0x10001), packet.get());
        // One step above the client's version is already refused; 0x10005 answers for 0x10005 but
        // not for 0x10006.
        EXPECT_EQ(packet->QueryVersion(version + 1), nullptr);
    }
    // Unsigned: a version with the top bit set is above every client.
    TPacketPtr packet = MakePacket(0x30000, sink.Delegate());
    EXPECT_EQ(packet->QueryVersion(0x80000000u), nullptr);
}

TEST(PacketText, DirectConstructionStartsAtVersionOnePointOne)
{
    // Made without the factory helper, with an empty delegate and no record, so nothing but the
    // constructor has set the version.
    auto* packet = new TOmProtocolPacket({}, {});
    EXPECT_EQ(packet->GetProtocolVersion(), 0x10001u);
    packet->SetProtocolVersion(0x10007);
    EXPECT_EQ(packet->QueryVersion(0x10007), packet);
    // The count starts at 1 and QueryVersion added nothing to it, otherwise this would be more
    // than 2.
    EXPECT_EQ(packet->AddRef(), 2);
    EXPECT_EQ(packet->Release(), 1);
    // The last reference is given up through Release, not with delete.
    EXPECT_EQ(packet->Release(), 0);
}

}  // namespace
