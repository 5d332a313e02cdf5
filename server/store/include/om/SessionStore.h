// The session store behind the session manager: where a parked session waits
// for its user, written as it parks, so that neither a stop nor a crash loses
// it. Two back ends keep the same bytes (om/ParkedSessionFile.h): the file
// store, a folder of this server's own (BinaryFileStream\Directory), and the
// shared store, a PostgreSQL database (SessionStore\Connection) that every
// server of a fleet uses, so that any of them resumes a user's session.
//
// A store is reached only from its own threads: one lane per connection,
// each session's calls always on the same lane and in the order made, each
// call with its deadline (SessionStore\TimeoutSeconds). A caller hands a call
// over and is answered later; no click, park or login waits on the store but a
// login that claims a parked session, and that one at most until its
// deadline. A store that cannot be reached is said once, claims are answered
// at once while it is away, and writes wait in memory until it is back.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using TOmStoreClock = std::chrono::steady_clock;
using TOmStoreDeadline = TOmStoreClock::time_point;

struct TOmStoreKey {
    std::string User;
    std::string App;
    auto operator<=>(const TOmStoreKey&) const = default;
};

// The store cannot be reached: lost, frozen, refusing the server. Every call
// would fail alike until it answers again.
class EOmStoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Any other failure of a call is a std::runtime_error for that call's session
// alone (a full disk, a folder that is a link, a right the database refuses).

// A parked session taken by a claim: no other claim gets it until the claim
// is finished (the session is resumed: it goes from the store) or released
// (it stays for the next claim).
struct TOmClaimed {
    TOmStoreKey Key;
    int64_t ParkedAtMs = 0;
    std::string Token;
    // Its bytes; none when they are the park the claimer holds already, or
    // when they cannot be taken (then Problem says why).
    std::shared_ptr<const std::string> Bytes;
    std::string Problem;
    // Names the stored session in the log: the file, or the database's row.
    std::string Where;
};

struct TOmExpired {
    TOmStoreKey Key;
    int64_t ParkedAtMs = 0;
    std::string Where;
};

// A back end: each call answers by its deadline or throws, on the lane given
// (0 to Lanes(), the last for calls of no session: checks and expiries).
class IOmStoreBackEnd {
public:
    virtual ~IOmStoreBackEnd() = default;
    // What follows "the session store" in the log: "SessionStore", "on
    // PostgreSQL (host=db1 dbname=ombrel)"; never a password.
    virtual std::string Name() const = 0;
    virtual int Lanes() const = 0;
    // The identity each session's bytes carry (om/ParkedSessionFile.h); ""
    // while not known (a database not reached yet).
    virtual std::string Id() = 0;
    // Throws EOmStoreUnavailable when the store does not answer.
    virtual void Check(int lane, TOmStoreDeadline deadline) = 0;
    // True when written; false when the store holds this park or a newer one.
    virtual bool Put(int lane, const TOmStoreKey& key, int64_t parkedAtMs, const std::string& bytes,
                     TOmStoreDeadline deadline) = 0;
    // The session's park, taken; none when there is none free. Bytes of the
    // park `knownParkedAtMs` are not sent; bytes over `limit` are not taken.
    virtual std::optional<TOmClaimed> Claim(int lane, const TOmStoreKey& key, int64_t knownParkedAtMs,
                                            const std::string& token, std::size_t limit,
                                            TOmStoreDeadline deadline) = 0;
    virtual void Finish(int lane, const TOmClaimed& claimed, TOmStoreDeadline deadline) = 0;
    virtual void Release(int lane, const TOmClaimed& claimed, TOmStoreDeadline deadline) = 0;
    // Removes the park `parkedAtMs` of the session when it is there and free.
    virtual void Drop(int lane, const TOmStoreKey& key, int64_t parkedAtMs, TOmStoreDeadline deadline) = 0;
    // Removes at most `most` parks older than `parkedBeforeMs` that are free.
    virtual std::vector<TOmExpired> Expire(int lane, int64_t parkedBeforeMs, std::size_t most,
                                           TOmStoreDeadline deadline) = 0;
};

class TOmSessionStore {
public:
    enum class TPutOutcome {
        Written,
        Newer,       // the store holds this park or a newer one: nothing written
        Failed,      // not written (the reason given); kept and tried again
        Superseded,  // a newer park of the session took its place before it was written
        Cancelled,   // the session was resumed before it was written
    };
    enum class TClaimOutcome { None, Claimed, Unavailable, Failed };
    struct TClaimAnswer {
        TClaimOutcome Outcome = TClaimOutcome::None;
        TOmClaimed Claimed;  // when Claimed
        std::string Reason;  // when Unavailable or Failed
    };
    using TPutDone = std::function<void(TPutOutcome, const std::string& reason)>;
    using TClaimDone = std::function<void(TClaimAnswer)>;

    struct TOptions {
        std::chrono::milliseconds Timeout{5000};
        // How often a store that cannot be reached is asked again.
        std::chrono::milliseconds Retry{1000};
        // Bytes a stored session may hold at most.
        std::size_t Limit = 64u << 20;
    };

    TOmSessionStore(std::unique_ptr<IOmStoreBackEnd> backEnd, TOptions options);
    // Stop, then what is left goes: a thread still in a call is left to end
    // by its deadline.
    ~TOmSessionStore();
    TOmSessionStore(const TOmSessionStore&) = delete;
    TOmSessionStore& operator=(const TOmSessionStore&) = delete;

    // Each `done` is called once, on a thread of the store's, outside its
    // locks: it must not wait for the store.
    void Put(const TOmStoreKey& key, int64_t parkedAtMs, std::shared_ptr<const std::string> bytes, TPutDone done);
    // Answered by the deadline from now: Unavailable once it has passed, or
    // at once while the store cannot be reached.
    void Claim(const TOmStoreKey& key, int64_t knownParkedAtMs, TClaimDone done);
    void Finish(const TOmClaimed& claimed);
    void Release(const TOmClaimed& claimed);
    void Drop(const TOmStoreKey& key, int64_t parkedAtMs);
    // Writes of the session's parks up to `parkedAtMs` not yet done are dropped.
    void Cancel(const TOmStoreKey& key, int64_t parkedAtMs);
    // Removes up to `most` parks older than `parkedBeforeMs`, each said with
    // its line (OmSayExpired); `done` (may be empty) is given what went.
    void Expire(int64_t parkedBeforeMs, std::size_t most, std::function<void(std::vector<TOmExpired>)> done);
    // Calls that failed for their own session are tried again.
    void Retry();
    // True once every write handed over so far is done (written, known
    // newer there, or failed and waiting for its next try); false when the
    // deadline comes first.
    bool WaitWritten(TOmStoreDeadline deadline);
    // Ends the threads: each that ends by the deadline is joined. Calls not
    // done are dropped, their `done` never called.
    void Stop(TOmStoreDeadline deadline);

    std::string Name() const;
    std::string Id();
    bool IsAvailable() const;
    // Writes handed over and not yet done.
    std::size_t Unwritten() const;
    const TOptions& Options() const { return FOptions; }

private:
    struct TCore;
    std::shared_ptr<TCore> FCore;
    const TOptions FOptions;
};

// SessionStore\TimeoutSeconds and SessionStore\MaxSessionBytes when not set.
inline constexpr char OmStoreTimeoutDefault[] = "5";
inline constexpr char OmStoreLimitDefault[] = "67108864";

// The store's options as the settings give them.
TOmSessionStore::TOptions OmStoreOptions();
// Whether SessionStore\Connection names a shared store.
bool OmStoreIsShared();
// The back end the settings name: the shared store when
// SessionStore\Connection is set, else the file store, which the start has
// opened (om/BinaryFileStream.h); parks in its folder older than
// `parkedBeforeMs` expire as it is read.
std::unique_ptr<IOmStoreBackEnd> OmCreateStoreBackEnd(const TOmSessionStore::TOptions& options,
                                                      int64_t parkedBeforeMs);
// The one line an expiry is told with, counted.
void OmSayExpired(const TOmExpired& expired);
