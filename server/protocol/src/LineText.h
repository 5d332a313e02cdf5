// Building blocks of protocol lines, shared by the packet and the handshake reply.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace om_protocol {

// A host's text; null reads as the empty text.
inline std::string_view View(const char* text) noexcept { return text ? std::string_view(text) : std::string_view(); }

// Appends a field that is written as given, except that a raw LF becomes one
// blank and a raw CR is dropped, so outside text never splits a line.
void AppendPlain(std::string& out, std::string_view text);
// token + ":" + field for each field + LF, every field through AppendPlain.
std::string PlainLine(std::string_view token, std::initializer_list<std::string_view> fields);
// Decimal, locale-independent.
void AppendNumber(std::string& out, int32_t value);
// Upper-case hexadecimal without leading zeros.
void AppendHex(std::string& out, uint32_t value);
// The text of the line before its first ":" (or line end), then ":***" when
// it stops at a colon: what a log may show of a line that can carry secrets.
std::string MaskLine(std::string_view line);

}  // namespace om_protocol
