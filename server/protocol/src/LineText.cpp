/*
 * Builds protocol lines from outside text and numbers, and cuts a line down to the part a log may
 * show. The builders append to the caller's string and keep no state.
 */
#include "LineText.h"

#include <charconv>

namespace om_protocol {

void AppendPlain(std::string& out, std::string_view text)
{
    size_t start = 0;
    for (size_t i = text.find_first_of("\r\n"); i != std::string_view::npos; i = text.find_first_of("\r\n", start)) {
        // Copies the run since the last break in one piece, so "a\r\nb" comes out as "a b".
        out.append(text, start, i - start);
        if (text[i] == '\n')
            out += ' ';
        start = i + 1;
    }
    out.append(text, start);
}

std::string PlainLine(std::string_view token, std::initializer_list<std::string_view> fields)
{
    std::string line(token);
    for (std::string_view field : fields) {
        line += ':';
        AppendPlain(line, field);
    }
    line += '\n';
    return line;
}

void AppendNumber(std::string& out, int32_t value)
{
    // The longest value, "-2147483648", takes 11 characters, so the conversion cannot run out of
    // room.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void AppendHex(std::string& out, uint32_t value)
{
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    // std::to_chars writes the digits above 9 in lower case.
    for (char* c = digits; c != result.ptr; ++c)
        if (*c >= 'a' && *c <= 'f')
            *c = static_cast<char>(*c - 'a' + 'A');
    out.append(digits, result.ptr);
}

std::string MaskLine(std::string_view line)
{
    // A line break before the first colon ends the text without the mark: "Exit\nA:b" gives
    // "Exit".
    const size_t end = line.find_first_of(":\r\n");
    if (end == std::string_view::npos || line[end] != ':')
        return std::string(line.substr(0, end));
    std::string masked(line.substr(0, end));
    masked += ":***";
    return masked;
}

}  // namespace om_protocol
