/*
 * Turns byte vectors into Base64 text and back, computes MD5 digests, and encrypts or decrypts
 * byte vectors under a password. The codec and the cipher are each reached through one shared
 * object, created at first use. Base64 decoding reports bad text by throwing, while the cipher
 * methods turn failures, exceptions included, into false.
 */
#include "om/Crypto.h"

#include "om/Base64Alphabet.h"
#include "om/TicketCrypto.h"

#include <climits>
#include <memory>

TOmBase64* TOmBase64::Instance()
{
    // Created once, even under concurrent first calls, and not deleted, so destructors that run at
    // exit can still use it.
    static TOmBase64* const instance = new TOmBase64;
    return instance;
}

void TOmBase64::Encode(std::string& out, const TOmByteVector& bytes) const
{
    out.assign(om::base64::EncodedSize(bytes.size()), '\0');
    out.resize(om::base64::Encode(out.data(), bytes.data(), bytes.size()));
}

void TOmBase64::Decode(TOmByteVector& out, const std::string& text) const
{
    out.clear();
    // Four characters stand for three bytes, less one for each of up to two closing padding signs:
    // "TWE=" gives 3 - 1 = 2. Text that lacks its padding is refused, since "TWE" asks for 3 bytes
    // but yields 2.
    std::size_t expected = (text.size() + 3) / 4 * 3;
    const std::size_t m = text.size();
    if (m >= 1 && text[m - 1] == om::base64::Padding)
        --expected;
    if (m >= 2 && text[m - 2] == om::base64::Padding)
        --expected;
    out.reserve(expected);
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int8_t value = om::base64::Values[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        // At most 12 bits are pending here, so the mask drops only bits already written out.
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xffffff;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    if (out.size() != expected)
        throw false;
}

void OmAppendMd5(TOmByteVector& out, const TOmByteVector& bytes)
{
    unsigned char digest[16];
    MD5Bytes(digest, const_cast<uint8_t*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    out.assign(digest, digest + sizeof digest);
}

TOmCrypto* TOmCrypto::Instance()
{
    static TOmCrypto* const instance = new TOmCrypto;
    return instance;
}

namespace {

struct TBufferRelease {
    void operator()(void* buffer) const { FreeEncryptBuffer(static_cast<unsigned char*>(buffer)); }
};
using TLibraryBuffer = std::unique_ptr<unsigned char, TBufferRelease>;

}  // namespace

bool TOmCrypto::OmEncrypt(TOmByteVector& out, const TOmByteVector& bytes, const std::string& password) const
{
    if (bytes.size() > UINT_MAX)
        return false;
    try {
        unsigned int length = static_cast<unsigned int>(bytes.size());
        // length goes in as the input's size and comes back as the output's. The holder frees the
        // library's buffer even if the copy into out throws.
        TLibraryBuffer encrypted(
            EncryptData(const_cast<uint8_t*>(bytes.data()), &length, const_cast<char*>(password.c_str())));
        if (!encrypted)
            return false;
        out.assign(encrypted.get(), encrypted.get() + length);
        return true;
    } catch (...) {
        return false;
    }
}

bool TOmCrypto::OmDecrypt(TOmByteVector& out, const TOmByteVector& bytes, const std::string& password) const
{
    if (bytes.size() > UINT_MAX)
        return false;
    try {
        void* plain = nullptr;
        unsigned int length = 0;
        if (!DecryptData(&plain, &length, bytes.data(), static_cast<unsigned int>(bytes.size()), password.c_str()))
            return false;
        TLibraryBuffer decrypted(static_cast<unsigned char*>(plain));
        out.assign(decrypted.get(), decrypted.get() + length);
        return true;
    } catch (...) {
        return false;
    }
}
