// Tickets and Base64 of the ticket library on any bytes. The first byte sizes
// the key (up to 15 bytes that follow it), the rest is the payload: decrypted
// and parsed as a ticket as it stands, and, since a random payload never
// passes the digest, also encrypted first, so that the parse of the plaintext
// is reached; decoded as Base64 into buffers of every small capacity.
#include "om/TicketCrypto.h"
#include "omtest/FuzzFail.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TTicket {
    uint32_t Number = 0;
    char* Texts[3] = {};
    ~TTicket()
    {
        for (char* text : Texts)
            std::free(text);
    }
    int Parse(unsigned char* data, unsigned int size, char* key)
    {
        return ParseTicket(&Number, &Texts[0], &Texts[1], &Texts[2], data, size, key);
    }
};

void CheckDecrypt(std::vector<unsigned char>& payload, char* key)
{
    void* plain = nullptr;
    unsigned int length = 12345;
    const bool ok = DecryptData(&plain, &length, payload.data(), static_cast<unsigned int>(payload.size()), key);
    if (ok != (plain != nullptr) || (ok && length != payload.size() - 16) || (!ok && length != 0))
        omtest::FuzzFail("DecryptData's answer and outputs disagree");
    FreeEncryptBuffer(static_cast<unsigned char*>(plain));
    TTicket ticket;
    ticket.Parse(payload.data(), static_cast<unsigned int>(payload.size()), key);
}

// The payload encrypted: the ticket parses exactly when it holds a number and three texts.
void CheckEncryptedParse(const std::vector<unsigned char>& payload, char* key)
{
    unsigned int length = static_cast<unsigned int>(payload.size());
    std::vector<unsigned char> plain = payload;
    unsigned char* encrypted = EncryptData(plain.empty() ? nullptr : plain.data(), &length, key);
    if (!encrypted)
        omtest::FuzzFail("EncryptData failed");
    std::vector<const unsigned char*> nuls;
    for (size_t i = 4; i < payload.size(); ++i)
        if (payload[i] == 0)
            nuls.push_back(&payload[i]);
    TTicket ticket;
    const int parsed = ticket.Parse(encrypted, length, key);
    FreeEncryptBuffer(encrypted);
    if (parsed != (payload.size() >= 4 && nuls.size() >= 3 ? 1 : 0))
        omtest::FuzzFail("ParseTicket disagrees with the plaintext");
    if (parsed) {
        const char* expected = reinterpret_cast<const char*>(payload.data() + 4);
        for (char* text : ticket.Texts) {
            if (std::strcmp(text, expected) != 0)
                omtest::FuzzFail("ParseTicket answered other texts");
            expected += std::strlen(expected) + 1;
        }
    }
}

void CheckBase64(const std::vector<unsigned char>& payload)
{
    const char* text = reinterpret_cast<const char*>(payload.data());
    const int textLength = static_cast<int>(payload.size());
    for (int capacity = 0; capacity <= 8; ++capacity) {
        std::vector<unsigned char> out(static_cast<size_t>(capacity));
        int length = capacity;
        OmBase64Decode(capacity ? out.data() : nullptr, &length, text, textLength);
        if (length < 0 || length > capacity)
            omtest::FuzzFail("OmBase64Decode reports more than its buffer");
    }
    std::vector<unsigned char> decoded(payload.size() + 1);
    int length = static_cast<int>(decoded.size());
    OmBase64Decode(decoded.data(), &length, text, textLength);
    std::vector<char> encoded((static_cast<size_t>(length) + 2) / 3 * 4 + 1);
    int encodedLength = 0;
    OmBase64Encode(encoded.data(), &encodedLength, decoded.data(), length - 1);
    std::vector<unsigned char> again(static_cast<size_t>(length));
    int againLength = length;
    OmBase64Decode(again.data(), &againLength, encoded.data(), encodedLength - 1);
    if (againLength != length || std::memcmp(again.data(), decoded.data(), static_cast<size_t>(length)) != 0)
        omtest::FuzzFail("Base64 does not read back what it wrote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t keySize = std::min<size_t>(data[0] & 15, size - 1);
    std::string key(reinterpret_cast<const char*>(data + 1), keySize);
    key.resize(std::strlen(key.c_str()));
    std::vector<unsigned char> payload(data + 1 + keySize, data + size);
    CheckDecrypt(payload, key.data());
    CheckEncryptedParse(payload, key.data());
    CheckBase64(payload);
    return 0;
}
