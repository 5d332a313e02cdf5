// The tagged-record streams through which an application stores its state and
// reads it back. Records are read in the order they were written.
//
// The virtual slots are a contract with every host: never reorder, insert or
// remove a member.
#pragma once

#include <cstdint>

// A record that an application writes after its own to say, in a short
// phrase, what of the user's windows it could not store ("the values of 2
// components without a scripting name in window Notes"). The server names it
// when it resumes the session after a restart; a reader of the application's
// own records passes over it like any record of another tag.
inline constexpr uint16_t OmNotStoredTag = 0xFFE0;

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
