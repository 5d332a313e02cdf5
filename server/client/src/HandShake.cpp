// The form-and-protocol handshake of a client session.
#include "om/OpenSession.h"

#include "om/AppFactory.h"
#include "om/AuthTexts.h"
#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/Singleton.h"
#include "om/CallScope.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"
#include "om/UserAuthentication.h"
#include "om/UserManagerLoader.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

using namespace openSession;

namespace {

// The refusal's text as the refused login's cause: without its beginning and
// the address's introduction.
std::string LookupRefusalCause(const char* refusal)
{
    std::string cause = refusal;
    cause.erase(0, cause.find(": ") + 2);
    return cause.substr(0, cause.rfind("; "));
}

// The logins that ask a user manager now, and those that wait in line for a
// place among them, each holding its thread.
class TLookupLine {
public:
    enum class TEntry { Taken, Full, WaitOver };

    // Never destroyed: a login may wait in line until the process ends.
    static TLookupLine& Instance()
    {
        static auto* const line = new TLookupLine;
        return *line;
    }

    TEntry Enter()
    {
        std::unique_lock lock(FLock);
        if (FAsking < MaxUserLookups && FWaiting == 0) {
            ++FAsking;
            return TEntry::Taken;
        }
        if (FWaiting >= MaxWaitingLookups)
            return TEntry::Full;
        // First come, first served: each waits for the number it drew.
        const uint64_t ticket = FNextTicket++;
        ++FWaiting;
        const bool served =
            FFreed.wait_for(lock, std::chrono::seconds(UserLookupWaitSeconds),
                            [&] { return FAsking < MaxUserLookups && ticket == FServing; });
        --FWaiting;
        // A ticket given up is passed over: those behind it go on.
        if (ticket == FServing)
            ++FServing;
        else
            FGivenUp.insert(ticket);
        while (FGivenUp.erase(FServing) != 0)
            ++FServing;
        if (served)
            ++FAsking;
        FFreed.notify_all();
        return served ? TEntry::Taken : TEntry::WaitOver;
    }

    void Leave()
    {
        {
            const std::lock_guard lock(FLock);
            --FAsking;
        }
        FFreed.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FFreed;
    int FAsking = 0;
    int FWaiting = 0;
    uint64_t FNextTicket = 0;
    uint64_t FServing = 0;
    std::set<uint64_t> FGivenUp;
};

// One of the MaxUserLookups places of a login that asks the user manager.
class TLookupTurn {
public:
    TLookupTurn() : FEntry(TLookupLine::Instance().Enter()) {}
    ~TLookupTurn()
    {
        if (Taken())
            TLookupLine::Instance().Leave();
    }
    TLookupTurn(const TLookupTurn&) = delete;
    TLookupTurn& operator=(const TLookupTurn&) = delete;
    bool Taken() const noexcept { return FEntry == TLookupLine::TEntry::Taken; }
    // Why it was refused, logged before the client's address.
    const char* Refusal() const noexcept
    {
        return FEntry == TLookupLine::TEntry::Full ? UserLookupsFull : UserLookupWaitOver;
    }
    // The same, as the refused login's cause: without its beginning and the
    // address's introduction.
    std::string Cause() const { return LookupRefusalCause(Refusal()); }

private:
    const TLookupLine::TEntry FEntry;
};

// The threads that look users' passwords up ahead of their logins: at most
// MaxUserLookups, made as they are needed and then kept until the stop, which
// ends them (OmEndUserLookups). Lookups are served first come, first served;
// at most MaxWaitingLookups wait, each for at most UserLookupWaitSeconds. The
// pool's own watch makes the threads, so that the login's thread never waits
// for one to start (slow on a loaded machine, and one at a time in the whole
// process under a thread sanitizer), and refuses a lookup that waited too
// long even while every lookup thread is held by a user manager that never
// answers. The pool itself is never destroyed: a lookup may still run as the
// process ends. A driven pool (OmDriveUserLookups) makes no thread and no
// watch: its caller runs the lookups.
class TLookupPool {
public:
    static TLookupPool& Instance()
    {
        static TLookupPool* const pool = [] {
            auto* made = new TLookupPool(Driven().load());
            Made().store(made);
            return made;
        }();
        return *pool;
    }

    // The pool, if a lookup has made it.
    static TLookupPool* IfMade() noexcept { return Made().load(); }

    // Whether a pool made from now on leaves its lookups to RunWaiting.
    static std::atomic<bool>& Driven() noexcept
    {
        static std::atomic<bool> driven{false};
        return driven;
    }

    // The lookups waiting now, run on the calling thread (a driven pool).
    int RunWaiting()
    {
        std::deque<TWaiting> waiting;
        {
            const std::lock_guard lock(FLock);
            waiting.swap(FWaiting);
        }
        for (TWaiting& next : waiting)
            Answer(next, std::chrono::steady_clock::now() <= next.Deadline);
        return static_cast<int>(waiting.size());
    }

    // False when as many lookups wait already.
    bool Queue(std::function<void(bool served)> lookup)
    {
        {
            const std::lock_guard lock(FLock);
            if (FWaiting.size() >= static_cast<size_t>(MaxWaitingLookups))
                return false;
            FWaiting.push_back(
                {std::move(lookup), std::chrono::steady_clock::now() + std::chrono::seconds(UserLookupWaitSeconds)});
        }
        FQueued.notify_one();
        FWatched.notify_one();
        return true;
    }

    // Ends the watch and, within the stop's grace, every lookup thread: a
    // thread that ends is joined, so that none outlives the stop into the
    // exit's handlers (a leak checker among them, which scans what every
    // thread still alive has touched, the user manager's thread-local storage
    // included). One still in a lookup then (a database that answers
    // nothing) is left to the end of the process, which then ends without
    // its exit handlers, as with a call still running: they would take down
    // what the lookup still uses. Lookups still waiting stay in line,
    // unanswered.
    void End()
    {
        {
            const std::lock_guard lock(FLock);
            if (FEnding)
                return;
            FEnding = true;
        }
        FWatched.notify_all();
        // The watch never waits on a user manager: only it adds threads, so
        // the list of threads is complete once it has ended.
        if (FWatch.joinable())
            FWatch.join();
        FQueued.notify_all();
        std::unique_lock lock(FLock);
        OmWaitWithinStop(FEnded, lock, [this] { return FReturned == FThreads.size(); });
        bool leftRunning = false;
        for (TThread& thread : FThreads) {
            if (thread.Returned) {
                thread.Thread.join();
            } else {
                thread.Thread.detach();
                leftRunning = true;
            }
        }
        if (leftRunning)
            if (TOmSingletonManager* manager = TOmSingletonManager::Instance())
                manager->KeepToTheEnd();
    }

private:
    struct TWaiting {
        std::function<void(bool served)> Lookup;
        std::chrono::steady_clock::time_point Deadline;
    };
    struct TThread {
        std::thread Thread;
        bool Returned = false;  // under FLock
    };

    static std::atomic<TLookupPool*>& Made() noexcept
    {
        static std::atomic<TLookupPool*> made{nullptr};
        return made;
    }

    explicit TLookupPool(bool driven)
    {
        if (!driven && !StartThread(FWatch, [this] { Watch(); }))
            throw std::system_error(EAGAIN, std::generic_category(), "Cannot start the user lookups' watch");
    }

    static bool StartThread(std::thread& thread, std::function<void()> body)
    {
        // The thread takes no signal: the console's signal thread has them all.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        bool started = true;
        try {
            thread = std::thread([body = std::move(body)] {
                pthread_setname_np(pthread_self(), "om-lookup");
                body();
            });
        } catch (const std::system_error&) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return started;
    }

    static void Answer(TWaiting& waiting, bool served) noexcept
    {
        try {
            waiting.Lookup(served);
        } catch (...) {
            // Nothing is left to tell the login; the thread serves the next.
        }
        waiting.Lookup = nullptr;
    }

    void Run(TThread& self)
    {
        std::unique_lock lock(FLock);
        --FStarting;
        for (;;) {
            ++FIdle;
            FQueued.wait(lock, [this] { return FEnding || !FWaiting.empty(); });
            --FIdle;
            if (FEnding)
                break;
            TWaiting next = std::move(FWaiting.front());
            FWaiting.pop_front();
            lock.unlock();
            Answer(next, std::chrono::steady_clock::now() <= next.Deadline);
            lock.lock();
        }
        self.Returned = true;
        ++FReturned;
        FEnded.notify_all();
    }

    void Watch()
    {
        std::unique_lock lock(FLock);
        bool mayStart = true;
        while (!FEnding) {
            if (mayStart && FWaiting.size() > FIdle + FStarting && FThreads.size() < static_cast<size_t>(MaxUserLookups)) {
                // Only this thread adds to the list, and nothing else reads
                // an element's thread until this one has ended.
                TThread& thread = FThreads.emplace_back();
                ++FStarting;
                lock.unlock();
                const bool started = StartThread(thread.Thread, [this, &thread] { Run(thread); });
                lock.lock();
                if (!started) {
                    // Tried again once something changes; the lookups'
                    // deadlines hold meanwhile.
                    FThreads.pop_back();
                    --FStarting;
                    mayStart = false;
                }
                continue;
            }
            // Lookups wait equally long: the first in line is the first whose time is up.
            if (FWaiting.empty()) {
                FWatched.wait(lock);
            } else if (const auto deadline = FWaiting.front().Deadline; std::chrono::steady_clock::now() < deadline) {
                // A copy: the wait reads it again as it wakes, when a lookup
                // thread may have taken the one it belongs to.
                FWatched.wait_until(lock, deadline);
            } else {
                TWaiting over = std::move(FWaiting.front());
                FWaiting.pop_front();
                lock.unlock();
                Answer(over, false);
                lock.lock();
            }
            mayStart = true;
        }
    }

    std::mutex FLock;
    std::condition_variable FQueued;
    std::condition_variable FWatched;
    std::condition_variable FEnded;
    std::deque<TWaiting> FWaiting;
    std::list<TThread> FThreads;
    std::thread FWatch;
    size_t FIdle = 0;
    size_t FStarting = 0;
    size_t FReturned = 0;
    bool FEnding = false;
};

}  // namespace

void OmEndUserLookups()
{
    if (TLookupPool* pool = TLookupPool::IfMade())
        pool->End();
}

void OmDriveUserLookups()
{
    TLookupPool::Driven().store(true);
}

int OmRunWaitingUserLookups()
{
    TLookupPool* pool = TLookupPool::IfMade();
    return pool != nullptr ? pool->RunWaiting() : 0;
}

namespace {

// The password looked up for the line, taken once.
std::optional<TOmLookedUpPassword> TakeLookedUp(std::mutex& lock, std::optional<TOmLookedUpPassword>& lookedUp)
{
    const std::lock_guard guard(lock);
    return std::exchange(lookedUp, std::nullopt);
}

// Wait identifiers of lookups, apart from the creation gate's.
std::atomic<uint64_t> GNextLookupWait{uint64_t{1} << 63};

// Whether the message is the one of an application that no host serves.
bool NamesNoApplication(const char* message)
{
    const std::string text = message ? message : "";
    return text.rfind(NoFormsReport, 0) == 0 || text.rfind(NoProtocolsReport, 0) == 0;
}

}  // namespace

bool TOmOpenSession::ChooseProtocol(uint32_t client, uint32_t minimum, uint32_t preferred, int32_t& status,
                                    uint32_t& chosen)
{
    if (minimum > client) {
        status = OmCompatRefused;
        return false;
    }
    if (preferred > client) {
        status = OmCompatAdapted;
        chosen = client;
        return true;
    }
    status = OmCompatOk;
    chosen = client < HighestProtocol ? client : HighestProtocol;
    return true;
}

bool TOmOpenSession::ChooseForm(const std::vector<std::string>& clientForms, const std::vector<std::string>& appForms,
                                int32_t& status, std::string& form)
{
    form.clear();
    for (const std::string& candidate : appForms) {
        for (const std::string& offered : clientForms) {
            if (candidate == offered) {
                form = candidate;
                return true;
            }
        }
    }
    status = OmCompatNoForm;
    return false;
}

bool TOmOpenSession::NeedsUserManager(bool immediate, bool windowsAuth) const
{
    if (windowsAuth)
        return false;
    const bool named = !FAttributes.GetText(OmAttrAuthUserName, "").empty();
    return (immediate || named) && (named || !FAttributes.GetText(OmAttrAuthTicket, "").empty());
}

void TOmOpenSession::ReadClientCapabilities(std::vector<std::string>& forms, uint32_t& protocol)
{
    const std::string clientForms = FAttributes.GetText("ClientForms", "");
    const std::string clientProtocol = FAttributes.GetText("ClientProtocol", "");
    if (clientForms.empty())
        throw EExException(UnknownProtocolError);
    std::size_t start = 0;
    while (start <= clientForms.size()) {
        std::size_t comma = clientForms.find(',', start);
        if (comma == std::string::npos)
            comma = clientForms.size();
        if (comma > start)
            forms.push_back(clientForms.substr(start, comma - start));
        start = comma + 1;
    }
    if (!OmScanHex32(clientProtocol, protocol))
        throw EExException(UnknownProtocolError);
}

bool TOmOpenSession::AsksUserManager(const std::string& application, TOmUserManagerLoader* loader,
                                     bool windowsAuth) const
{
    if (windowsAuth || loader == nullptr)
        return false;
    const bool named = !FAttributes.GetText(OmAttrAuthUserName, "").empty();
    const bool ticket = !FAttributes.GetText(OmAttrAuthTicket, "").empty();
    if (!named && !ticket)
        return false;
    const bool checksItself = loader->GetInterfaceKind(application) == OmUmKindAuthenticator;
    // A ticket is checked here unless the user manager checks passwords itself;
    // a user named without one is looked up unless the server's proof goes instead.
    return ticket ? checksItself : !checksItself;
}

bool TOmOpenSession::LooksUpAhead(const std::string& application, TOmUserManagerLoader* loader) const
{
    return loader != nullptr && !FAttributes.GetText(OmAttrAuthUserName, "").empty() &&
           FAttributes.GetText(OmAttrAuthTicket, "").empty() &&
           OmGetAppConfigValue(application, "WindowsAuth", "0").rfind('1', 0) != 0 &&
           loader->GetInterfaceKind(application) != OmUmKindAuthenticator;
}

void TOmOpenSession::LookUpAhead(const std::string& application)
{
    // The line runs again from its start once the password is there: what
    // the reply holds so far is written again then.
    FReply.reset(TOmHandshakePacketFactory::Instance()->Create(OmMakeDelegate(this, &TOmOpenSession::QueuePacket)));
    if (!FReply)
        throw std::bad_alloc();
    const std::string user = FAttributes.GetText(OmAttrAuthUserName, "");
    const std::string context = FAttributes.GetText(OmAttrAuthContext, "");
    const std::string address = FClientAddress;
    IOmAttributes* attributes = &FAttributes;
    const TOmOpenSessionRef self(this);
    auto lookup = [self, application, user, context, address, attributes](bool served) {
        if (!served) {
            self->OnLookedUp({application, user, context, {},
                              std::make_exception_ptr(EOmUserManagerError(UserLookupWaitOver + address,
                                                                          OmUserDatabaseUnavailable,
                                                                          LookupRefusalCause(UserLookupWaitOver)))});
            return;
        }
        // Counted, not named one by one, should the stop find it still waiting.
        const TOmWaitScope waiting(UserManagerWaitText + TOmUserManagerLoader::Name());
        // The session's lines wait meanwhile: nothing else uses its attributes.
        self->OnLookedUp(OmLookUpPassword(application, user, context, attributes));
    };
    FWaitId.store(GNextLookupWait.fetch_add(1));
    bool queued = false;
    try {
        queued = TLookupPool::Instance().Queue(std::move(lookup));
    } catch (...) {
        FWaitId.store(0);
        throw;
    }
    if (!queued) {
        FWaitId.store(0);
        throw EOmUserManagerError(UserLookupsFull + FClientAddress, OmUserDatabaseUnavailable,
                                  LookupRefusalCause(UserLookupsFull));
    }
}

void TOmOpenSession::OnLookedUp(TOmLookedUpPassword lookedUp)
{
    if (OmStopBegun()) {
        // The stop ends the session and may have stopped what its line would
        // run on: the line is not run again, and the lookup's reference to
        // the session is kept to the end of the process, as what a call
        // still running at the stop uses is.
        OmKeepToTheEnd(new TOmOpenSessionRef(this));
        return;
    }
    {
        std::lock_guard guard(FTurnLock);
        FLookedUp = std::move(lookedUp);
    }
    OnCreationTurn(TOmCreationTurn::Granted, TOmCreationSlot());
}

TOmOpenSession::TAppCapabilities TOmOpenSession::ReadApplicationCapabilities()
{
    TAppCapabilities caps;
    caps.Name = FAttributes.GetText(OmAttrAppName, "");
    if (caps.Name.empty())
        throw EExException(UnknownProtocolError);
    TOmAppFactory* factory = TOmAppFactory::Instance();
    TOmTextList forms;
    if (!factory->GetSupportedForms(caps.Name, forms))
        throw EOmApplicationDoesNotExist((NoFormsReport + OmClientText(caps.Name)).c_str());
    caps.Forms.assign(forms.begin(), forms.end());
    int32_t minimum = 0;
    int32_t preferred = 0;
    if (!factory->GetSupportedProtocols(caps.Name, &minimum, &preferred))
        throw EOmApplicationDoesNotExist((NoProtocolsReport + OmClientText(caps.Name)).c_str());
    caps.Minimum = static_cast<uint32_t>(minimum);
    caps.Preferred = static_cast<uint32_t>(preferred);
    caps.ImmediateAuthentication = factory->RequiresImmediateAuthentication(caps.Name);
    if (caps.ImmediateAuthentication && factory->HasLoginContext(caps.Name, &FAttributes, caps.LoginContext))
        caps.LoginContextList = factory->GetLoginContextList(caps.Name, &FAttributes);
    caps.WorkingDialog = factory->RequiresWorkingDialogAtStartup(caps.Name, caps.DialogTitle, caps.DialogMessage);
    return caps;
}

void TOmOpenSession::HandShake()
{
    // A login that waited in line for its turn to create the application goes
    // on where it stopped: it was authenticated before it got in line.
    const bool resumed = FPendingLogin.has_value();
    if (!resumed && FPacket->GetProtocolVersion() != 0) {
        ReportError(false, nullptr, "FPSHAKE", HandshakeTwice, IllegalProtocol);
        FReply->Send();
        return;
    }
    // Answered or not, a ticket sent before is no longer owed.
    if (!resumed) {
        FTicketOwedBy.clear();
        CancelTicketTimer();
    }
    bool sent = false;
    try {
        sent = resumed ? CompleteLogin() : RunHandshake();
        if (FWaitId.load() != 0)
            return;  // in line: the reply goes once the wait has ended
    } catch (const EOmApplicationDoesNotExist& e) {
        if (FAppSession.load() == nullptr && NamesNoApplication(e.Message())) {
            // The name is the client's choice: a line for each name would let
            // any client flood the log.
            OmLogLimited("ERROR", Category, UnknownApplicationLog + FClientAddress);
            FReply->WriteError(UnsupportedApplication);
        } else {
            ReportError(false, "EOmApplicationDoesNotExist", "FPSHAKE", e.Message(), UnsupportedApplication);
        }
    } catch (const EOmApplicationError& e) {
        ReportError(false, "EOmApplicationError", "FPSHAKE", e.Message(), e.Message());
    } catch (const EExException& e) {
        ReportError(false, "EExException", "FPSHAKE", e.Message(), UnknownError);
    } catch (const EOmUserManagerError& e) {
        const std::string user = FAttributes.GetText(OmAttrAuthUserName, "");
        if (e.ClientText() != nullptr) {
            // A user database that fails or cannot answer in time refuses the
            // login: one line, as any refusal, with its user, address and
            // cause; no fault of the server.
            std::string reason = e.ClientText();
            if (*e.Cause() != '\0')
                reason += std::string(" (") + e.Cause() + ")";
            LogRefusedLogin(user, reason);
            FReply->WriteError(e.ClientText());
        } else {
            LogRefusedLogin(user, e.Message());
            ReportError(false, "EExException", "FPSHAKE", e.Message(), UnknownError);
        }
    } catch (const std::exception& e) {
        ReportError(false, "std::exception", "FPSHAKE", e.what(), UnknownError);
    } catch (...) {
        ReportError(false, nullptr, "FPSHAKE", NotDerived, UnknownError);
    }
    FPendingLogin.reset();
    if (!sent)
        FReply->Send();
}

bool TOmOpenSession::RunHandshake()
{
    std::vector<std::string> clientForms;
    uint32_t clientProtocol = 0;
    ReadClientCapabilities(clientForms, clientProtocol);
    const TAppCapabilities caps = ReadApplicationCapabilities();
    TOmAppFactory* factory = TOmAppFactory::Instance();

    int32_t status = OmCompatOk;
    uint32_t chosen = 0;
    std::string form;
    bool accepted = ChooseProtocol(clientProtocol, caps.Minimum, caps.Preferred, status, chosen) &&
                    ChooseForm(clientForms, caps.Forms, status, form);
    if (accepted && !factory->GetConnectionRequirement(caps.Name)->IsSatisfiedBy(*FConnection)) {
        accepted = false;
        if (clientProtocol < SecureRedirectProtocol) {
            status = OmCompatRefused;
        } else {
            const auto port = static_cast<int>(OmGetAppConfigNumber(caps.Name, "SecurePort", 1, 65535, 0));
            if (port != 0) {
                FReply->WriteSecure(port);
                FReply->EndResponse();
                FReply->Send();
                return true;
            }
            OmLogLimited("ERROR", "", NotConfiguredLog);
            FReply->WriteError(NotConfiguredClient);
        }
    }
    if (!accepted) {
        FReply->WriteCompat(status);
        return false;
    }

    // Only an authenticating user manager checks the client's password itself;
    // the client must be able to send it encrypted.
    const std::string authUser = FAttributes.GetText(OmAttrAuthUserName, "");
    TOmUserManagerLoader* loader = TOmUserManagerLoader::Instance();
    if (!authUser.empty() && loader != nullptr && loader->GetInterfaceKind(caps.Name) == 3 &&
        clientProtocol < EncryptedPasswordProtocol) {
        FReply->WriteCompat(OmCompatRefused);
        return false;
    }

    FReply->WriteProduct(ProductNumber);
    FReply->WriteForm(form.c_str());
    FReply->WriteProtocol(chosen);
    FReply->WriteAuthUrls(OmGetAppConfigValue(caps.Name, "RegisterUrl", "").c_str(),
                          OmGetAppConfigValue(caps.Name, "ForgotPasswordUrl", "").c_str());
    FReply->WriteCompat(status);
    FReply->WriteStartupWorkingDialog(caps.WorkingDialog ? 1 : 0, caps.DialogTitle.c_str(),
                                      caps.DialogMessage.c_str());

    const bool windowsAuth = OmGetAppConfigValue(caps.Name, "WindowsAuth", "0").rfind('1', 0) == 0;
    TOmAuthenticationRequest request;
    request.Application = caps.Name;
    request.ImmediateAuthentication = caps.ImmediateAuthentication;
    request.Attributes = &FAttributes;
    request.Packet = FPacket;
    request.Reply = FReply.get();
    request.Authenticator = &FAuthenticator;
    request.TicketRecord = &FTicketRecord;
    TOmAuthenticationResult result;
    if (loader == nullptr && NeedsUserManager(caps.ImmediateAuthentication, windowsAuth)) {
        // No user manager to ask: the client is asked again.
        FAttributes.SetText(OmAttrAuthTicket, "");
        result.AskAgain = true;
        result.Message = authtexts::kUnknownFailure;
    } else if (std::optional<TOmLookedUpPassword> ahead = TakeLookedUp(FTurnLock, FLookedUp)) {
        // The line ran again once the password was looked up: the check
        // takes it instead of asking the user manager.
        const TOmUseLookedUpPassword use(*ahead);
        result = OmAuthenticateUser(request);
    } else if (LooksUpAhead(caps.Name, loader)) {
        LookUpAhead(caps.Name);
        return false;
    } else if (AsksUserManager(caps.Name, loader, windowsAuth)) {
        // Asked without a turn to create the application: a user manager that
        // answers slowly holds up only the logins that wait for it.
        const TLookupTurn turn;
        if (!turn.Taken())
            throw EOmUserManagerError(turn.Refusal() + FClientAddress, OmUserDatabaseUnavailable, turn.Cause());
        // Counted, not named one by one, should the stop find it still waiting.
        const TOmWaitScope waiting(UserManagerWaitText + TOmUserManagerLoader::Name());
        result = OmAuthenticateUser(request);
    } else {
        result = OmAuthenticateUser(request);
    }
    // A refusal with a reason is a failed login (a bare request for one is not).
    if (result.AskAgain && !result.Message.empty())
        LogRefusedLogin(authUser, result.Message);
    // The client left while its login was checked: nothing is created or sent
    // for no one, and no ticket is owed. The thread that reads its input may
    // be this one, still in the check, so the socket itself is asked too.
    if (FInputEnded.load() || FConnection->PeerClosed())
        return true;

    if (chosen >= AuthExprProtocol) {
        const std::string expression = TOmUserManagerLoader::GetAuthExpr(caps.Name);
        FReply->WriteAuthExpr(expression.c_str());
    }
    if (chosen >= LoginContextProtocol && !caps.LoginContextList.empty())
        FReply->WriteLoginContext(caps.LoginContext.c_str(), caps.LoginContextList.c_str());
    if (result.AskAgain) {
        FReply->RequestAuthentication(result.UserName.c_str(), result.Message.c_str());
        return false;
    }
    if (result.SendTicket) {
        FReply->SendAuthTicket(result.TicketText.c_str());
        if (!authUser.empty()) {
            FTicketOwedBy = authUser;
            ArmTicketTimer(caps.Name);
        }
        return false;
    }
    if (!result.Authenticated)
        return false;

    // The user is the one authentication names, never one the client claims.
    if (caps.ImmediateAuthentication || windowsAuth || !result.UserName.empty()) {
        FAttributes.SetText(OmAttrUserName, result.UserName);
        FAttributes.Protect(OmAttrUserName);
        FAttributes.Protect(OmAttrAuthUserName);
    }
    FPendingLogin = TPendingLogin{caps.Name, form, chosen, result.UserName, windowsAuth};
    return CompleteLogin();
}

bool TOmOpenSession::CompleteLogin()
{
    if (FTurnTimedOut) {
        // Only the refusal goes: what the reply held was written for a login that is not served.
        FReply.reset(TOmHandshakePacketFactory::Instance()->Create(OmMakeDelegate(this, &TOmOpenSession::QueuePacket)));
        if (!FReply)
            throw std::bad_alloc();
    }
    // Put in line for a turn to create the application: the line runs again,
    // and comes back here, when the wait ends.
    if (!TakeCreationTurn())
        return false;
    const TPendingLogin login = *FPendingLogin;
    const std::string& form = login.Form;
    const uint32_t chosen = login.Protocol;
    const bool windowsAuth = login.WindowsAuth;
    TOmAppFactory* factory = TOmAppFactory::Instance();
    FForm = form;
    FProtocol = chosen;
    ReplacePacket(TOmThreadRecordRef(), chosen);
    // An application this client started before its handshake is let go as at
    // the end of a tunnel: replaced by the handshake's own, it would stay
    // attached to a client that is gone.
    if (TOmAppSession* started = FAppSession.load()) {
        OmLeaveThreadWindow(started);
        DetachApplication(started);
    }
    CreateAppSession();
    FHandshakeDone = true;
    TOmAppSession* application = FAppSession.load();
    if (windowsAuth && FAuthenticator) {
        application->SetWindowsAuthenticator(std::move(FAuthenticator));
        ConnectApplication();
    }
    OmEnterThreadWindow(application);
    if (TOmThreadRecordRef record = application->GetThreadRecord())
        record->SetNames(login.Application, login.UserName.empty() ? record->UserName() : login.UserName,
                         application->GetSessionId());

    FReply->WriteServerVersion(ServerVersionText);
    if (TOmNamedObjectRef version = factory->GetVersionText(login.Application))
        FReply->WriteVersion(version->GetDescription().c_str());
    FReply->WriteSessionId(application->GetSessionId().c_str());
    return false;
}
