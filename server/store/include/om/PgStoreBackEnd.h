// The shared store on PostgreSQL as a back end of the session store
// (om/SessionStore.h). Its tables are made at the first connection when they
// are missing (the role needs the right to create them, or an administrator
// makes them as docs/operations.md shows).
#pragma once

#include "om/SessionStore.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TOmPgStoreBackEnd final : public IOmStoreBackEnd {
public:
    // `conninfo`: a libpq connection string. Nothing is asked before the first call.
    TOmPgStoreBackEnd(std::string conninfo, std::chrono::milliseconds timeout);
    ~TOmPgStoreBackEnd() override;

    std::string Name() const override;
    int Lanes() const override { return 4; }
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

private:
    struct TLane;
    // Runs the call on the lane's connection, made (and the tables with it)
    // when there is none; the database layer's failures as the store's.
    template <class TCall>
    auto Use(int lane, TOmStoreDeadline deadline, TCall call);

    const std::string FConninfo;
    const std::string FName;
    const int FTimeoutMs;
    const std::string FWrittenBy;
    std::vector<std::unique_ptr<TLane>> FLanes;
    std::mutex FLock;
    std::string FId;
};
