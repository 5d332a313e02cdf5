// The stuck-call hand-over of the reactor server's notification threads.
//
// One thread at a time holds a notifier's poll set and runs its loop (Serve):
// wait, the ready batch's events, the queue's batch, wait again. A delegate may
// block, so every unit of work that can call one runs as a call that the
// monitor times (RunCall). When one outlives StuckCallLimit, the monitor hands
// the set, with the rest of both batches, to another thread (TakeOver); the
// old thread finishes its call for its own connection, then waits as the
// spare or ends.
//
// What it guarantees:
// - One holder at a time. The end of a call and a take-over meet in one
//   compare-and-swap on the notifier's state: either the call ends with the set
//   still held, or the set is gone and the old thread returns at once, touching
//   the loop's state (phase, batches, positions) no more. That state passes to
//   the new holder through the exchange and the runner's lock and semaphore.
// - No event ever names a freed connection. Only its removal from the poll set
//   (TOmUnregisterNotification) frees a connection; it calls no delegate, so it
//   runs outside the timed calls, on the holder, after the ready batch it was
//   queued behind. No take-over comes in the middle of it, no other thread
//   waits on the set meanwhile, and the next wait, after the removal, cannot
//   report the connection: there is no stale event to drop.
// - What a thread that lost the set still uses, it owns:
//   - the connection whose events it serves: it took a reference before the
//     call began, while it certainly held the set, and releases it after the
//     call; the new holder's events for that connection meanwhile leave their
//     bits for the old thread to serve after its own
//     (TOmAceAsynchConnectionReactor::Serve);
//   - the notification it fires: taken from the batch with the batch's
//     reference before the call; the new holder goes on after it, and the old
//     thread releases it when the call returns. Neither batch is read after
//     the call;
//   - its runner: right after the call it lets go of its notifier, before it
//     takes the threads' lock, so a stop meanwhile does not count it as left in
//     a call. A runner is freed once it has finished; one still in a call at
//     the stop is kept to the end of the process, with the notifiers.
// - A call that is not slow costs one store and one compare-and-swap on the
//   notifier's state: no lock and no system call.
#include "ReactorHandOver.h"

#include "om/Exceptions.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

using om_reactor::Guarded;
using om_reactor::ServerCategory;

// How often the monitor looks at the notification threads' calls while they
// make them, and after how many looks that find none it sleeps until the next.
constexpr std::chrono::milliseconds MonitorTick{1};
constexpr int QuietTicksBeforeSleep = 50;

std::atomic<bool> GCallLeftRunning{false};

// The work that this notification thread runs as it leaves its loop.
thread_local std::vector<std::function<void()>>* GEndWork = nullptr;

}  // namespace

bool OmAtNotificationThreadEnd(std::function<void()> work)
{
    if (GEndWork == nullptr)
        return false;
    GEndWork->push_back(std::move(work));
    return true;
}

bool OmReactorCallLeftRunning() noexcept { return GCallLeftRunning.load(); }

// ---------------------------------------------------------------------------
// The holder's loop

template <typename Call>
bool TOmReactorNotifier::RunCall(uint32_t generation, Call call)
{
    const uint64_t calls = ((FState.load(std::memory_order_relaxed) >> 1) + 1) & 0x7fffffffu;
    const uint64_t busy = (uint64_t{generation} << 32) | (calls << 1) | 1u;
    // Sequentially consistent: either the monitor going to sleep sees the
    // call, or the call sees it asleep and wakes it.
    FState.store(busy);
    if (Server != nullptr)
        Server->CallBegins();
    call();
    uint64_t expected = busy;
    return FState.compare_exchange_strong(expected, busy & ~uint64_t{1}, std::memory_order_acq_rel);
}

bool TOmReactorNotifier::FireNext(uint32_t generation)
{
    TOmReactorNotification* notification = FBatch[FBatchNext++];
    const auto fire = [notification] {
        Guarded(ServerCategory, "read/write notifications thread", [notification] { notification->Fire(); }, ".");
    };
    bool held = true;
    if (notification->CallsDelegate())
        held = RunCall(generation, fire);
    else
        fire();
    notification->Release();
    return held;
}

bool TOmReactorNotifier::Serve(uint32_t generation)
{
    for (;;) {
        switch (FPhase) {
        case TPhase::Wait:
            if (FStop.load() != 0) {
                BeginEnd();
                FPhase = TPhase::Ending;
                break;
            }
            // Without a time-out: a stop and posted work write the wake-up descriptor.
            FEventCount = std::max(0, epoll_wait(FPollSet, FEvents, ReadyBatch, -1));
            FEventNext = 0;
            FPhase = TPhase::Events;
            break;
        case TPhase::Events: {
            if (FEventNext == FEventCount) {
                // The wake-up was read first: what is posted after this swap wakes the next wait.
                TOmMutexGuard guard(FLock);
                FBatch.swap(FNotifications);
                FBatchNext = 0;
                FPhase = TPhase::Queued;
                break;
            }
            const epoll_event event = FEvents[FEventNext++];
            if (event.data.ptr == nullptr) {
                uint64_t posts = 0;
                (void)!::read(FWake, &posts, sizeof posts);
                break;
            }
            auto* connection = static_cast<TOmAceAsynchConnectionReactor*>(event.data.ptr);
            // Held from before the call: once the call can be taken over, the
            // next holder may free a connection that nothing holds.
            if (!connection->TryAddRef())
                break;  // being released: its removal is queued
            // A failing connection affects only itself.
            const bool held = RunCall(generation, [&] {
                Guarded(ServerCategory, "read/write notifications thread", [&] { connection->Ready(event.events); }, ".");
            });
            connection->Release();
            if (!held)
                return false;
            break;
        }
        case TPhase::Ending: {
            // Past the stop's deadline the rest is left: counted by the stop.
            if (FEndNext == FEndList.size() || OmStopGraceOver()) {
                for (; FEndNext < FEndList.size(); ++FEndNext)
                    FEndList[FEndNext]->Release();
                FEndList.clear();
                FBatch.clear();
                FBatchNext = 0;
                FPhase = TPhase::EndQueued;
                break;
            }
            // One still in a call on a thread that lost the set is abandoned
            // by that thread when the call returns.
            TOmAceAsynchConnectionReactor* connection = FEndList[FEndNext++];
            const bool held = RunCall(generation, [connection] {
                connection->Serve(TOmAceAsynchConnectionReactor::AbandonReady);
            });
            connection->Release();
            OmStopProgress();
            if (!held)
                return false;
            break;
        }
        case TPhase::EndQueued: {
            // What the ends post runs here; a released connection's removal
            // among it is safe now that no wait can see it.
            if (FBatchNext == FBatch.size()) {
                FBatch.clear();
                FBatchNext = 0;
                std::deque<TOmReactorNotification*> left;
                {
                    TOmMutexGuard guard(FLock);
                    if (!FNotifications.empty() && !OmStopGraceOver()) {
                        FBatch.swap(FNotifications);
                        break;
                    }
                    // From now on work posted here runs on the posting thread.
                    FEnded = true;
                    left.swap(FNotifications);
                }
                for (TOmReactorNotification* notification : left)
                    notification->Release();
                return Ended();
            }
            const bool held = FireNext(generation);
            OmStopProgress();
            if (!held)
                return false;
            break;
        }
        case TPhase::Queued: {
            if (FBatchNext == FBatch.size()) {
                FBatch.clear();
                FPhase = TPhase::Wait;
                break;
            }
            if (!FireNext(generation))
                return false;
            break;
        }
        }
    }
}

bool TOmReactorNotifier::CallOverdue(std::chrono::steady_clock::time_point now)
{
    const uint64_t state = FState.load(std::memory_order_acquire);
    if ((state & 1u) == 0 || state != FSeenState) {
        FSeenState = state;
        FSeenAt = now;
        return false;
    }
    return now - FSeenAt >= StuckCallLimit;
}

uint32_t TOmReactorNotifier::TakeOver()
{
    uint32_t next = static_cast<uint32_t>(FSeenState >> 32) + 1;
    if (next == 0)
        next = 1;
    uint64_t expected = FSeenState;
    if (!FState.compare_exchange_strong(expected, uint64_t{next} << 32, std::memory_order_acq_rel))
        return 0;
    FSeenState = 0;
    return next;
}

// ---------------------------------------------------------------------------
// Threads

void TOmAceSocketServerReactor::RunRunner(void* argument)
{
    auto* runner = static_cast<TOmReactorRunner*>(argument);
    std::vector<std::function<void()>> endWork;
    GEndWork = &endWork;
    for (;;) {
        runner->Go.acquire();
        TOmReactorNotifier* notifier = runner->Notifier.load(std::memory_order_relaxed);
        if (notifier == nullptr || notifier->Serve(runner->Generation))
            break;
        runner->Notifier.store(nullptr, std::memory_order_release);
        TOmReactorThreads& threads = *runner->Threads;
        std::lock_guard guard(threads.Lock);
        if (threads.Spare != nullptr || threads.Ending)
            break;
        threads.Spare = runner;
    }
    GEndWork = nullptr;
    for (auto work = endWork.rbegin(); work != endWork.rend(); ++work) {
        try {
            (*work)();
        } catch (...) {
            OmLogCurrentException(ServerCategory, "RunRunner");
        }
    }
    TOmReactorThreads& threads = *runner->Threads;
    std::lock_guard guard(threads.Lock);
    runner->Finished.store(true, std::memory_order_release);
    threads.Changed.notify_all();
}

TOmReactorRunner* TOmAceSocketServerReactor::NewRunner(const char* name, std::string* failure)
{
    auto runner = std::make_unique<TOmReactorRunner>();
    runner->Threads = FThreads;
    try {
        // A server with a reactor of its own joins its threads; the others
        // have the stack size that the application calls run in place get.
        if (FOwnReactor)
            runner->Joinable = std::thread(&TOmAceSocketServerReactor::RunRunner, runner.get());
        else
            runner->Thread = OmCreateThread(&TOmAceSocketServerReactor::RunRunner, runner.get(), name);
    } catch (...) {
        if (failure != nullptr) {
            try {
                throw;
            } catch (const EExException& e) {
                *failure = e.Message();
            } catch (...) {
            }
        }
        OmLogCurrentException(ServerCategory, "NewRunner");
        return nullptr;
    }
    std::lock_guard guard(FThreads->Lock);
    FThreads->Runners.push_back(std::move(runner));
    return FThreads->Runners.back().get();
}

void TOmAceSocketServerReactor::Hand(TOmReactorNotifier& notifier, TOmReactorRunner* runner, uint32_t generation)
{
    {
        std::lock_guard guard(FThreads->Lock);
        runner->Notifier.store(&notifier, std::memory_order_relaxed);
        runner->Generation = generation;
        notifier.Holder = runner;
    }
    runner->Go.release();
}

void TOmAceSocketServerReactor::TakeOver(TOmReactorNotifier& notifier)
{
    TOmReactorRunner* runner = nullptr;
    {
        std::lock_guard guard(FThreads->Lock);
        runner = std::exchange(FThreads->Spare, nullptr);
    }
    if (runner == nullptr && (runner = NewRunner()) == nullptr)
        return;  // tried again at the next tick
    const uint32_t generation = notifier.TakeOver();
    if (generation == 0) {
        {
            std::lock_guard guard(FThreads->Lock);
            if (FThreads->Spare == nullptr) {
                FThreads->Spare = runner;
                return;
            }
        }
        runner->Go.release();  // a thread that lost its set became the spare meanwhile: this one ends
        return;
    }
    FTakeOvers.fetch_add(1);
    Hand(notifier, runner, generation);
}

void TOmAceSocketServerReactor::Monitor()
{
    std::vector<uint64_t> seen(FNotifiers.size(), 0);
    int quietTicks = 0;
    std::unique_lock lock(FMonitorLock);
    while (!FMonitorStop) {
        if (quietTicks >= QuietTicksBeforeSleep) {
            FMonitorAsleep.store(true);
            const bool inCall = std::any_of(FNotifiers.begin(), FNotifiers.end(),
                                            [](const auto& notifier) { return (notifier->CallState() & 1u) != 0; });
            if (!inCall)
                FMonitorWake.wait(lock, [this] { return FMonitorStop || !FMonitorAsleep.load(); });
            FMonitorAsleep.store(false);
            quietTicks = 0;
            continue;
        }
        if (FMonitorWake.wait_for(lock, MonitorTick, [this] { return FMonitorStop; }))
            break;
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        bool quiet = true;
        for (size_t i = 0; i < FNotifiers.size(); ++i) {
            TOmReactorNotifier& notifier = *FNotifiers[i];
            const uint64_t state = notifier.CallState();
            quiet = quiet && (state & 1u) == 0 && state == seen[i];
            seen[i] = state;
            if (notifier.CallOverdue(now))
                TakeOver(notifier);
        }
        ReapRunners(false);
        quietTicks = quiet ? quietTicks + 1 : 0;
        lock.lock();
    }
}

void TOmAceSocketServerReactor::RouseMonitor() noexcept
{
    {
        std::lock_guard guard(FMonitorLock);
        FMonitorAsleep.store(false);
    }
    FMonitorWake.notify_all();
}

void TOmAceSocketServerReactor::ReapRunners(bool ending)
{
    // Ended, or about to: finished, or holding a set whose loop has ended, or
    // between sets. The others are in a call, or closing connections.
    const auto ended = [](const TOmReactorRunner& runner) {
        if (runner.Finished.load(std::memory_order_acquire))
            return true;
        const TOmReactorNotifier* notifier = runner.Notifier.load(std::memory_order_acquire);
        return notifier == nullptr || (notifier->Holder == &runner && notifier->HasStopped());
    };
    std::vector<std::unique_ptr<TOmReactorRunner>> reaped;
    size_t leftInCalls = 0;
    {
        std::unique_lock lock(FThreads->Lock);
        FThreads->Ending = ending;
        if (ending && FThreads->Spare != nullptr) {
            FThreads->Spare->Go.release();  // with no set: it ends
            FThreads->Spare = nullptr;
        }
        // A call still running gets the stop's grace to return and end its work.
        const auto allEnded = [&] {
            return std::all_of(FThreads->Runners.begin(), FThreads->Runners.end(),
                               [&](const auto& runner) { return ended(*runner); });
        };
        if (ending && !allEnded()) {
            OmLogInfo(ServerCategory, "A network thread is still in a call as the server stops: "
                                      "it has a short grace to return.");
            OmWaitWithinStop(FThreads->Changed, lock, allEnded);
        }
        for (auto& runner : FThreads->Runners) {
            if (runner->Finished.load(std::memory_order_acquire) || (ending && ended(*runner))) {
                reaped.push_back(std::move(runner));
            } else if (ending) {
                // Still in a call: it may never return.
                ++leftInCalls;
                GCallLeftRunning.store(true);
                if (runner->Joinable.joinable())
                    runner->Joinable.detach();
                OmKeepToTheEnd(runner.release());
                FLeftRunners = true;
            }
        }
        std::erase(FThreads->Runners, nullptr);
        // One line for them all: many logins may wait on one thing.
        if (leftInCalls == 1)
            OmLogWarning(ServerCategory, "A network thread is still in a call as the server stops: "
                                         "it is left to the end of the process.");
        else if (leftInCalls > 1)
            OmLogWarning(ServerCategory, std::to_string(leftInCalls) +
                                             " network threads are still in a call as the server stops: "
                                             "they are left to the end of the process.");
        // Past its set, a thread still runs its end work (hosts' end hooks),
        // which may wait for what never comes: it too has the stop's deadline.
        if (ending) {
            const auto finished = [&] {
                return std::all_of(reaped.begin(), reaped.end(), [](const auto& runner) {
                    return runner->Finished.load(std::memory_order_acquire);
                });
            };
            if (!OmWaitWithinStop(FThreads->Changed, lock, finished))
                for (auto& runner : reaped)
                    if (!runner->Finished.load(std::memory_order_acquire)) {
                        OmLogWarning(ServerCategory, "A network thread is still in its end work as the server "
                                                     "stops: it is left to the end of the process.");
                        GCallLeftRunning.store(true);
                        FLeftRunners = true;
                        if (runner->Joinable.joinable())
                            runner->Joinable.detach();
                        OmKeepToTheEnd(runner.release());
                    }
            std::erase(reaped, nullptr);
        }
    }
    for (auto& runner : reaped) {
        if (runner->Joinable.joinable())
            runner->Joinable.join();
        // A detached one has finished, or is past its set and about to end.
        while (!runner->Finished.load(std::memory_order_acquire))
            OmSleep(1);
    }
}

void TOmAceSocketServerReactor::LetGoOfNotifiers()
{
    // A thread left in a call still uses its set when the call returns.
    if (FLeftRunners)
        for (auto& notifier : FNotifiers)
            OmKeepToTheEnd(notifier.release());
    FNotifiers.clear();
}
