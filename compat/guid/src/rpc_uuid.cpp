/*
 * Parses, prints, orders and hashes UUIDs. Text goes through a 16-byte array in textual order,
 * which GuidFromBytes and GuidToBytes turn into fields and back, while the hash runs over the
 * little-endian order from MemoryBytes, so the two arrays must not be interchanged. No state is
 * kept between calls; the one resource handed out is the malloc buffer of UuidToStringA, which
 * RpcStringFreeA releases.
 */
#include "compat/rpc_uuid.h"

#include <cstdlib>

namespace {

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool IsHyphenPosition(int i) { return i == 8 || i == 13 || i == 18 || i == 23; }
constexpr int kTextLength = 36;

// The 16 bytes as the GUID lies in memory on a little-endian machine.
void MemoryBytes(const UUID& u, unsigned char out[16]) {
    // Lowest byte first: Data1 0x00112233 comes out as 33 22 11 00, whatever the byte order of the
    // host.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(u.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) out[4 + i] = static_cast<unsigned char>(u.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) out[6 + i] = static_cast<unsigned char>(u.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) out[8 + i] = u.Data4[i];
}

void SetStatus(RPC_STATUS* status) {
    if (status) *status = RPC_S_OK;
}

}  // namespace

RPC_STATUS UuidFromStringA(const unsigned char* text, UUID* uuid) {
    if (!uuid) return RPC_S_INVALID_ARG;
    if (!text) return RPC_S_INVALID_STRING_UUID;
    unsigned char bytes[16];
    // Counts hexadecimal digits only, so hyphens don't disturb the pairing: an even count fills
    // the high half of a byte, an odd one adds the low half. The 32 digits fill all 16 bytes.
    int nibbles = 0;
    for (int i = 0; i < kTextLength; ++i) {
        const unsigned char c = text[i];
        if (IsHyphenPosition(i)) {
            if (c != '-') return RPC_S_INVALID_STRING_UUID;
            continue;
        }
        const int v = HexValue(c);  // also stops at the terminating NUL
        if (v < 0) return RPC_S_INVALID_STRING_UUID;
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = static_cast<unsigned char>(v << 4);
        else
            bytes[nibbles / 2] |= static_cast<unsigned char>(v);
        ++nibbles;
    }
    // Reached only after 36 accepted characters, none of them NUL, so this index is still inside a
    // terminated string. A 37th character is refused here, before *uuid is written.
    if (text[kTextLength] != '\0') return RPC_S_INVALID_STRING_UUID;
    *uuid = compat::GuidFromBytes(bytes);
    return RPC_S_OK;
}

RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text) {
    if (!uuid || !text) return RPC_S_INVALID_ARG;
    static constexpr char kDigits[] = "0123456789abcdef";
    auto* out = static_cast<unsigned char*>(std::malloc(kTextLength + 1));
    if (!out) return RPC_S_OUT_OF_MEMORY;
    unsigned char bytes[16];
    compat::GuidToBytes(*uuid, bytes);
    int b = 0;
    for (int i = 0; i < kTextLength; ++i) {
        if (IsHyphenPosition(i)) {
            out[i] = '-';
        } else {
            out[i] = static_cast<unsigned char>(kDigits[bytes[b] >> 4]);
            // The extra ++i steps over the second digit's column. Each group has an even number of
            // digits, so a hyphen never falls inside a byte.
            out[++i] = static_cast<unsigned char>(kDigits[bytes[b] & 0x0f]);
            ++b;
        }
    }
    out[kTextLength] = '\0';
    *text = out;
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* text) {
    if (!text) return RPC_S_INVALID_ARG;
    // free accepts null, so a text already released through the same pointer can be passed again.
    std::free(*text);
    *text = nullptr;
    return RPC_S_OK;
}

int UuidCompare(const UUID* a, const UUID* b, RPC_STATUS* status) {
    SetStatus(status);
    static constexpr UUID kNil{};
    const UUID& x = a ? *a : kNil;
    const UUID& y = b ? *b : kNil;
    if (x.Data1 != y.Data1) return x.Data1 < y.Data1 ? -1 : 1;
    if (x.Data2 != y.Data2) return x.Data2 < y.Data2 ? -1 : 1;
    if (x.Data3 != y.Data3) return x.Data3 < y.Data3 ? -1 : 1;
    for (int i = 0; i < 8; ++i)
        if (x.Data4[i] != y.Data4[i]) return x.Data4[i] < y.Data4[i] ? -1 : 1;
    return 0;
}

unsigned short UuidHash(const UUID* uuid, RPC_STATUS* status) {
    SetStatus(status);
    unsigned char bytes[16] = {};
    if (uuid) MemoryBytes(*uuid, bytes);
    // The DCE reference keeps both sums in 16-bit shorts, which wrap.
    int16_t c0 = 0, c1 = 0;
    for (unsigned char byte : bytes) {
        c0 = static_cast<int16_t>(c0 + byte);
        c1 = static_cast<int16_t>(c1 + c0);
    }
    // The remainder keeps the sign of the dividend, hence the corrections by 255. For a UUID that
    // is zero except for a last byte of 1, c0 and c1 are both 1: x goes from -1 to 254, y is 0 and
    // the hash is 254.
    int x = -c1 % 255;
    if (x < 0) x += 255;
    int y = (c1 - c0) % 255;
    if (y < 0) y += 255;
    return static_cast<unsigned short>(y * 256 + x);
}
