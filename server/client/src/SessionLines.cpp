// The connection's lines and batches: each line the network thread reads
// becomes an event posted through the session link (the lines between "BG"
// and "EG" one event), a balancer's health check is answered before any
// handshake, each line runs on a worker under the session lock, its faults
// reported, and once the session's work has ended the batch's response goes,
// closed with "::ENDRESPONSE".
#include "om/OpenSession.h"

#include "HeldOutput.h"

#include "om/AppFactory.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/ProtocolTokens.h"
#include "om/ServerHealth.h"
#include "om/UsageLog.h"
#include "om/UserManagerLoader.h"

#include <cstring>
#include <exception>
#include <string>
#include <utility>

using namespace openSession;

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
        // A client: a drain waits until none has come for a while.
        OmNoteClientArrived();
    }
    // A click's latency runs from its first line to its batch's answer.
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t none = 0;
    FBatchBegun.compare_exchange_strong(none, now);
    FLastLine.store(now, std::memory_order_relaxed);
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
    if (TakeMessageAnswer(line))
        return;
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
    NoteClickLatency();
}

void TOmOpenSession::NoteClickLatency()
{
    const int64_t begun = FBatchBegun.exchange(0);
    TOmAppSession* application = FAppSession.load();
    if (begun == 0 || application == nullptr)
        return;
    if (FClickLatency == nullptr)
        FClickLatency = &OmClickLatency(application->GetAttribute(OmAttrAppName, ""));
    FClickLatency->Observe(std::chrono::steady_clock::now() -
                           std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(begun)));
}
