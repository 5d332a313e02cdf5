/*
 * Keeps session records in a string in memory: the writer appends a header of tag and length and
 * then the data, and the reader walks the same layout over a range of a shared string. A record
 * that would pass the limit is refused by an exception before a byte is appended, so the string
 * holds whole records only.
 */
#include "om/SessionRecords.h"

#include "om/BinaryFileStream.h"
#include "om/Exceptions.h"

void TOmMemoryDataWriter::Write(uint16_t tag, int32_t length, const uint8_t* data)
{
    // A zero or negative length writes a header alone, with the length kept as given.
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (FBytes.size() + OmStoreRecordHeaderSize + size > FLimit || (size > 0 && data == nullptr))
        throw EExFile(size > 0 && data == nullptr
                          ? "Cannot write session data: a record without its data."
                          : ("Cannot write session data: it would pass the limit of " + std::to_string(FLimit) +
                             " bytes.")
                                .c_str());
    uint8_t header[OmStoreRecordHeaderSize];
    OmEncodeStoreRecordHeader(tag, length, header);
    FBytes.append(reinterpret_cast<const char*>(header), sizeof header);
    if (size > 0)
        FBytes.append(reinterpret_cast<const char*>(data), size);
}

// Both ends are clamped to the string, so a range outside it reads as empty. FEnd must be declared
// before FAt, which uses it.
TOmMemoryDataReader::TOmMemoryDataReader(std::shared_ptr<const std::string> bytes, std::size_t begin,
                                         std::size_t end)
    : FBytes(std::move(bytes)), FEnd(std::min(end, FBytes->size())), FAt(std::min(begin, FEnd))
{
}

bool TOmMemoryDataReader::ReadNext()
{
    // The result tells of an error, not of success: it is false after a good record and also on
    // first reaching the end.
    FTag = 0;
    FLength = 0;
    if (FEof || FError)
        return true;
    const auto* at = reinterpret_cast<const uint8_t*>(FBytes->data()) + FAt;
    // A rest too short for a header is taken as the end, not as an error.
    if (FEnd - FAt < OmStoreRecordHeaderSize) {
        FEof = true;
        FAt = FEnd;
        return FError;
    }
    const auto tag = static_cast<uint16_t>(at[0] | at[1] << 8);
    const auto length = static_cast<int32_t>(uint32_t{at[2]} | uint32_t{at[3]} << 8 | uint32_t{at[4]} << 16 |
                                             uint32_t{at[5]} << 24);
    FAt += OmStoreRecordHeaderSize;
    if (length > 0) {
        // A length beyond the rest: the bytes end inside the record.
        if (static_cast<std::size_t>(length) > FEnd - FAt) {
            FError = true;
            FEof = true;
            FAt = FEnd;
            return FError;
        }
        FData = FAt;
        FAt += static_cast<std::size_t>(length);
    }
    FTag = tag;
    FLength = length;
    return FError;
}

bool TOmMemoryDataReader::FindRecord(uint16_t tag)
{
    return OmFindStoreRecord(*this, tag);
}

const uint8_t* TOmMemoryDataReader::GetData()
{
    return FLength > 0 ? reinterpret_cast<const uint8_t*>(FBytes->data()) + FData : nullptr;
}
