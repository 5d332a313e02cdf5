// The client session's life: made for each connection (the factory and the
// socket server's listener), counted while it lives, kept by references, and
// its end, once however often the connection ends or a send fails. What it
// does in between is in the files beside this one: the connection's lines and
// batches (SessionLines.cpp), the waits in line for a turn to create the
// application (CreationTurn.cpp), the session's own commands and its
// application (SessionCommands.cpp), what it writes (SessionOutput.cpp) and
// logs (SessionLog.cpp), the handshake (HandShake.cpp), the login (Login.cpp)
// and the user lookups' threads (UserLookups.cpp).
#include "om/OpenSession.h"

#include "om/FreedMemory.h"
#include "om/LogLimit.h"
#include "om/ProtocolFactory.h"
#include "om/UsageLog.h"

#include <atomic>
#include <cstdint>
#include <new>

using namespace openSession;

namespace {

std::atomic<int32_t> GLiveSessions{0};

}  // namespace

int32_t OmLiveOpenSessions()
{
    return GLiveSessions.load();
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
    // A browser names itself in its request: the client's own "Browser" and
    // "OS" variables, when it sends them, take the place of these.
    if (const std::string agent = connection->GetUserAgent(); !agent.empty()) {
        std::string browser, os;
        OmSplitUserAgent(agent, browser, os);
        if (!browser.empty())
            FAttributes.SetText(OmAttrBrowser, browser);
        if (!os.empty())
            FAttributes.SetText(OmAttrOS, os);
    }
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
    // First: no call of the control command's list reaches it from here on.
    if (FIsListed)
        OmUnlistSession(this);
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

TOmListedSession TOmOpenSession::Describe() const
{
    std::lock_guard guard(FListedLock);
    TOmListedSession listed = FListed;
    const int64_t last = FLastLine.load(std::memory_order_relaxed);
    listed.LastLine = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last));
    return listed;
}

void TOmOpenSession::End()
{
    // Its input ends as at a client's leaving, on the connection's own thread.
    FConnection->Shutdown();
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
        TOmUsageEntry entry = UsageEntry(application);
        entry.BytesSent = FConnection->BytesSent();
        entry.BytesReceived = FConnection->BytesReceived();
        TOmUsageLog::Instance()->LogEnd(entry);
    }
    FLink.DropQueued();
    OmSessionEnded();
}
