// Decoding of one opcode word of compiled screen code.
#include "adis/AaOpcodeWrapper.h"

#include "adis/AaCodeWrapper.h"
#include "adis/AaLog.h"

#include <cstring>

namespace {

// Decodes one 32-bit word of screen code into a name, a kind and an event, with a length,
// attribute or picture where the word has one. The constructor picks the decoder by the top four
// bits and hands it the running line and column by reference, so words must be decoded in code
// order: each starts from the position the one before it left. CallHandler then passes the decoded
// object to the handler for its event, and ItemText reads the text behind it. Words that are
// recognised but not acted on get the event Unimplemented.
const char* const kControlNames[16] = {
    nullptr,
    "adjust data area reference forwards",
    nullptr,  // adjust screen pointer: formatted with its operands
    "FILLER",
    "no-op",
    "adjust data area reference backwards",
    "adjust screen pointer backwards",
    "reverse FILLER",
    "reserved 0x08",
    "reserved 0x09",
    "set foreground and background colour information",
    "define external procedure for validation",
    "non-standard Kanji prompt symbol",
    "non-standard alphanumeric prompt symbol",
    "non-standard screen dimensions for a field",
    "set accept attribute flags",
};

// One row per value of the word's top four bits. Rows 0 and 1 are empty because the constructor
// sends those values to the control and display decoders.
struct TFieldMajor {
    const char* Name;
    int32_t Kind;
};
const TFieldMajor kFieldMajors[16] = {
    {nullptr, 0},
    {nullptr, 0},
    {"define simple Kanji accept-display field", kKindAcceptDisplay},
    {"define simple Kanji accept-only field", kKindAccept},
    {"define edited Kanji accept-display field", kKindAcceptDisplay},
    {"define edited Kanji accept-only field", kKindAccept},
    {"define justified Kanji accept-display field", kKindAcceptDisplay},
    {"define justified Kanji accept-only field", kKindAccept},
    {"define simple numeric accept-display field", kKindAcceptDisplay},
    {"define simple numeric accept-only field", kKindAccept},
    {"define simple alphanumeric accept-display field", kKindAcceptDisplay},
    {"define simple alphanumeric accept-only field", kKindAccept},
    {"define complex numeric or edited (non-Kanji) accept-display field", kKindAcceptDisplay},
    {"define complex numeric or edited (non-Kanji) accept-only field", kKindAccept},
    {"define justified alphanumeric accept-display field", kKindAcceptDisplay},
    {"define justified alphanumeric accept-only field", kKindAccept},
};

// These are compared as whole words, so one with any other bit set, an attribute bit for example,
// does not count as a blank or bell code.
constexpr uint32_t kBlankScreen = 0x10006002;
constexpr uint32_t kBlankEndOfScreen = 0x10006020;
constexpr uint32_t kBlankLine = 0x10006001;
constexpr uint32_t kBell = 0x10006007;

// Bits 13 to 15 tell the two forms apart: 010 is short text, and 11 in the upper two is long text,
// so no word is both.
bool IsShortText(uint32_t word) { return (word & 0xF000E000u) == 0x10004000u; }
bool IsLongText(uint32_t word) { return (word & 0xF000C000u) == 0x1000C000u; }

const char* PointerSubcodeName(uint32_t subcode)
{
    switch (subcode) {
    case 1: case 5: return "ABS literal/identifier";
    case 2: case 6: return "PLUS literal/identifier";
    case 3: case 7: return "MINUS literal/identifier";
    default: return "Invalid Subcode";
    }
}

// Subcodes 1 and 5 set the position, 2 and 6 add, 3 and 7 subtract. The result is neither wrapped
// nor checked against the screen. Any other subcode throws, so the function never ends without a
// value.
int32_t AdjustPosition(uint32_t subcode, int32_t position, int32_t value)
{
    switch (subcode) {
    case 1: case 5: return value;
    case 2: case 6: return position + value;
    case 3: case 7: return position - value;
    default: AaAssertFailed(aa_check::kUnknownOpcode);
    }
}

// A picture character is stored with 7 added to its code.
constexpr int kPictureBias = 7;

} // namespace

// Text is stored inline with its length less one. Short text starts in the word's fourth byte, so
// a stored 4 means 5 characters and 3 + 5 = 8 bytes in all. Long text starts after the word, so
// the same 4 gives 4 + 5 = 9 bytes. Other words take 4 bytes. The offsets must agree with those in
// DecodeDisplay.
std::size_t AaOpcodeSize(uint32_t word)
{
    if (IsShortText(word))
        return ((word >> 8) & 0x1F) + 4;
    if (IsLongText(word))
        return (word & 0x3FFF) + 5;
    return 4;
}

// m_line and m_column take the position before decoding moves it, so the object keeps where its
// item starts while the caller's line and column go on to the next. An unknown opcode makes the
// constructor throw.
TAaOpcodeWrapper::TAaOpcodeWrapper(uint32_t word, TAaCodeWrapper& owner, const char* data, const uint8_t* code,
                                   int32_t dataOffset, int32_t& line, int32_t& column, TAaOpcodeHandlers* handlers)
    : m_word(word), m_owner(owner), m_dataPointer(data), m_codePointer(code), m_dataOffset(dataOffset),
      m_line(line), m_column(column), m_handlers(handlers)
{
    switch (word >> 28) {
    case 0: DecodeControl(line, column); break;
    case 1: DecodeDisplay(line, column); break;
    default: DecodeField(line, column); break;
    }
}

// Wraps a key setting instead of a code word. Nothing is decoded, as a word of 0 would be refused
// by DecodeControl, and without handlers CallHandler does nothing.
TAaOpcodeWrapper::TAaOpcodeWrapper(TAaCodeWrapper& owner, const TAaKeySetting& setting)
    : m_word(0), m_owner(owner), m_name(), m_dataPointer(nullptr), m_codePointer(nullptr), m_dataOffset(0),
      m_line(0), m_column(0), m_handlers(nullptr), m_requestMark(1), m_keySetting(setting)
{
}

void TAaOpcodeWrapper::Set(const char* name, int32_t kind, EAaEvent event)
{
    m_name = name;
    m_kind = kind;
    m_event = event;
}

void TAaOpcodeWrapper::DecodeControl(int32_t& line, int32_t& column)
{
    const uint32_t subcode = (m_word >> 24) & 0xF;
    switch (subcode) {
    case 0:
        // This throws, so control does not run on into case 2.
        AaAssertFailed(aa_check::kUnknownOpcode);
    case 2: {
        const uint32_t lineSub = (m_word >> 20) & 0xF, columnSub = (m_word >> 16) & 0xF;
        const int32_t lineValue = (m_word >> 8) & 0xFF, columnValue = m_word & 0xFF;
        // The word 0x02120A05 has line subcode 1 with value 10 and column subcode 2 with value 5:
        // the line becomes 10 and the column grows by 5. A bad subcode throws here, before the
        // name is formatted.
        line = AdjustPosition(lineSub, line, lineValue);
        column = AdjustPosition(columnSub, column, columnValue);
        char name[200];
        std::snprintf(name, sizeof name, "adjust screen pointer (line %s) [%d] (column %s) [%d]",
                      PointerSubcodeName(lineSub), lineValue, PointerSubcodeName(columnSub), columnValue);
        Set(name, kKindAcceptDisplay, EAaEvent::ScreenPointer);
        return;
    }
    case 3:
        Set(kControlNames[3], kKindDisplay, EAaEvent::None);
        m_attribute = (m_word >> 16) & 0xFFF;
        m_length = static_cast<uint16_t>((m_word & 0xFFF) + 1);
        Advance(line, column);
        return;
    case 15:
        Set(kControlNames[15], kKindAccept, EAaEvent::AcceptAttributes);
        // The three low bytes hold up to three attributes, lowest byte first, and a zero byte is
        // an empty place. The top bit means off: 0x05 turns attribute 5 on, 0x85 turns it off. The
        // fourth byte is the opcode itself and is not read.
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint8_t byte = (m_word >> shift) & 0xFF;
            if (byte == 0)
                continue;
            const bool on = (byte & 0x80) == 0;
            AaLog("Accept attrib: %d %s\n", byte & 0x7F, on ? "on" : "off");
            m_attributes.push_back({static_cast<uint16_t>(byte & 0x7F), static_cast<uint8_t>(on)});
        }
        m_owner.SetAcceptOp();
        return;
    default:
        // Only the name is recorded; the line and column stay as they were.
        Set(kControlNames[subcode], kKindAcceptDisplay, EAaEvent::Unimplemented);
        return;
    }
}

void TAaOpcodeWrapper::DecodeDisplay(int32_t& line, int32_t& column)
{
    // These words must be tested first: they match neither text form, so 0x10006002 would
    // otherwise pass as a display field of 3 characters.
    switch (m_word) {
    case kBlankScreen: Set("Blank Screen", kKindDisplay, EAaEvent::BlankScreen); return;
    case kBlankEndOfScreen: Set("Blank End of Screen", kKindDisplay, EAaEvent::BlankEndOfScreen); return;
    case kBlankLine: Set("Blank Line", kKindDisplay, EAaEvent::BlankLine); return;
    case kBell: Set("Bell", kKindDisplay, EAaEvent::Bell); return;
    default: break;
    }
    m_attribute = (m_word >> 16) & 0xFFF;
    if (IsShortText(m_word) || IsLongText(m_word)) {
        const bool isShort = IsShortText(m_word);
        Set("Display static text", kKindDisplay, EAaEvent::Display);
        // Five bits allow 1 to 32 characters in the short form, fourteen bits 1 to 16,384 in the
        // long one.
        m_length = static_cast<uint16_t>(isShort ? ((m_word >> 8) & 0x1F) + 1 : (m_word & 0x3FFF) + 1);
        const uint8_t* text = m_codePointer + (isShort ? 3 : 4);
        // The range is checked against the owner's code before the pointer is kept, since ItemText
        // later reads up to m_length bytes through it.
        AaAssert(m_owner.Contains(text, m_length), aa_check::kCodeOverrun);
        m_dataPointer = reinterpret_cast<const char*>(text);
        // The text lies in the code itself, so the item takes nothing from the data area.
        m_consumesData = 0;
        return;
    }
    Set("Display field", kKindDisplay, EAaEvent::Display);
    m_length = static_cast<uint16_t>((m_word & 0xFFF) + 1);
    Advance(line, column);
}

void TAaOpcodeWrapper::DecodeField(int32_t& line, int32_t& column)
{
    const uint32_t major = m_word >> 28;
    const TFieldMajor& m = kFieldMajors[major];
    switch (major) {
    case 8:
    case 10:
        Set(m.Name, m.Kind, EAaEvent::SimpleField);
        m_attribute = (m_word >> 16) & 0xFFF;
        m_length = static_cast<uint16_t>((m_word & 0x1FFF) + 1);
        if (major == 8)
            m_picture = "\\d*";
        Advance(line, column);
        return;
    case 12: {
        Set(m.Name, m.Kind, EAaEvent::ComplexField);
        m_attribute = (m_word >> 16) & 0xFFF;
        // The stored offset counts from 1: a 1 points at the first byte of the code.
        const uint16_t offset = static_cast<uint16_t>((m_word & 0xFFFF) - 1);
        // The record is fetched twice: first its two header bytes, whose low 13 bits give the
        // picture length less one, then header and picture together once the length is known.
        const uint16_t header = AaReadHalf(m_owner.GetCodeAt(offset, 2));
        if (header & 0x2000)
            AaLog("Unimplemented: Special accept attributes follow field\n");
        if ((header & 0x4000) != 0)
            AaLog("Unimplemented: Alpha or Kanji field\n");
        m_length = static_cast<uint16_t>((header & 0x1FFF) + 1);
        const uint8_t* record = m_owner.GetCodeAt(offset, 2u + m_length);
        m_picture.resize(m_length);
        // A stored 0x40 becomes 0x39, the character 9.
        for (uint16_t i = 0; i < m_length; ++i)
            m_picture[i] = static_cast<char>(record[2 + i] - kPictureBias);
        Advance(line, column);
        return;
    }
    default:
        Set(m.Name, m.Kind, EAaEvent::Unimplemented);
        return;
    }
}

// Columns run from 0 to 79. From column 78 a length of 5 gives 83, which becomes column 3 of the
// next line. A long item may wrap over several lines but is logged once, and the line number has
// no upper limit here.
void TAaOpcodeWrapper::Advance(int32_t& line, int32_t& column) const
{
    column += m_length;
    if (column > 79)
        AaLog("Warning: Running column beyond screen [%d]\n", column);
    while (column > 79) {
        column -= 80;
        ++line;
    }
}

std::string TAaOpcodeWrapper::ItemText() const
{
    // Both null and the address 1 count as no data and give an empty text; neither may be read
    // through.
    if (m_dataPointer == nullptr || m_dataPointer == reinterpret_cast<const char*>(1)) {
        AaLog("NOTE: Data block %p\n", static_cast<const void*>(m_dataPointer));
        return {};
    }
    // The text ends at the first NUL or after m_length characters, so the data needs no
    // terminating zero.
    return std::string(m_dataPointer, strnlen(m_dataPointer, m_length));
}

void TAaOpcodeWrapper::CallHandler() const
{
    if (!m_handlers)
        return;
    TAaOpcodeHandlers& h = *m_handlers;
    // One event leads to at most one handler call. None is for items such as FILLER, whose work
    // was done when decoding moved the column.
    switch (m_event) {
    case EAaEvent::None: return;
    case EAaEvent::Unimplemented: h.OnUnimplemented(*this); return;
    case EAaEvent::ScreenPointer: h.OnScreenPointer(*this); return;
    case EAaEvent::Display: h.OnDisplay(*this); return;
    case EAaEvent::Bell: h.OnBell(*this); return;
    case EAaEvent::BlankLine: h.OnBlankLine(*this); return;
    case EAaEvent::BlankScreen: h.OnBlankScreen(*this); return;
    case EAaEvent::BlankEndOfScreen: h.OnBlankEndOfScreen(*this); return;
    case EAaEvent::SimpleField: h.OnSimpleField(*this); return;
    case EAaEvent::ComplexField: h.OnComplexField(*this); return;
    case EAaEvent::AcceptAttributes: h.OnAcceptAttributes(*this); return;
    }
}
