/*
 * Text helpers for percent encoding, splitting, trimming, line ends, letter case and paths,
 * working byte by byte with no state beyond constant tables. The encoders share AppendHex and
 * differ in the bytes they escape; OmUrlDecode and OmFormDecode part ways on a broken escape.
 * Splitting into lines and converting line ends share LineEndAt, so both take CR, LF and CRLF
 * alike. The splitters append to the caller's list without clearing it, as OmReadTextFile does
 * with its destination.
 */
#include "om/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// The zero byte is part of the set, as its terminator.
constexpr char kUrlEncodeSet[] = "\"\\\r\n%&?+=<>{}[]()|/#^~'`,:;$!";

// Writes the high four bits first: byte 0x2F gives "%2F" with the upper-case digits and "%2f" with
// the lower-case ones.
void AppendHex(std::string& out, unsigned char byte, const char* digits)
{
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsAsciiAlnum(unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c) noexcept
{
    // The cast matters: isspace is undefined for a negative char, which bytes from 128 up become
    // where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

constexpr std::array<bool, 128> MakeEscapeTable()
{
    std::array<bool, 128> table{};
    // Bytes below 128 that aren't listed, control characters among them, stay false and go out
    // unescaped.
    for (unsigned char c : std::string_view(" \"#%&'+/<=>?[\\]^`{|}~"))
        table[c] = true;
    return table;
}
constexpr std::array<bool, 128> kEscapeTable = MakeEscapeTable();

// The length of the line end (CR, LF or CRLF) at position i, 0 when there is none.
std::size_t LineEndAt(const std::string& text, std::size_t i) noexcept
{
    if (text[i] == '\n')
        return 1;
    if (text[i] != '\r')
        return 0;
    return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
}

// Calls piece(begin, end) for each line; no piece follows a final line end.
template <typename Piece>
void ForEachLine(const std::string& text, Piece piece)
{
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = LineEndAt(text, i);
        if (end == 0) {
            ++i;
            continue;
        }
        // The piece leaves out its line end, and an empty line still counts: "a\r\n\nb" gives "a",
        // "" and "b".
        piece(start, i);
        i += end;
        start = i;
    }
    if (start < text.size())
        piece(start, text.size());
}

template <typename Map>
std::string MapBytes(const std::string& text, Map map)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string OmUrlEncode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The size given to memchr takes in the terminator, so a zero byte becomes "%00". Bytes
        // from 128 up aren't in the set and pass unchanged.
        if (std::memchr(kUrlEncodeSet, c, sizeof kUrlEncodeSet) != nullptr)
            AppendHex(out, static_cast<unsigned char>(c), kUpperHex);
        else if (c == ' ')
            out += '+';
        else
            out += c;
    }
    return out;
}

std::string OmUrlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else {
            // An escape cut short by the end of the text drops the rest: "ab%4" gives "ab".
            if (i + 2 >= text.size())
                break;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0)
                out += static_cast<char>(high * 16 + low);
            // Both digits are skipped even when they aren't hexadecimal, so "a%zzb" gives "ab".
            i += 2;
        }
    }
    return out;
}

// Stricter than OmUrlEncode: whatever is neither an ASCII letter, a digit nor a space is escaped,
// so "a-b" becomes "a%2Db".
std::string OmFormEncode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ')
            out += '+';
        else if (IsAsciiAlnum(byte))
            out += c;
        else
            AppendHex(out, byte, kUpperHex);
    }
    return out;
}

std::string OmFormDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (i + 2 >= text.size()) {
            // Only the percent sign is replaced here; what follows it is read on as plain text, so
            // "%4" gives "!4".
            out += '!';
        } else {
            const char digits[3] = {text[i + 1], text[i + 2], '\0'};
            unsigned int value = 0;
            // One leading digit is enough for sscanf: "%4z" gives the byte 4, while "%zz" gives a
            // single "!".
            out += std::sscanf(digits, "%x", &value) == 1 ? static_cast<char>(value) : '!';
            i += 2;
        }
    }
    return out;
}

bool OmNeedsEscape(unsigned char byte) noexcept
{
    // The size test comes first, so a byte from 128 up is escaped without indexing past the table.
    return byte >= kEscapeTable.size() || kEscapeTable[byte];
}

// Counts first, so text with nothing to escape is left untouched and unallocated. Each escape adds
// two bytes: "a b" grows from 3 to 5 as "a%20b". Run it once per text, since the percent sign is
// itself escaped and a second run gives "a%2520b".
void OmEscapeInPlace(std::string& text)
{
    std::size_t extra = 0;
    for (char c : text)
        extra += OmNeedsEscape(static_cast<unsigned char>(c)) ? 2 : 0;
    if (extra == 0)
        return;
    std::string out;
    out.reserve(text.size() + extra);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (OmNeedsEscape(byte))
            AppendHex(out, byte, kLowerHex);
        else
            out += c;
    }
    text.swap(out);
}

// Each character of delimiters splits on its own, and empty pieces are kept: "/a/b" gives "", "a"
// and "b". OmCreateDirectoryPath relies on that leading empty piece to put back the root slash.
void OmSplitString(const std::string& text, const std::string& delimiters, TOmTextList* list)
{
    if (list == nullptr)
        return;
    // The text ends at its first zero byte, if it holds one.
    const std::size_t end = std::min(text.size(), std::strlen(text.c_str()));
    std::size_t start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (delimiters.find(text[i]) != std::string::npos) {
            list->emplace_back(text, start, i - start);
            start = i + 1;
        }
    }
    list->emplace_back(text, start, end - start);
}

// Returns the pieces added by this call, at least one: "a;" split at ";" adds "a" and "" and
// returns 2. Unlike OmSplitString, it reads past zero bytes.
int OmSplitAtChar(const std::string& text, char separator, TOmTextList& list)
{
    int count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        list.emplace_back(text, start, at == std::string::npos ? std::string::npos : at - start);
        ++count;
        if (at == std::string::npos)
            return count;
        // This may equal the text's size after a final separator; find then reports nothing and
        // the last piece is empty.
        start = at + 1;
    }
}

int OmSplitLines(const std::string& text, TOmTextList& list)
{
    int count = 0;
    ForEachLine(text, [&](std::size_t begin, std::size_t end) {
        list.emplace_back(text, begin, end - begin);
        ++count;
    });
    return count;
}

std::string OmTrimLeft(const std::string& text)
{
    std::size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin]))
        ++begin;
    return text.substr(begin);
}

std::string OmTrimRight(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string OmTrim(const std::string& text)
{
    return OmTrimLeft(OmTrimRight(text));
}

std::string OmTrimLineEnd(const std::string& text)
{
    // Takes off the whole run of trailing CR and LF, not just one line end, but leaves spaces and
    // tabs.
    const std::size_t last = text.find_last_not_of("\r\n");
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// Mode 0 writes CR, 1 writes LF and any other value CRLF. Mixed ends come out uniform: "a\r\nb\r"
// in mode 1 becomes "a\nb\n".
std::string OmConvertLineEnds(const std::string& text, int mode)
{
    const char* lineEnd = mode == 0 ? "\r" : mode == 1 ? "\n" : "\r\n";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = LineEndAt(text, i);
        if (end == 0) {
            out += text[i++];
        } else {
            out += lineEnd;
            i += end;
        }
    }
    return out;
}

void OmToCrLf(std::string& destination, const std::string& source)
{
    // The result is complete before it is assigned, so source and destination may be the same
    // string.
    destination = OmConvertLineEnds(source, 2);
}

std::string OmToUpper(const std::string& text)
{
    // Follows the C locale in force, unlike OmAsciiToUpper, which changes a to z alone and so
    // gives the same result everywhere.
    return MapBytes(text, [](unsigned char c) { return std::toupper(c); });
}

std::string OmToLower(const std::string& text)
{
    return MapBytes(text, [](unsigned char c) { return std::tolower(c); });
}

std::string OmAsciiToUpper(const std::string& text)
{
    return MapBytes(text, [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
}

std::string OmAsciiToLower(const std::string& text)
{
    return MapBytes(text, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
}

std::string OmFileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    // A path that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OmFileExtensionOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string OmIntToText(int value)
{
    return std::to_string(value);
}

// Appends the file to destination and returns the number of bytes added, or -1 with destination
// untouched when the file can't be opened. An empty file returns 0.
int OmReadTextFile(const std::string& path, std::string& destination)
{
    std::string native(path);
    for (char& c : native)
        if (c == '\\')
            c = '/';
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(native.c_str(), "r"), &std::fclose);
    if (!file)
        return -1;
    std::size_t total = 0;
    char block[1000];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        destination.append(block, got);
        total += got;
    }
    // Past INT_MAX the count is capped, though destination holds all that was read.
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}
