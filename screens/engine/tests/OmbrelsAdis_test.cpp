// The handler and the item entries, driven as the run time and a program
// would, with the recording COBOL side in place of the bridge.
#include "AaTestSupport.h"

#include "adis/AaField.h"
#include "adis/AaHandles.h"
#include "adis/AaScreen.h"

#include <cobrt/cbl.h>

using namespace aa_test;

namespace {

// Fixture for the handler and item entries. Each test gets its own recording COBOL side with a new
// application reference, so the counts of screens, labels and images below are not disturbed by
// other tests.
class HandlerTest : public TEngineTest {
protected:
    // The handler writes its answer into the caller's blocks, so code and control are taken by
    // reference: values land in data and the key in bytes 20 to 22 of control.
    void Call(TBytes& code, void* data, std::vector<char>& control)
    {
        OmbrelsAdis(code.data(), data, nullptr, control.data());
    }
    // The length 3 is passed because the key bytes may be zero; a string built up to the first
    // zero would lose them.
    std::string KeyBytes(const std::vector<char>& control) const { return std::string(control.data() + 20, 3); }
    // Counts the screens newly made. A screen found again in the cache adds no "create " entry,
    // which is how the tests tell reuse from creation.
    int Creates() const
    {
        return static_cast<int>(std::count_if(Cobol.Calls.begin(), Cobol.Calls.end(),
                                              [](const std::string& c) { return c.rfind("create ", 0) == 0; }));
    }
};

} // namespace

TEST_F(HandlerTest, ControlBlockSelectsTheStreamAndGivesTheStartPosition)
{
    // One word, 0x10000002, with no screen pointer before it, so only the control block decides
    // where the text goes.
    TBytes code = Stream({DisplayField(3)});
    char data[] = "abc";
    auto control = StreamControl(code.size(), "012", "\0\0\0");
    control[0] = static_cast<char>(0x80);  // bit 7 alone: still a stream
    // Filled with 9 so that the zeros checked next must have been written by the call.
    std::fill(control.begin() + 20, control.begin() + 23, 9);
    Call(code, data, control);
    EXPECT_EQ(KeyBytes(control), std::string(3, '\0'));
    TAaScreen* shown = App().CurrentScreen();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetLabel(0)->Line(), 12);
    EXPECT_EQ(shown->GetLabel(0)->Column(), 0);
    EXPECT_EQ(shown->GetLabel(0)->GetText(), "abc");

    // The same code at another start position is another screen; at the first one again, the same.
    auto other = StreamControl(code.size(), "013", "000");
    Call(code, data, other);
    Call(code, data, control);
    EXPECT_EQ(Creates(), 2);
    EXPECT_EQ(App().CurrentScreen()->GetCountLabels(), 2);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("\n ********** OmbrelsAdis #"), std::string::npos);
    EXPECT_NE(log.find("Made code wrapper: 1 opcodes\n"), std::string::npos);
    EXPECT_NE(log.find("Key Codes: 0 0 0\n"), std::string::npos);
}

TEST_F(HandlerTest, BlankScreenReplacesEverythingElseMerges)
{
    char data[] = "abcdefgh";
    // Each call reads the data block from its start, so all three blocks show the same two
    // characters, "ab", and differ only in line.
    TBytes first = Block(1, {At(1, 1), DisplayField(2)});
    TBytes second = Block(1, {At(2, 1), DisplayField(2)});
    TBytes blank = Block(1, {kBlankScreenWord, At(3, 1), DisplayField(2)});
    auto control = BlockControl();
    Call(first, data, control);
    Call(second, data, control);
    EXPECT_EQ(App().CurrentScreen()->GetCountLabels(), 2);
    Call(blank, data, control);
    EXPECT_EQ(App().CurrentScreen()->GetCountLabels(), 1);
    EXPECT_EQ(App().CurrentScreen()->GetLabel(0)->Line(), 3);
    // Shown again, a cached screen reloads its texts from the data block.
    data[0] = 'X';
    Call(first, data, control);
    EXPECT_EQ(App().CurrentScreen()->GetCountLabels(), 2);
    EXPECT_EQ(App().CurrentScreen()->GetLabel(1)->GetText(), "Xb");
}

TEST_F(HandlerTest, AcceptActivatesTheCallsFieldsStoresValuesAndLeavesTheKey)
{
    char shownData[] = "keep";
    TBytes shown = Block(0, {At(1, 1), AlphaField(4)});
    auto control = BlockControl();
    Call(shown, shownData, control);

    // The stream is 16 bytes: the word 0x1000444E (length 4 + 1, first letter 'N') with "ame:"
    // behind it, then the pointer word and the field word 0xA0000009.
    TBytes code;
    PutShortText(code, "Name:");
    PutWord(code, Plus(0, 2));
    PutWord(code, AlphaField(10));
    // The static text takes up five bytes of data too, the dashes, so the field covers offsets 5
    // to 14. The bar at offset 15 shows any write past its end.
    char data[] = "-----Bob       |";
    auto accept = StreamControl(code.size(), "005", "010");
    std::vector<int> active;
    // Runs inside ScreenAccept, in the place of the page. The screen on show holds the fields of
    // both calls, and only the active one is typed into.
    Cobol.OnAccept = [&](uint32_t screen) {
        for (uint32_t field : Fields(screen)) {
            active.push_back(FieldInfo(field).Active);
            if (active.back())
                BaseFieldSetValue(field, "Alice");
        }
    };
    Cobol.Keys = {""};
    Call(code, data, accept);
    EXPECT_EQ(active, (std::vector<int>{0, 1}));
    // "Alice" is filled up with blanks to the field's 10 characters, overwriting "Bob"; the bytes
    // on both sides stay as they were.
    EXPECT_EQ(std::string(data), "-----Alice     |");
    EXPECT_EQ(std::string(shownData), "keep");
    EXPECT_EQ(KeyBytes(accept), std::string(3, '\0'));

    // The key that ended the accept comes back as type, code and 0.
    Cobol.Keys = {"F9", "Enter"};
    // F9 is first in the script but nothing here enabled it. The bytes that come back are those of
    // Enter, so the accept goes on until the second key.
    std::fill(accept.begin() + 20, accept.begin() + 23, 7);
    Call(code, data, accept);
    EXPECT_EQ(KeyBytes(accept), std::string("0\0\0", 3));
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Get single\n"), std::string::npos);
    EXPECT_NE(log.find("Calling Accept 3: screen "), std::string::npos);
}

TEST_F(HandlerTest, DamagedCodeEndsTheCallWithItsAssertionAndABoundedDump)
{
    struct TCase {
        const char* Name;
        TBytes Code;
        bool Stream;
        std::size_t DeclaredLength;
        const char* Assertion;
    };
    // Mode 8 passes the mode check, as 8 & 3 is 0. The two halves then give a range from 8 to 4,
    // which is refused before a word is decoded.
    TBytes rangeBlock = Block(8, {0xA0000000});
    PutHalf(rangeBlock, 8, 8);
    PutHalf(rangeBlock, 10, 4);
    // Here first stays 0 and end is 4, so the range holds exactly one word, the zero that
    // otherwise terminates a block.
    TBytes zeroWord = Block(8, {0x00000000});
    PutHalf(zeroWord, 10, 4);
    // In the first case the word at offset 0 fits, but the next needs 4 + 4 = 8 bytes of a
    // declared 6. The expected texts include the line numbers in the log, so they must change
    // together with the handler's messages.
    const TCase cases[] = {
        {"an opcode past the stream's length", {0xA0, 0x00, 0x00, 0x01, 0xA0, 0x00}, true, 6,
         "ASSERT in AaCodeWrapper at line 131\nExpression: offset + size <= m_length\n"},
        {"a static text past the stream's length", {0x10, 0x00, 0xC0, 0x09, 'a', 'b'}, true, 6,
         "ASSERT in AaCodeWrapper at line 131\nExpression: offset + size <= m_length\n"},
        {"a picture past the stream's length", {0xC0, 0x00, 0x00, 0x05, 0x00, 0x05, 0x38}, true, 7,
         "ASSERT in AaOpcodeWrapper at line 188\nExpression: picture inside the code\n"},
        {"an unknown pointer subcode", {0x02, 0x90, 0x00, 0x00}, true, 4,
         "ASSERT in AaOpcodeWrapper at line 213\nExpression: false\n"},
        {"first greater than end", rangeBlock, false, 0, "ASSERT in AaCodeWrapper at line 74\nExpression: first <= end\n"},
        {"end of code inside the range", zeroWord, false, 0, "ASSERT in AaOpcodeWrapper at line 213\nExpression: false\n"},
        {"mode 3", Block(3, {AlphaField(1)}), false, 0,
         "ASSERT in AaCodeWrapper at line 95\nExpression: (m_mode & 0x3) != 3\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes code = c.Code;
        code.resize(code.size() + 64, 0xEE);  // what lies beyond must never be read
        auto control = c.Stream ? StreamControl(c.DeclaredLength) : BlockControl();
        // A refused call must still clear the key bytes, so they start as something other than
        // zero.
        std::fill(control.begin() + 20, control.begin() + 23, 5);
        char data[64] = {};
        Call(code, data, control);
        EXPECT_EQ(KeyBytes(control), std::string(3, '\0'));
        const std::string log = TakeLog();
        const auto assertion = log.find(c.Assertion);
        ASSERT_NE(assertion, std::string::npos) << log;
        // The exception line must start exactly where the assertion text ends, with nothing logged
        // between them.
        EXPECT_EQ(log.find("EXCEPTION: OmbrelsAdis()\nDumping: Control, ", assertion), assertion + strlen(c.Assertion));
        // Only the hex rows are searched, since an address in a "Dumping:" line could contain "ee"
        // by chance. No case uses the byte 0xEE itself, so a hit means the dump ran into the
        // padding.
        for (std::size_t row = log.find("Bytes:"); row != std::string::npos; row = log.find("Bytes:", row + 1))
            EXPECT_EQ(log.substr(row, log.find('\n', row) - row).find("ee"), std::string::npos) << log;
        if (c.Stream) {
            EXPECT_NE(log.find("Dumping: Code, 0x"), std::string::npos);
        }
    }
}

TEST_F(HandlerTest, TheExceptionDumpLeavesOutSecureFieldsAndAMissingApplicationIsRefused)
{
    char data[] = "SECRETvisible";
    // The last word is the unknown pointer subcode, placed behind both fields so that they are
    // already decoded when the assertion fires. The dump can then mask the first, under attribute
    // 6, and show the second, under 0x86.
    TBytes code = Stream({AttributeWord(6), AlphaField(6), AttributeWord(0x86), AlphaField(7), 0x02900000});
    auto control = StreamControl(code.size());
    Call(code, data, control);
    std::string log = TakeLog();
    EXPECT_NE(log.find("Dumping: Data, "), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_NE(log.find("Chars: **** **vi sibl e\n"), std::string::npos);
    // The hex of "SEC": the masking has to cover the byte rows as well as the character rows.
    EXPECT_EQ(log.find("534543"), std::string::npos);

    OmbrelsAdis(nullptr, data, nullptr, control.data());
    OmbrelsAdis(code.data(), data, nullptr, nullptr);
    log = TakeLog();
    // Each call refused; only the block that is there is dumped.
    const auto first = log.find("EXCEPTION: OmbrelsAdis()\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("EXCEPTION: OmbrelsAdis()\n", first + 1), std::string::npos);
    EXPECT_NE(log.find("Dumping: Control, "), std::string::npos);
    // First and last position being equal means the heading occurs no more than once over the two
    // calls.
    EXPECT_EQ(log.find("Dumping: Control, "), log.rfind("Dumping: Control, "));
    EXPECT_EQ(log.find("Dumping: Code, "), log.rfind("Dumping: Code, "));

    // The display code is valid, so the missing application is the only reason left for the call
    // to fail.
    AaSetCobolSide(nullptr);
    TBytes display = Stream({DisplayField(2)});
    auto displayControl = StreamControl(display.size());
    Call(display, data, displayControl);
    log = TakeLog();
    EXPECT_NE(log.find("ASSERT in AaAppRepository at line 314\nExpression: app != NULL\nEXCEPTION: OmbrelsAdis()\n"),
              std::string::npos);
}

// On the test's own thread a failed call simply returns, as the cases above rely on. On a thread
// made by the run time it ends that thread instead.
TEST_F(HandlerTest, AnAssertionEndsTheRunTimeThreadThatMadeTheCall)
{
    // Static, so that the lambda can use them without a capture; the flag is atomic because
    // another thread sets it.
    static std::atomic<bool> returned{false};
    static TBytes code;
    code = {0x02, 0x90, 0x00, 0x00};
    ASSERT_TRUE(cobrt::register_program("adis-damaged-call", [](void*) -> int32_t {
        auto control = StreamControl(code.size());
        OmbrelsAdis(code.data(), nullptr, nullptr, control.data());
        returned = true;
        return 0;
    }));
    uint32_t thread = 0;
    // The name is passed with a trailing blank, though it was registered without one, and is still
    // found.
    ASSERT_EQ(CBL_THREAD_CREATE("adis-damaged-call ", nullptr, 0, 8, 0, 0, &thread), 0);
    int32_t result = -1;
    ASSERT_EQ(CBL_THREAD_WAIT(thread, &result), 0);
    cobrt::unregister_program("adis-damaged-call");
    // Read only after the wait, when the thread is over. The result 1 cannot come from the lambda,
    // which would have returned 0.
    EXPECT_FALSE(returned);
    EXPECT_EQ(result, 1);
    EXPECT_NE(TakeLog().find("EXCEPTION: OmbrelsAdis()\n"), std::string::npos);
}

TEST_F(HandlerTest, ImageAndChoiceItemsAndTheirCells)
{
    void* image = nullptr;
    OaDisplayImageImp(&image, "logo.png", 1, 2, 3, 4);
    ASSERT_NE(image, nullptr);
    // The cell is no longer null, so the same item is updated and the screen keeps one image.
    OaDisplayImageImp(&image, "other.png", 5, 6, 7, 8);
    TAaScreen* shown = App().CurrentScreen();
    ASSERT_EQ(shown->GetCountImages(), 1);
    EXPECT_EQ(shown->GetImageField(0)->Name(), "other.png");

    void* choice = nullptr;
    char value[8] = {'r', 'e', 'd', ' ', ' ', '\0', 'x', 'x'};
    OaDisplayChoiceImp(&choice, "red,green", value, 6, 1, 2, 3);
    ASSERT_NE(choice, nullptr);
    TakeLog();
    // An update changes the chosen text only: the list and the position stay those of the first
    // call, hence 123 and not 789 below.
    OaDisplayChoiceImp(&choice, "ignored", "green", 5, 7, 8, 9);
    EXPECT_NE(TakeLog().find("OaDisplayImage- Update Choice\n"), std::string::npos);
    // The cell holds the item's handle as a number, not an address to follow.
    const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(choice));
    int32_t a, b, c, active = 5;
    char items[500], text[100];
    BaseChoiceFieldGetInfo(handle, &a, &b, &c, &active, items, text);
    EXPECT_EQ(std::string(items), "red,green");
    EXPECT_EQ(std::string(text), "green");
    EXPECT_EQ(a * 100 + b * 10 + c, 123);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(App().CurrentScreen()->GetCountChoices(), 1);
    EXPECT_EQ(App().CurrentScreen()->GetCountImages(), 1);

    // Four characters with no room for a terminating zero: "green" is cut to "gree", and the check
    // passes the length.
    char result[4];
    char key[3] = {1, 1, 1};
    Cobol.Keys = {"Enter"};
    OaAcceptChoiceImp(choice, result, 4, key);
    EXPECT_EQ(std::string(result, 4), "gree");
    EXPECT_EQ(std::string(key, 3), std::string("0\0\0", 3));

    // A cell that holds no live item of the kind is refused, and nothing is shown.
    void* wrong = choice;
    const auto calls = Cobol.Calls.size();
    OaDisplayImageImp(&wrong, "x", 0, 0, 0, 0);
    OaAcceptChoiceImp(image, result, 4, key);
    void* forged = reinterpret_cast<void*>(uintptr_t{0x7FFFFFFF});
    OaDisplayChoiceImp(&forged, "x", "y", 1, 0, 0, 0);
    EXPECT_EQ(Cobol.Calls.size(), calls);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("EXCEPTION: OaDisplayImageImp()\n"), std::string::npos);
    EXPECT_NE(log.find("EXCEPTION: OaAcceptChoiceImp()\n"), std::string::npos);
    EXPECT_NE(log.find("EXCEPTION: OaDisplayChoiceImp()\n"), std::string::npos);
}

TEST_F(HandlerTest, PanelsWindowsAndDialogs)
{
    OaDisplayPanelImp(42);
    // The same panel shown twice is held once.
    OaDisplayPanelImp(42);
    EXPECT_EQ(App().CurrentScreen()->GetCountPanels(), 1);
    EXPECT_EQ(App().CurrentScreen()->GetPanel(0), 42u);

    // 80 characters filled with blanks, as a COBOL field would be, plus the zero. Blanks at both
    // ends are dropped before the text is shown, those between words are kept.
    char first[81], second[81];
    std::snprintf(first, sizeof first, "%-80s", "  Title");
    std::snprintf(second, sizeof second, "%-80s", "  two words  ");
    OaMessageBoxImp(first, second);
    OaErrorDialogImp(second);
    OaAddWindowImp(9);
    const std::string app = std::to_string(Cobol.App.id);
    // Only the last three calls are compared, which leaves out whatever the panels recorded.
    const std::vector<std::string> tail(Cobol.Calls.end() - 3, Cobol.Calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"message box [Title] [two words]", "error dialog [two words]",
                                               "add window " + app + " 9"}));
    EXPECT_NE(TakeLog().find("Message Box: Title/two words\n"), std::string::npos);

    // Without a COBOL side each of the three entries logs its own exception and returns to the
    // caller.
    AaSetCobolSide(nullptr);
    OaMessageBoxImp(first, second);
    OaErrorDialogImp(second);
    OaAddWindowImp(9);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("EXCEPTION: OaMessageBoxImp()\n"), std::string::npos);
    EXPECT_NE(log.find("EXCEPTION: OaErrorDialogImp()\n"), std::string::npos);
    EXPECT_NE(log.find("EXCEPTION: OaAddWindowImp()\n"), std::string::npos);
}
