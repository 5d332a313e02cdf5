// The session manager: hands application sessions to client sessions, gives
// each a session identifier, keeps the sessions in use, retains detached ones
// for a returning client (by identifier, or parked by user and application),
// expires retained ones with a periodic 60-second event and releases them all
// at shutdown. A platform singleton, "OmSessionManager".
//
// A parked session is also written to the session store as it parks (the
// file store, or the store every server of a fleet shares: om/SessionStore.h),
// and the store decides who resumes it: a login claims it there, so that one
// server alone resumes it, the newest park of it, whichever server made it.
// The session stays in this server's memory meanwhile; its user, back here,
// resumes it from there when the store still holds that park, or could not
// be asked, or never took it.
#pragma once

#include "om/AppSession.h"
#include "om/Delegate.h"
#include "om/IOmHostSession.h"
#include "om/RefCount.h"
#include "om/ServerEvent.h"
#include "om/SessionHelper.h"
#include "om/SessionStore.h"
#include "om/Singleton.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TOmAppFactory;

inline constexpr char OmSessionManagerName[] = "OmSessionManager";

// A copy of the manager's tables, for checks and listings.
struct TOmSessionTables {
    std::map<std::string, TOmAppSession*> ById;
    std::map<std::pair<std::string, std::string>, TOmAppSession*> Parked;
    std::set<TOmAppSession*> InUse;
};

class TOmSessionManager final : public TOmRefCounted, public IOmSingletonLifecycle, public IOmAppSessionOwner {
public:
    // Fills `count` bytes; false when the source fails.
    using TRandomSource = bool (*)(uint8_t* bytes, size_t count);
    using TSleepFunction = void (*)(uint32_t milliseconds);

    static constexpr int PeriodSeconds = 60;
    static constexpr int64_t MaxIdByIdleMs = 1800000;
    static constexpr int MaxParkedReleasesPerTick = 40;
    static constexpr int MaxIdRemovalsPerTick = 10;
    static constexpr int MaxStoreExpiriesPerTick = 1000;

    // The platform's create step: reads SessionManager\MaxTimeToSerialize and
    // schedules the periodic event. The count of references is 0 afterwards
    // and counts only the server events that hold the manager.
    static TOmSessionManager* Create();
    // The registered manager, or null after the missing-singleton ERROR line.
    static TOmSessionManager* Instance();
    // The registered manager's shutdown: the periodic event is cancelled and
    // every retained session released; sessions in use stay. After the
    // singleton is gone it only logs the missing-singleton ERROR line.
    static void Shutdown();
    // The source of identifiers (tests); null restores the system's.
    static void SetRandomSource(TRandomSource source);
    // The pause of Stop's wait (tests); null restores OmSleep.
    static void SetSleepFunction(TSleepFunction sleep);

    ~TOmSessionManager() override;

    // Deleted only by the singleton manager.
    void FinalRelease() override {}
    void Start() override {}
    // Shuts this manager down, then waits for CanDestroy until the stop's grace ends.
    void Stop() override;
    // True once shut down and no server event holds the manager.
    bool CanDestroy() override;

    // Start-up hands over the factory; its unload then runs Shutdown first.
    // The parked sessions that the session store keeps from the last run
    // are known from then on: each is resumed when its user returns.
    void SetAppFactory(TOmAppFactory* factory);

    // The client's session, resumed or new, in use on return. The identifier
    // resumes its session only when that session is not in use, serves the
    // same application and, for an application that authenticates at once,
    // belongs to the same non-empty user; else the user's parked session for
    // the application, else a new one. False with null for an unknown
    // application; a host's EOmApplicationError (and a failing identifier
    // source's EExException) pass to the caller with no table changed.
    bool GetOrCreateAppSession(const std::string& sessionId, const std::string& userName,
                               const std::string& appName, IOmHostSession* protocol, const TOmDelegate& output,
                               TOmSessionHelper* helper, TOmAppSession*& session);
    // A new session with one reference for the caller, or null for an
    // unknown application; in no table.
    TOmAppSession* CreateAppSession(const std::string& userName, const std::string& appName,
                                    IOmHostSession* protocol, const TOmDelegate& output, TOmSessionHelper* helper);
    // CreateAppSession, then the state of the session whose store bytes
    // these are: null with the reason when they are not a whole parked session
    // of this user and application and this store, or the application cannot
    // read them (the session made meanwhile is released).
    TOmAppSession* RestoreAppSession(const std::shared_ptr<const std::string>& bytes, const std::string& userName,
                                     const std::string& appName, IOmHostSession* protocol,
                                     const TOmDelegate& output, TOmSessionHelper* helper, std::string& problem);

    // IOmAppSessionOwner. The identifier: Base64 of 20 bytes of the system's
    // cryptographic random source; raises EExException when it fails.
    std::string MakeSessionId() override;
    // The release step of a detach: not stopped, retained under its
    // identifier; stopped, parked under (user, application) when the
    // application authenticates at once and the user name is not empty, else
    // released. Once shut down every returned session is released.
    void ReturnAppSession(const std::string& userName, const std::string& appName, bool stop,
                          TOmAppSession* session) override;

    // Enters the session under (user, application), releasing a session
    // parked there before, and removes its identifier entry.
    void ParkAppSession(const std::string& userName, const std::string& appName, TOmAppSession* session);
    // Enters the session under its identifier; an existing entry stays.
    void RegisterSessionId(TOmAppSession* session);
    void MarkInUse(TOmAppSession* session);
    void MarkNotInUse(TOmAppSession* session);
    // Releases every parked and retained session; sessions in use keep their
    // identifier entry.
    void ReleaseAll();
    // The stop's step: waits, within the stop's grace, until every park is
    // written to the session store, and says what is not.
    void StoreParked();
    // Opens the session store that the settings name (started by
    // SetAppFactory): the file store's sessions of the last run are known
    // from then on; a shared store is asked at each login.
    void OpenStore();
    // The parked sessions that the file store holds (none for a shared store).
    size_t CountStored();

    // The drain's last step: every open session whose application parks
    // (a login at once, a user named) has its client told `told` and ended;
    // its session parks and is written to the store as every park is.
    // Answers how many clients were told.
    size_t ParkAllThatCanPark(const std::string& told);
    // True once every park so far is written to the store (or known newer
    // there); false at `until`.
    bool WaitStored(std::chrono::steady_clock::time_point until);

    void SchedulePeriodicEvent();
    void CancelPeriodicEvent();
    // The expiry tick: parked sessions idle longer than the maximum idle time
    // (at most 40 a tick in memory, and those of the store), then retained
    // sessions not in use idle longer than 30 minutes, detached with stop (at
    // most 10 a tick); writes that failed are tried again.
    void OnTimer();

    int64_t GetMaxParkedIdleMs() const noexcept { return FMaxParkedIdleMs; }
    bool IsShuttingDown() const noexcept { return FShuttingDown.load(); }
    TOmSessionTables GetTables();
    // The thread record of the session of the identifier, which names its
    // application and user; none when unknown. The session itself is not
    // held, so the caller never runs its release.
    TOmThreadRecordRef ThreadRecordById(const std::string& sessionId);
    // The sessions in use (as UserCount counts them) of each application
    // that has any.
    std::map<std::string, size_t> CountInUseByApplication();
    // The sessions parked, waiting for their users (in this server's memory,
    // or in its file store), of each application that has any.
    std::map<std::string, size_t> CountParkedByApplication();

private:
    using TParkedKey = std::pair<std::string, std::string>;
    // A parked session in memory, and how far its writing to the store is.
    enum class TStoreState {
        Writing,   // handed to the store, not yet written
        Written,   // the store holds this park (or a newer one)
        Unstored,  // memory alone: it could not be encoded, or there is no store
    };
    struct TParked {
        TOmAppSessionRef Session;
        int64_t ParkedAtMs = 0;
        TStoreState State = TStoreState::Unstored;
    };

    TOmSessionManager();
    // Base64 of fresh random bytes; raises EExException when the source fails.
    static std::string NewSessionId();
    void ShutdownNow();
    int32_t References();
    bool RequiresImmediateAuthentication(const std::string& appName);
    // Sessions taken out of the tables under the lock, released after it.
    using TReleased = std::vector<TOmAppSessionRef>;

    // The identifier's session, held, when the caller may resume it, else
    // null; asked with no lock held, so another client may take it meanwhile.
    TOmAppSessionRef ResumableById(const std::string& sessionId, const std::string& userName,
                                   const std::string& appName);
    // Takes the session's identifier entry out; its reference goes to the caller.
    TOmAppSessionRef TakeById(TOmAppSession* session);
    // ParkAppSession under the lock: what it lets go goes into `released`.
    void Park(const std::string& userName, const std::string& appName, TOmAppSession* session, int64_t parkedAtMs,
              TStoreState state, TReleased& released);
    // The store's answer to a write of the park.
    void OnWritten(const TParkedKey& key, int64_t parkedAtMs, TOmSessionStore::TPutOutcome outcome,
                   const std::string& reason);
    // Asks the store for the user's parked session and waits for the answer.
    static TOmSessionStore::TClaimAnswer ClaimNow(TOmSessionStore& store, const TParkedKey& key,
                                                  int64_t knownParkedAtMs);
    // The session a login resumes, from memory or the store, held; null for
    // a new one.
    TOmAppSessionRef Resume(const TParkedKey& key, IOmHostSession* protocol, const TOmDelegate& output,
                            TOmSessionHelper* helper);
    // Under the lock: the parked entry leaves the table, its session held.
    TOmAppSessionRef TakeParked(std::map<TParkedKey, TParked>::iterator entry);

    std::atomic<bool> FShuttingDown{false};
    int64_t FMaxParkedIdleMs;
    std::map<TParkedKey, TParked> FParked;
    // The session store; null without one (a manager used without the
    // server's start that cannot open the file store).
    std::shared_ptr<TOmSessionStore> FStore;
    // Whether it is the store of the fleet, and for the file store, what it holds.
    bool FSharedStore = false;
    std::function<std::map<std::string, size_t>()> FStoredByApplication;
    std::atomic<TOmAppFactory*> FFactory{nullptr};
    std::map<std::string, TOmAppSessionRef> FById;
    std::set<TOmAppSession*> FInUse;
    // The application of each session in use that this manager handed out:
    // counted without asking the sessions, whose locks an application's
    // call may hold for long.
    std::map<TOmAppSession*, std::string> FInUseApps;
    // Holds the event, which holds the manager, until it is cancelled.
    TOmServerEventRef FPeriodicEvent;
};

using TOmSessionManagerSingleton = TOmSingleton<TOmSessionManager, OmSessionManagerName>;
