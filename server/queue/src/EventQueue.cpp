#include "om/EventQueue.h"

#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/NetworkConnection.h"
#include "om/ReactorSocketServer.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"
#include "om/TestPause.h"
#include "om/Thread.h"
#include "om/WallClock.h"

#include <compat/com.h>

#include <ace/OS_NS_errno.h>
#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr char kCategory[] = "EventQueue";
constexpr int32_t kSampleEvery = 100;
// How often the wait for the workers to take what is queued looks again.
constexpr std::chrono::milliseconds kTakenCheck{5};
const ACE_Time_Value kShortestWait(0, 100000);
const ACE_Time_Value kNoWait = ACE_Time_Value::zero;  // an absolute time long past
// How long every worker must have been inside its current event, with events
// waiting, before the queue starts another. Far above a usual event (tens of
// microseconds), so a pool that is busy but moving does not grow on it; short
// enough that the sessions behind calls that block (a database, a file, a
// remote service) wait a few milliseconds at most.
constexpr std::chrono::milliseconds kStallBound{3};

std::atomic<int64_t> GStallBoundMs{kStallBound.count()};

// Whether this thread runs the events it posts (TOmInPlaceEvents), and the
// flag that says whether their host has worker-thread hooks.
thread_local bool GInPlace = false;
thread_local const std::atomic<bool>* GHooked = nullptr;
// Whether this thread has run the worker-start hooks (1), or they failed (-1).
thread_local int8_t GThreadHooks = 0;
// Whether this thread is inside an event, and the events posted to it during
// the stop, which run after that event (TOmEventQueue::RunDuringStop).
thread_local bool GInEvent = false;
thread_local std::deque<TOmServerEventRef> GStopEvents;

// Tests only: OMBREL_TEST_WORKER_EXIT_PAUSE_MS holds each worker's thread that
// long in its own end, after it has left the queue, as a busy machine may.
struct TExitPause {
    uint32_t Ms = 0;
    ~TExitPause()
    {
        if (Ms != 0)
            OmSleep(Ms);
    }
};
thread_local TExitPause GExitPause;

void PauseAtThreadExit()
{
    if (const char* text = std::getenv("OMBREL_TEST_WORKER_EXIT_PAUSE_MS"))
        GExitPause.Ms = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

int ReadSetting(const char* key, const char* defaultValue, int below1)
{
    const int value = std::atoi(OmGetConfigValue("EventQueue", key, defaultValue).c_str());
    return value < 1 ? below1 : value;
}

// Logs the exception being handled as "EExException in TOmEventQueue::<where> (text)"
// or "Unexpected exception in TOmEventQueue::<where>".
void LogCaught(const char* where)
{
    try {
        throw;
    } catch (const EExException& e) {
        OmLogError(std::string("EExException in TOmEventQueue::") + where + " (" + e.Message() + ")");
    } catch (...) {
        OmLogError(std::string("Unexpected exception in TOmEventQueue::") + where);
    }
}

void RunHook(const TOmDelegate& hook, const char* where)
{
    try {
        OmInvokeDelegate<void()>(hook);
    } catch (...) {
        LogCaught(where);
    }
}

// Holds a queue reference for a scope.
class TQueueReference {
public:
    explicit TQueueReference(TOmEventQueue* queue) : FQueue(queue) { FQueue->AddRef(); }
    ~TQueueReference() { FQueue->Release(); }
    TQueueReference(const TQueueReference&) = delete;
    TQueueReference& operator=(const TQueueReference&) = delete;

private:
    TOmEventQueue* FQueue;
};

}  // namespace

TOmEventMessageBlock::TOmEventMessageBlock(TOmServerEventRef event, bool counted)
    : ACE_Message_Block(size_t(0)), FEvent(std::move(event)), FCounted(counted)
{
}

TOmEventQueue* TOmEventQueue::Create()
{
    compat::com::CoInitializeEx(nullptr, compat::com::COINIT_MULTITHREADED);
    return new TOmEventQueue;
}

TOmEventQueue* TOmEventQueue::Instance()
{
    return TOmEventQueueSingleton::Instance(true);
}

void TOmEventQueue::SetStallBound(std::chrono::milliseconds bound)
{
    GStallBoundMs.store(bound.count() > 0 ? bound.count() : kStallBound.count());
}

TOmEventQueue::TOmEventQueue()
    : FProcessingThreads(ReadSetting("ProcessingThreads", "1", 1)),
      FMaximumThreads(ReadSetting("MaximumThreads", "1", 1)),
      FQueueThreshold(ReadSetting("QueueThreshold", "-1", -1)),
      FClockWatcher(OmMakeDelegate(this, &TOmEventQueue::ClockChanged)),
      FPoster(OmMakeDelegate(this, &TOmEventQueue::QueueDue))
{
    msg_queue()->high_water_mark(16384);
    msg_queue()->low_water_mark(16384);
    OmAddWallClockWatcher(FClockWatcher);
}

TOmEventQueue::~TOmEventQueue()
{
    if (FStallWatch.joinable()) {
        FStopping.store(true);
        WakeStallWatch();
        FStallWatch.join();
    }
    JoinLeft();
    {
        // Only when destroyed under running workers, which the manager never does.
        std::lock_guard guard(FThreadsLock);
        for (const pthread_t thread : FThreads)
            ::pthread_detach(thread);
    }
    OmRemoveWallClockWatcher(FClockWatcher);
    if (FRunningWorkers.Value() != 0)
        OmLogDebug(kCategory, "Destroyed the event queue even though it still has events running.");
    delete FMibGroup.exchange(nullptr);
    FSchedule.Clear();
    // Releases the blocks still queued, and so their events, unfired: one by
    // one outside the queue's lock, because an event's teardown may take locks
    // that a posting thread holds while it waits for the queue's lock.
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value noWait = kNoWait;
    size_t dropped = 0;
    while (msg_queue()->dequeue_head(block, &noWait) != -1) {
        dropped += static_cast<TOmEventMessageBlock*>(block)->Event() != nullptr ? 1 : 0;
        block->release();
    }
    msg_queue()->close();
    if (dropped != 0)
        OmLogDebug(kCategory, "Dropped " + std::to_string(dropped) + " server events still queued at the stop.");
}

ACE_Time_Value TOmEventQueue::Now()
{
    return OmWallClockNow();
}

int32_t TOmEventQueue::References()
{
    const int32_t count = AddRef() - 1;
    Release();
    return count;
}

void TOmEventQueue::Run(IOmMibNode* node, const TOmDelegate& workerStart, const TOmDelegate& workerEnd)
{
    TQueueReference reference(this);
    TOmMutexGuard guard(FStartLock);
    if (FStopping.load() || WorkerThreads() > 0)
        return;
    FWorkerStart = workerStart;
    FWorkerEnd = workerEnd;
    if (node != nullptr && FMibGroup.load() == nullptr)
        FMibGroup.store(new TOmEventQueueMibGroup(node, TOmEventQueueMibGroup::BaseOid, FProcessingThreads));
    // The pool can grow only above its initial workers.
    if (FMaximumThreads > FProcessingThreads && !FStallWatch.joinable())
        FStallWatch = std::thread(&TOmEventQueue::WatchStalls, this);
    FStartingWorkers = FProcessingThreads;
    if (!StartThreads(FProcessingThreads))
        throw EExException("FATAL: Couldn't run the server event queue.");
}

bool TOmEventQueue::CountPosted(TOmServerEvent* event)
{
    TOmEventQueueMibGroup* group = FMibGroup.load();
    if (group == nullptr)
        return false;
    group->EventPosted();
    const int32_t posted = FPosted.Increment();
    ACE_Time_Value stamp = ACE_Time_Value::zero;
    if ((posted - 1) % kSampleEvery == 0) {
        try {
            stamp = Now();
        } catch (...) {
            LogCaught("Add");
        }
    }
    event->SetTimeStamp(stamp);
    return true;
}

void TOmEventQueue::Add(TOmServerEventRef event)
{
    if (event && FStopping.load())
        RunDuringStop(std::move(event));
    else
        Queue(std::move(event));
}

void TOmEventQueue::QueueDue(TOmServerEvent* event)
{
    Queue(TOmServerEventRef(event));
}

void TOmEventQueue::Queue(TOmServerEventRef event)
{
    if (!event)
        return;
    if (FStopping.load()) {
        OmLogDebug(kCategory, "Dropped a server event due while the queue stops.");
        return;
    }
    // Tests only: holds a post between its look at the stop and its block's
    // place in the queue, where a stop may begin and end.
    static const TOmTestPause queueing("OMBREL_TEST_QUEUE_PAUSE_MS");
    if (queueing.Milliseconds() != 0)
        queueing();
    const bool counted = CountPosted(event.Get());
    ACE_Message_Block* block = new TOmEventMessageBlock(std::move(event), counted);
    ACE_Time_Value noWait = kNoWait;
    if (msg_queue()->enqueue_tail(block, &noWait) == -1) {
        block->release();
        OmLogError(kCategory, "Add encountered an error putting the server event message block on the queue.");
        return;
    }
    if (FRunningWorkers.Value() == 0) {
        // No worker: before they start, the block waits for them; in a stop,
        // the last one out has run what they left (LeaveWorker), so this
        // thread runs it, as one posted during the stop.
        if (FStopping.load())
            RunLeftInQueue();
        return;
    }
    if (FMaximumThreads > FProcessingThreads && FBusyWorkers.load() >= FRunningWorkers.Value())
        WatchForStall();
    const int32_t backlog = FBacklog.Increment();
    if (FStopping.load() || FQueueThreshold < 1 || backlog < FQueueThreshold)
        return;
    FBacklog = 0;
    AddWorker();
}

void TOmEventQueue::AddWorker()
{
    std::lock_guard grow(FGrowLock);
    if (FStopping.load() || FRunningWorkers.Value() + FStartingWorkers.Value() >= FMaximumThreads)
        return;
    FStartingWorkers.Increment();
    if (!StartThreads(1))
        OmLogError(kCategory, "Add encountered an error while attempting to activate a new thread.");
}

bool TOmEventQueue::StartThreads(int count)
{
    // Threads of added workers that have left since.
    JoinLeft();
    // Each thread is listed before it can look for itself on leaving.
    std::lock_guard guard(FThreadsLock);
    for (int started = 0; started < count; ++started) {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, &TOmEventQueue::ThreadMain, this) != 0) {
            for (; started < count; ++started)
                FStartingWorkers.Decrement();
            return false;
        }
        FThreads.push_back(thread);
    }
    return true;
}

void* TOmEventQueue::ThreadMain(void* argument)
{
    auto* const queue = static_cast<TOmEventQueue*>(argument);
    // A worker may still be on its way out when the stop looks for threads
    // that the hosts left running.
    OmMarkThreadOwn();
    queue->svc();
    // The thread's last touch of the queue, which stays until it is joined.
    std::lock_guard guard(queue->FThreadsLock);
    const pthread_t self = ::pthread_self();
    auto& threads = queue->FThreads;
    threads.erase(std::find_if(threads.begin(), threads.end(),
                               [&](pthread_t thread) { return ::pthread_equal(thread, self) != 0; }));
    queue->FLeft.push_back(self);
    queue->FLeave.notify_all();
    return nullptr;
}

void TOmEventQueue::JoinLeft()
{
    std::vector<pthread_t> left;
    {
        std::lock_guard guard(FThreadsLock);
        left.swap(FLeft);
    }
    if (left.empty())
        return;
    // The stop's deadline, or the grace from now outside a stop; the join's
    // limit is on the system clock.
    const auto within = FStopping.load() ? OmStopGraceDeadline() - std::chrono::steady_clock::now()
                                         : std::chrono::steady_clock::duration(OmStopGrace);
    const auto limit = std::chrono::system_clock::now().time_since_epoch() +
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::max(within, std::chrono::steady_clock::duration::zero()));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timespec at{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds).count())};
    for (const pthread_t thread : left)
        if (::pthread_timedjoin_np(thread, nullptr, &at) != 0)
            ::pthread_detach(thread);
}

bool TOmEventQueue::ThreadsEnded()
{
    JoinLeft();
    std::lock_guard guard(FThreadsLock);
    return FThreads.empty() && FLeft.empty();
}

size_t TOmEventQueue::WorkerThreads()
{
    std::lock_guard guard(FThreadsLock);
    return FThreads.size();
}

void TOmEventQueue::WatchForStall()
{
    if (!FWatching.load() && !FWatching.exchange(true))
        WakeStallWatch();
}

void TOmEventQueue::WakeStallWatch()
{
    // Taken between the change of its flags and the wake-up: the watch is
    // either before its check of them or already waiting.
    { std::lock_guard guard(FStallLock); }
    FStallWake.notify_one();
}

bool TOmEventQueue::AllBusyWithEventsWaiting()
{
    const int32_t running = FRunningWorkers.Value();
    return running > 0 && FBusyWorkers.load() >= running && !msg_queue()->is_empty();
}

void TOmEventQueue::WatchStalls()
{
    std::unique_lock lock(FStallLock);
    for (;;) {
        FStallWake.wait(lock, [this] { return FStopping.load() || FWatching.load(); });
        const uint64_t begun = FBegun.load();
        const std::chrono::milliseconds bound(GStallBoundMs.load());
        if (FStallWake.wait_for(lock, bound, [this] { return FStopping.load(); }))
            return;
        // Stood down before the check: a post or an event begun after it
        // finds the flag down and wakes the watch again.
        FWatching.store(false);
        if (!AllBusyWithEventsWaiting())
            continue;
        FWatching.store(true);
        // No worker began an event for the whole bound: each is stuck in its
        // own. A worker still on its way counts as the one added.
        if (FBegun.load() == begun && FStartingWorkers.Value() == 0) {
            lock.unlock();
            AddWorker();
            lock.lock();
        }
    }
}

bool TOmEventQueue::RunInPlace(TOmServerEvent* event, bool hooked)
{
    if (event == nullptr || FStopping.load() || FRunningWorkers.Value() == 0)
        return false;
    if (hooked && !RunStartHooksHere())
        return false;
    TQueueReference reference(this);
    const bool counted = CountPosted(event);
    // What the event posts goes to the workers: it never runs inside it.
    struct TQueued {
        TQueued() { GInPlace = false; }
        ~TQueued() { GInPlace = true; }
    } queued;
    // As on a worker: the output held while it runs leaves after it.
    const TOmHeldOutputScope held;
    ProcessEvent(event, counted);
    return true;
}

bool TOmEventQueue::RunStartHooksHere()
{
    if (GThreadHooks != 0)
        return GThreadHooks > 0;
    // Only a thread that runs work as it leaves takes the start hooks: their
    // end hooks run then, on this thread, as a worker's do.
    if (!OmAtNotificationThreadEnd([end = FWorkerEnd] { RunHook(end, "RunInPlace"); }))
        return false;
    GThreadHooks = -1;
    try {
        OmInvokeDelegate<void()>(FWorkerStart);
        GThreadHooks = 1;
    } catch (...) {
        LogCaught("RunInPlace");
    }
    return GThreadHooks > 0;
}

void TOmEventQueue::RunDuringStop(TOmServerEventRef event)
{
    // Never inside the event that posts it: after it, on the same thread.
    GStopEvents.push_back(std::move(event));
    if (!GInEvent)
        RunStopEvents();
}

void TOmEventQueue::RunLeftInQueue()
{
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value noWait = kNoWait;
    while (msg_queue()->dequeue_head(block, &noWait) != -1) {
        TOmServerEventRef event(static_cast<TOmEventMessageBlock*>(block)->Event());
        block->release();
        if (event)
            RunDuringStop(std::move(event));
    }
}

void TOmEventQueue::RunStopEvents()
{
    TQueueReference reference(this);
    while (!GStopEvents.empty()) {
        const TOmServerEventRef event = std::move(GStopEvents.front());
        GStopEvents.pop_front();
        if (OmStopGraceOver()) {
            OmLogDebug(kCategory, "Dropped a server event posted after the stop's grace.");
            continue;
        }
        const TOmHeldOutputScope held;
        ProcessEvent(event.Get());
    }
}

void TOmEventQueue::BeginStop()
{
    TQueueReference reference(this);
    TOmMutexGuard guard(FStartLock);
    if (FStopping.load())
        return;
    // Set before the count is read: a worker counted in later sees the flag.
    FStopping.store(true);
    WakeStallWatch();
    if (const int32_t busy = FBusyWorkers.load(); busy > 0)
        OmLogInfo(kCategory, "Stopping with " + std::to_string(busy) +
                                 " workers still in an event: they have a short grace to leave.");
    if (FRunningWorkers.Value() > 0) {
        ACE_Time_Value noWait = kNoWait;
        ACE_Message_Block* sentinel = new TOmEventMessageBlock();
        if (msg_queue()->enqueue_head(sentinel, &noWait) == -1)
            sentinel->release();
    }
}

void TOmEventQueue::WaitTaken()
{
    // Nothing signals an empty queue: it is looked at again every few ms.
    // Each event done moves the stop's deadline on (ProcessEvent).
    OmPollWithinStop(kTakenCheck, [this] { return FRunningWorkers.Value() == 0 || msg_queue()->is_empty(); });
}

void TOmEventQueue::Stop()
{
    BeginStop();
    if (FStallWatch.joinable())
        FStallWatch.join();
    // Workers still in an event get the stop's grace to leave; their threads
    // are joined, so that the singleton manager may destroy the queue at once.
    {
        std::unique_lock lock(FThreadsLock);
        OmWaitWithinStop(FLeave, lock, [this] { return FThreads.empty(); });
    }
    JoinLeft();
    // A thread of an application's own that posted during the stop runs its
    // event in place, holding the queue (RunDuringStop): it gets the same
    // grace. Nothing signals its end: the count is looked at every few ms.
    OmPollWithinStop(kTakenCheck, [this] { return References() <= 1; });
    if (const int32_t stuck = FBusyWorkers.load(); stuck > 0) {
        // What is queued goes unfired with the queue (LeaveWorker).
        FGaveUp.store(true);
        OmLogWarning(kCategory, "Stopped with " + std::to_string(stuck) +
                                    " workers still in an event; they are left to the end of the process.");
    }
    compat::com::CoUninitialize();
}

bool TOmEventQueue::CanDestroy()
{
    return FStopping.load() && References() == 1 && ThreadsEnded();
}

void TOmEventQueue::Schedule(TOmServerEvent* event, int period)
{
    TQueueReference reference(this);
    ACE_Time_Value earliest;
    const bool had = FSchedule.NextDue(earliest);
    const ACE_Time_Value now = Now();
    FSchedule.Add(event, now, period);
    // A sleeping worker fixed its wait before this record existed: woken, it
    // waits for the record instead of up to FWaitPeriod.
    if (!had || now + ACE_Time_Value(TOmEventSchedule::EffectivePeriod(period)) < earliest)
        WakeWorker();
}

void TOmEventQueue::WakeWorker()
{
    if (FStopping.load() || FRunningWorkers.Value() == 0)
        return;
    ACE_Time_Value noWait = kNoWait;
    ACE_Message_Block* wake = new TOmEventMessageBlock();
    if (msg_queue()->enqueue_tail(wake, &noWait) == -1)
        wake->release();
}

void TOmEventQueue::Cancel(TOmServerEvent* event)
{
    TQueueReference reference(this);
    FSchedule.Remove(event);
}

void TOmEventQueue::CheckSchedule(const ACE_Time_Value& now)
{
    FSchedule.Check(FPoster, now);
}

void TOmEventQueue::ClockChanged()
{
    if (FStopping.load() || !FSchedule.HasRecords())
        return;
    try {
        CheckSchedule(Now());
    } catch (...) {
        LogCaught("CheckSchedule");
    }
}

int TOmEventQueue::svc()
{
    PauseAtThreadExit();
    TQueueReference reference(this);
    compat::com::CoInitializeEx(nullptr, compat::com::COINIT_MULTITHREADED);
    bool counted = false;
    try {
        OmInvokeDelegate<void()>(FWorkerStart);
        GThreadHooks = 1;
        const int32_t ordinal = FRunningWorkers.Increment();
        counted = true;
        FStartingWorkers.Decrement();
        ReportThreads();
        WorkerLoop(ordinal);
    } catch (...) {
        LogCaught("svc");
    }
    if (counted)
        LeaveWorker();
    else
        FStartingWorkers.Decrement();
    RunHook(FWorkerEnd, "svc");
    compat::com::CoUninitialize();
    return 0;
}

void TOmEventQueue::WorkerLoop(int32_t ordinal)
{
    // A worker added under load leaves once it finds nothing left to do after an event.
    const bool added = ordinal > FProcessingThreads + 1;
    bool afterEvent = false;
    while (!FStopping.load()) {
        ACE_Message_Block* block = nullptr;
        if (added && afterEvent) {
            // Taking without waiting decides "empty" under the queue's own lock, so
            // another worker cannot take the last block between a check and the wait.
            ACE_Time_Value noWait = kNoWait;
            if (msg_queue()->dequeue_head(block, &noWait) == -1) {
                if (errno == EWOULDBLOCK)
                    return;
                block = nullptr;
            }
        }
        if (block == nullptr && !NextBlock(block))
            return;
        TOmServerEvent* event = static_cast<TOmEventMessageBlock*>(block)->Event();
        if (event != nullptr) {
            // Output held back while the event runs leaves once the event,
            // its release included, is done.
            TOmHeldOutputScope held;
            const int32_t busy = FBusyWorkers.fetch_add(1) + 1;
            FBegun.fetch_add(1);
            if (FMaximumThreads > FProcessingThreads && busy >= FRunningWorkers.Value() &&
                !msg_queue()->is_empty())
                WatchForStall();
            ProcessEvent(event, static_cast<TOmEventMessageBlock*>(block)->Counted());
            block->release();
            FBusyWorkers.fetch_sub(1);
        } else if (FStopping.load()) {
            // Wake the next worker the same way.
            ACE_Time_Value noWait = kNoWait;
            ACE_Message_Block* sentinel = new TOmEventMessageBlock();
            if (msg_queue()->enqueue_head(sentinel, &noWait) == -1)
                sentinel->release();
            block->release();
            return;
        } else {
            // A wake-up (WakeWorker): the wait is worked out anew, and a
            // worker added under load waits too rather than leave with it.
            block->release();
            afterEvent = false;
            continue;
        }
        afterEvent = true;
    }
}

void TOmEventQueue::LeaveWorker()
{
    const int32_t remaining = FRunningWorkers.Decrement();
    // An event posted while this worker still counted found a free worker and
    // left the watch down; it is looked at again now that the worker is gone.
    // The queue's lock orders this look after such a post, or the post after
    // the count went down.
    if (FMaximumThreads > FProcessingThreads && AllBusyWithEventsWaiting())
        WatchForStall();
    if (remaining == 0 && FStopping.load()) {
        if (!FGaveUp.load()) {
            // The last one out runs what the workers left queued (a session's
            // next event, posted by the one a worker was in as the stop
            // began), as events posted during the stop run; and the stop's
            // sentinel goes with it. Counted as in an event: the stop waits
            // for it within its grace.
            FBusyWorkers.fetch_add(1);
            RunLeftInQueue();
            FBusyWorkers.fetch_sub(1);
        } else {
            // Once the stop has given up, it takes the sentinel only.
            ACE_Message_Block* head = nullptr;
            ACE_Time_Value noWait = kNoWait;
            if (msg_queue()->peek_dequeue_head(head, &noWait) != -1 &&
                static_cast<TOmEventMessageBlock*>(head)->Event() == nullptr &&
                msg_queue()->dequeue_head(head, &noWait) != -1)
                head->release();
        }
    }
    ReportThreads();
}

void TOmEventQueue::ReportThreads()
{
    TOmEventQueueMibGroup* group = FMibGroup.load();
    if (group == nullptr)
        return;
    // The count is read under the lock: whatever the order in which workers
    // come and go, the last report is the count that holds.
    std::lock_guard guard(FThreadsReportLock);
    group->SetThreads(FRunningWorkers.Value());
}

bool TOmEventQueue::NextBlock(ACE_Message_Block*& block)
{
    while (!FStopping.load()) {
        // Wake for the earliest due record, but never spin on a clock set back.
        ACE_Time_Value wait = FWaitPeriod;
        ACE_Time_Value due;
        if (FSchedule.HasRecords() && FSchedule.NextDue(due)) {
            const ACE_Time_Value untilDue = due - Now();
            if (untilDue < wait)
                wait = untilDue;
        }
        if (wait < kShortestWait)
            wait = kShortestWait;
        ACE_Time_Value deadline = ACE_OS::gettimeofday() + wait;
        if (msg_queue()->dequeue_head(block, &deadline) != -1)
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        if (FSchedule.HasRecords())
            CheckSchedule(Now());
    }
    return false;
}

void TOmEventQueue::ProcessEvent(TOmServerEvent* event, bool counted)
{
    FBacklog = 0;
    TOmEventQueueMibGroup* group = FMibGroup.load();
    const bool outer = !std::exchange(GInEvent, true);
    try {
        event->Fire();
    } catch (const EExNetwork&) {
    } catch (...) {
        LogCaught("ProcessEvent");
        if (group)
            group->EventFailed();
    }
    try {
        const ACE_Time_Value stamp = event->GetTimeStamp();
        const bool stamped = stamp > ACE_Time_Value::zero;
        if (stamped || FSchedule.HasRecords()) {
            const ACE_Time_Value now = Now();
            if (stamped && group && now > stamp) {
                const ACE_Time_Value latency = now - stamp;
                group->SetLatency(static_cast<int32_t>(latency.sec() * 1000 + latency.usec() / 1000));
            }
            CheckSchedule(now);
        }
    } catch (...) {
    }
    // Only what was counted in: events posted before the group was made, and
    // those run during the stop, would take the depth below zero.
    if (group && counted)
        group->EventProcessed();
    if (FStopping.load())
        OmStopProgress();
    if (outer) {
        GInEvent = false;
        if (!GStopEvents.empty())
            RunStopEvents();
    }
}

void OmStartEventQueue(IOmMibNode* node, const TOmDelegate& workerStart, const TOmDelegate& workerEnd)
{
    if (TOmEventQueue* queue = TOmEventQueue::Instance())
        queue->Run(node, workerStart, workerEnd);
}

void OmWaitEventQueueTaken()
{
    if (const auto queue = TOmEventQueueSingleton::Hold(true))
        queue->WaitTaken();
}

void OmStopEventQueue()
{
    if (TOmEventQueue* queue = TOmEventQueue::Instance())
        queue->BeginStop();
}

TOmInPlaceEvents::TOmInPlaceEvents(const std::atomic<bool>* hooked)
    : FOuter(std::exchange(GInPlace, true)), FOuterHooked(std::exchange(GHooked, hooked))
{
}

TOmInPlaceEvents::~TOmInPlaceEvents()
{
    GInPlace = FOuter;
    GHooked = FOuterHooked;
}

void OmPostServerEvent(TOmServerEvent* event)
{
    OmPostServerEvent(TOmServerEventRef(event));
}

void OmPostServerEvent(TOmServerEventRef event)
{
    const auto queue = TOmEventQueueSingleton::Hold(true);
    const bool hooked = GHooked != nullptr && GHooked->load(std::memory_order_acquire);
    if (queue && !(GInPlace && queue->RunInPlace(event.Get(), hooked)))
        queue->Add(std::move(event));
}

void OmScheduleServerEvent(TOmServerEvent* event, int period)
{
    if (const auto queue = TOmEventQueueSingleton::Hold(true))
        queue->Schedule(event, period);
}

void OmCancelServerEvent(TOmServerEvent* event)
{
    if (const auto queue = TOmEventQueueSingleton::Hold(true))
        queue->Cancel(event);
}
