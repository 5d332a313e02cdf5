// The Base64 alphabet (RFC 4648) and its inverse, shared by every Base64 coder.
// Both tables are constants, complete before any code runs.
#pragma once

#include <array>
#include <cstdint>

namespace om::base64 {

inline constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char Padding = '=';

// The 6-bit value of every byte of the alphabet, -1 for every other byte
// (the padding character included).
inline constexpr std::array<int8_t, 256> Values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(Alphabet[i])] = static_cast<int8_t>(i);
    return values;
}();

// Characters that `length` bytes encode to, without the NUL.
constexpr std::size_t EncodedSize(std::size_t length) { return (length + 2) / 3 * 4; }

// Writes the encoded form of `length` bytes to `out` (EncodedSize(length)
// characters, no NUL); answers the number written.
inline std::size_t Encode(char* out, const unsigned char* data, std::size_t length)
{
    char* p = out;
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t left = length - i;
        const uint32_t group = uint32_t{data[i]} << 16 | (left > 1 ? uint32_t{data[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{data[i + 2]} : 0);
        *p++ = Alphabet[group >> 18 & 63];
        *p++ = Alphabet[group >> 12 & 63];
        *p++ = left > 1 ? Alphabet[group >> 6 & 63] : Padding;
        *p++ = left > 2 ? Alphabet[group & 63] : Padding;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace om::base64
