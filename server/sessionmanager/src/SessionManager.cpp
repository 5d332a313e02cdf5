#include "om/SessionManager.h"

#include "om/AppFactory.h"
#include "om/AsynchConnection.h"
#include "om/AttributeMap.h"
#include "om/Base64.h"
#include "om/BinaryFileStream.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/Locks.h"
#include "om/LogLimit.h"
#include "om/ParkedSessionFile.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"
#include "om/Thread.h"
#include "om/WallClock.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Servers before this one kept the store in the server's own folder, by the
// names as they were: the files that are whole parked sessions and lie where
// that layout put them move into the store, so their users still find them.
void MoveFirstLayout(TOmBinaryFileStream* store)
{
    for (const std::string& path : OmListStoreFiles(".")) {
        TOmParkedSession parked;
        std::string problem;
        if (!OmOpenParkedSession(path, parked, problem) || !parked.StoreId.empty() ||
            path != "./" + parked.UserName + "/" + parked.AppName + "/" + OmSessionStoreFileName)
            continue;
        TOmAttributeMap names;
        names.SetText(OmAttrUserName, parked.UserName);
        names.SetText(OmAttrAppName, parked.AppName);
        const std::string moved = store->GetStorePath(names);
        if (!moved.empty() && std::rename(path.c_str(), moved.c_str()) == 0) {
            ::chmod(moved.c_str(), 0600);
            OmLogInfo(StoreCategory, "The parked session in " + path + " moves into the session store (" + moved + ").");
        }
    }
}

// The start opens the store and refuses to run without it; a manager used
// without that start (a host's tests) opens it here, or keeps nothing.
bool OpenStore(TOmBinaryFileStream* store)
{
    try {
        store->Open();
        return true;
    } catch (const EExException& e) {
        OmLogError(StoreCategory, e.Message());
    }
    return false;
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
    std::map<TParkedKey, TOmAppSessionRef> parked;
    std::map<std::string, TOmAppSessionRef> byId;
    TOmLockGuard guard(GLock);
    FPeriodicEvent.Reset();
    parked.swap(FParked);
    byId.swap(FById);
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
        LoadStored();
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
    std::string storedPath;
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
        if (const auto parked = FParked.find({userName, appName}); parked != FParked.end()) {
            TOmAppSessionRef taken = std::move(parked->second);
            FParked.erase(parked);
            session = taken.Get();
            FById.emplace(session->GetSessionId(), std::move(taken));
            MarkInUse(session);
            FInUseApps[session] = appName;
            return true;
        }
        if (const auto stored = FStored.find({userName, appName}); stored != FStored.end()) {
            // Past its time it is gone, as a parked session of this run would be.
            if (stored->second.ParkedAtMs + FMaxParkedIdleMs < NowMilliseconds())
                std::remove(stored->second.Path.c_str());
            else
                storedPath = std::move(stored->second.Path);
            FStored.erase(stored);
        }
    }
    // Created with no lock held: the host runs the application's constructor.
    TOmAppSessionRef created =
        Adopt(storedPath.empty() ? CreateAppSession(userName, appName, protocol, output, helper)
                                 : RestoreAppSession(storedPath, userName, appName, protocol, output, helper));
    if (!created)
        return false;
    TOmLockGuard guard(GLock);
    session = created.Get();
    FById.emplace(session->GetSessionId(), std::move(created));
    MarkInUse(session);
    FInUseApps[session] = appName;
    return true;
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
    Park(userName, appName, session, released);
}

void TOmSessionManager::Park(const std::string& userName, const std::string& appName, TOmAppSession* session,
                             TReleased& released)
{
    TOmAppSessionRef entry(session);
    released.push_back(TakeById(session));
    released.push_back(std::exchange(FParked[{userName, appName}], std::move(entry)));
}

TOmAppSession* TOmSessionManager::RestoreAppSession(const std::string& path, const std::string& userName,
                                                    const std::string& appName, IOmHostSession* protocol,
                                                    const TOmDelegate& output, TOmSessionHelper* helper)
{
    TOmAppSession* session = CreateAppSession(userName, appName, protocol, output, helper);
    if (session == nullptr)
        return nullptr;
    TOmParkedSession parked;
    std::string problem;
    const std::unique_ptr<TOmBinaryFileReader> reader = OmOpenParkedSession(path, parked, problem);
    bool restored = false;
    if (reader && (parked.UserName != userName || parked.AppName != appName)) {
        problem = "it is another session's";
    } else if (reader && !parked.StoreId.empty() && parked.StoreId != TOmBinaryFileStream::Instance()->GetStoreId()) {
        problem = "it was written by another server's store";
    } else if (reader) {
        try {
            restored = session->RestoreState(reader.get());
        } catch (...) {
            OmLogCurrentException(StoreCategory, "RestoreAppSession");
        }
        if (!restored)
            problem = "the application could not read it";
    }
    std::remove(path.c_str());
    if (restored) {
        std::string without;
        // The application's own phrases, read back whole (at most 200 bytes
        // each) with no line breaks or other controls.
        for (std::string phrase : parked.NotStored) {
            std::replace_if(phrase.begin(), phrase.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
            without += (without.empty() ? " without " : "; without ") + phrase;
        }
        OmLogInfo(StoreCategory, "The session of user \"" + OmClientText(userName) + "\" in " + appName +
                                     ", parked before the server's restart, is resumed" + without + ".");
        return session;
    }
    // What a failed read left in the application is not the user's: a new one.
    OmLogWarning(StoreCategory, "The session of user \"" + OmClientText(userName) + "\" in " + appName +
                                    ", parked before the server's restart, is lost: " + problem + " (" + path +
                                    "). A new one starts.");
    session->Release();
    return CreateAppSession(userName, appName, protocol, output, helper);
}

void TOmSessionManager::StoreParked()
{
    std::vector<std::pair<TParkedKey, TOmAppSessionRef>> parked;
    {
        TOmLockGuard guard(GLock);
        for (const auto& [key, session] : FParked)
            parked.emplace_back(key, session);
    }
    TOmBinaryFileStream* store = TOmBinaryFileStream::Instance();
    size_t kept = 0;
    if (!parked.empty() && !OpenStore(store)) {
        OmLogWarning(StoreCategory, std::to_string(parked.size()) +
                                        " parked sessions are not kept for the next start: the session store is "
                                        "not open.");
        return;
    }
    for (const auto& [key, session] : parked) {
        TOmAttributeMap names;
        names.SetText(OmAttrUserName, key.first);
        names.SetText(OmAttrAppName, key.second);
        const std::string path = store->GetStorePath(names);
        std::string problem = "its folder in the store cannot be made, or is a link";
        TOmAppSession* const held = session.Get();
        if (!path.empty() &&
            OmWriteParkedSession(path, {key.first, key.second, held->GetLastActivity(), store->GetStoreId(), {}},
                                 [held](IOmSessionDataWriter* writer) { return held->StoreState(writer); }, problem)) {
            ++kept;
            continue;
        }
        OmLogWarning(StoreCategory, "The parked session of user \"" + OmClientText(key.first) + "\" in " +
                                        key.second + " is not kept for the next start: " + problem + ".");
    }
    if (kept > 0)
        OmLogInfo(StoreCategory, std::to_string(kept) + " parked sessions kept in the session store (" +
                                     store->GetDirectory() + ") for the next start.");
}

void TOmSessionManager::LoadStored()
{
    TOmBinaryFileStream* store = TOmBinaryFileStream::Instance();
    if (!OpenStore(store))
        return;
    if (OmGetConfigValue("BinaryFileStream", "Directory", "").empty())
        MoveFirstLayout(store);
    std::map<TParkedKey, TStored> stored;
    std::vector<std::string> links;
    const int64_t now = NowMilliseconds();
    for (const std::string& path : OmListStoreFiles(store->GetDirectory(), &links)) {
        TOmParkedSession parked;
        std::string problem;
        if (!OmOpenParkedSession(path, parked, problem)) {
            OmLogWarning(StoreCategory, "The session store's file " + path +
                                            " is not a parked session the server can resume (" + problem +
                                            "): it is left as it is.");
            continue;
        }
        if (store->StorePathOf(parked.UserName, parked.AppName) != path) {
            OmLogWarning(StoreCategory, "The session store's file " + path +
                                            " holds another user's or application's session: it is left as it is.");
            continue;
        }
        if (!parked.StoreId.empty() && parked.StoreId != store->GetStoreId()) {
            OmLogWarning(StoreCategory, "The session store's file " + path +
                                            " was written by another server's store: it is left as it is.");
            continue;
        }
        if (parked.ParkedAtMs + FMaxParkedIdleMs < now) {
            std::remove(path.c_str());
            continue;
        }
        stored[{parked.UserName, parked.AppName}] = {path, parked.ParkedAtMs};
    }
    for (const std::string& link : links)
        OmLogWarning(StoreCategory, "The session store holds a link, " + link +
                                        ", which the server does not follow: it is left as it is.");
    if (!stored.empty())
        OmLogInfo(StoreCategory, std::to_string(stored.size()) + " parked sessions read from the session store (" +
                                     store->GetDirectory() + "): each is resumed when its user returns.");
    TOmLockGuard guard(GLock);
    FStored = std::move(stored);
}

size_t TOmSessionManager::CountStored()
{
    TOmLockGuard guard(GLock);
    return FStored.size();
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
        session->Touch();
        Park(userName, appName, session, released);
    } else {
        released.push_back(TakeById(session));
    }
}

void TOmSessionManager::ReleaseAll()
{
    // A session in use keeps its entry (and its reference) until its client
    // lets go.
    TReleased released;
    TOmLockGuard guard(GLock);
    for (auto& [key, session] : FParked)
        released.push_back(std::move(session));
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
    for (const auto& [key, session] : FParked)
        tables.Parked.emplace(key, session.Get());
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
    for (const auto& [key, session] : FParked)
        ++counts[key.second];
    for (const auto& [key, path] : FStored)
        ++counts[key.second];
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
    TReleased released;
    TReleased expired;
    std::vector<std::string> gone;
    {
        TOmLockGuard guard(GLock);
        for (auto entry = FParked.begin();
             entry != FParked.end() && released.size() < static_cast<size_t>(MaxParkedReleasesPerTick);) {
            if (IsExpired(entry->second.Get(), FMaxParkedIdleMs, now)) {
                released.push_back(std::move(entry->second));
                entry = FParked.erase(entry);
            } else {
                ++entry;
            }
        }
        // Those of the last run count against the same limit; their files go.
        for (auto entry = FStored.begin();
             entry != FStored.end() && released.size() + gone.size() < static_cast<size_t>(MaxParkedReleasesPerTick);) {
            if (entry->second.ParkedAtMs + FMaxParkedIdleMs < now) {
                gone.push_back(std::move(entry->second.Path));
                entry = FStored.erase(entry);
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
    for (const std::string& path : gone)
        std::remove(path.c_str());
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
    {
        TOmLockGuard guard(GLock);
        CancelPeriodicEvent();
        FShuttingDown.store(true);
    }
    StoreParked();
    ReleaseAll();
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
