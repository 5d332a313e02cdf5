// Fields of the persisted records: texts without a terminator and numbers as
// 4 bytes, little-endian. The end marker is field 1001 holding 1001.
#pragma once

#include "om/IOmSessionData.h"

#include <cstdint>
#include <string>

namespace om_framework {

inline constexpr uint16_t EndMarker = 1001;

inline void WriteText(IOmSessionDataWriter* writer, uint16_t number, const std::string& text)
{
    writer->Write(number, static_cast<int32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
}

inline void WriteNumber(IOmSessionDataWriter* writer, uint16_t number, int32_t value)
{
    const auto raw = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                              static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 24)};
    writer->Write(number, 4, bytes);
}

inline void WriteEndMarker(IOmSessionDataWriter* writer)
{
    WriteNumber(writer, EndMarker, EndMarker);
}

// The next field of that number, as text.
inline bool ReadText(IOmSessionDataReader* reader, uint16_t number, std::string& text)
{
    if (!reader->FindRecord(number))
        return false;
    const int32_t length = reader->GetLength();
    const uint8_t* data = reader->GetData();
    if (length <= 0 || data == nullptr)
        text.clear();
    else
        text.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return true;
}

// The next field of that number; false unless it is exactly 4 bytes.
inline bool ReadNumber(IOmSessionDataReader* reader, uint16_t number, int32_t& value)
{
    if (!reader->FindRecord(number) || reader->GetLength() != 4 || reader->GetData() == nullptr)
        return false;
    const uint8_t* data = reader->GetData();
    value = static_cast<int32_t>(uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                                 uint32_t{data[3]} << 24);
    return true;
}

}  // namespace om_framework
