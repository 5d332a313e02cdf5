// MD5 digests, DES encryption under a folded text key, and tickets. The formats
// are shared with every peer and must stay bit-exact: single DES in ECB mode,
// no padding, the last (n + 16) mod 8 bytes in clear.
#include "om/TicketCrypto.h"

// The single-DES block functions are deprecated in OpenSSL 3 but are the peers'
// format; they need no provider.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/md5.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Seals byte strings under a text key and builds two ticket formats on top. Encryption puts the
// MD5 digest in front of the plaintext and enciphers both in place; decryption reverses this and
// accepts the result only if the digest matches. The ticket functions lay out their fields in a
// temporary plaintext, pass it through that pair and wipe it afterwards. Buffers come from malloc
// and pass to the caller, who must free them; no state is kept between calls.
constexpr unsigned int DigestSize = MD5_DIGEST_LENGTH;
// The largest plaintext whose encrypted length still fits in 32 bits.
constexpr unsigned int MaxPlainSize = UINT_MAX - DigestSize;

// Mirrors the byte by shifting its bits out from the low end and into r from the low end: 0x61
// becomes 0x86.
unsigned char ReverseBits(unsigned char c)
{
    unsigned char r = 0;
    for (int bit = 0; bit < 8; ++bit)
        r = static_cast<unsigned char>(r << 1 | (c >> bit & 1));
    return r;
}

// Enciphers or deciphers every whole 8-byte block of the buffer in place.
void DesEcb(unsigned char* buffer, std::size_t size, const char* key, int direction)
{
    // The folded key and the schedule both live on the stack and are cleansed before returning,
    // because either one is enough to decipher the data.
    OmDesKey folded = OmTextToDesKey(key);
    DES_key_schedule schedule;
    // The unchecked variant accepts every folded key, including the 0101010101010101 that an empty
    // text gives.
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(folded.Bytes), &schedule);
    for (std::size_t offset = 0; offset + 8 <= size; offset += 8) {
        auto* block = reinterpret_cast<DES_cblock*>(buffer + offset);
        DES_ecb_encrypt(block, block, &schedule, direction);
    }
    OPENSSL_cleanse(&folded, sizeof folded);
    OPENSSL_cleanse(&schedule, sizeof schedule);
}

void Wipe(void* buffer, std::size_t size)
{
    if (buffer) {
        // OPENSSL_cleanse is not optimised away, as a memset just before free may be. The size
        // must be that of the contents to erase.
        OPENSSL_cleanse(buffer, size);
        std::free(buffer);
    }
}

// A copy of the NUL-terminated text that starts at `from` and ends before `end`;
// null when no NUL is found there or memory is exhausted. `from` moves past the NUL.
char* CopyText(const unsigned char*& from, const unsigned char* end)
{
    // The search is bounded by `end`, so a text without its NUL is refused instead of being read
    // past the plaintext.
    const void* nul = std::memchr(from, '\0', static_cast<std::size_t>(end - from));
    if (!nul)
        return nullptr;
    const std::size_t size = static_cast<const unsigned char*>(nul) - from + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, from, size);
    from += size;
    return copy;
}

}  // namespace

extern "C" {

// Folds a text of any length into 8 bytes by XOR, in runs of 16 characters. The first 8 of a run
// go forward into bytes 0 to 7, shifted left by one; the next 8 go backward into bytes 7 to 0,
// bit-reversed. Character 8 thus lands in byte 7 and character 16 in byte 0 again. A null text
// folds like an empty one.
OmDesKey OmTextToDesKey(const char* text)
{
    OmDesKey key{};
    for (std::size_t i = 0; text && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i % 16 < 8)
            key.Bytes[i % 8] ^= static_cast<unsigned char>(c << 1);
        else
            key.Bytes[7 - i % 8] ^= ReverseBits(c);
    }
    // Bit 0 of each byte is overwritten with parity. Bit 7 of a character never counts: the shift
    // drops it, and the reversal moves it to bit 0.
    DES_set_odd_parity(reinterpret_cast<DES_cblock*>(key.Bytes));
    return key;
}

void MD5Bytes(unsigned char* const digest, unsigned char* data, unsigned int length)
{
    static const unsigned char nothing = 0;
    // With length 0 the data pointer may be null, so MD5 is given a valid address that it does not
    // read.
    MD5(length ? data : &nothing, length, digest);
}

void OmMd5(unsigned char* const digest, unsigned char* data, unsigned int length)
{
    MD5Bytes(digest, data, length);
}

void FreeEncryptBuffer(unsigned char* buffer)
{
    std::free(buffer);
}

unsigned char* EncryptData(unsigned char* data, unsigned int* length, char* key)
{
    // The size test comes before the addition below, so that *length + 16 cannot wrap around in 32
    // bits.
    if (!length || !key || *length > MaxPlainSize || (!data && *length))
        return nullptr;
    const unsigned int n = *length;
    auto* out = static_cast<unsigned char*>(std::malloc(std::size_t{n} + DigestSize));
    if (!out)
        return nullptr;
    // The digest is taken over the plaintext, so it must be written before DesEcb changes the
    // buffer. For 5 bytes the buffer holds 21: two blocks are enciphered and the 5 data bytes stay
    // as they are.
    MD5Bytes(out, data, n);
    if (n)
        std::memcpy(out + DigestSize, data, n);
    DesEcb(out, std::size_t{n} + DigestSize, key, DES_ENCRYPT);
    *length = n + DigestSize;
    return out;
}

bool DecryptData(void** out, unsigned int* length, const unsigned char* data, unsigned int size,
                 const char* key)
{
    // The outputs are reset before any check, so that every failure leaves null and 0 in those
    // that were given.
    if (out)
        *out = nullptr;
    if (length)
        *length = 0;
    if (!out || !length || !data || !key || size < DigestSize)
        return false;
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer)
        return false;
    std::memcpy(buffer, data, size);
    DesEcb(buffer, size, key, DES_DECRYPT);
    unsigned char digest[DigestSize];
    MD5Bytes(digest, buffer + DigestSize, size - DigestSize);
    // The comparison takes the same time wherever the digests differ. A wrong key and damaged data
    // both end here.
    if (CRYPTO_memcmp(digest, buffer, DigestSize) != 0) {
        Wipe(buffer, size);
        return false;
    }
    // The plaintext moves to the front so that the caller can free the pointer it gets. The ranges
    // may overlap, hence memmove; the 16 bytes left over at the end are then cleansed.
    std::memmove(buffer, buffer + DigestSize, size - DigestSize);
    OPENSSL_cleanse(buffer + size - DigestSize, DigestSize);
    *out = buffer;
    *length = size - DigestSize;
    return true;
}

char* CreateTicket(unsigned char* buffer, int* length, char* key, uint32_t number, char* first, char* second,
                   char* third)
{
    // The scratch buffer belongs to this function from the call on, so each early return frees it
    // too.
    if (!length || !key || !first || !second || !third) {
        std::free(buffer);
        return nullptr;
    }
    const char* texts[] = {first, second, third};
    std::size_t sizes[3];
    std::size_t plainSize = 4;
    for (int i = 0; i < 3; ++i) {
        sizes[i] = std::strlen(texts[i]) + 1;
        plainSize += sizes[i];
    }
    // The length is reported as an int, so the limit is INT_MAX and not the larger one of
    // EncryptData.
    if (plainSize > static_cast<std::size_t>(INT_MAX) - DigestSize) {
        std::free(buffer);
        return nullptr;
    }
    // The scratch buffer must be null or come from malloc. When realloc fails the old block is
    // still allocated and has to be freed.
    auto* plain = static_cast<unsigned char*>(std::realloc(buffer, plainSize));
    if (!plain) {
        std::free(buffer);
        return nullptr;
    }
    plain[0] = static_cast<unsigned char>(number >> 24);
    plain[1] = static_cast<unsigned char>(number >> 16);
    plain[2] = static_cast<unsigned char>(number >> 8);
    plain[3] = static_cast<unsigned char>(number);
    std::size_t offset = 4;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(plain + offset, texts[i], sizes[i]);
        offset += sizes[i];
    }
    unsigned int encryptedSize = static_cast<unsigned int>(plainSize);
    unsigned char* ticket = EncryptData(plain, &encryptedSize, key);
    Wipe(plain, plainSize);
    if (ticket)
        *length = static_cast<int>(encryptedSize);
    return reinterpret_cast<char*>(ticket);
}

int ParseTicket(uint32_t* number, char** first, char** second, char** third, unsigned char* data,
                unsigned int size, char* key)
{
    if (!number || !first || !second || !third)
        return 0;
    void* decrypted = nullptr;
    unsigned int plainSize = 0;
    if (!DecryptData(&decrypted, &plainSize, data, size, key))
        return 0;
    const auto* plain = static_cast<const unsigned char*>(decrypted);
    char* texts[3] = {};
    bool complete = plainSize >= 4;
    const unsigned char* cursor = plain + 4;
    // Each copy moves the cursor to the next text, and the loop stops at the first one that fails.
    // Bytes after the third NUL are ignored.
    for (int i = 0; complete && i < 3; ++i)
        complete = (texts[i] = CopyText(cursor, plain + plainSize)) != nullptr;
    if (complete) {
        *number = uint32_t{plain[0]} << 24 | uint32_t{plain[1]} << 16 | uint32_t{plain[2]} << 8 | plain[3];
        char** outputs[] = {first, second, third};
        for (int i = 0; i < 3; ++i) {
            // The caller's old texts are released only once all three copies exist, so a failure
            // part way changes no output.
            std::free(*outputs[i]);
            *outputs[i] = texts[i];
        }
    } else {
        for (char* text : texts)
            std::free(text);
    }
    Wipe(decrypted, plainSize);
    return complete ? 1 : 0;
}

// In the result the order is data, first, second, then clear, unlike the order of the parameters.
// Only `clear` stays outside the encryption. *length is written on success alone.
char* CreateSimpleTicket(unsigned char* data, int* length, char* first, char* clear, char* second, char* key)
{
    if (!length || *length < 0 || (!data && *length) || !first || !clear || !second || !key)
        return nullptr;
    const std::size_t dataSize = static_cast<std::size_t>(*length);
    const std::size_t firstSize = std::strlen(first) + 1;
    const std::size_t secondSize = std::strlen(second) + 1;
    const std::size_t clearSize = std::strlen(clear) + 1;
    const std::size_t plainSize = dataSize + 1 + firstSize + secondSize;
    const std::size_t total = plainSize + DigestSize + 1 + clearSize;
    if (total > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    auto* plain = static_cast<unsigned char*>(std::malloc(plainSize));
    if (!plain)
        return nullptr;
    if (dataSize)
        std::memcpy(plain, data, dataSize);
    plain[dataSize] = '\0';
    std::memcpy(plain + dataSize + 1, first, firstSize);
    std::memcpy(plain + dataSize + 1 + firstSize, second, secondSize);
    unsigned int encryptedSize = static_cast<unsigned int>(plainSize);
    unsigned char* encrypted = EncryptData(plain, &encryptedSize, key);
    Wipe(plain, plainSize);
    if (!encrypted)
        return nullptr;
    // The encrypted block is enlarged to make room for the NUL and the clear text that follow it.
    auto* ticket = static_cast<unsigned char*>(std::realloc(encrypted, total));
    if (!ticket) {
        std::free(encrypted);
        return nullptr;
    }
    ticket[encryptedSize] = '\0';
    std::memcpy(ticket + encryptedSize + 1, clear, clearSize);
    *length = static_cast<int>(total);
    return reinterpret_cast<char*>(ticket);
}

}  // extern "C"
