#include "om/SessionManager.h"

#include "om/AppFactory.h"
#include "om/AsynchConnection.h"
#include "om/AttributeMap.h"
#include "om/Base64.h"
#include "om/BinaryFileStream.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/Figures.h"
#include "om/FileStoreBackEnd.h"
#include "om/Locks.h"
#include "om/LogLimit.h"
#include "om/ParkedSessionFile.h"
#include "om/SessionStore.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"
#include "om/Thread.h"
#include "om/WallClock.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr size_t IdBytes = 20;
constexpr char StoreCategory[] = "SessionStore";
// How often the stop looks again for the events that still hold the manager.
constexpr uint32_t StopWaitMs = 5;

// Guards the tables of every manager; recursive, so a detach that comes back
// to the manager does not block its own thread. Never held while a host is
// called: a host's creation, stop or release runs its application's code,
// which may wait (for a monitor, a file, a remote service) as long as it
// likes, and every client's session set-up takes this lock.
TOmRecursiveLock GLock;
// The identifier that CreateAppSession made for the session it constructs on
// this thread, which the session's construction asks MakeSessionId for.
thread_local const std::string* GPendingId = nullptr;

bool SystemRandom(uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t got = ::getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

std::atomic<TOmSessionManager::TRandomSource> GRandom{&SystemRandom};
std::atomic<TOmSessionManager::TSleepFunction> GSleep{&OmSleep};

int64_t NowMilliseconds()
{
    const ACE_Time_Value now = OmWallClockNow();
    return static_cast<int64_t>(now.sec()) * 1000 + now.usec() / 1000;
}

// 60000 x (max(n, 3) - 2) for the leading number n of the setting (none: 0).
int64_t MaxParkedIdle()
{
    const std::string text = OmGetConfigValue("SessionManager", "MaxTimeToSerialize", "10");
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str())
        n = 0;
    n = std::clamp<long long>(n, 3, 1000000000);
    return 60000 * (static_cast<int64_t>(n) - 2);
}

// A holder that takes over the caller's reference.
TOmAppSessionRef Adopt(TOmAppSession* session)
{
    TOmAppSessionRef held(session);
    if (session != nullptr)
        session->Release();
    return held;
}

bool IsExpired(TOmAppSession* session, int64_t maxIdle, int64_t now)
{
    return session->GetLastActivity() + maxIdle < now;
}

// The start opens the file store and refuses to run without it; a manager
// used without that start (a host's tests) opens it here, or keeps parked
// sessions in memory alone.
bool OpenFileStore()
{
    try {
        TOmBinaryFileStream::Instance()->Open();
        return true;
    } catch (const EExException& e) {
        OmLogError(StoreCategory, e.Message());
    }
    return false;
}

// Each park a later version than the one before, in this process: two parks
// of one session in the same millisecond are still told apart.
int64_t NextParkVersion(int64_t lastActivity)
{
    static std::atomic<int64_t> last{0};
    int64_t previous = last.load();
    int64_t next;
    do {
        next = std::max(lastActivity, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

std::string SessionOf(const std::string& user, const std::string& app)
{
    return "The parked session of user \"" + OmClientText(user) + "\" in " + app;
}

}  // namespace

TOmSessionManager* TOmSessionManager::Create()
{
    return new TOmSessionManager();
}

TOmSessionManager* TOmSessionManager::Instance()
{
    return TOmSessionManagerSingleton::Instance(true);
}

void TOmSessionManager::SetRandomSource(TRandomSource source)
{
    GRandom.store(source ? source : &SystemRandom);
}

void TOmSessionManager::SetSleepFunction(TSleepFunction sleep)
{
    GSleep.store(sleep ? sleep : &OmSleep);
}

TOmSessionManager::TOmSessionManager() : FMaxParkedIdleMs(MaxParkedIdle())
{
    // Only server events hold the manager; the singleton manager owns it.
    Release();
    SchedulePeriodicEvent();
}

TOmSessionManager::~TOmSessionManager()
{
    // Declared before the guard, as everywhere below: what the tables let go
    // of is released once the lock is.
    std::map<TParkedKey, TParked> parked;
    std::map<std::string, TOmAppSessionRef> byId;
    std::shared_ptr<TOmSessionStore> store;
    TOmLockGuard guard(GLock);
    FPeriodicEvent.Reset();
    parked.swap(FParked);
    byId.swap(FById);
    store.swap(FStore);
    FStoredByApplication = nullptr;
}

int32_t TOmSessionManager::References()
{
    const int32_t count = AddRef() - 1;
    Release();
    return count;
}

void TOmSessionManager::SetAppFactory(TOmAppFactory* factory)
{
    FFactory.store(factory);
    if (factory != nullptr) {
        factory->SetShutdownStep(OmMakeDelegate(&TOmSessionManager::Shutdown));
        OpenStore();
    }
}

bool TOmSessionManager::RequiresImmediateAuthentication(const std::string& appName)
{
    TOmAppFactory* factory = FFactory.load();
    return factory == nullptr || factory->RequiresImmediateAuthentication(appName);
}

// --- Identifiers ------------------------------------------------------------

std::string TOmSessionManager::NewSessionId()
{
    TOmByteVector bytes(IdBytes);
    if (!GRandom.load()(bytes.data(), bytes.size()))
        throw EExException("Session identifier could not be made");
    std::string id;
    TOmBase64::Instance()->Encode(id, bytes);
    return id;
}

std::string TOmSessionManager::MakeSessionId()
{
    if (GPendingId != nullptr)
        return *std::exchange(GPendingId, nullptr);
    return NewSessionId();
}

// --- Handing out sessions ---------------------------------------------------

TOmAppSessionRef TOmSessionManager::ResumableById(const std::string& sessionId, const std::string& userName,
                                                  const std::string& appName)
{
    if (sessionId.empty())
        return {};
    TOmAppSessionRef session;
    {
        TOmLockGuard guard(GLock);
        const auto found = FById.find(sessionId);
        if (found == FById.end() || FInUse.count(found->second.Get()) != 0)
            return {};
        session = found->second;
    }
    // Asked with no lock held: the session's attributes wait for its
    // application's work in progress, and the host answers the other question.
    if (session->GetAttribute(OmAttrAppName, "") != appName)
        return {};
    if (RequiresImmediateAuthentication(appName) &&
        (userName.empty() || session->GetAttribute(OmAttrUserName, "") != userName))
        return {};
    return session;
}

bool TOmSessionManager::GetOrCreateAppSession(const std::string& sessionId, const std::string& userName,
                                              const std::string& appName, IOmHostSession* protocol,
                                              const TOmDelegate& output, TOmSessionHelper* helper,
                                              TOmAppSession*& session)
{
    session = nullptr;
    const TOmAppSessionRef resumable = ResumableById(sessionId, userName, appName);
    {
        TOmLockGuard guard(GLock);
        // Still retained and free: another client may have taken it meanwhile.
        if (resumable && FInUse.count(resumable.Get()) == 0) {
            const auto found = FById.find(sessionId);
            if (found != FById.end() && found->second.Get() == resumable.Get()) {
                MarkInUse(resumable.Get());
                FInUseApps[resumable.Get()] = appName;
                session = resumable.Get();
                return true;
            }
        }
    }
    // Only an application that parks has parked sessions: no other login
    // asks the store. Asked with no lock held: the host answers it.
    TOmAppSessionRef resumed;
    if (!userName.empty() && RequiresImmediateAuthentication(appName))
        resumed = Resume({userName, appName}, protocol, output, helper);
    // Created with no lock held: the host runs the application's constructor.
    TOmAppSessionRef created =
        resumed ? std::move(resumed) : Adopt(CreateAppSession(userName, appName, protocol, output, helper));
    if (!created)
        return false;
    TOmLockGuard guard(GLock);
    session = created.Get();
    FById.emplace(session->GetSessionId(), std::move(created));
    MarkInUse(session);
    FInUseApps[session] = appName;
    return true;
}

TOmAppSessionRef TOmSessionManager::TakeParked(std::map<TParkedKey, TParked>::iterator entry)
{
    TOmAppSessionRef taken = std::move(entry->second.Session);
    FParked.erase(entry);
    return taken;
}

TOmSessionStore::TClaimAnswer TOmSessionManager::ClaimNow(TOmSessionStore& store, const TParkedKey& key,
                                                          int64_t knownParkedAtMs)
{
    struct TWait {
        std::mutex Lock;
        std::condition_variable Answered;
        std::optional<TOmSessionStore::TClaimAnswer> Answer;
    };
    // Held by the answer too: one that comes after the store has stopped
    // finds it.
    const auto wait = std::make_shared<TWait>();
    store.Claim({key.first, key.second}, knownParkedAtMs, [wait](TOmSessionStore::TClaimAnswer answer) {
        std::lock_guard guard(wait->Lock);
        wait->Answer = std::move(answer);
        wait->Answered.notify_all();
    });
    // The store answers by its deadline; a store that has stopped never does.
    std::unique_lock lock(wait->Lock);
    if (!wait->Answered.wait_for(lock, store.Options().Timeout + std::chrono::seconds(1),
                                 [&] { return wait->Answer.has_value(); }))
        return {TOmSessionStore::TClaimOutcome::Unavailable, {}, "the session store has stopped"};
    return std::move(*wait->Answer);
}

TOmAppSessionRef TOmSessionManager::Resume(const TParkedKey& key, IOmHostSession* protocol,
                                           const TOmDelegate& output, TOmSessionHelper* helper)
{
    using TOutcome = TOmSessionStore::TClaimOutcome;
    const int64_t now = NowMilliseconds();
    std::shared_ptr<TOmSessionStore> store;
    int64_t known = 0;
    {
        TReleased released;
        std::optional<int64_t> expiredAt;
        TOmLockGuard guard(GLock);
        store = FStore;
        auto entry = FParked.find(key);
        // Past its time it is not resumed, even before a tick: a park only
        // in memory is told here, one in the store by the store's expiry.
        if (entry != FParked.end() && IsExpired(entry->second.Session.Get(), FMaxParkedIdleMs, now)) {
            if (entry->second.State != TStoreState::Written) {
                expiredAt = entry->second.ParkedAtMs;
                if (store)
                    store->Cancel({key.first, key.second}, entry->second.ParkedAtMs);
            }
            released.push_back(TakeParked(entry));
            entry = FParked.end();
        }
        if (expiredAt)
            OmSayExpired({{key.first, key.second}, *expiredAt, ""});
        if (entry != FParked.end()) {
            known = entry->second.ParkedAtMs;
            if (!store)
                return TakeParked(entry);
        }
        if (!store)
            return {};
    }
    const TOmStoreKey storeKey{key.first, key.second};
    TOmSessionStore::TClaimAnswer answer = ClaimNow(*store, key, known);
    TOmClaimed& claimed = answer.Claimed;
    if (answer.Outcome == TOutcome::Claimed && claimed.ParkedAtMs + FMaxParkedIdleMs < now) {
        OmSayExpired({storeKey, claimed.ParkedAtMs, claimed.Where});
        store->Finish(claimed);
        answer = {TOutcome::None, {}, ""};
    }
    TOmAppSessionRef fromMemory;
    std::string said;
    {
        TReleased released;
        TOmLockGuard guard(GLock);
        const auto entry = FParked.find(key);
        const bool inMemory = entry != FParked.end();
        const int64_t mine = inMemory ? entry->second.ParkedAtMs : 0;
        const TStoreState state = inMemory ? entry->second.State : TStoreState::Unstored;
        switch (answer.Outcome) {
        case TOutcome::Claimed:
            if (inMemory && mine >= claimed.ParkedAtMs) {
                // The store held this park, or an older one: memory has the newest.
                store->Finish(claimed);
                OmFigure(TOmFigure::StoreClaims).Add();
                if (mine > claimed.ParkedAtMs) {
                    store->Cancel(storeKey, mine);
                    store->Drop(storeKey, mine);
                }
                return TakeParked(entry);
            }
            // The store's park is newer: the older one in memory is never resumed.
            if (inMemory) {
                store->Cancel(storeKey, mine);
                released.push_back(TakeParked(entry));
            }
            break;
        case TOutcome::None:
            if (inMemory && state == TStoreState::Written) {
                said = SessionOf(key.first, key.second) +
                       " that this server holds is no longer in the session store (another server resumed it, "
                       "or it expired): this server's copy is let go, and a new session starts.";
                released.push_back(TakeParked(entry));
                break;
            }
            if (inMemory) {
                // It never reached the store: memory has the only one.
                store->Cancel(storeKey, mine);
                store->Drop(storeKey, mine);
                return TakeParked(entry);
            }
            return {};
        case TOutcome::Unavailable:
        case TOutcome::Failed:
            // Unasked, the store may hold it still: the park goes from there
            // once the store answers, so that no other server resumes it too.
            if (inMemory) {
                store->Cancel(storeKey, mine);
                store->Drop(storeKey, mine);
                fromMemory = TakeParked(entry);
            }
            break;
        }
    }
    if (answer.Outcome == TOutcome::Unavailable || answer.Outcome == TOutcome::Failed) {
        OmLogLimited("WARNING", StoreCategory,
                     "The session store " + store->Name() + " did not answer a login's claim (" + answer.Reason +
                         "): " +
                         (fromMemory ? "a parked session is resumed from this server's memory."
                                     : "a session parked there is not resumed now, and a new one starts."));
        return fromMemory;
    }
    if (!said.empty()) {
        OmLogInfo(StoreCategory, said);
        return {};
    }
    // The store's park, resumed here: it goes from the store once resumed;
    // one that cannot be read is named and left there.
    const std::string parked = FSharedStore ? "parked in the shared session store" : "parked before the server's restart";
    std::string problem = claimed.Problem.empty() ? "its bytes did not come with its claim" : claimed.Problem;
    TOmAppSessionRef restored;
    try {
        if (claimed.Bytes)
            restored = Adopt(RestoreAppSession(claimed.Bytes, key.first, key.second, protocol, output, helper, problem));
    } catch (...) {
        store->Release(claimed);
        throw;
    }
    if (restored) {
        store->Finish(claimed);
        OmFigure(TOmFigure::StoreClaims).Add();
        return restored;
    }
    store->Release(claimed);
    OmFigure(TOmFigure::StoreFailures).Add();
    OmLogWarning(StoreCategory, "The session of user \"" + OmClientText(key.first) + "\" in " + key.second + ", " +
                                    parked + ", is not resumed: " + problem + " (" + claimed.Where +
                                    "); it is left as it is. A new one starts.");
    return {};
}

TOmAppSession* TOmSessionManager::CreateAppSession(const std::string& userName, const std::string& appName,
                                                   IOmHostSession* protocol, const TOmDelegate& output,
                                                   TOmSessionHelper* helper)
{
    TOmAppFactory* factory = FFactory.load();
    if (factory == nullptr)
        return nullptr;
    // Made first: without an identifier no host is asked for an application.
    const std::string id = NewSessionId();
    TOmAppSessionContextRef context = OmCreateAppSessionContext();
    context->SetSessionHelper(helper);
    IOmHostApp* application = factory->CreateApp(appName, protocol, context.Get(), &userName);
    if (application == nullptr)
        return nullptr;
    TOmAppSessionRef session;
    {
        // The session's construction asks MakeSessionId for it.
        struct TPending {
            explicit TPending(const std::string& id) { GPendingId = &id; }
            ~TPending() { GPendingId = nullptr; }
        } pending(id);
        session = Adopt(TOmAppSession::Create(this, application, context.Get(), output));
    }
    TOmAttributeMap attributes;
    attributes.SetText(OmAttrUserName, userName);
    attributes.SetText(OmAttrAppName, appName);
    session->UpdateAttributes(attributes);
    TOmAppSession* result = session.Get();
    result->AddRef();
    return result;
}

// --- Tables -----------------------------------------------------------------

TOmAppSessionRef TOmSessionManager::TakeById(TOmAppSession* session)
{
    TOmAppSessionRef taken;
    const auto found = FById.find(session->GetSessionId());
    if (found != FById.end() && found->second.Get() == session) {
        taken = std::move(found->second);
        FById.erase(found);
    }
    return taken;
}

void TOmSessionManager::ParkAppSession(const std::string& userName, const std::string& appName,
                                       TOmAppSession* session)
{
    TReleased released;
    TOmLockGuard guard(GLock);
    Park(userName, appName, session, NextParkVersion(session->GetLastActivity()), TStoreState::Unstored, released);
}

void TOmSessionManager::Park(const std::string& userName, const std::string& appName, TOmAppSession* session,
                             int64_t parkedAtMs, TStoreState state, TReleased& released)
{
    TOmAppSessionRef entry(session);
    released.push_back(TakeById(session));
    TParked& parked = FParked[{userName, appName}];
    released.push_back(std::exchange(parked.Session, std::move(entry)));
    parked.ParkedAtMs = parkedAtMs;
    parked.State = state;
}

void TOmSessionManager::OnWritten(const TParkedKey& key, int64_t parkedAtMs, TOmSessionStore::TPutOutcome outcome,
                                  const std::string& reason)
{
    using TOutcome = TOmSessionStore::TPutOutcome;
    // A stop waits for the writes: each that lands renews its grace.
    OmStopProgress();
    if (outcome == TOutcome::Failed) {
        OmLogLimited("WARNING", StoreCategory,
                     SessionOf(key.first, key.second) + " is not written to the session store yet (" + reason +
                         "): it is kept in this server's memory and written once the store takes it.");
        return;
    }
    if (outcome != TOutcome::Written && outcome != TOutcome::Newer)
        return;
    TOmLockGuard guard(GLock);
    const auto entry = FParked.find(key);
    if (entry != FParked.end() && entry->second.ParkedAtMs == parkedAtMs)
        entry->second.State = TStoreState::Written;
}

TOmAppSession* TOmSessionManager::RestoreAppSession(const std::shared_ptr<const std::string>& bytes,
                                                    const std::string& userName, const std::string& appName,
                                                    IOmHostSession* protocol, const TOmDelegate& output,
                                                    TOmSessionHelper* helper, std::string& problem)
{
    TOmParkedSession parked;
    const std::unique_ptr<IOmSessionDataReader> reader = OmDecodeParkedSession(bytes, parked, problem);
    if (!reader)
        return nullptr;
    const std::string storeId = FStore ? FStore->Id() : "";
    if (parked.UserName != userName || parked.AppName != appName) {
        problem = "it is another session's";
        return nullptr;
    }
    if (!parked.StoreId.empty() && parked.StoreId != storeId) {
        problem = "it was written by another server's store";
        return nullptr;
    }
    TOmAppSession* session = CreateAppSession(userName, appName, protocol, output, helper);
    if (session == nullptr) {
        problem = "its application is not served";
        return nullptr;
    }
    bool restored = false;
    try {
        restored = session->RestoreState(reader.get());
    } catch (...) {
        OmLogCurrentException(StoreCategory, "RestoreAppSession");
    }
    if (!restored) {
        // What a failed read left in the application is not the user's.
        problem = "the application could not read it";
        session->Release();
        return nullptr;
    }
    std::string without;
    // The application's own phrases, read back whole (at most 200 bytes
    // each) with no line breaks or other controls.
    for (std::string phrase : parked.NotStored) {
        std::replace_if(phrase.begin(), phrase.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
        without += (without.empty() ? " without " : "; without ") + phrase;
    }
    OmLogInfo(StoreCategory, "The session of user \"" + OmClientText(userName) + "\" in " + appName + ", " +
                                 (FSharedStore ? "parked in the shared session store"
                                               : "parked before the server's restart") +
                                 ", is resumed" + without + ".");
    return session;
}

void TOmSessionManager::StoreParked()
{
    std::shared_ptr<TOmSessionStore> store;
    {
        TOmLockGuard guard(GLock);
        store = FStore;
    }
    if (store) {
        // Writes that failed get one more try.
        store->Retry();
        // Within the stop's grace, which each write that lands renews, and
        // the store's own deadline.
        const auto until = TOmStoreClock::now() + store->Options().Timeout;
        while (!store->WaitWritten(std::min(OmStopGraceDeadline(), until)))
            if (OmStopGraceOver() || TOmStoreClock::now() >= until)
                break;
    }
    std::vector<TParkedKey> unwritten;
    size_t kept = 0;
    {
        TOmLockGuard guard(GLock);
        for (const auto& [key, parked] : FParked) {
            if (parked.State == TStoreState::Written)
                ++kept;
            else
                unwritten.push_back(key);
        }
    }
    const std::string where = store ? "the session store " + store->Name() : "the session store";
    for (const TParkedKey& key : unwritten)
        OmLogWarning(StoreCategory, SessionOf(key.first, key.second) + " is not kept for the next start: " +
                                        (store ? where + " has not taken it" : std::string("there is no session store")) +
                                        ".");
    if (kept > 0)
        OmLogInfo(StoreCategory, std::to_string(kept) + " parked sessions kept in " + where + " for their users.");
}

void TOmSessionManager::OpenStore()
{
    {
        TOmLockGuard guard(GLock);
        if (FStore)
            return;
    }
    const bool shared = OmStoreIsShared();
    if (!shared && !OpenFileStore())
        return;
    TOmSessionStore::TOptions options;
    try {
        options = OmStoreOptions();
    } catch (const EExException& e) {
        // The start refuses such a setting; a manager used without it keeps the defaults.
        OmLogError(StoreCategory, e.Message());
    }
    std::unique_ptr<IOmStoreBackEnd> backEnd = OmCreateStoreBackEnd(options, NowMilliseconds() - FMaxParkedIdleMs);
    std::function<std::map<std::string, size_t>()> stored;
    if (!shared) {
        auto* files = static_cast<TOmFileStoreBackEnd*>(backEnd.get());
        stored = [files] { return files->CountByApplication(); };
    }
    auto store = std::make_shared<TOmSessionStore>(std::move(backEnd), options);
    TOmLockGuard guard(GLock);
    FStore = std::move(store);
    FSharedStore = shared;
    FStoredByApplication = std::move(stored);
}

size_t TOmSessionManager::CountStored()
{
    TOmLockGuard guard(GLock);
    size_t count = 0;
    if (FStoredByApplication)
        for (const auto& [app, stored] : FStoredByApplication())
            count += stored;
    return count;
}

size_t TOmSessionManager::ParkAllThatCanPark(const std::string& told)
{
    std::vector<std::pair<TOmAppSessionRef, std::string>> open;
    {
        TOmLockGuard guard(GLock);
        for (const auto& [session, app] : FInUseApps)
            open.emplace_back(TOmAppSessionRef(session), app);
    }
    size_t asked = 0;
    // Asked with no lock held: the host answers whether its application parks.
    for (const auto& [session, app] : open)
        if (RequiresImmediateAuthentication(app) && !session->GetAttribute(OmAttrUserName, "").empty() &&
            session->EndClient(told))
            ++asked;
    return asked;
}

bool TOmSessionManager::WaitStored(std::chrono::steady_clock::time_point until)
{
    std::shared_ptr<TOmSessionStore> store;
    {
        TOmLockGuard guard(GLock);
        store = FStore;
    }
    return !store || store->WaitWritten(until);
}

void TOmSessionManager::RegisterSessionId(TOmAppSession* session)
{
    TOmLockGuard guard(GLock);
    if (FById.find(session->GetSessionId()) == FById.end())
        FById.emplace(session->GetSessionId(), TOmAppSessionRef(session));
}

void TOmSessionManager::MarkInUse(TOmAppSession* session)
{
    TOmLockGuard guard(GLock);
    FInUse.insert(session);
}

void TOmSessionManager::MarkNotInUse(TOmAppSession* session)
{
    TOmLockGuard guard(GLock);
    FInUse.erase(session);
    FInUseApps.erase(session);
}

void TOmSessionManager::ReturnAppSession(const std::string& userName, const std::string& appName, bool stop,
                                         TOmAppSession* session)
{
    // Asked before the lock: the host answers it.
    const bool park = stop && !userName.empty() && RequiresImmediateAuthentication(appName);
    std::shared_ptr<TOmSessionStore> store;
    int64_t parkedAt = 0;
    auto bytes = std::make_shared<std::string>();
    TStoreState state = TStoreState::Unstored;
    if (park && !FShuttingDown.load()) {
        session->Touch();
        parkedAt = NextParkVersion(session->GetLastActivity());
        {
            TOmLockGuard guard(GLock);
            store = FStore;
        }
        // Its bytes are made before it is parked: once parked, a login may
        // take it and its application run again.
        std::string problem;
        if (store && OmEncodeParkedSession({userName, appName, parkedAt, store->Id(), {}},
                                           [session](IOmSessionDataWriter* writer) { return session->StoreState(writer); },
                                           *bytes, problem, store->Options().Limit)) {
            state = TStoreState::Writing;
        } else if (store) {
            OmFigure(TOmFigure::StoreFailures).Add();
            OmLogWarning(StoreCategory, SessionOf(userName, appName) + " is not written to the session store: " +
                                            problem + ". It is kept in this server's memory alone.");
        }
    }
    bool parked = false;
    {
        // The identifier entry usually holds the last reference of a session let
        // go, unless a server event or an expiry tick holds it.
        TReleased released;
        TOmLockGuard guard(GLock);
        MarkNotInUse(session);
        if (FShuttingDown.load()) {
            // Nothing is retained once the hosts are about to be finalised.
            released.push_back(TakeById(session));
        } else if (!stop) {
            session->Touch();
            RegisterSessionId(session);
        } else if (park) {
            Park(userName, appName, session, parkedAt, state, released);
            parked = true;
        } else {
            released.push_back(TakeById(session));
        }
    }
    if (parked && state == TStoreState::Writing) {
        const TParkedKey key{userName, appName};
        store->Put({userName, appName}, parkedAt, std::move(bytes),
                   [this, key, parkedAt](TOmSessionStore::TPutOutcome outcome, const std::string& reason) {
                       OnWritten(key, parkedAt, outcome, reason);
                   });
    }
}

void TOmSessionManager::ReleaseAll()
{
    // A session in use keeps its entry (and its reference) until its client
    // lets go.
    TReleased released;
    TOmLockGuard guard(GLock);
    for (auto& [key, parked] : FParked)
        released.push_back(std::move(parked.Session));
    FParked.clear();
    for (auto entry = FById.begin(); entry != FById.end();) {
        if (FInUse.count(entry->second.Get()) == 0) {
            released.push_back(std::move(entry->second));
            entry = FById.erase(entry);
        } else {
            ++entry;
        }
    }
}

TOmSessionTables TOmSessionManager::GetTables()
{
    TOmLockGuard guard(GLock);
    TOmSessionTables tables;
    for (const auto& [id, session] : FById)
        tables.ById.emplace(id, session.Get());
    for (const auto& [key, parked] : FParked)
        tables.Parked.emplace(key, parked.Session.Get());
    tables.InUse = FInUse;
    return tables;
}

TOmThreadRecordRef TOmSessionManager::ThreadRecordById(const std::string& sessionId)
{
    TOmLockGuard guard(GLock);
    const auto found = FById.find(sessionId);
    return found == FById.end() ? TOmThreadRecordRef() : found->second->GetThreadRecord();
}

std::map<std::string, size_t> TOmSessionManager::CountInUseByApplication()
{
    TOmLockGuard guard(GLock);
    std::map<std::string, size_t> counts;
    for (const auto& [session, appName] : FInUseApps)
        ++counts[appName];
    return counts;
}

std::map<std::string, size_t> TOmSessionManager::CountParkedByApplication()
{
    TOmLockGuard guard(GLock);
    std::map<std::string, size_t> counts;
    for (const auto& [key, parked] : FParked)
        ++counts[key.second];
    // The file store's sessions not parked in this run as well.
    if (FStoredByApplication) {
        std::map<std::string, size_t> inMemory;
        for (const auto& [key, parked] : FParked)
            if (parked.State == TStoreState::Written)
                ++inMemory[key.second];
        for (const auto& [app, stored] : FStoredByApplication())
            counts[app] += stored - std::min(stored, inMemory[app]);
    }
    return counts;
}

// --- Expiry -----------------------------------------------------------------

void TOmSessionManager::SchedulePeriodicEvent()
{
    TOmLockGuard guard(GLock);
    if (FPeriodicEvent)
        return;
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    OmMakeMemberEvent(FPeriodicEvent, handler, this, &TOmSessionManager::OnTimer);
    OmScheduleServerEvent(FPeriodicEvent.Get(), PeriodSeconds);
}

void TOmSessionManager::CancelPeriodicEvent()
{
    TOmLockGuard guard(GLock);
    if (!FPeriodicEvent)
        return;
    OmCancelServerEvent(FPeriodicEvent.Get());
    FPeriodicEvent.Reset();
}

void TOmSessionManager::OnTimer()
{
    const int64_t now = NowMilliseconds();
    TReleased expired;
    std::vector<TOmExpired> told;
    std::shared_ptr<TOmSessionStore> store;
    {
        TReleased released;
        TOmLockGuard guard(GLock);
        store = FStore;
        for (auto entry = FParked.begin();
             entry != FParked.end() && released.size() < static_cast<size_t>(MaxParkedReleasesPerTick);) {
            if (IsExpired(entry->second.Session.Get(), FMaxParkedIdleMs, now)) {
                // One in the store is told by the store's expiry.
                if (entry->second.State != TStoreState::Written) {
                    told.push_back({{entry->first.first, entry->first.second}, entry->second.ParkedAtMs, ""});
                    if (store)
                        store->Cancel({entry->first.first, entry->first.second}, entry->second.ParkedAtMs);
                }
                released.push_back(std::move(entry->second.Session));
                entry = FParked.erase(entry);
            } else {
                ++entry;
            }
        }
        for (auto entry = FById.begin();
             entry != FById.end() && expired.size() < static_cast<size_t>(MaxIdRemovalsPerTick);) {
            TOmAppSession* session = entry->second.Get();
            if (FInUse.count(session) == 0 && IsExpired(session, MaxIdByIdleMs, now)) {
                expired.push_back(std::move(entry->second));
                entry = FById.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (const TOmExpired& each : told)
        OmSayExpired(each);
    if (store) {
        store->Expire(now - FMaxParkedIdleMs, MaxStoreExpiriesPerTick, nullptr);
        store->Retry();
    }
    // The release step of each detach parks or releases the session; the
    // reference taken from the table goes when `expired` does.
    for (const TOmAppSessionRef& session : expired) {
        try {
            session->Detach(true);
        } catch (...) {
        }
    }
}

// --- Shutdown ---------------------------------------------------------------

void TOmSessionManager::Shutdown()
{
    if (const auto manager = TOmSessionManagerSingleton::Hold(true))
        manager->ShutdownNow();
}

void TOmSessionManager::ShutdownNow()
{
    bool first = false;
    {
        TOmLockGuard guard(GLock);
        CancelPeriodicEvent();
        first = !FShuttingDown.exchange(true);
    }
    // Parks are written once: a second stop finds the store stopped.
    if (first)
        StoreParked();
    ReleaseAll();
    std::shared_ptr<TOmSessionStore> store;
    {
        TOmLockGuard guard(GLock);
        store = FStore;
    }
    if (store)
        store->Stop(OmStopGraceDeadline());
}

void TOmSessionManager::Stop()
{
    ShutdownNow();
    // Events that still hold it get the stop's grace to let go.
    const auto deadline = OmStopGraceDeadline();
    while (!CanDestroy() && std::chrono::steady_clock::now() < deadline)
        GSleep.load()(StopWaitMs);
}

bool TOmSessionManager::CanDestroy()
{
    return FShuttingDown.load() && References() == 0;
}
