// The platform's decoders of outside text: URL and form decoding, the strict
// Base64 coder and decryption of byte vectors. Each decoder takes any text;
// what an encoder writes decodes back to what it was given.
#include "om/Crypto.h"
#include "omtest/FuzzFail.h"
#include "om/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    OmUrlDecode(text);
    OmFormDecode(text);
    if (OmUrlDecode(OmUrlEncode(text)) != text)
        omtest::FuzzFail("URL encoding does not decode back");
    if (OmFormDecode(OmFormEncode(text)) != text)
        omtest::FuzzFail("form encoding does not decode back");

    TOmBase64* base64 = TOmBase64::Instance();
    TOmByteVector bytes;
    try {
        base64->Decode(bytes, text);
    } catch (bool) {
        // A text whose length and padding promise another size: refused.
    }
    const TOmByteVector raw(data, data + size);
    std::string encoded;
    base64->Encode(encoded, raw);
    TOmByteVector decoded;
    base64->Decode(decoded, encoded);
    if (decoded != raw)
        omtest::FuzzFail("Base64 does not decode back");

    TOmByteVector plain;
    const std::string password = size ? std::string(1, static_cast<char>(data[0] | 1)) : "k";
    TOmCrypto::Instance()->OmDecrypt(plain, raw, password);
    TOmByteVector encrypted;
    if (!TOmCrypto::Instance()->OmEncrypt(encrypted, raw, password) ||
        !TOmCrypto::Instance()->OmDecrypt(plain, encrypted, password) || plain != raw)
        omtest::FuzzFail("encryption does not decrypt back");
    return 0;
}
