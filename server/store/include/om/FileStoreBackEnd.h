// The file store as a back end of the session store (om/SessionStore.h).
#pragma once

#include "om/BinaryFileStream.h"
#include "om/SessionStore.h"

#include <map>
#include <mutex>
#include <shared_mutex>

class TOmFileStoreBackEnd final : public IOmStoreBackEnd {
public:
    // Over the opened store (TOmBinaryFileStream::Open): reads which parked
    // sessions it holds. A file that is not a whole parked session of this
    // store, or lies where another's would, is named and left; one parked
    // before `parkedBeforeMs` expires; one over `limit` bytes is not read.
    TOmFileStoreBackEnd(TOmBinaryFileStream* files, int64_t parkedBeforeMs, std::size_t limit);

    std::string Name() const override;
    int Lanes() const override { return 2; }
    std::string Id() override;
    void Check(int lane, TOmStoreDeadline deadline) override;
    bool Put(int lane, const TOmStoreKey& key, int64_t parkedAtMs, const std::string& bytes,
             TOmStoreDeadline deadline) override;
    std::optional<TOmClaimed> Claim(int lane, const TOmStoreKey& key, int64_t knownParkedAtMs,
                                    const std::string& token, std::size_t limit, TOmStoreDeadline deadline) override;
    void Finish(int lane, const TOmClaimed& claimed, TOmStoreDeadline deadline) override;
    void Release(int lane, const TOmClaimed& claimed, TOmStoreDeadline deadline) override;
    void Drop(int lane, const TOmStoreKey& key, int64_t parkedAtMs, TOmStoreDeadline deadline) override;
    std::vector<TOmExpired> Expire(int lane, int64_t parkedBeforeMs, std::size_t most,
                                   TOmStoreDeadline deadline) override;

    // The parked sessions the folder holds, of each application (figures).
    std::map<std::string, std::size_t> CountByApplication();
    bool Holds(const TOmStoreKey& key);

private:
    struct TEntry {
        int64_t ParkedAtMs = 0;
        std::string Path;
        std::string Claim;  // the claim's token while one holds it
    };
    // The file goes, and its folders when they are left empty.
    void RemoveFile(const std::string& path);

    TOmBinaryFileStream* const FFiles;
    std::mutex FLock;
    std::map<TOmStoreKey, TEntry> FIndex;
    // Shared while a file is written into a folder; held alone to remove one.
    std::shared_mutex FFolders;
};
