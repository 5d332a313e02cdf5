// A line's wait in line for its turn to create the application (the
// creation gate's): the line and those after it are kept in order while it
// waits, the batch is held open, and when the wait ends they run again on a
// worker, or, at a wait whose time is up, the line that waited runs at once
// on the gate's own thread.
#include "om/OpenSession.h"

#include "om/AppFactory.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/StopGrace.h"
#include "om/TestPause.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>

using namespace openSession;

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
    static const TOmTestPause pause("OMBREL_TEST_TURN_PAUSE_MS");
    pause();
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
        // A login whose password was looked up runs again only here, on a
        // worker, which a stop waits for: its lookup's thread, which the stop
        // does not, may have seen no stop and then been overtaken by one.
        // The stop ends the session: the login is not run again.
        if (FLookedUp && OmStopBegun()) {
            FLookedUp.reset();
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
