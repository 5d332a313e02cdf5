// The session store: one file "session.ser" per user and application under the
// configured directory (BinaryFileStream\Directory, default "."), holding
// records of a 16-bit tag, a 32-bit signed length and the data, little-endian.
#pragma once

#include "om/IOmSessionData.h"

#include <cstdio>
#include <memory>
#include <string>

class TOmAttributeMap;

inline constexpr char OmSessionStoreFileName[] = "session.ser";
inline constexpr int OmStoreRecordHeaderSize = 6;

// A record's tag and length as the file holds them.
void OmEncodeStoreRecordHeader(uint16_t tag, int32_t length, uint8_t (&header)[OmStoreRecordHeaderSize]);

// Reads records from a regular file; owns its record buffer.
class TOmBinaryFileReader : public IOmSessionDataReader {
public:
    // Throws EExFile "Cannot open file <path> for reading session data.".
    explicit TOmBinaryFileReader(const std::string& path);
    ~TOmBinaryFileReader() override;
    TOmBinaryFileReader(const TOmBinaryFileReader&) = delete;
    TOmBinaryFileReader& operator=(const TOmBinaryFileReader&) = delete;

    bool FindRecord(uint16_t tag) override;
    bool ReadNext() override;
    bool IsError() override { return FError; }
    bool IsEof() override { return FEof; }
    uint16_t GetTag() override { return FTag; }
    int32_t GetLength() override { return FLength; }
    const uint8_t* GetData() override { return FBuffer.get(); }

private:
    bool FError = false;
    bool FEof = false;
    uint16_t FTag = 0;
    int32_t FLength = 0;
    std::unique_ptr<uint8_t[]> FBuffer;
    std::string FPath;
    std::FILE* FFile = nullptr;
    int32_t FCapacity = 0;
};

// Writes records to a new or emptied file, each flushed as it is written.
class TOmBinaryFileWriter : public IOmSessionDataWriter {
public:
    // Throws EExFile "Cannot open file <path> for writing session data.".
    explicit TOmBinaryFileWriter(const std::string& path);
    ~TOmBinaryFileWriter() override;
    TOmBinaryFileWriter(const TOmBinaryFileWriter&) = delete;
    TOmBinaryFileWriter& operator=(const TOmBinaryFileWriter&) = delete;

    // Throws EExFile "Cannot write session data to file <path>.".
    void Write(uint16_t tag, int32_t length, const uint8_t* data) override;

private:
    std::string FPath;
    std::FILE* FFile = nullptr;
};

class TOmBinaryFileStream {
public:
    // Created on first use, never destroyed.
    static TOmBinaryFileStream* Instance();

    // A reader or writer on the store file of the session whose attributes
    // these are (its "UserName" and "AppName"), or null when the file cannot be
    // opened or a name cannot be a folder of its own (empty, ".", "..", a
    // separator or a control character).
    std::unique_ptr<TOmBinaryFileReader> CreateReader(const TOmAttributeMap& attributes);
    std::unique_ptr<TOmBinaryFileWriter> CreateWriter(const TOmAttributeMap& attributes);

    // directory/user/application/session.ser, creating the two folders; "" when
    // a name is refused.
    std::string GetStorePath(const TOmAttributeMap& attributes) const;
    const std::string& GetDirectory() const { return FDirectory; }

private:
    TOmBinaryFileStream();

    std::string FDirectory;
};
