/*
 * Decodes hexadecimal text two characters at a time and encodes the bytes as Base64, skipping bad
 * pairs instead of failing.
 */
#include "OmHexToBase64.h"

#include "om/Base64.h"

#include <openssl/crypto.h>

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

} // namespace

std::string OmHexToBase64(std::string_view text)
{
    TOmByteVector bytes;
    bytes.reserve(text.size() / 2 + 1);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        if (high < 0)
            continue;
        if (i + 1 == text.size()) {
            // A lone last digit is the high half of its byte: "4A7" gives 0x4A, 0x70.
            bytes.push_back(static_cast<uint8_t>(high * 16));
            continue;
        }
        const int low = HexValue(text[i + 1]);
        if (low >= 0)
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    std::string encoded;
    TOmBase64::Instance()->Encode(encoded, bytes);
    // The bytes may be a decoded password, so they are wiped before their memory is freed.
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    return encoded;
}
