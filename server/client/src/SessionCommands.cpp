// The session's own commands and the application session they join: Start
// and "BEGINTUNNEL" find or create the application and attach the session to
// it, "ENDTUNNEL" lets it go at the batch's end, client variables set the
// session's attributes (or its protocol version), the session-control
// commands end it; the application session's creation and its events.
#include "om/OpenSession.h"

#include "om/AppFactory.h"
#include "om/CallScope.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/ProtocolFactory.h"
#include "om/SessionManager.h"
#include "om/TestPause.h"
#include "om/TicketPunch.h"
#include "om/UsageLog.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

using namespace openSession;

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

bool TOmOpenSession::EndForServer(const std::string& told)
{
    // Held until the worker has run: the client may leave meanwhile.
    if (FClosed.load() || FEnding.load() || FInputEnded.load() || !AddRefIfAlive())
        return false;
    {
        std::lock_guard guard(FToldLock);
        FToldAtEnd = told;
    }
    // On a worker, under this session's own lock: the caller holds the
    // application session's client lock, which a detach takes under ours.
    // With a handler that counts for none, as Tell's: the session's counting
    // one would end a batch of its own, and letting go of it here could end
    // that batch under the caller's lock.
    TOmServerEventHandlerRef handler;
    GetHandler(handler);
    TOmServerEventRef event;
    OmMakeMemberEvent(event, handler, this, &TOmOpenSession::OnEndForServer);
    OmPostServerEvent(event.Get());
    return true;
}

namespace {

// Tests only: OMBREL_TEST_END_FOR_SERVER_PAUSE_MS holds up each end that the
// server posts (a drain's) that long on its worker, as a busy queue may.
void PauseBeforeEndForServer()
{
    static const TOmTestPause pause("OMBREL_TEST_END_FOR_SERVER_PAUSE_MS");
    pause();
}

}  // namespace

void TOmOpenSession::OnEndForServer()
{
    struct TRelease {
        TOmOpenSession* Session;
        ~TRelease() { Session->Release(); }
    } release{this};
    PauseBeforeEndForServer();
    TOmLockGuard guard(FSessionLock);
    if (FClosed.load() || FInputEnded.load())
        return;
    std::string told;
    {
        std::lock_guard toldGuard(FToldLock);
        told = FToldAtEnd;
    }
    FPacket->ServerError((std::string(ServerErrorPrefix) + told).c_str());
    FPacket->SendPacket();
    // The packet goes out now, not from the event that sending posts, which
    // would run after the cut and lose the words.
    SendHeldPackets();
    // Its input ends as when the client leaves: the session parks as at any end.
    FConnection->Shutdown();
}

bool TOmOpenSession::Tell(const std::string& text)
{
    // Not ending: the event holds it from here until it has run.
    if (FClosed.load() || FEnding.load() || FInputEnded.load() || !AddRefIfAlive())
        return false;
    const TOmOpenSessionRef self(this);
    Release();  // the holder has the reference now
    // Posted as EndForServer's is, with a handler that counts for none: the
    // session's own counting one would end a batch of its own, and the
    // client would take that stray response for its next click's.
    TOmServerEventHandlerRef handler;
    GetHandler(handler);
    TOmServerEventRef event;
    OmMakeMemberTextEvent(event, handler, this, &TOmOpenSession::OnTell, text);
    OmPostServerEvent(event.Get());
    return true;
}

void TOmOpenSession::OnTell(std::string text)
{
    // Under the session's lock: never inside a line that is running.
    TOmLockGuard guard(FSessionLock);
    if (FClosed.load() || FInputEnded.load())
        return;
    FPacket->ServerError((std::string(OperatorMessagePrefix) + text).c_str());
    constexpr size_t MessagesOpenAtMost = 16;
    if (FMessagesOpen.size() == MessagesOpenAtMost)
        FMessagesOpen.erase(FMessagesOpen.begin());
    FMessagesOpen.push_back(OperatorMessageTitle + text);
    // A response under way carries it, whole; between responses it is a
    // packet of its own.
    if (FHelper->ActivityCount() == 0 && !FBatchEndOwed)
        FPacket->SendPacket();
}

bool TOmOpenSession::TakeMessageAnswer(const std::string& line)
{
    constexpr std::string_view answer = "A||MsgDlg|Closed|";
    if (FMessagesOpen.empty() || !line.starts_with(answer))
        return false;
    const auto open = std::find(FMessagesOpen.begin(), FMessagesOpen.end(),
                                FContext.UnescapeValue(std::string_view(line).substr(answer.size())));
    if (open == FMessagesOpen.end())
        return false;
    FMessagesOpen.erase(open);
    return true;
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
