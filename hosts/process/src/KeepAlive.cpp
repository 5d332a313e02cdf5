/*
 * Runs periodic entries on a single thread. The schedule hands entries that have come due to a
 * queue, and the thread takes one from it per wake-up, fires it and drops the queue's reference.
 * The same thread also does the passes over ended children and unidentified connections, so a slow
 * entry delays those too.
 */
#include "KeepAlive.h"

#include "Application.h"
#include "Process.h"
#include "ProcessHostTexts.h"
#include "Spawn.h"

#include "om/AsynchConnection.h"
#include "om/WallClock.h"

#include <memory>

namespace {

std::mutex GInstanceLock;
std::unique_ptr<TZtKeepAliveScheduler> GInstance;

TOmServerEventHandlerRef DefaultHandler()
{
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    return handler;
}

}  // namespace

TZtKeepAliveEvent::TZtKeepAliveEvent(TZtApplication* application)
    : TOmServerEvent(DefaultHandler()), FApplication(application)
{
    FApplication->AddLineRef();
}

// The application stays alive as long as its entry does, even when the schedule or the queue holds
// the last reference to the entry.
TZtKeepAliveEvent::~TZtKeepAliveEvent() { FApplication->ReleaseLineRef(); }

void TZtKeepAliveEvent::Fire() { FApplication->OnKeepAliveTimer(); }

TZtKeepAliveScheduler& TZtKeepAliveScheduler::Instance()
{
    std::lock_guard guard(GInstanceLock);
    if (!GInstance)
        GInstance = std::make_unique<TZtKeepAliveScheduler>();
    return *GInstance;
}

void TZtKeepAliveScheduler::Shutdown()
{
    std::unique_ptr<TZtKeepAliveScheduler> scheduler;
    {
        std::lock_guard guard(GInstanceLock);
        scheduler = std::move(GInstance);
    }
    // Joins the thread outside GInstanceLock: an entry still running that called Instance or
    // RemoveEntry would otherwise wait for the lock forever.
    scheduler.reset();
}

void TZtKeepAliveScheduler::RemoveEntry(TOmServerEvent* event)
{
    // Held during the removal, so that Shutdown cannot destroy the scheduler meanwhile.
    std::lock_guard guard(GInstanceLock);
    if (GInstance)
        GInstance->Remove(event);
}

TZtKeepAliveScheduler::TZtKeepAliveScheduler(int32_t period, TClock clock)
    : FPeriod(period), FClock(clock), FThread(&TZtKeepAliveScheduler::Loop, this)
{
}

TZtKeepAliveScheduler::~TZtKeepAliveScheduler() { Stop(); }

ACE_Time_Value TZtKeepAliveScheduler::Now() const { return FClock != nullptr ? FClock() : OmWallClockNow(); }

void TZtKeepAliveScheduler::Post(TOmServerEvent* event)
{
    // The queue's own reference, released after the entry has run or by Stop.
    event->AddRef();
    {
        std::lock_guard guard(FLock);
        FPosted.push_back(event);
    }
    FWakeUp.Release();
}

void TZtKeepAliveScheduler::Add(TOmServerEvent* event) { FSchedule.Add(event, Now(), FPeriod); }

// An entry already posted stays in the queue and may still fire once.
void TZtKeepAliveScheduler::Remove(TOmServerEvent* event) { FSchedule.Remove(event); }

void TZtKeepAliveScheduler::Stop()
{
    FStop.store(true);
    FWakeUp.Release();
    if (FThread.joinable())
        FThread.join();
    std::deque<TOmServerEvent*> posted;
    {
        std::lock_guard guard(FLock);
        posted.swap(FPosted);
    }
    // With the thread joined, these entries will not fire; only their references are left to give
    // back.
    for (TOmServerEvent* event : posted)
        event->Release();
    FSchedule.Clear();
}

void TZtKeepAliveScheduler::Loop()
{
    const TOmDelegate post = OmMakeDelegate(this, &TZtKeepAliveScheduler::Post);
    while (!FStop.load()) {
        if (FWakeUp.AcquireWithin(FPeriod) && !FStop.load()) {
            TOmServerEvent* event = nullptr;
            {
                std::lock_guard guard(FLock);
                if (!FPosted.empty()) {
                    event = FPosted.front();
                    FPosted.pop_front();
                }
            }
            if (event != nullptr) {
                // An exception that left the thread's function would end the whole server.
                try {
                    event->Fire();
                } catch (...) {
                    OmLogCurrentException(zt::HostCategory, "TZtKeepAliveScheduler");
                }
                event->Release();
            }
        }
        FSchedule.Check(post, Now());
        TZtChildren::Instance().Pass();
        OmZtSweepHandshakes();
    }
}
