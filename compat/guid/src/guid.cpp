/*
 * Converts between 16 bytes in textual order and the integer fields of a GUID, and creates and
 * compares GUIDs field by field. Shifts rather than memory copies do the conversion, so the result
 * doesn't depend on the byte order of the machine. CoCreateGuid sends libuuid's random bytes
 * through GuidFromBytes.
 */
#include "compat/guid.h"

#include <uuid/uuid.h>

namespace compat {

GUID GuidFromBytes(const unsigned char b[16]) {
    GUID g{};
    // Bytes 00 11 22 33 give 0x00112233. The uint32_t conversions keep the shift by 24 out of
    // signed int, which a top byte from 0x80 up would overflow.
    g.Data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    g.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return g;
}

void GuidToBytes(const GUID& g, unsigned char b[16]) {
    b[0] = static_cast<unsigned char>(g.Data1 >> 24);
    b[1] = static_cast<unsigned char>(g.Data1 >> 16);
    b[2] = static_cast<unsigned char>(g.Data1 >> 8);
    b[3] = static_cast<unsigned char>(g.Data1);
    b[4] = static_cast<unsigned char>(g.Data2 >> 8);
    b[5] = static_cast<unsigned char>(g.Data2);
    b[6] = static_cast<unsigned char>(g.Data3 >> 8);
    b[7] = static_cast<unsigned char>(g.Data3);
    for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
}

}  // namespace compat

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_POINTER;
    uuid_t raw;
    uuid_generate_random(raw);
    *guid = compat::GuidFromBytes(raw);
    return S_OK;
}

bool IsEqualGUID(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
