// The session store: one file "session.ser" per user and application under the
// configured folder (BinaryFileStream\Directory, default "SessionStore", a
// folder of the server's own), holding records of a 16-bit tag, a 32-bit
// signed length and the data, little-endian. The folders below it are named
// by the user's and the application's names, percent-encoded, so that no
// client's text picks a path; folders are 0700 and files 0600, and a link in
// their place is never followed.
#pragma once

#include "om/IOmSessionData.h"

#include <cstdio>
#include <memory>
#include <string>

class TOmAttributeMap;

inline constexpr char OmSessionStoreFileName[] = "session.ser";
inline constexpr char OmSessionStoreDefaultDirectory[] = "SessionStore";
// Held locked by the one server that uses the store; it names its process.
inline constexpr char OmSessionStoreLockName[] = "store.lock";
// The store's own identity, written once: a file from another server's store
// is known as such.
inline constexpr char OmSessionStoreIdName[] = "store.id";

// A user's or application's name as one folder name: letters, digits, "-",
// "_" and a "." that does not lead stay, every other byte is %XX; a name
// whose form would be long is cut and ends in "~" and a digest of the whole.
std::string OmStoreFolderName(const std::string& name);
inline constexpr int OmStoreRecordHeaderSize = 6;

// A record's tag and length as the file holds them.
void OmEncodeStoreRecordHeader(uint16_t tag, int32_t length, uint8_t (&header)[OmStoreRecordHeaderSize]);

// Reads records until one of the tag, from where the reader stands: false at
// the end or a fault. Every reader of records finds them so.
bool OmFindStoreRecord(IOmSessionDataReader& reader, uint16_t tag);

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
    // Never through a link; a new file is 0600. `exclusive`: only a file
    // that does not exist yet.
    explicit TOmBinaryFileWriter(const std::string& path, bool exclusive = false);
    ~TOmBinaryFileWriter() override;
    TOmBinaryFileWriter(const TOmBinaryFileWriter&) = delete;
    TOmBinaryFileWriter& operator=(const TOmBinaryFileWriter&) = delete;

    // Throws EExFile "Cannot write session data to file <path>.".
    void Write(uint16_t tag, int32_t length, const uint8_t* data) override;

private:
    std::string FPath;
    std::FILE* FFile = nullptr;
};

// Locks the store folder's lock file for this process and writes its id
// there; the descriptor, which holds the lock until closed. Throws
// EExException when another process holds it (naming that process) or the
// file cannot be made.
int OmLockStoreFolder(const std::string& directory);

// Throws EExException, naming the folder and why, when the store folder lies
// inside the server's Web/ or Apps/ (below `root`) or is a link or no folder.
void OmCheckStoreFolder(const std::string& directory, const std::string& root);

class TOmBinaryFileStream {
public:
    // Created on first use, never destroyed.
    static TOmBinaryFileStream* Instance();

    // A reader or writer on the store file of the session whose attributes
    // these are (its "UserName" and "AppName"), or null when the file cannot be
    // opened or a name is empty.
    std::unique_ptr<TOmBinaryFileReader> CreateReader(const TOmAttributeMap& attributes);
    std::unique_ptr<TOmBinaryFileWriter> CreateWriter(const TOmAttributeMap& attributes);

    // directory/<user>/<application>/session.ser with both names encoded,
    // creating the two folders (0700); "" when a name is empty or a folder
    // is not one (a link, a file).
    std::string GetStorePath(const TOmAttributeMap& attributes) const;
    // The same path for these names, creating nothing.
    std::string StorePathOf(const std::string& user, const std::string& application) const;
    const std::string& GetDirectory() const { return FDirectory; }

    // Makes the store the server's own for as long as the process lives:
    // refuses a folder that is a link or lies inside Web/ or Apps/ (below
    // `root`, the server's folder), creates it (0700), locks its lock file
    // (which the system lets go when the process ends, however it ends) and
    // reads or makes its identity. Throws EExException naming the folder and
    // the cause, and the other server's process when it holds the lock.
    // Once open it answers at once.
    void Open(const std::string& root = ".");
    bool IsOpen() const;
    // The store's identity once open, else "".
    std::string GetStoreId() const;
    // A name for a file written beside `path` and renamed over it: unique in
    // this process and among processes.
    static std::string TemporaryPathFor(const std::string& path);

private:
    TOmBinaryFileStream();

    std::string FDirectory;
    int FLockFile = -1;
    std::string FStoreId;
};
