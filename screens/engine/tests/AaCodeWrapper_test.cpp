// Decoding of opcodes, the walks of both code kinds, the opcode dump and the builder.
#include "AaTestSupport.h"

#include "adis/AaCodeWrapper.h"
#include "adis/AaField.h"
#include "adis/AaScreen.h"

using namespace aa_test;

namespace {

// Decodes short hand-made code sequences and checks what comes out of the walk over them. A
// TAaOpcodeStream or a TAaScreenBlock goes into Walk, which lets ForEachOpcode call back for the
// opcodes it visits and copies what they report into TRecord values, so a test can look at them
// after the walk has ended. The dump and the builder are tested on top of the same walk. Position,
// data offset and accept attributes carry over from one opcode to the next, so the order of the
// words in a sequence is part of each test.
struct TRecord {
    std::string Name;
    int32_t Kind;
    int Length;
    int Line, Column, DataOffset;
    std::string Picture, Text;
    EAaEvent Event;
    std::vector<TAaAcceptAttribute> Attributes;
};

// A walk has effects of its own: it writes log lines, and an accept attribute word met on the way
// changes what GetOperation returns afterwards. Tests that look at the log therefore call TakeLog
// before and after it.
std::vector<TRecord> Walk(TAaCodeWrapper& wrapper)
{
    std::vector<TRecord> out;
    wrapper.ForEachOpcode(
        [&](const TAaOpcodeWrapper& op) {
            // The values are matched to the members of TRecord by position. Kind, Length, Line,
            // Column and DataOffset are all integers, so two of them in the wrong order would
            // still compile.
            out.push_back({op.Name(), op.Kind(), op.Length(), op.Line(), op.Column(), op.DataOffset(), op.Picture(),
                           op.ItemText(), op.Event(), op.AcceptAttributes()});
        },
        nullptr);
    return out;
}

class CodeWrapperTest : public TEngineTest {};

} // namespace

// Every row of the opcode tables, from hand-computed words.
TEST_F(CodeWrapperTest, EachOpcodeDecodesToItsNameKindAndEvent)
{
    struct TCase {
        TBytes Code;
        const char* Name;
        int32_t Kind;
        int Length;
        EAaEvent Event;
    };
    const EAaEvent U = EAaEvent::Unimplemented;
    // The opcode is in the first byte and lengths are stored less one, so a last byte of 9 gives
    // 10. Kind 1 is display, 2 is accept and 3 is both. For 0xC0 the length comes from the picture
    // after the word: its count of 0 means one character, whatever the 5 in the word says.
    const TCase cases[] = {
        {{0x01, 0, 0, 0}, "adjust data area reference forwards", 3, 0, U},
        {{0x02, 0x15, 0x05, 0x03},
         "adjust screen pointer (line ABS literal/identifier) [5] (column ABS literal/identifier) [3]", 3, 0,
         EAaEvent::ScreenPointer},
        {{0x03, 0x00, 0x00, 0x09}, "FILLER", 1, 10, EAaEvent::None},
        {{0x04, 0, 0, 0}, "no-op", 3, 0, U},
        {{0x05, 0, 0, 0}, "adjust data area reference backwards", 3, 0, U},
        {{0x06, 0, 0, 0}, "adjust screen pointer backwards", 3, 0, U},
        {{0x07, 0, 0, 0}, "reverse FILLER", 3, 0, U},
        {{0x08, 0, 0, 0}, "reserved 0x08", 3, 0, U},
        {{0x09, 0, 0, 0}, "reserved 0x09", 3, 0, U},
        {{0x0A, 0, 0, 0}, "set foreground and background colour information", 3, 0, U},
        {{0x0B, 0, 0, 0}, "define external procedure for validation", 3, 0, U},
        {{0x0C, 0, 0, 0}, "non-standard Kanji prompt symbol", 3, 0, U},
        {{0x0D, 0, 0, 0}, "non-standard alphanumeric prompt symbol", 3, 0, U},
        {{0x0E, 0, 0, 0}, "non-standard screen dimensions for a field", 3, 0, U},
        {{0x0F, 0x00, 0x00, 0x01}, "set accept attribute flags", 2, 0, EAaEvent::AcceptAttributes},
        {{0x10, 0x00, 0x60, 0x02}, "Blank Screen", 1, 0, EAaEvent::BlankScreen},
        {{0x10, 0x00, 0x60, 0x20}, "Blank End of Screen", 1, 0, EAaEvent::BlankEndOfScreen},
        {{0x10, 0x00, 0x60, 0x01}, "Blank Line", 1, 0, EAaEvent::BlankLine},
        {{0x10, 0x00, 0x60, 0x07}, "Bell", 1, 0, EAaEvent::Bell},
        {{0x10, 0x00, 0x40, 'A'}, "Display static text", 1, 1, EAaEvent::Display},
        {{0x10, 0x00, 0xC0, 0x04, 'H', 'e', 'l', 'l', 'o'}, "Display static text", 1, 5, EAaEvent::Display},
        {{0x10, 0x00, 0x00, 0x09}, "Display field", 1, 10, EAaEvent::Display},
        {{0x20, 0, 0, 0}, "define simple Kanji accept-display field", 3, 0, U},
        {{0x30, 0, 0, 0}, "define simple Kanji accept-only field", 2, 0, U},
        {{0x40, 0, 0, 0}, "define edited Kanji accept-display field", 3, 0, U},
        {{0x50, 0, 0, 0}, "define edited Kanji accept-only field", 2, 0, U},
        {{0x60, 0, 0, 0}, "define justified Kanji accept-display field", 3, 0, U},
        {{0x70, 0, 0, 0}, "define justified Kanji accept-only field", 2, 0, U},
        {{0x80, 0x00, 0x00, 0x04}, "define simple numeric accept-display field", 3, 5, EAaEvent::SimpleField},
        {{0x90, 0, 0, 0}, "define simple numeric accept-only field", 2, 0, U},
        {{0xA0, 0x00, 0x00, 0x09}, "define simple alphanumeric accept-display field", 3, 10, EAaEvent::SimpleField},
        {{0xB0, 0, 0, 0}, "define simple alphanumeric accept-only field", 2, 0, U},
        {{0xC0, 0x00, 0x00, 0x05, 0x00, 0x00, 0x34},
         "define complex numeric or edited (non-Kanji) accept-display field", 3, 1, EAaEvent::ComplexField},
        {{0xD0, 0, 0, 0}, "define complex numeric or edited (non-Kanji) accept-only field", 2, 0, U},
        {{0xE0, 0, 0, 0}, "define justified alphanumeric accept-display field", 3, 0, U},
        {{0xF0, 0, 0, 0}, "define justified alphanumeric accept-only field", 2, 0, U},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // There is no data area here: name, kind, length and event must come from the code bytes
        // alone.
        TAaOpcodeStream stream(c.Code.data(), c.Code.size(), nullptr, 0, 0);
        const auto records = Walk(stream);
        // One record per case also shows that the bytes after a word, such as the text Hello or
        // the picture byte, are taken as part of that opcode and not decoded as another one.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Name, c.Name);
        EXPECT_EQ(records[0].Kind, c.Kind);
        EXPECT_EQ(records[0].Length, c.Length);
        EXPECT_EQ(records[0].Event, c.Event);
    }
}

TEST_F(CodeWrapperTest, StreamSizesAndTheEndOfCode)
{
    // Short static text: ((w >> 8) & 0x1F) + 4; long: (w & 0x3FFF) + 5; else 4.
    EXPECT_EQ(AaOpcodeSize(0x10004041), 4u);
    // Bits 8 to 12 of 0x4441 hold 4, and 4 + 4 makes 8 bytes. In the next line they hold 31, the
    // largest value they can, which makes 35.
    EXPECT_EQ(AaOpcodeSize(0x10004441), 8u);
    EXPECT_EQ(AaOpcodeSize(0x10005F41), 35u);
    EXPECT_EQ(AaOpcodeSize(0x1000C004), 9u);
    EXPECT_EQ(AaOpcodeSize(0x10000009), 4u);
    // The low half is the same as in the long text above, but under opcode 0xA0 it is not a text
    // length, so the size stays 4.
    EXPECT_EQ(AaOpcodeSize(0xA000C004), 4u);

    // A word whose most significant byte is 0 ends the code before the length.
    const TBytes code = {0xA0, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xA0, 0x00, 0x00, 0x01};
    TAaOpcodeStream stream(code.data(), code.size(), nullptr, 0, 0);
    // The size passed in covers a second complete field after the zero byte, so a count of 1 shows
    // that the zero byte ended the code and not the end of the buffer.
    EXPECT_EQ(stream.GetOpcodeCount(), 1u);

    // Short text with bits 8-12 zero: one character, the word's last byte; a
    // long text of 5 characters takes 9 bytes, so the field after it is found.
    const TBytes texts = {0x10, 0x00, 0x40, 'Q', 0x10, 0x00, 0xC0, 0x04, 'H', 'e', 'l', 'l', 'o',
                          0xA0, 0x00, 0x00, 0x00};
    TAaOpcodeStream textStream(texts.data(), texts.size(), nullptr, 0, 0);
    const auto records = Walk(textStream);
    // The field starts at byte 13, after 4 bytes for the short text and 9 for the long one. A
    // wrong size for either would make the walk read text as opcodes.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Text, "Q");
    EXPECT_EQ(records[1].Text, "Hello");
    EXPECT_EQ(records[2].Name, "define simple alphanumeric accept-display field");
}

TEST_F(CodeWrapperTest, RunningPositionThroughPointerAdjustmentsAndLongFields)
{
    // ABS 5 and 3; then MINUS 4 from column 10: 6. The record keeps the position before.
    const TBytes code = {0x02, 0x15, 0x05, 0x0A, 0x02, 0x23, 0x00, 0x04, 0xA0, 0x00, 0x00, 0x00};
    TAaOpcodeStream stream(code.data(), code.size(), nullptr, 0, 0);
    const auto records = Walk(stream);
    ASSERT_EQ(records.size(), 3u);
    // Pointer adjustments give records too. This is the second one, still at the column the first
    // one set; its own subtraction shows in the next record, where 10 - 4 gives 6.
    EXPECT_EQ(records[1].Line, 5);
    EXPECT_EQ(records[1].Column, 10);
    EXPECT_EQ(records[2].Line, 5);
    EXPECT_EQ(records[2].Column, 6);
    // Empties the log, so that the search for the warning below sees the second walk alone.
    TakeLog();

    // A field of length 10 at column 75 runs to 85: the next item is at line + 1, column 5.
    const TBytes wide = {0xA0, 0x00, 0x00, 0x09, 0xA0, 0x00, 0x00, 0x00};
    // The last two arguments are the starting line and column.
    TAaOpcodeStream wideStream(wide.data(), wide.size(), nullptr, 2, 75);
    const auto wideRecords = Walk(wideStream);
    ASSERT_EQ(wideRecords.size(), 2u);
    // The screen is taken as 80 columns wide: 75 + 10 is 85, and 85 - 80 leaves column 5 one line
    // down.
    EXPECT_EQ(wideRecords[1].Line, 3);
    EXPECT_EQ(wideRecords[1].Column, 5);
    EXPECT_NE(TakeLog().find("Warning: Running column beyond screen [85]\n"), std::string::npos);
}

TEST_F(CodeWrapperTest, AcceptAttributeWordAndPicture)
{
    // The attribute bytes are read from the last one backwards: 0x06 switches 6 on, and 0x83, with
    // its top bit set, switches 3 off. The zero byte yields no attribute.
    const TBytes code = {0x0F, 0x00, 0x83, 0x06};
    TAaOpcodeStream stream(code.data(), code.size(), nullptr, 0, 0);
    // The stream holds no field, so it starts as a display. The attribute word turns it into an
    // accept during the walk, which is why the value is 2 further down.
    EXPECT_EQ(stream.GetOperation(), 1);
    TakeLog();
    const auto records = Walk(stream);
    ASSERT_EQ(records[0].Attributes.size(), 2u);
    EXPECT_EQ(records[0].Attributes[0].Number, 6);
    EXPECT_EQ(records[0].Attributes[0].On, 1);
    EXPECT_EQ(records[0].Attributes[1].Number, 3);
    EXPECT_EQ(records[0].Attributes[1].On, 0);
    EXPECT_EQ(stream.GetOperation(), 2);
    const std::string log = TakeLog();
    const auto on = log.find("Accept attrib: 6 on\n"), off = log.find("Accept attrib: 3 off\n");
    ASSERT_NE(on, std::string::npos);
    EXPECT_LT(on, off);
    EXPECT_NE(log.find(" Set Accept Op\n"), std::string::npos);

    // Picture bytes carry 7 added: 0x34 is '-'; the record's length is the field's.
    const TBytes picture = {0xC0, 0x00, 0x00, 0x05, 0x00, 0x02, 0x34, 0x40, 0x35};
    TAaOpcodeStream pictureStream(picture.data(), picture.size(), nullptr, 0, 0);
    const auto fields = Walk(pictureStream);
    EXPECT_EQ(fields[0].Picture, "-9.");
    EXPECT_EQ(fields[0].Length, 3);

    // A picture of 300 characters, after the word that ends the code, is kept whole.
    TBytes longPicture = {0xC0, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2B};
    longPicture.insert(longPicture.end(), 300, static_cast<uint8_t>('X' + 7));
    TAaOpcodeStream longStream(longPicture.data(), longPicture.size(), nullptr, 0, 0);
    EXPECT_EQ(Walk(longStream)[0].Picture, std::string(300, 'X'));
}

TEST_F(CodeWrapperTest, BlockRangeModeFilterAndTimeOut)
{
    // m_mode 9: range 8..20 (opcodes 2 to 4), display mode: kinds 1 and 3 only.
    TBytes code = Block(9, {AlphaField(2), AlphaField(3), DisplayField(4), AttributeWord(6), AlphaField(5)});
    // The range is in bytes from the first opcode, with the end left out. At 4 bytes a word, 8 to
    // 20 takes the words numbered 2, 3 and 4 from zero: the display field, the attribute word and
    // the last alphanumeric field.
    PutHalf(code, 8, 8);
    PutHalf(code, 10, 20);
    TAaScreenBlock block(code.data(), nullptr);
    // The count covers the range before the mode filter. The walk then leaves out the attribute
    // word, which is of kind 2, and delivers two records.
    EXPECT_EQ(block.GetOpcodeCount(), 3u);
    const auto records = Walk(block);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Name, "Display field");
    // Opcodes before the range still moved the position and the data offset.
    EXPECT_EQ(records[0].Column, 5);
    // The two fields before the range are 2 and 3 long, which gives 5 for both the column and the
    // data offset.
    EXPECT_EQ(records[0].DataOffset, 5);
    EXPECT_EQ(records[1].Length, 5);
    EXPECT_EQ(block.GetTimeOut(), 0);

    // m_mode 2: accept, no range, no time-out.
    const TBytes accept = Block(2, {DisplayField(4), AttributeWord(6), AlphaField(5)});
    TAaScreenBlock acceptBlock(accept.data(), nullptr);
    EXPECT_EQ(acceptBlock.GetTimeOut(), 0xFFFF);
    const auto accepted = Walk(acceptBlock);
    // In accept mode the display field, of kind 1, is the one left out.
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].Kind, 2);
    EXPECT_EQ(accepted[1].Kind, 3);
}

TEST_F(CodeWrapperTest, StaticTextMovesTheDataOffsetInAStreamOnly)
{
    TBytes stream;
    PutShortText(stream, "Name:");
    PutWord(stream, AlphaField(4));
    TAaOpcodeStream s(stream.data(), stream.size(), nullptr, 0, 0);
    EXPECT_EQ(s.GetOperation(), 2);  // a stream with a field is an accept at once
    // The five characters of "Name:" count as data in a stream, so the field starts at offset 5.
    // In the block below, the static text in front of the field leaves the offset at 0.
    EXPECT_EQ(Walk(s)[1].DataOffset, 5);

    const TBytes block = Block(0, {0x10004041, AlphaField(4)});
    TAaScreenBlock b(block.data(), nullptr);
    EXPECT_EQ(b.GetOperation(), 1);
    EXPECT_EQ(Walk(b)[1].DataOffset, 0);
}

TEST_F(CodeWrapperTest, DumpLinesMaskSecureFieldsAndBreakLongOnes)
{
    char data[] = "abcdefghijSECRET";
    // One word switches attribute 6 on for the fields after it, so both the alphanumeric and the
    // numeric field are masked while the display field before it stays readable.
    const TBytes code = Block(0, {DisplayField(10), AttributeWord(6), AlphaField(6), NumericField(2)});
    TAaScreenBlock block(code.data(), data);
    TakeLog();
    block.ForEachOpcode(TAaOpcodeDump(), nullptr);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Opcode: Display field  [10:\"abcdefghij\"]\n"), std::string::npos);
    EXPECT_NE(log.find("Opcode: define simple alphanumeric accept-display field  [6:\"******\"]\n"),
              std::string::npos);
    // Searches the whole log and not just the opcode's own line, so the value must not appear in
    // another message of the walk either.
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_NE(log.find("Opcode: define simple numeric accept-display field  [2:\"**\"]  [3:\"\\d*\"]\n"),
              std::string::npos);

    // Name and length above 70: a line feed and a tab before each text.
    std::string longData(30, 'x');
    // The opcode name has 47 characters, and with a length of 30 the sum is 77, above the limit.
    // The field of 6 in the first block makes 53 and stays on one line.
    const TBytes wide = Block(0, {AlphaField(30)});
    TAaScreenBlock wideBlock(wide.data(), longData.data());
    wideBlock.ForEachOpcode(TAaOpcodeDump(), nullptr);
    EXPECT_NE(TakeLog().find("Opcode: define simple alphanumeric accept-display field\n\t[30:\"" + longData + "\"]\n"),
              std::string::npos);
}

TEST_F(CodeWrapperTest, BuilderMakesLabelsFieldsAndAppliesAcceptAttributes)
{
    char data[] = "ROWSalice  bob   ";
    // The H is static text in the code, and the display field takes its text from the data.
    // Attributes 6 and 8 apply to the first field, and 0x86 switches 6 off again before the
    // second. The word 0x90000000 makes no field and leaves just a log line.
    const TBytes code = Block(0, {At(2, 3), 0x10004048, Plus(0, 2), DisplayField(4), At(4, 1), AttributeWord(6, 8),
                                  AlphaField(6), AttributeWord(0x86), AlphaField(6), 0x90000000, kBlankEndWord});
    TAaScreenBlock block(code.data(), data);
    TakeLog();
    auto screen = TAaScreenBuilder().Build(block);
    ASSERT_EQ(screen->GetCountLabels(), 2);
    ASSERT_EQ(screen->GetCountFields(), 2);
    const TAaLabel* h = screen->GetLabel(0);
    EXPECT_EQ(h->GetText(), "H");
    EXPECT_TRUE(h->HasOwnText());
    EXPECT_EQ(h->Line(), 2);
    EXPECT_EQ(h->Column(), 3);
    const TAaLabel* rows = screen->GetLabel(1);
    EXPECT_EQ(rows->GetText(), "ROWS");
    EXPECT_EQ(rows->Column(), 5);
    // The text comes from the data area and not from the code, unlike the H above.
    EXPECT_FALSE(rows->HasOwnText());
    const TAaField* first = screen->GetField(0);
    const TAaField* second = screen->GetField(1);
    EXPECT_EQ(first->GetText(), "alice ");
    // ROWS uses the first four characters of the data and the H uses none, so the fields start at
    // 4 and at 4 + 6 = 10.
    EXPECT_EQ(first->DataOffset(), 4);
    EXPECT_TRUE(first->IsSecure());
    EXPECT_TRUE(first->IsEditable());
    EXPECT_EQ(second->DataOffset(), 10);
    // Both fields follow the position (4,1): the first takes columns 1 to 6, and the second starts
    // right after it.
    EXPECT_EQ(second->Column(), 7);
    EXPECT_FALSE(second->IsSecure());
    // Blank end of screen after fields: the clear starts at the last item added.
    EXPECT_TRUE(screen->ClearsToEnd());
    EXPECT_EQ(screen->ClearRow(), 4);
    EXPECT_EQ(screen->ClearColumn(), 7);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Unimplemented Accept Attribute: REQUIRED\n"), std::string::npos);
    EXPECT_NE(log.find("Unimplemented: define simple numeric accept-only field\n"), std::string::npos);
}
