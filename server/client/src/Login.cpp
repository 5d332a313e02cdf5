// The login of a handshake: who is asked (no user manager, a password
// looked up ahead on the lookups' threads, the user manager on this thread,
// or the server's own check), the ticket sent and its time limit, and the
// creation of the logged-in user's application, with a turn to create it.
#include "om/OpenSession.h"

#include "UserLookups.h"

#include "om/AppFactory.h"
#include "om/AuthTexts.h"
#include "om/CallScope.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/StopGrace.h"
#include "om/UserAuthentication.h"
#include "om/UserManagerLoader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

using namespace openSession;

namespace {

// The password looked up for the line, taken once.
std::optional<TOmLookedUpPassword> TakeLookedUp(std::mutex& lock, std::optional<TOmLookedUpPassword>& lookedUp)
{
    const std::lock_guard guard(lock);
    return std::exchange(lookedUp, std::nullopt);
}

// Wait identifiers of lookups, apart from the creation gate's.
std::atomic<uint64_t> GNextLookupWait{uint64_t{1} << 63};

// Tests only: OMBREL_TEST_LOOKED_UP_HOLD, the path of a file, holds each
// password looked up ahead as its login is about to run again, until a stop
// begins (for 10 s at most), and adds a line "held" to the file as it begins
// to hold: a stop that begins as a lookup returns.
void HoldLookedUp()
{
    static const char* const note = std::getenv("OMBREL_TEST_LOOKED_UP_HOLD");
    if (note == nullptr)
        return;
    if (std::FILE* file = std::fopen(note, "a")) {
        std::fputs("held\n", file);
        std::fclose(file);
    }
    // Looked at closely, so that it goes on as the stop begins, not later.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!OmStopBegun() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

}  // namespace

bool TOmOpenSession::NeedsUserManager(bool immediate, bool windowsAuth) const
{
    if (windowsAuth)
        return false;
    const bool named = !FAttributes.GetText(OmAttrAuthUserName, "").empty();
    return (immediate || named) && (named || !FAttributes.GetText(OmAttrAuthTicket, "").empty());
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
        queued = QueueUserLookup(std::move(lookup));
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
        // still running at the stop uses is. (A stop that begins after this
        // look is seen where the line would run again: TakeEndedWait.)
        OmKeepToTheEnd(new TOmOpenSessionRef(this));
        return;
    }
    HoldLookedUp();
    {
        std::lock_guard guard(FTurnLock);
        FLookedUp = std::move(lookedUp);
    }
    OnCreationTurn(TOmCreationTurn::Granted, TOmCreationSlot());
}

bool TOmOpenSession::Authenticate(const TAppCapabilities& caps, TOmUserManagerLoader* loader, bool windowsAuth,
                                  TOmAuthenticationResult& result)
{
    TOmAuthenticationRequest request;
    request.Application = caps.Name;
    request.ImmediateAuthentication = caps.ImmediateAuthentication;
    request.Attributes = &FAttributes;
    request.Packet = FPacket;
    request.Reply = FReply.get();
    request.Authenticator = &FAuthenticator;
    request.TicketRecord = &FTicketRecord;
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
    return true;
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
    bool list = false;
    {
        std::lock_guard guard(FListedLock);
        FListed.Id = application->GetSessionId();
        FListed.User = application->GetAttribute(OmAttrUserName, "");
        FListed.Application = login.Application;
        FListed.Client = FClientAddress;
        list = !FIsListed.exchange(true);
        if (list)
            FListed.Since = std::chrono::system_clock::now();
    }
    // Outside the session's own lock: the list's calls take it under the list's.
    if (list)
        OmListSession(this);
    return false;
}

void TOmOpenSession::ArmTicketTimer(const std::string& application)
{
    CancelTicketTimer();
    const auto seconds = static_cast<int>(
        OmGetAppConfigNumber(application, TicketAnswerSetting, 1, INT32_MAX, DefaultTicketAnswerSeconds));
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    OmMakeMemberEvent(FTicketTimer, handler, this, &TOmOpenSession::OnTicketTimeUp);
    OmScheduleServerEvent(FTicketTimer.Get(), seconds);
}

void TOmOpenSession::CancelTicketTimer()
{
    // The timer holds the session: it lets go of it here.
    TOmLockGuard guard(FSessionLock);
    if (TOmServerEventRef timer = std::move(FTicketTimer))
        OmCancelServerEvent(timer.Get());
}

void TOmOpenSession::OnTicketTimeUp()
{
    TOmLockGuard guard(FSessionLock);
    CancelTicketTimer();
    // Its input ends as when the client leaves, and the warning of a ticket
    // left unanswered follows.
    if (!FTicketOwedBy.empty() && !FClosed.load())
        FConnection->Shutdown();
}
