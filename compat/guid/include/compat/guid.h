// Windows-layout GUIDs: Data1..Data3 are native integers, Data4 raw bytes.
#pragma once

#include <cstdint>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using UUID = GUID;
using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// Fills *guid with a new random GUID; E_POINTER for a null argument.
HRESULT CoCreateGuid(GUID* guid);

// Field-by-field comparison (never memcmp of padding).
bool IsEqualGUID(const GUID& a, const GUID& b);
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

namespace compat {
// Conversions between the 16 bytes of the textual (big-endian) order and the Windows layout.
GUID GuidFromBytes(const unsigned char bytes[16]);
void GuidToBytes(const GUID& guid, unsigned char bytes[16]);
}  // namespace compat
