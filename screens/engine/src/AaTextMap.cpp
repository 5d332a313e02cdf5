// The served program's encoding.
#include "adis/AaTextMap.h"

#include "adis/AaLog.h"

#include <cobrt/cobrt.hpp>

#include <iconv.h>

#include <atomic>
#include <cctype>
#include <cstdio>

namespace {

// U+FFFD, the Unicode replacement character. In the table it marks a byte that has no single
// 16-bit character, and Character refuses to show it.
constexpr uint16_t kReplacement = 0xFFFD;

// Meaningful only while gSingleByte is true. The table is filled before the flag is stored with
// release, so a reader that sees the flag through its acquire load also sees the entries.
uint16_t gTable[256];
std::atomic<bool> gSingleByte{false};
std::atomic<bool> gUnmappedReported{false};
std::atomic<bool> gNotUtf8Reported{false};

// Hyphens and underscores are dropped and case is ignored, so "utf-8" and "UTF_8" both become
// "UTF8". An empty name counts as UTF-8 as well. The cast to unsigned char is needed because
// toupper is undefined for negative values.
bool NamesUtf8(const std::string& name)
{
    std::string plain;
    for (const char c : name)
        if (c != '-' && c != '_')
            plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return plain.empty() || plain == "UTF8";
}

// Each byte converted on its own; false when iconv does not know the name.
bool FillTable(const std::string& name, uint16_t (&table)[256])
{
    // The byte order is named, so iconv writes no byte order mark and out[0] is the lowest byte on
    // every machine.
    const iconv_t converter = ::iconv_open("UTF-32LE", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    for (int i = 0; i < 256; ++i) {
        char in = static_cast<char>(i);
        unsigned char out[8] = {};
        char* from = &in;
        char* to = reinterpret_cast<char*>(out);
        std::size_t left = 1, room = sizeof out;
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        const std::size_t done = ::iconv(converter, &from, &left, &to, &room);
        // In windows-1252 the byte 0x80 gives AC 20 00 00, thus 0x20AC, and leaves 4 of the 8
        // bytes of room. Two characters from one byte would leave less and fail the test below.
        // The top byte is widened first so that the shift does not run into the sign of an int.
        const uint32_t c = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
        // One character of the 16-bit range, else the replacement character.
        table[i] = done != static_cast<std::size_t>(-1) && left == 0 && room == sizeof out - 4 && c <= 0xFFFF
                       ? static_cast<uint16_t>(c)
                       : kReplacement;
    }
    ::iconv_close(converter);
    return true;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `pos`, 0 when none starts there;
// its code point in `c`.
std::size_t Utf8Length(std::string_view text, std::size_t pos, uint32_t& c)
{
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    // A continuation byte cannot begin a character, and no valid lead byte is 0xF8 or above.
    if (IsContinuation(b0) || b0 >= 0xF8)
        return 0;
    const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    if (pos + length > text.size())
        return 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E2 82
    // AC it leaves 2, then 0x82, then 0x20AC.
    c = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        if (!IsContinuation(b))
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // A value that fits a shorter form is refused, such as C0 80 for 0, and so are surrogates and
    // values above U+10FFFF. `c` is already written by then, so callers must go by the returned
    // length.
    const bool overlong = (length == 2 && c < 0x80) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return length;
}

// The character at `pos`: its length in bytes (at least 1) and whether the
// client can show it.
std::size_t Character(std::string_view text, std::size_t pos, bool& showable)
{
    uint32_t c = 0;
    std::size_t length = 1;
    if (gSingleByte.load(std::memory_order_acquire)) {
        c = gTable[static_cast<unsigned char>(text[pos])];
        showable = c >= 0x20;
    } else {
        length = Utf8Length(text, pos, c);
        showable = length > 0 && c >= 0x20;
        // An invalid byte counts as one character, so the loops that add this length to their
        // position move on and end.
        length = length > 0 ? length : 1;
    }
    // DEL and the control characters 0x80 to 0x9F are held back in both encodings.
    showable = showable && !(c >= 0x7F && c <= 0x9F) && c != kReplacement;
    return length;
}

} // namespace

// Call it before AaInstallTextMap, which passes on the table in force at that moment. An unknown
// name falls back to UTF-8.
void AaSetCodePage(const std::string& name)
{
    if (NamesUtf8(name)) {
        gSingleByte.store(false, std::memory_order_release);
        return;
    }
    if (!FillTable(name, gTable)) {
        AaLog("Unknown CodePage \"%s\": texts are read as UTF-8\n", name.c_str());
        gSingleByte.store(false, std::memory_order_release);
        return;
    }
    AaLog("CodePage \"%s\"\n", name.c_str());
    gSingleByte.store(true, std::memory_order_release);
}

// Null means the texts are UTF-8. Otherwise the pointer leads to the static table, which the
// caller must not free.
const uint16_t* AaCodeTable() { return gSingleByte.load(std::memory_order_acquire) ? gTable : nullptr; }

// The bytes C3 A9 count as one character in UTF-8 and as two in a single-byte page. An invalid
// byte counts as one.
std::size_t AaCharacterCount(std::string_view text)
{
    if (gSingleByte.load(std::memory_order_acquire))
        return text.size();
    std::size_t count = 0;
    bool showable = false;
    for (std::size_t pos = 0; pos < text.size(); ++count)
        pos += Character(text, pos, showable);
    return count;
}

// Cuts to a number of bytes without splitting a character: 61 C3 A9 cut to 2 bytes leaves just 61.
// The result points into the given text and lives no longer than it.
std::string_view AaCharacterCut(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    if (gSingleByte.load(std::memory_order_acquire))
        return text.substr(0, bytes);
    std::size_t end = 0;
    bool showable = false;
    while (end < bytes) {
        const std::size_t next = end + Character(text, end, showable);
        if (next > bytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

namespace {

// A text in a single-byte code page served without CodePage= shows broken
// characters: the first one is said, once, with what to do.
void ReportNotUtf8(std::string_view text)
{
    if (gNotUtf8Reported.exchange(true))
        return;
    std::string quoted;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Room for the backslash, the x, two hex digits and the closing zero.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
        quoted += b >= 0x20 && b < 0x7F ? std::string(1, c) : std::string(escaped);
    }
    AaLog("The text \"%s\" is not UTF-8; name its code page with CodePage= in ombrelsadis.cfg\n", quoted.c_str());
}

} // namespace

// Each character that cannot be shown becomes one space, whatever its length in bytes, so the
// characters after it keep their columns.
std::string AaShownText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    bool showable = false;
    const bool utf8 = !gSingleByte.load(std::memory_order_acquire);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = Character(text, pos, showable);
        uint32_t c = 0;
        // The second decoding tells invalid bytes from valid control characters, which are blanked
        // too but say nothing about the encoding.
        if (utf8 && !showable && Utf8Length(text, pos, c) == 0)
            ReportNotUtf8(text);
        if (showable)
            shown.append(text.substr(pos, length));
        else
            shown.push_back(' ');
        pos += length;
    }
    return shown;
}

void AaInstallTextMap()
{
    using TSetTextMap = void (*)(const uint16_t*, void (*)(uint32_t));
    // The entry is looked up at run time, and when it is not found nothing is installed. A change
    // of code page after this call is not passed on until it is called again.
    if (const auto setTextMap = reinterpret_cast<TSetTextMap>(cobrt::find_entry("BaseSetTextMap")))
        setTextMap(AaCodeTable(), &AaReportUnmapped);
}

void AaReportUnmapped(uint32_t codePoint)
{
    // exchange returns the old flag, so among several threads exactly one logs.
    if (!gUnmappedReported.exchange(true))
        AaLog("A typed character (U+%04X) is not in the program's code page: it reads as '?'\n", codePoint);
}
