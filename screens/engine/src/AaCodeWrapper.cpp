// The two screen-code kinds, their walks, the opcode dump and the screen builder.
#include "adis/AaCodeWrapper.h"

#include "adis/AaField.h"
#include "adis/AaLog.h"
#include "adis/AaScreen.h"

#include <algorithm>

namespace {

// Accept attribute 6: the field is entered in password mode.
constexpr uint16_t kSecureAttribute = 6;
// A compiled block without a range is counted up to its terminator, at most this far.
constexpr uint32_t kMaxBlockWords = 0xFFFF;
// Where a dump line breaks before the text.
constexpr std::size_t kDumpLineWidth = 70;

// Both a null address and the address 1 mean that there is no data. Adding an offset to either
// would give a pointer that no longer looks absent.
char* DataAt(char* data, int32_t offset)
{
    return data == nullptr || data == reinterpret_cast<char*>(1) ? nullptr : data + offset;
}

} // namespace

void TAaCodeWrapper::SetAcceptOp()
{
    AaLog("%p Set Accept Op\n", static_cast<void*>(this));
    m_operation = 2;
}

// Reached only by a kind of code that has no function to run; a kind that has one, such as
// TAaConfigCommand, supplies its own.
void TAaCodeWrapper::RunFunction(char*, TAaApplication&) { AaAssertFailed(aa_check::kNoOperation); }

const uint8_t* TAaCodeWrapper::GetCodeAt(uint16_t, std::size_t) { AaAssertFailed(aa_check::kNoOperation); }

// Both walks pass each opcode through here. It first gathers what the walk must remember, the
// secure state and the data extent, and only then decides whether the callback sees the opcode.
void TAaCodeWrapper::Visit(TAaOpcodeWrapper& op, const TCallback& callback, bool handOver)
{
    // The secure setting carries over to the fields that follow, until another attribute opcode
    // turns it off.
    if (op.Event() == EAaEvent::AcceptAttributes)
        for (const TAaAcceptAttribute& a : op.AcceptAttributes())
            if (a.Number == kSecureAttribute)
                m_walkSecure = a.On != 0;
    if (op.ConsumesData() && op.Length() > 0) {
        // The furthest end seen so far: an item of length 5 at offset 10 raises the extent to 15,
        // and a later item that ends at 12 leaves it there.
        m_dataExtent = std::max(m_dataExtent, static_cast<std::size_t>(op.DataOffset()) + op.Length());
        if (op.IsFieldDefinition() && m_walkSecure) {
            // Marked before the callback runs, so that a dump prints stars in place of the text.
            op.MarkSecure();
            m_secureRanges.emplace_back(op.DataOffset(), op.Length());
        }
    }
    // Opcodes ahead of a block's range stop here, after their effect on the secure state and the
    // data extent has been counted.
    if (!handOver)
        return;
    // The all mode lets each opcode through; display and accept modes need the matching bit in the
    // opcode's kind, so an opcode with both bits passes in either.
    const int32_t mode = GetMode();
    const bool pass = mode == kModeAll || (mode == kModeDisplay && (op.Kind() & kKindDisplay)) ||
                      (mode == kModeAccept && (op.Kind() & kKindAccept));
    if (pass)
        callback(op);
}

// The mode byte also tells how the end is found: from 8 upwards the header holds a byte range,
// below that the opcodes run up to a terminator.
TAaScreenBlock::TAaScreenBlock(const uint8_t* code, char* data) : m_code(code), m_data(data), m_mode(code[1])
{
    if (m_mode >= 8) {
        const uint16_t first = AaReadHalf(code + 8), end = AaReadHalf(code + 10);
        AaAssert(first <= end, aa_check::kBlockRange);
        // Byte offsets become word indexes. A range of 8 to 20 gives first 2, end 5 and count 3,
        // and the extent covers the header and 20 bytes, counted from the first opcode rather than
        // from the start of the range.
        m_first = first / 4;
        m_end = end / 4;
        m_count = static_cast<uint16_t>((end - first) / 4);
        m_codeExtent = kHeader + 4 * static_cast<std::size_t>(m_end);
    } else {
        uint32_t n = 0;
        // Only the first byte of each word is tested for the terminator, and the limit ends the
        // count if none turns up.
        while (n < kMaxBlockWords && code[kHeader + 4 * n] != 0)
            ++n;
        m_end = n;
        m_count = static_cast<uint16_t>(n);
        // The terminating word is part of the block.
        m_codeExtent = kHeader + 4 * (static_cast<std::size_t>(n) + 1);
    }
}

int32_t TAaScreenBlock::GetMode() const
{
    // The two low bits hold the mode proper, and 3 is not a valid value. A mode byte of 9 gives 1;
    // the higher bits serve the time-out and the range.
    AaAssert((m_mode & 0x3) != 3, aa_check::kBlockMode);
    return m_mode & 0x3;
}

// The header has a time-out only when the mode byte is 4 or more; otherwise 0xFFFF is returned.
uint16_t TAaScreenBlock::GetTimeOut() const { return m_mode >= 4 ? AaReadHalf(m_code + 14) : 0xFFFF; }

void TAaScreenBlock::ForEachOpcode(const TCallback& callback, TAaOpcodeHandlers* handlers)
{
    StartWalk();
    int32_t line = 0, column = 0, dataOffset = 0;
    // Starts at opcode 0 even if the range begins later, because the data offset and the secure
    // state depend on the opcodes before it. Visit is told which ones to hand over.
    for (uint32_t i = 0; i < m_end; ++i) {
        const uint8_t* at = m_code + kHeader + 4 * i;
        TAaOpcodeWrapper op(AaReadWord(at), *this, DataAt(m_data, dataOffset), at, dataOffset, line, column,
                            handlers);
        Visit(op, callback, i >= m_first);
        // Items that use data lie one after another: after lengths 5 and 3 the next starts at
        // offset 8. Opcodes that bring their own text must not move the offset.
        if (op.ConsumesData())
            dataOffset += op.Length();
    }
}

const uint8_t* TAaScreenBlock::GetCodeAt(uint16_t offset, std::size_t) { return m_code + kHeader + offset; }

bool TAaScreenBlock::Contains(const uint8_t* p, std::size_t size) const
{
    // The first test must come first: it keeps the difference from being negative, which the cast
    // would turn into a huge size.
    return p >= m_code && static_cast<std::size_t>(p - m_code) + size <= m_codeExtent;
}

// Opcodes here vary in size, so the constructor walks the stream once, checks each against the
// length and records its offset. ForEachOpcode relies on that list and repeats no checks.
TAaOpcodeStream::TAaOpcodeStream(const uint8_t* stream, std::size_t length, char* data, int32_t line,
                                 int32_t column)
    : m_stream(stream), m_length(length), m_data(data), m_line(line), m_column(column)
{
    m_codeExtent = length;
    bool hasField = false;
    for (std::size_t offset = 0; offset < length;) {
        if (stream[offset] == 0)
            break;
        // Four bytes must be there before the word can be read; the size taken from that word is
        // then checked in its turn. With a length of 10, an opcode at offset 8 fails here.
        AaAssert(offset + 4 <= length, aa_check::kStreamOverrun);
        const uint32_t word = AaReadWord(stream + offset);
        const std::size_t size = AaOpcodeSize(word);
        AaAssert(offset + size <= length, aa_check::kStreamOverrun);
        m_opcodes.push_back(offset);
        // The top four bits tell the opcodes apart: a word of 0x20000000 gives 2 and counts as a
        // field, 0x10000000 gives 1 and does not.
        if ((word >> 28) >= 2)
            hasField = true;
        offset += size;
    }
    if (hasField)
        TAaCodeWrapper::SetAcceptOp();
}

void TAaOpcodeStream::ForEachOpcode(const TCallback& callback, TAaOpcodeHandlers* handlers)
{
    StartWalk();
    int32_t line = m_line, column = m_column, dataOffset = 0;
    for (std::size_t offset : m_opcodes) {
        const uint8_t* at = m_stream + offset;
        TAaOpcodeWrapper op(AaReadWord(at), *this, DataAt(m_data, dataOffset), at, dataOffset, line, column,
                            handlers);
        Visit(op, callback, true);
        // Each opcode's length moves the offset here, whether or not it consumes data, unlike in
        // the block walk.
        dataOffset += op.Length();
    }
}

const uint8_t* TAaOpcodeStream::GetCodeAt(uint16_t offset, std::size_t size)
{
    // Here the offset counts from the start of the stream, and the whole piece asked for must lie
    // inside it.
    AaAssert(offset + size <= m_length, aa_check::kPictureOverrun);
    return m_stream + offset;
}

bool TAaOpcodeStream::Contains(const uint8_t* p, std::size_t size) const
{
    return p >= m_stream && static_cast<std::size_t>(p - m_stream) + size <= m_length;
}

void TAaOpcodeDump::operator()(const TAaOpcodeWrapper& op) const
{
    // Name and item share a line up to 70 characters together: a name of 20 with an item of 50
    // stays on it, an item of 51 moves to the next.
    const char* separator = op.Name().size() + op.Length() <= kDumpLineWidth ? "  " : "\n\t";
    AaLog("Opcode: %s", op.Name().c_str());
    if (op.Length() != 0) {
        // The stars follow the item's length, so the dump shows the size of a secure item but not
        // its text.
        const std::string text = op.IsSecure() ? std::string(op.Length(), '*') : op.ItemText();
        AaLog("%s[%d:\"%.*s\"]", separator, static_cast<int>(text.size()), static_cast<int>(text.size()),
              text.data());
        if (!op.Picture().empty())
            AaLog("%s[%d:\"%.*s\"]", separator, static_cast<int>(op.Picture().size()),
                  static_cast<int>(op.Picture().size()), op.Picture().data());
    }
    AaLog("\n");
}

// Walks the code with the builder as the handler object, so each opcode that passes the mode
// filter ends in one of the On... methods, which add to m_screen. The finished screen is moved out
// to the caller, and the builder holds none until the next Build.
std::unique_ptr<TAaScreen> TAaScreenBuilder::Build(TAaCodeWrapper& wrapper)
{
    m_screen = std::make_unique<TAaScreen>(false);
    // Accept attributes carry over from field to field within a walk; without this reset they
    // would also carry over into the next screen.
    std::fill(std::begin(m_flags), std::end(m_flags), 0);
    (void)wrapper.GetMode();
    wrapper.ForEachOpcode([](const TAaOpcodeWrapper& op) { op.CallHandler(); }, this);
    return std::move(m_screen);
}

void TAaScreenBuilder::OnUnimplemented(const TAaOpcodeWrapper& op) { AaLog("Unimplemented: %s\n", op.Name().c_str()); }
void TAaScreenBuilder::OnBell(const TAaOpcodeWrapper&) { AaLog("Unimplemented: OnBell\n"); }
void TAaScreenBuilder::OnBlankLine(const TAaOpcodeWrapper&) { AaLog("Unimplemented: OnBlankLine\n"); }
void TAaScreenBuilder::OnBlankScreen(const TAaOpcodeWrapper&) { m_screen->SetClearsScreen(); }

void TAaScreenBuilder::OnBlankEndOfScreen(const TAaOpcodeWrapper& op)
{
    m_screen->SetClearFrom(op.Line(), op.Column());
}

void TAaScreenBuilder::OnDisplay(const TAaOpcodeWrapper& op)
{
    // Text from the data block is remembered by its offset, so LoadValues can read it again from
    // another block. Other text is remembered by its own address, with offset 0.
    const bool fromData = op.ConsumesData();
    m_screen->AddLabel(std::make_unique<TAaLabel>(op.Line(), op.Column(), op.Length(), op.Attribute(), op.ItemText(),
                                                  fromData ? nullptr : op.DataPointer(),
                                                  fromData ? op.DataOffset() : 0));
}

void TAaScreenBuilder::OnSimpleField(const TAaOpcodeWrapper& op)
{
    // Only the accept kinds make the field editable. A field that is display only is still added
    // as a field, with its picture.
    auto field = std::make_unique<TAaField>(op.Line(), op.Column(), op.Length(), op.Attribute(), op.Picture(),
                                            op.Kind() == kKindAccept || op.Kind() == kKindAcceptDisplay,
                                            op.ItemText(), op.DataOffset());
    // Uses the flags as they stand at this point of the walk, so an attribute opcode affects only
    // the fields after it.
    field->ApplyAcceptAttributes(m_flags);
    m_screen->AddField(std::move(field));
}

// Changes only the attributes the opcode names; the others keep their state for the fields that
// follow.
void TAaScreenBuilder::OnAcceptAttributes(const TAaOpcodeWrapper& op)
{
    // Numbers beyond the flags the builder keeps have no meaning here.
    for (const TAaAcceptAttribute& a : op.AcceptAttributes())
        if (a.Number < std::size(m_flags))
            m_flags[a.Number] = a.On;
}
