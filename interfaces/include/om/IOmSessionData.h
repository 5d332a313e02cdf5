// The tagged-record streams through which an application stores its state and
// reads it back. Records are read in the order they were written.
//
// The virtual slots are a contract with every host: never reorder, insert or
// remove a member.
#pragma once

#include <cstdint>

class IOmSessionDataWriter {
public:
    virtual ~IOmSessionDataWriter() = default;
    // One record: the tag, the length and, when the length is 1 or more, that
    // many bytes of data. Throws EExFile when the record cannot be written.
    virtual void Write(uint16_t tag, int32_t length, const uint8_t* data) = 0;
};

class IOmSessionDataReader {
public:
    virtual ~IOmSessionDataReader() = default;
    // Reads forward to the next record with this tag; false at the end or on an error.
    virtual bool FindRecord(uint16_t tag) = 0;
    // Reads the next record; answers the error indicator. A failed read leaves
    // the current record as tag 0, length 0.
    virtual bool ReadNext() = 0;
    virtual bool IsError() = 0;
    virtual bool IsEof() = 0;
    virtual uint16_t GetTag() = 0;
    virtual int32_t GetLength() = 0;
    // The current record's data, valid until the next read.
    virtual const uint8_t* GetData() = 0;
};
