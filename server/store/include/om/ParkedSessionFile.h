// A parked session kept in the session store across a restart: its
// application's own records (IOmHostApp::Store) between a leading record that
// names the session and a trailing one that checks every byte before it. A
// file that is cut, corrupt, foreign or another session's is known as such
// before any of it reaches an application.
#pragma once

#include "om/BinaryFileStream.h"
#include "om/IOmSessionData.h"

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

// Writes the file beside its path (a name unique to this process and
// this write) and renames it over, so that a stop cut
// short leaves the old file or the new one, never half of one. `store` writes
// the application's records and answers whether it could. False with the
// reason when any of it fails; nothing is left at the path then.
bool OmWriteParkedSession(const std::string& path, const TOmParkedSession& session,
                          const std::function<bool(IOmSessionDataWriter*)>& store, std::string& problem);

// Checks the whole file; then a reader whose next record is the application's
// first. Null with the reason for a file that is not a whole parked session.
std::unique_ptr<TOmBinaryFileReader> OmOpenParkedSession(const std::string& path, TOmParkedSession& session,
                                                         std::string& problem);

// The store files under the directory, one a user and application
// (<directory>/<user>/<application>/session.ser). Links are not followed:
// each found where a folder or a file of the store would be goes to `links`.
std::vector<std::string> OmListStoreFiles(const std::string& directory, std::vector<std::string>* links = nullptr);
