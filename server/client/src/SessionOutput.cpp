// What the session writes to its client: lines sent at once or held back
// while one of its lines runs (one write for the line's output and what
// follows it), and the protocol writer's packets, queued and sent in order.
#include "om/OpenSession.h"

#include "HeldOutput.h"

#include "om/EventQueue.h"

#include <string>
#include <utility>

using namespace openSession;

thread_local constinit const TOmOpenSession* openSession::GHoldingOutput = nullptr;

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
