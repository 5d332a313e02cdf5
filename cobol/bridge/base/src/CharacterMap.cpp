// The character map between COBOL bytes and the client's UTF-8.
#include "cobol/BaseFunctions.h"

#include <atomic>

namespace {

// The caller's table, never copied. Installed before the application runs and
// read without a lock afterwards.
std::atomic<const uint16_t*> gCodeTable{nullptr};
// Installed by the screen bridge for a program whose texts are UTF-8.
std::atomic<bool> gUtf8{false};
// Told of each client character that the table cannot give.
std::atomic<TBaseUnmappedReport> gUnmapped{nullptr};

// The reverse map: code point to COBOL byte + 1, 0 for none (so that it starts
// empty without a constructor). Entries are only added or overwritten.
std::atomic<uint16_t> gReverse[0x10000];

constexpr uint32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the sequence at `pos`, which moves past it; -1 for an
// invalid, truncated or overlong sequence, a surrogate or a value past
// U+10FFFF, after which `pos` stands on the next byte that may start one.
int32_t DecodeOne(std::string_view text, std::size_t& pos)
{
    const auto b0 = static_cast<unsigned char>(text[pos++]);
    if (b0 < 0x80)
        return b0;
    if (IsContinuation(b0) || b0 >= 0xF8)
        return -1;
    const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    uint32_t c = b0 & (0x7F >> length);
    std::size_t taken = 1;
    while (taken < length && pos < text.size() && IsContinuation(static_cast<unsigned char>(text[pos]))) {
        c = (c << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
        ++taken;
    }
    if (taken < length)
        return -1;
    if ((length == 2 && c < 0x80) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000))
        return -1;
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return -1;
    return static_cast<int32_t>(c);
}

// Valid UTF-8 unchanged; each byte that starts no valid sequence as U+FFFD.
std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const int32_t c = DecodeOne(text, pos);
        if (c < 0) {
            pos = start + 1;
            AppendUtf8(out, kReplacement);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

} // namespace

extern "C" void BaseSetAsciiToUnicodeMap(const uint16_t* table)
{
    if (!table)
        return;
    // Ascending order: a code point that several bytes share ends with the highest.
    for (int i = 0; i < 256; ++i)
        gReverse[table[i]].store(static_cast<uint16_t>(i + 1), std::memory_order_relaxed);
    gCodeTable.store(table, std::memory_order_release);
}

extern "C" void BaseSetTextMap(const uint16_t* table, TBaseUnmappedReport unmapped)
{
    gUnmapped.store(unmapped, std::memory_order_relaxed);
    if (table) {
        BaseSetAsciiToUnicodeMap(table);
        gUtf8.store(false, std::memory_order_release);
    } else {
        gUtf8.store(true, std::memory_order_release);
    }
}

std::string OmMfTextToClient(std::string_view text)
{
    if (gUtf8.load(std::memory_order_acquire))
        return ValidUtf8(text);
    const uint16_t* table = gCodeTable.load(std::memory_order_acquire);
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        AppendUtf8(out, table ? table[b] : b);
    }
    return out;
}

std::string OmMfTextFromClient(std::string_view text)
{
    if (gUtf8.load(std::memory_order_acquire))
        return ValidUtf8(text);
    const bool mapped = gCodeTable.load(std::memory_order_acquire) != nullptr;
    const TBaseUnmappedReport unmapped = gUnmapped.load(std::memory_order_relaxed);
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        int32_t c = DecodeOne(text, pos);
        // The screen bridge's table hears of invalid text as U+FFFD, which
        // it stands for no byte of its own.
        if (c < 0 && unmapped)
            c = kReplacement;
        int32_t byte = -1;
        if (c >= 0 && !mapped)
            byte = c <= 0xFF ? c : -1;
        else if (c >= 0 && c <= 0xFFFF && !(unmapped && c == kReplacement))
            byte = gReverse[c].load(std::memory_order_relaxed) - 1;
        if (byte < 0 && c >= 0 && mapped && unmapped)
            unmapped(static_cast<uint32_t>(c));
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}
