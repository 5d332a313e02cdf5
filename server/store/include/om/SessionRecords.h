// A parked session's records in memory, in the store's record format (a
// 16-bit tag, a 32-bit signed length and the data, little-endian): what a
// park writes before the store, a file or a database row, takes the bytes,
// and what a resume reads back, as a file of those bytes would read.
#pragma once

#include "om/IOmSessionData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Appends each record to its bytes; throws EExFile "Cannot write session data:
// it would pass the limit of <n> bytes." once they would pass the limit.
class TOmMemoryDataWriter final : public IOmSessionDataWriter {
public:
    explicit TOmMemoryDataWriter(std::string& bytes, std::size_t limit = SIZE_MAX) : FBytes(bytes), FLimit(limit) {}
    void Write(uint16_t tag, int32_t length, const uint8_t* data) override;

private:
    std::string& FBytes;
    const std::size_t FLimit;
};

// Reads the records of a part of shared bytes as a file reader reads a file
// of them: the end is known only once a read finds nothing more (a last
// record of tag 0, length 0), and a record cut short ends the reading.
class TOmMemoryDataReader final : public IOmSessionDataReader {
public:
    TOmMemoryDataReader(std::shared_ptr<const std::string> bytes, std::size_t begin, std::size_t end);

    bool FindRecord(uint16_t tag) override;
    bool ReadNext() override;
    bool IsError() override { return FError; }
    bool IsEof() override { return FEof; }
    uint16_t GetTag() override { return FTag; }
    int32_t GetLength() override { return FLength; }
    const uint8_t* GetData() override;

private:
    const std::shared_ptr<const std::string> FBytes;
    const std::size_t FEnd;
    std::size_t FAt;
    std::size_t FData = 0;
    bool FError = false;
    bool FEof = false;
    uint16_t FTag = 0;
    int32_t FLength = 0;
};
