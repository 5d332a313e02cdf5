// A parked session as the session store keeps it, in a file or a database
// row, the same bytes in both: its application's own records
// (IOmHostApp::Store) between a leading record that names the session and a
// trailing one that checks every byte before it. Bytes that are cut, corrupt,
// foreign or another session's are known as such before any of them reach an
// application.
#pragma once

#include "om/BinaryFileStream.h"
#include "om/IOmSessionData.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Tags no application record uses before the first or after the last.
inline constexpr uint16_t OmParkedHeaderTag = 0xFFF0;
inline constexpr uint16_t OmParkedTrailerTag = 0xFFF1;

struct TOmParkedSession {
    std::string UserName;
    std::string AppName;
    int64_t ParkedAtMs = 0;  // milliseconds since 1970, UTC
    // The store that wrote it (TOmBinaryFileStream::GetStoreId); "" in the
    // files of the first format, which named none.
    std::string StoreId;
    // Read back: what the application said it could not store (its
    // OmNotStoredTag records), each a phrase.
    std::vector<std::string> NotStored;
};

// The bytes of the session: its header, the records that `store` writes (it
// answers whether it could) and the trailer. False with the reason when the
// application cannot store it or its records would pass `limit` bytes.
bool OmEncodeParkedSession(const TOmParkedSession& session, const std::function<bool(IOmSessionDataWriter*)>& store,
                           std::string& bytes, std::string& problem, std::size_t limit = SIZE_MAX);
// Checks the whole of the bytes; then a reader of the application's records
// alone. Null with the reason for bytes that are not a whole parked session.
std::unique_ptr<IOmSessionDataReader> OmDecodeParkedSession(std::shared_ptr<const std::string> bytes,
                                                            TOmParkedSession& session, std::string& problem);

// Writes the bytes to a file beside the path and renames it over, so that a
// stop cut short leaves the old file or the new one, never half of one.
// False with the system's reason; nothing is left beside the path then.
bool OmWriteStoreFile(const std::string& path, const std::string& bytes, std::string& problem);
// The whole of a store file of at most `limit` bytes, never through a link;
// false with the reason (one that is larger is not read).
bool OmReadStoreFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& problem);

// Writes the file beside its path (a name unique to this process and
// this write) and renames it over, so that a stop cut
// short leaves the old file or the new one, never half of one. `store` writes
// the application's records and answers whether it could. False with the
// reason when any of it fails; nothing is left at the path then.
bool OmWriteParkedSession(const std::string& path, const TOmParkedSession& session,
                          const std::function<bool(IOmSessionDataWriter*)>& store, std::string& problem);

// Checks the whole file; then a reader of the application's records. Null
// with the reason for a file that is not a whole parked session.
std::unique_ptr<IOmSessionDataReader> OmOpenParkedSession(const std::string& path, TOmParkedSession& session,
                                                          std::string& problem, std::size_t limit = SIZE_MAX);

// The store files under the directory, one a user and application
// (<directory>/<user>/<application>/session.ser). Links are not followed:
// each found where a folder or a file of the store would be goes to `links`.
std::vector<std::string> OmListStoreFiles(const std::string& directory, std::vector<std::string>* links = nullptr);
