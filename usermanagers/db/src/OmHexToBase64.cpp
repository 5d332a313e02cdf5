#include "OmHexToBase64.h"

#include <openssl/crypto.h>

#include <cstdint>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Standard alphabet, "=" padding, no line breaks.
std::string Base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += n > 1 ? alphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? alphabet[group & 63] : '=';
    }
    return out;
}

} // namespace

std::string OmHexToBase64(std::string_view text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        if (high < 0)
            continue;
        if (i + 1 == text.size()) {
            bytes += static_cast<char>(high * 16);
            continue;
        }
        const int low = HexValue(text[i + 1]);
        if (low >= 0)
            bytes += static_cast<char>(high * 16 + low);
    }
    std::string encoded = Base64(bytes);
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    return encoded;
}
