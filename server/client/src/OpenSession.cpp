#include "om/OpenSession.h"

#include "om/ServerHealth.h"

#include "om/AppFactory.h"
#include "om/AuthTexts.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/LogLimit.h"
#include "om/StopGrace.h"
#include "om/Exceptions.h"
#include "om/FreedMemory.h"
#include "om/ProtocolFactory.h"
#include "om/ProtocolTokens.h"
#include "om/SessionManager.h"
#include "om/SystemLog.h"
#include "om/Thread.h"
#include "om/TicketPunch.h"
#include "om/UsageLog.h"
#include "om/UserManagerLoader.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

using namespace openSession;

// --- Texts --------------------------------------------------------------------

bool OmScanHex32(const std::string& text, uint32_t& value)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    // "0x" is a prefix only when a digit follows it, as for scanf.
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[at + 2])))
        at += 2;
    uint64_t number = 0;
    const std::size_t first = at;
    for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        number = number * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        if (number > 0xFFFFFFFFu)
            return false;
    }
    if (at == first)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

namespace {

// How many fields after the token name something rather than carry a value.
int NamingFields(const std::string& token)
{
    if (token == "VC")
        return 2;
    if (token == "AC" || token == "A")
        return 3;
    if (token == "CV" || token == "DW")
        return 1;
    return 0;
}

}  // namespace

std::string OmMaskCommandLine(const std::string& line)
{
    std::size_t bar = line.find('|');
    if (bar == std::string::npos)
        return line;
    const std::string token = line.substr(0, bar);
    const int naming = NamingFields(token);
    std::size_t end = bar;
    for (int field = 0; field < naming && end != std::string::npos; ++field)
        end = line.find('|', end + 1);
    if (end == std::string::npos)
        return line;
    return line.substr(0, end) + "|***";
}

void OmEnterThreadWindow(TOmAppSession* application)
{
    if (application == nullptr)
        return;
    if (TOmThreadRecordRef record = application->GetThreadRecord())
        record->Bind();
}

void OmLeaveThreadWindow(TOmAppSession* application)
{
    if (application == nullptr)
        return;
    if (TOmThreadRecordRef record = application->GetThreadRecord())
        record->Unbind();
}

// --- Life cycle -----------------------------------------------------------------

namespace {

std::atomic<int32_t> GLiveSessions{0};
std::atomic<uint64_t> GRefusedLogins{0};

}  // namespace

int32_t OmLiveOpenSessions()
{
    return GLiveSessions.load();
}

uint64_t OmRefusedLoginCount() noexcept
{
    return GRefusedLogins.load(std::memory_order_relaxed);
}

TOmOpenSession* OmCreateOpenSession(TOmNetworkConnection* connection)
{
    return connection ? new TOmOpenSession(connection) : nullptr;
}

namespace {

void AcceptConnection(TOmNetworkConnection* connection)
{
    OmCreateOpenSession(connection);
}

}  // namespace

TOmDelegate OmOpenSessionListener()
{
    return OmMakeDelegate(&AcceptConnection);
}

TOmOpenSession::TOmOpenSession(TOmNetworkConnection* connection) : FConnection(connection)
{
    FHelper = OmCreateSessionHelper();
    FHelper->IdleEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::OnBatchDone));
    FClientAddress = connection->GetPeerAddress();
    FServerAddress = connection->GetLocalAddress();
    FAttributes.SetText(OmAttrClientIP, FClientAddress);
    FAttributes.SetText(OmAttrServerIP, FServerAddress);
    FAttributes.SetText(OmAttrIsSecure, connection->IsSecure() ? "1" : "0");
    TOmOpenSessionRef self(this);
    connection->AddRef();

    FContext.StartEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::OnStart));
    FContext.BeginTunnelEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::OnBeginTunnel));
    FContext.EndTunnelEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::OnEndTunnel));
    FContext.ClientVariableEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::OnClientVariable));
    FContext.UnknownCommandEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::OnUnknownCommand));
    FContext.SessionControlEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::OnSessionControl));
    FContext.HandshakeEvent()->AddListener(OmMakeDelegate(this, &TOmOpenSession::HandShake));

    FReply.reset(TOmHandshakePacketFactory::Instance()->Create(OmMakeDelegate(this, &TOmOpenSession::QueuePacket)));
    if (!FReply)
        throw std::bad_alloc();
    FPacket = TOmProtocolFactory::Instance()->CreatePacket(TOmThreadRecordRef(),
                                                          OmMakeDelegate(this, &TOmOpenSession::QueuePacket), 0);
    connection->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TOmOpenSession::OnConnectionLine));
    connection->GetInputDrainedEvent().AddListener(OmMakeDelegate(this, &TOmOpenSession::OnInputDrained));
    ++GLiveSessions;
    connection->StartReading();
}

TOmOpenSession::~TOmOpenSession()
{
    FContext.StartEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnStart));
    FContext.BeginTunnelEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnBeginTunnel));
    FContext.EndTunnelEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnEndTunnel));
    FContext.ClientVariableEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnClientVariable));
    FContext.UnknownCommandEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnUnknownCommand));
    FContext.SessionControlEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnSessionControl));
    FContext.HandshakeEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::HandShake));
    FHelper->IdleEvent()->RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnBatchDone));
    // No line reaches the session any more: its input has ended, or it
    // stopped listening when it cut the client off.
    if (TOmAppSession* application = FAppSession.exchange(nullptr)) {
        DisconnectApplication();
        application->Detach(FEnding.load());
    }
    if (FPacket)
        FPacket->Release();
    FConnection->Release();
    FAuthenticator.reset();
    FReply.reset();
    for (TOmOutgoingMessage* message : FOutgoing)
        message->Release();
    FGroups.clear();
    FLink.Close();
    FLink.Unlink();
    --GLiveSessions;
}

int32_t TOmOpenSession::Release()
{
    const int32_t count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

bool TOmOpenSession::AddRefIfAlive() noexcept
{
    return FRefCount.IncrementUnlessZero();
}

void TOmOpenSession::GetHandler(TOmServerEventHandlerRef& handler)
{
    // The link's forwarding events count for none: the events they forward
    // count already, and an owed batch end must not begin a batch.
    OmDefaultEventHandler()->GetHandler(handler);
}

// --- Receiving ------------------------------------------------------------------

void TOmOpenSession::OnConnectionLine(const char* line)
{
    // Once the session has let go of the connection's reference, it may be
    // gone as soon as this call returns: nothing more is done for the connection.
    if (FConnectionEnded)
        return;
    if (line == nullptr) {
        EndConnection();
        return;
    }
    if (!FLineSeen) {
        FLineSeen = true;
        // A balancer's health check asks before any handshake; it is
        // answered at once, on this thread, and let go.
        if (OmIsHealthRequest(line)) {
            FConnection->Send(OmHealthAnswerLine(OmServerHealth()));
            StopListening();
            FConnection->Shutdown();
            EndConnection();
            return;
        }
    }
    TOmServerEventHandlerRef handler;
    // A handler is an activity of its own: taken only for an event, so that
    // a line that makes none never ends a batch.
    if (std::strcmp(line, GroupBegin) == 0) {
        FHelper->GetHandler(handler);
        TOmCompositeServerEventRef group;
        TOmCompositeServerEvent::Create(group, handler);
        FGroups.push_back(std::move(group));
        return;
    }
    if (std::strcmp(line, GroupEnd) == 0) {
        if (FGroups.empty())
            return;
        TOmCompositeServerEventRef group = std::move(FGroups.back());
        FGroups.pop_back();
        if (FGroups.empty())
            FGroupedLines = 0;
        QueueEvent(TOmServerEventRef(group.Get()));
        return;
    }
    if (!FGroups.empty() && ++FGroupedLines > MaxGroupedLines) {
        // The client never closes its group: the session ends, and with it
        // the connection.
        OmLogLimited("ERROR", Category, TooManyGroupedLines + FClientAddress);
        StopListening();
        EndConnection();
        return;
    }
    FHelper->GetHandler(handler);
    TOmServerEventRef event;
    OmMakeMemberTextEvent(event, handler, this, &TOmOpenSession::ProcessLine, std::string(line));
    QueueEvent(std::move(event));
}

void TOmOpenSession::OnInputDrained()
{
    // Ends the batch here when its events have all run already.
    FInputHold.Reset();
}

void TOmOpenSession::StopListening()
{
    FConnection->GetConnectionEvent().RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnConnectionLine));
    FConnection->GetInputDrainedEvent().RemoveListener(OmMakeDelegate(this, &TOmOpenSession::OnInputDrained));
}

void TOmOpenSession::EndConnection()
{
    FConnectionEnded = true;
    // No one is left to log in: a wait in line for the application ends.
    FInputEnded.store(true);
    TOmCreationGate::Instance().Cancel(FWaitId.load());
    // The events collected in open groups never run.
    DropGroups();
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    TOmServerEventRef closed;
    OmMakeMemberEvent(closed, handler, this, &TOmOpenSession::OnConnectionClosed);
    SubmitEvent(std::move(closed));
    FInputHold.Reset();
    // The reference of the connection's lifetime; the last use of this call.
    Release();
}

void TOmOpenSession::QueueEvent(TOmServerEventRef event)
{
    if (!FInputHold)
        FHelper->GetHandler(FInputHold);
    if (FGroups.empty())
        SubmitEvent(std::move(event));
    else
        FGroups.back()->Add(std::move(event));
}

void TOmOpenSession::SubmitEvent(TOmServerEventRef event)
{
    TOmServerEventHandlerRef handler;
    FHelper->GetHandler(handler);
    TOmCompositeServerEventRef composite;
    TOmCompositeServerEvent::Create(composite, handler);
    composite->Add(std::move(event));
    TOmServerEventRef done;
    OmMakeMemberEvent(done, handler, this, &TOmOpenSession::OnLinkEventDone);
    composite->Add(std::move(done));
    // On the network thread, which then runs it at once when the link lets it
    // start; a host with worker-thread hooks has its code run only on threads
    // that ran them, as this one does first. The link starts it at once only
    // after every earlier event has run, and the last of them noted the host.
    const TOmInPlaceEvents inPlace(&FHooked);
    FLink.Post(TOmServerEventRef(composite.Get()));
}

void TOmOpenSession::DropGroups()
{
    FGroups.clear();
    FGroupedLines = 0;
}

void TOmOpenSession::OnLinkEventDone()
{
    {
        // A line of the event waits in line: the session's next events wait
        // until it has run again.
        TOmLockGuard guard(FSessionLock);
        if (FWaitId.load() != 0 || !FWaitingLines.empty()) {
            FLinkDoneOwed = true;
            return;
        }
    }
    NoteHost();
    FLink.OnEventDone();
}

void TOmOpenSession::NoteHost()
{
    if (FHostFixed)
        return;
    // The application's host stays once it is created.
    FHostFixed = FAppSession.load() != nullptr;
    std::string application = FAttributes.GetText(OmAttrAppName, "");
    if (application == FHostOf)
        return;
    FHooked.store(TOmAppFactory::Instance()->HasWorkerThreadHooks(application), std::memory_order_release);
    FHostOf = std::move(application);
}

// --- Processing -------------------------------------------------------------------

namespace {

// The session whose output this thread holds back.
thread_local const TOmOpenSession* GHoldingOutput = nullptr;

class THoldOutput {
public:
    explicit THoldOutput(const TOmOpenSession* session) : FOuter(std::exchange(GHoldingOutput, session)) {}
    ~THoldOutput() { GHoldingOutput = FOuter; }
    THoldOutput(const THoldOutput&) = delete;
    THoldOutput& operator=(const THoldOutput&) = delete;

private:
    const TOmOpenSession* const FOuter;
};

}  // namespace

void TOmOpenSession::ProcessLine(std::string line)
{
    // A host loaded since this thread ran the hosts' hooks has its hooks run first.
    TOmAppFactory::CatchUpWorkerThreadHooks();
    TOmOpenSessionRef self(this);
    TOmLockGuard guard(FSessionLock);
    // Lines of the event after one that waits in line wait behind it.
    if (FWaitId.load() != 0 || !FWaitingLines.empty()) {
        FWaitingLines.push_back(std::move(line));
        return;
    }
    RunLine(line);
}

void TOmOpenSession::RunLine(const std::string& line)
{
    // What the application posts from here on is the client's own work.
    const TOmSessionHelper::TActing acting(FHelper.Get());
    // Held output never waits while a line runs.
    FConnection->Flush();
    try {
        if (TOmAppSession* application = FAppSession.load()) {
            OmEnterThreadWindow(application);
            if (application->SendLine(line)) {
                // The application takes the client's Start itself: the
                // access log has the session's start all the same.
                if (line == om::tokens::Start)
                    TOmUsageLog::Instance()->LogStart(UsageEntry(application));
                if (TOmAppSession* current = FAppSession.load())
                    OmLeaveThreadWindow(current);
                return;
            }
        }
        {
            // The line's output waits for what follows it, usually the
            // response's end: one write for all.
            const THoldOutput hold(this);
            FContext.DispatchCommand(line);
            FPacket->SendPacket();
        }
        if (TOmAppSession* application = FAppSession.load())
            OmLeaveThreadWindow(application);
    } catch (const EOmApplicationDoesNotExist& e) {
        ReportError(true, "EOmApplicationDoesNotExist", line, e.Message(), nullptr);
    } catch (const EOmApplicationError& e) {
        ReportError(true, "EOmApplicationError", line, e.Message(), nullptr);
        // The message belongs to this request, not to a later handshake.
        FPacket->ServerError((std::string(ServerErrorPrefix) + e.Message()).c_str());
        FPacket->SendPacket();
    } catch (const EExException& e) {
        ReportError(true, "EExException", line, e.Message(), nullptr);
    } catch (const EOmUserManagerError& e) {
        if (e.ClientText() != nullptr) {
            // A login again inside the session that the user database cannot
            // answer is refused as any login is: one line, no fault of the
            // server. The user was asked again.
            LogRefusedLogin(e.User(), *e.Cause() != '\0' ? e.ClientText() + std::string(" (") + e.Cause() + ")"
                                                           : std::string(e.ClientText()));
            FPacket->SendPacket();
        } else {
            ReportError(true, "EExException", line, e.Message(), nullptr);
        }
    } catch (const std::exception& e) {
        ReportError(true, "std::exception", line, e.what(), nullptr);
    } catch (...) {
        ReportError(true, nullptr, line, NotDerived, nullptr);
    }
    if (FPacketsHeld)
        SendHeldPackets();
    // Whether or not it created the application, the line's turn is over.
    FTurn.Reset();
    FTurnTimedOut = false;
    if (FWaitId.load() != 0) {
        // Put in line: run again, first, when the wait ends; the batch and
        // its response wait for it.
        FWaitingLines.push_front(line);
        if (!FWaitHold)
            FHelper->GetHandler(FWaitHold);
    }
}

bool TOmOpenSession::TakeCreationTurn()
{
    if (FTurn.Held())
        return true;
    const std::string application = FAttributes.GetText(OmAttrAppName, "");
    if (FTurnTimedOut)
        throw EOmApplicationError((BusyPrefix + application + BusySuffix).c_str());
    if (application.empty())
        return true;
    TOmCreationGate& gate = TOmCreationGate::Instance();
    uint64_t waitId = 0;
    const TOmOpenSessionRef self(this);
    if (gate.Enter(application, FTurn,
                   [self](TOmCreationTurn turn, TOmCreationSlot slot) { self->OnCreationTurn(turn, std::move(slot)); },
                   waitId))
        return true;
    FWaitId.store(waitId);
    if (FInputEnded.load())
        gate.Cancel(waitId);
    return false;
}

void TOmOpenSession::OnCreationTurn(TOmCreationTurn turn, TOmCreationSlot slot)
{
    {
        std::lock_guard guard(FTurnLock);
        FWaitEnded = true;
        FEndedHow = turn;
        FEndedSlot = std::move(slot);
    }
    // A wait whose time is up is answered here, on the gate's own thread:
    // the workers may all be busy, and the client is owed its answer now.
    // Only the line that waited runs here; the lines after it go to a worker.
    if (turn == TOmCreationTurn::TimedOut) {
        if (TakeEndedWait())
            RunRemainingLines(1);
        return;
    }
    // The waiting lines run on a worker: the thread that ends the wait is in
    // another session's line.
    TOmServerEventHandlerRef handler;
    FHelper->GetHandler(handler);
    TOmServerEventRef event;
    OmMakeMemberEvent(event, handler, this, &TOmOpenSession::RunWaitingLines);
    OmPostServerEvent(event.Get());
}

namespace {

// Tests only: OMBREL_TEST_TURN_PAUSE_MS holds up the end of each wait in line
// that long, as a busy machine may, so that a client can leave meanwhile.
void PauseAtTurn()
{
    static const unsigned long pause = [] {
        const char* text = std::getenv("OMBREL_TEST_TURN_PAUSE_MS");
        return text ? std::strtoul(text, nullptr, 10) : 0ul;
    }();
    if (pause != 0)
        OmSleep(static_cast<uint32_t>(pause));
}

}  // namespace

void TOmOpenSession::RunWaitingLines()
{
    PauseAtTurn();
    TOmAppFactory::CatchUpWorkerThreadHooks();
    if (TakeEndedWait())
        RunRemainingLines(std::numeric_limits<size_t>::max());
}

bool TOmOpenSession::TakeEndedWait()
{
    const TOmOpenSessionRef self(this);
    TOmLockGuard guard(FSessionLock);
    {
        std::lock_guard turn(FTurnLock);
        if (!std::exchange(FWaitEnded, false))
            return false;
        FTurn = std::move(FEndedSlot);
        FTurnTimedOut = FEndedHow == TOmCreationTurn::TimedOut;
        // The client has gone: its lines are dropped, and a turn handed to
        // it goes on to the next in line without a creation for nobody.
        if (FEndedHow == TOmCreationTurn::Cancelled || FInputEnded.load()) {
            FWaitingLines.clear();
            FTurn.Reset();
        }
    }
    FWaitId.store(0);
    return true;
}

void TOmOpenSession::RunRemainingLines(size_t most)
{
    TOmOpenSessionRef self(this);
    TOmServerEventHandlerRef hold;
    {
        TOmLockGuard guard(FSessionLock);
        for (; most != 0 && FWaitId.load() == 0 && !FWaitingLines.empty(); --most) {
            const std::string line = std::move(FWaitingLines.front());
            FWaitingLines.pop_front();
            RunLine(line);
        }
        if (FWaitId.load() != 0)
            return;  // in line again
        if (!FWaitingLines.empty()) {
            // The rest on a worker, in order: lines that arrive meanwhile
            // wait behind them.
            TOmServerEventHandlerRef handler;
            FHelper->GetHandler(handler);
            TOmServerEventRef event;
            OmMakeMemberEvent(event, handler, this, &TOmOpenSession::RunLinesLeft);
            OmPostServerEvent(event.Get());
            return;
        }
        hold = std::move(FWaitHold);
        if (!std::exchange(FLinkDoneOwed, false))
            return;  // the event that waited has not completed yet: it does so itself
    }
    NoteHost();
    FLink.OnEventDone();
}

void TOmOpenSession::RunLinesLeft()
{
    TOmAppFactory::CatchUpWorkerThreadHooks();
    RunRemainingLines(std::numeric_limits<size_t>::max());
}

void TOmOpenSession::ReportError(bool leave, const char* className, const std::string& command,
                                 const std::string& message, const char* clientText)
{
    if (leave) {
        if (TOmAppSession* application = FAppSession.load())
            OmLeaveThreadWindow(application);
    }
    // The application's name and the line are the client's choice.
    std::string text = "(app: " + OmClientText(FAttributes.GetText(OmAttrAppName, "<none>")) + ") ";
    text += className ? className : "Unknown exception";
    if (!command.empty())
        text += " while dispatching message \"" + OmClientText(OmMaskCommandLine(command)) + "\"";
    if (!message.empty())
        text += "(" + message + ")";
    // A client without a session may send the same fault in a loop, each time
    // naming something else.
    if (FAppSession.load() == nullptr)
        OmLogLimitedAs("ERROR", Category, std::string(className ? className : "") + ' ' + FClientAddress, text);
    else
        OmLogError(Category, text);
    if (clientText)
        FReply->WriteError(clientText);
}

void TOmOpenSession::LogRefusedLogin(const std::string& user, const std::string& reason)
{
    GRefusedLogins.fetch_add(1, std::memory_order_relaxed);
    // A reason may quote the user as the client sent it.
    std::string shown = reason;
    const std::string quoted = '"' + user + '"';
    if (const size_t at = user.empty() ? std::string::npos : shown.find(quoted); at != std::string::npos)
        shown.replace(at, quoted.size(), '"' + OmClientText(user) + '"');
    OmLogLimitedAs("WARNING", Category, RefusedLoginLog + FClientAddress,
                   RefusedLoginLog + OmClientText(user) + "\" from " + FClientAddress + ": " + shown);
    // The access log's reason is a word, its status the HTTP one that says it.
    const char* kind = "Refused";
    int status = 403;
    if (reason.rfind(OmUserDatabaseUnavailable, 0) == 0) {
        kind = "UserDatabaseUnavailable";
        status = 503;
    } else if (reason == authtexts::kIncorrectPassword) {
        kind = "IncorrectPassword";
        status = 401;
    } else if (reason.ends_with(authtexts::kNotRegistered)) {
        kind = "NotRegistered";
        status = 404;
    }
    TOmUsageEntry entry;
    entry.UserName = user;
    entry.AppName = FAttributes.GetText(OmAttrAppName, "");
    entry.Browser = FAttributes.GetText(OmAttrBrowser, "unknown");
    entry.Os = FAttributes.GetText(OmAttrOS, "unknown");
    entry.ServerIp = FServerAddress;
    entry.ClientIp = FClientAddress;
    TOmUsageLog::Instance()->LogRefused(entry, kind, status);
}

// --- Session-level commands -------------------------------------------------------

void TOmOpenSession::OnStart()
{
    JoinApplication(true);
}

void TOmOpenSession::OnBeginTunnel()
{
    JoinApplication(false);
}

void TOmOpenSession::JoinApplication(bool start)
{
    if (start)
        FStartPending = true;
    if (FAppSession.load() == nullptr) {
        RefuseUnauthenticated();
        if (!TakeCreationTurn())
            return;
        CreateAppSession();
        OmEnterThreadWindow(FAppSession.load());
    }
    TOmAppSession* application = FAppSession.load();
    ConnectApplication();
    application->Attach(*this, start);
    if (!start)
        return;
    TOmUsageLog::Instance()->LogStart(UsageEntry(application));
}

TOmUsageEntry TOmOpenSession::UsageEntry(TOmAppSession* application) const
{
    TOmUsageEntry entry;
    entry.UserName = application->GetAttribute(OmAttrUserName, "");
    entry.AppName = application->GetAttribute(OmAttrAppName, "");
    entry.Browser = application->GetAttribute(OmAttrBrowser, "unknown");
    entry.Os = application->GetAttribute(OmAttrOS, "unknown");
    entry.ServerIp = FServerAddress;
    entry.ClientIp = FClientAddress;
    return entry;
}

// An application that authenticates its users is served only after a
// handshake of this session has succeeded.
void TOmOpenSession::RefuseUnauthenticated()
{
    if (FHandshakeDone)
        return;
    const std::string name = FAttributes.GetText(OmAttrAppName, "");
    if (name.empty())
        return;
    const bool windowsAuth = OmGetAppConfigValue(name, "WindowsAuth", "0").rfind('1', 0) == 0;
    if (!windowsAuth && !TOmAppFactory::Instance()->RequiresImmediateAuthentication(name))
        return;
    FPacket->ServerError((std::string(ServerErrorPrefix) + AuthenticationRequired).c_str());
    FPacket->SendPacket();
    throw EExException(AuthenticationRequired);
}

void TOmOpenSession::OnEndTunnel()
{
    FTunnelEnd = true;
}

void TOmOpenSession::OnSessionControl(std::string command)
{
    SendText(command + "\n");
    FEnding.store(true);
}

void TOmOpenSession::OnClientVariable(std::string name, std::string value)
{
    if (name == "Protocol") {
        if (FPacket->GetProtocolVersion() != 0)
            return;
        uint32_t version = 0;
        if (!OmScanHex32(value, version))
            throw EExException(UnknownProtocolError);
        TOmAppSession* application = FAppSession.load();
        ReplacePacket(application ? application->GetThreadRecord() : TOmThreadRecordRef(), version);
        return;
    }
    if (!OmHandshakeValueAllowed(name, value)) {
        OmLogLimitedAs("WARNING", Category, VariableRefused + FClientAddress,
                       VariableRefused + OmClientText(name) + SeparatorInValue);
        return;
    }
    const auto& entries = FAttributes.Entries();
    if (entries.size() >= MaxAttributes && entries.find(name) == entries.end())
        throw EExException(TooManyVariables);
    if (!FAttributes.SetClientVariable(name, value)) {
        OmLogLimitedAs("WARNING", Category, VariableRefused + FClientAddress, VariableRefused + OmClientText(name));
        return;
    }
    if (TOmAppSession* application = FAppSession.load())
        application->SetAttribute(name, value);
}

void TOmOpenSession::OnUnknownCommand(std::string)
{
    throw EExException(UnknownProtocolError);
}

void TOmOpenSession::ReplacePacket(TOmThreadRecordRef record, uint32_t version)
{
    TOmProtocolPacket* packet = TOmProtocolFactory::Instance()->CreatePacket(
        std::move(record), OmMakeDelegate(this, &TOmOpenSession::QueuePacket), version);
    std::swap(packet, FPacket);
    // An application already created holds the old packet: it must not write to a freed one.
    if (TOmAppSession* application = FAppSession.load())
        application->ReplacePacket(packet, FPacket);
    packet->Release();
    FContext.SetProtocolVersion(version);
}

// --- The application session -----------------------------------------------------

void TOmOpenSession::CreateAppSession()
{
    const std::string userName = FAttributes.GetText(OmAttrUserName, "");
    const std::string appName = FAttributes.GetText(OmAttrAppName, "");
    const std::string sessionId = FAttributes.GetText(OmAttrSessionId, "");
    if (appName.empty()) {
        FPacket->ServerError(UnknownApplication);
        FPacket->SendPacket();
        throw EExException(UnknownProtocolError);
    }
    if (!FCreateFailure.empty() && FFailedApplication == appName)
        throw EOmApplicationError(FCreateFailure.c_str());
    TOmSessionManager* manager = TOmSessionManager::Instance();
    TOmAppSession* session = nullptr;
    bool found = false;
    try {
        // Named at the stop should the application's constructor never return.
        const TOmCallScope running(appName, "none", userName, CreationCallText + FClientAddress);
        found = manager != nullptr &&
                manager->GetOrCreateAppSession(sessionId, userName, appName, FPacket,
                                               OmMakeDelegate(this, &TOmOpenSession::OutputLine), FHelper.Get(),
                                               session);
    } catch (const EOmApplicationError& e) {
        FFailedApplication = appName;
        FCreateFailure = e.Message();
        throw;
    }
    if (!found || session == nullptr)
        throw EOmApplicationDoesNotExist(NotCreated);
    FAppSession.store(session);
    session->UpdateAttributes(FAttributes);
    FPacket->ExchangeThreadRecord(session->GetThreadRecord());
    // Such an application never sees the client's Start: attached now, the
    // work it posts runs, in step with the client's lines.
    if (session->TakesClientLines())
        session->Attach(*this, false);
}

void TOmOpenSession::ConnectApplication()
{
    TOmAppSession* application = FAppSession.load();
    if (application == nullptr || FApplicationConnected)
        return;
    FApplicationConnected = true;
    FContext.ValueChangedEvent()->AddListener(OmMakeDelegate(application, &TOmAppSession::OnValueChanged));
    FContext.AttributeChangedEvent()->AddListener(OmMakeDelegate(application, &TOmAppSession::OnAttributeChanged));
    FContext.ActionEvent()->AddListener(OmMakeDelegate(application, &TOmAppSession::OnAction));
    FContext.CloseWindowEvent()->AddListener(OmMakeDelegate(application, &TOmAppSession::OnCloseWindow));
    FContext.AuthNameEvent()->AddListener(OmMakeDelegate(application, &TOmAppSession::OnAuthName));
    FContext.AuthTicketEvent()->AddListener(OmMakeDelegate(application, &TOmAppSession::OnAuthTicket));
}

void TOmOpenSession::DisconnectApplication()
{
    TOmAppSession* application = FAppSession.load();
    if (application == nullptr || !FApplicationConnected)
        return;
    FApplicationConnected = false;
    FContext.ValueChangedEvent()->RemoveListener(OmMakeDelegate(application, &TOmAppSession::OnValueChanged));
    FContext.AttributeChangedEvent()->RemoveListener(
        OmMakeDelegate(application, &TOmAppSession::OnAttributeChanged));
    FContext.ActionEvent()->RemoveListener(OmMakeDelegate(application, &TOmAppSession::OnAction));
    FContext.CloseWindowEvent()->RemoveListener(OmMakeDelegate(application, &TOmAppSession::OnCloseWindow));
    FContext.AuthNameEvent()->RemoveListener(OmMakeDelegate(application, &TOmAppSession::OnAuthName));
    FContext.AuthTicketEvent()->RemoveListener(OmMakeDelegate(application, &TOmAppSession::OnAuthTicket));
}

void TOmOpenSession::DetachApplication(TOmAppSession* application)
{
    DisconnectApplication();
    FAppSession.store(nullptr);
    application->Detach(FEnding.load());
}

bool TOmOpenSession::PunchTicket(const std::string& user, const std::string& id)
{
    return OmPunchTicket(FAttributes.GetText(OmAttrAppName, ""), user, id);
}

// --- End of a batch and of the session -----------------------------------------

void TOmOpenSession::OnBatchDone()
{
    // Work from outside (the application's own threads) holds the helper, not
    // the session: what this call does may release the session's last
    // reference (a failed send ends it, and its queued events go), on this
    // thread or another. Held here, it goes when this call is done with it; a
    // destruction already begun waits in its removal of this listener until
    // this call returns, and needs nothing of it.
    if (!AddRefIfAlive())
        return;
    const TOmOpenSessionRef self(this);
    Release();  // the holder has the reference now
    if (FClosed.load())
        return;
    // Idle is notified without the counter's lock: work that began since then
    // (a line that arrived meanwhile) joins this batch, which ends with it.
    // The session lock keeps lines and batch ends apart.
    {
        TOmLockGuard guard(FSessionLock);
        if (FHelper->ActivityCount() != 0)
            return;
        if (FHelper->OutsideActivityCount() == 0) {
            EndBatch();
            return;
        }
        // Work from outside runs or waits (another session's hand-overs, the
        // application's threads): the batch ends in the link's next turn of
        // this session, between two of its events, and never waits for all.
        FBatchEndOwed = true;
        if (std::exchange(FBatchEndQueued, true))
            return;
    }
    // Outside the session lock, which the event takes under its own.
    TOmServerEventHandlerRef none;
    OmDefaultEventHandler()->GetHandler(none);
    TOmCompositeServerEventRef composite;
    TOmCompositeServerEvent::Create(composite, none);
    TOmServerEventRef step;
    OmMakeMemberEvent(step, none, this, &TOmOpenSession::OnOwedBatchEnd);
    composite->Add(std::move(step));
    OmMakeMemberEvent(step, none, this, &TOmOpenSession::OnLinkEventDone);
    composite->Add(std::move(step));
    FLink.Post(TOmServerEventRef(composite.Get()));
}

void TOmOpenSession::OnOwedBatchEnd()
{
    TOmLockGuard guard(FSessionLock);
    FBatchEndQueued = false;
    // A batch ended since, or one has begun that ends itself.
    if (FClosed.load() || !FBatchEndOwed || FHelper->ActivityCount() != 0)
        return;
    EndBatch();
}

void TOmOpenSession::EndBatch()
{
    FBatchEndOwed = false;
    TOmThreadRecordRef record;
    if (TOmAppSession* application = FAppSession.load())
        record = application->GetThreadRecord();
    if (record)
        record->Bind();
    FPacket->SetPacketSink(OmMakeDelegate(this, &TOmOpenSession::SendPacketNow));
    // What the application wrote and did not send itself (work it posted
    // that ended without a Flush) is a packet too: closed with "::END"
    // before the response's own lines.
    FPacket->EndPacket();
    if (FStartPending) {
        if (IOmHostSession* session = FPacket->QueryVersion(WorkingDialogProtocol))
            session->CloseWorkingDialog();
        FStartPending = false;
    }
    if (TOmAppSession* application = FAppSession.load()) {
        const int32_t poll = application->GetPollTime();
        if (FTunnelEnd) {
            // Detached; a later Start or BEGINTUNNEL attaches again.
            FTunnelEnd = false;
            DetachApplication(application);
        }
        if (poll != -1)
            FPacket->SetPollTime(poll);
    }
    FPacket->SendResponse();
    if (record)
        record->Unbind();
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

void TOmOpenSession::OnConnectionClosed()
{
    CancelTicketTimer();
    if (!FTicketOwedBy.empty())
        OmLogLimitedAs("WARNING", Category, TicketUnansweredUser + FClientAddress,
                       TicketUnansweredUser + OmClientText(FTicketOwedBy) + TicketUnansweredFrom + FClientAddress +
                           TicketUnansweredEnd);
    EndSession();
}

void TOmOpenSession::EndSession()
{
    FEnding.store(true);
    // Once, however often the connection ends or a send fails.
    if (FClosed.exchange(true))
        return;
    if (TOmAppSession* application = FAppSession.load()) {
        TOmUsageLog::Instance()->LogEnd(UsageEntry(application));
    }
    FLink.DropQueued();
    OmSessionEnded();
}

// --- Output ----------------------------------------------------------------------

void TOmOpenSession::SendText(const std::string& text)
{
    if (!(GHoldingOutput == this ? FConnection->Hold(text) : FConnection->Send(text)))
        EndSession();
}

int32_t TOmOpenSession::OutputLine(const char* text)
{
    if (text)
        SendText(text);
    return 0;
}

void TOmOpenSession::QueuePacket(TOmOutgoingMessage* message)
{
    if (message == nullptr)
        return;
    message->SetCompletion(OmMakeDelegate(this, &TOmOpenSession::SendQueuedText));
    {
        TOmLockGuard guard(FOutgoingLock);
        FOutgoing.push_back(message);
    }
    // Written by this session's line (its handshake's reply, what its Start
    // writes): sent as the line ends, on its thread, and so never behind the
    // work that applications post to the event queue.
    if (GHoldingOutput == this) {
        FPacketsHeld = true;
        return;
    }
    TOmServerEventHandlerRef handler;
    FHelper->GetHandler(handler);
    TOmServerEventRef event;
    OmMakeMemberEvent(event, handler, this, &TOmOpenSession::SendNextPacket);
    OmPostServerEvent(event.Get());
}

void TOmOpenSession::SendNextPacket()
{
    TOmLockGuard guard(FOutgoingLock);
    if (FOutgoing.empty())
        return;
    TOmOutgoingMessage* message = FOutgoing.front();
    FOutgoing.pop_front();
    message->Complete();
}

void TOmOpenSession::SendHeldPackets()
{
    FPacketsHeld = false;
    TOmLockGuard guard(FOutgoingLock);
    while (!FOutgoing.empty())
        SendNextPacket();
}

void TOmOpenSession::SendQueuedText(const char* text)
{
    SendText(text);
}

void TOmOpenSession::SendPacketNow(TOmOutgoingMessage* message)
{
    if (message == nullptr)
        return;
    message->SetCompletion(OmMakeDelegate(this, &TOmOpenSession::SendQueuedText));
    if (!message->IsUrgent()) {
        message->Complete();
        return;
    }
    const THoldOutput send(nullptr);
    message->Complete();
}
