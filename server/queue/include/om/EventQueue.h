// The event queue: a pool of worker threads that fire server events, posted
// once or released by the event schedule. A platform singleton, "OmEventQueue".
#pragma once

#include "om/Delegate.h"
#include "om/EventQueueMibGroup.h"
#include "om/EventSchedule.h"
#include "om/IOmMibNode.h"
#include "om/Locks.h"
#include "om/RefCount.h"
#include "om/ServerEvent.h"
#include "om/Singleton.h"

#include <ace/Message_Block.h>
#include <ace/Task.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

inline constexpr char OmEventQueueName[] = "OmEventQueue";

// Carries one counted reference to a server event through the message queue.
// A block without an event is the stop's sentinel, or a wake-up before the
// stop. Holds no data: it counts as zero bytes.
class TOmEventMessageBlock : public ACE_Message_Block {
public:
    explicit TOmEventMessageBlock(TOmServerEventRef event = {}, bool counted = false);
    TOmServerEvent* Event() const { return FEvent.Get(); }
    // Whether the agent counted the event as posted.
    bool Counted() const { return FCounted; }

private:
    const TOmServerEventRef FEvent;
    const bool FCounted;
};

class TOmEventQueue : public ACE_Task<ACE_MT_SYNCH>, public TOmRefCounted, public IOmSingletonLifecycle {
public:
    // The singleton factory: initialises COM on the calling thread (the stop
    // uninitialises it), then reads the settings of the EventQueue section.
    static TOmEventQueue* Create();
    // The registered queue, or null after the missing-singleton ERROR line.
    static TOmEventQueue* Instance();
    // How long every worker must have been in its event, with events waiting,
    // before one more is started; zero or less restores the default (tests).
    static void SetStallBound(std::chrono::milliseconds bound);

    ~TOmEventQueue() override;

    // Deleted only by the singleton manager.
    void FinalRelease() override {}
    void Start() override {}
    // Stops, then waits for the workers to leave, and for other threads to end
    // the events they run in place, until the stop's grace ends (om/StopGrace.h):
    // one still in an event is left to the end of the process.
    // What they left queued runs on the last one out, unless one was left so.
    void Stop() override;
    // True once stopping with no worker left and only the manager's reference.
    bool CanDestroy() override;

    // Keeps the hooks (void() delegates run by each worker on its own thread),
    // creates the MIB group when a node is given and starts the initial workers.
    // Throws EExException when they cannot be started. Does nothing once stopping
    // or running.
    void Run(IOmMibNode* node, const TOmDelegate& workerStart, const TOmDelegate& workerEnd);
    // Queues the event; may add a worker under load. Once stopping it runs
    // on this thread, after the event this thread is in, until the stop's
    // deadline (om/StopGrace.h); after that it is dropped with a DEBUG line.
    // The queue takes the reference it is given.
    void Add(TOmServerEventRef event);
    // Runs the event on this thread as a worker would, counted as posted and
    // processed; false (nothing done) when stopping or before the workers run.
    // An event of a host with worker-thread hooks (`hooked`) runs only on a
    // thread that has run the workers' start hooks: a network thread runs them
    // first (see TOmInPlaceEvents); false on one that cannot, or when they fail.
    bool RunInPlace(TOmServerEvent* event, bool hooked = false);
    // The stop's first step: refuse further events and wake the workers.
    void BeginStop();
    // Waits until the workers have taken every event queued so far, or the
    // stop's deadline has passed; at once when no worker runs.
    void WaitTaken();
    void Schedule(TOmServerEvent* event, int period);
    void Cancel(TOmServerEvent* event);
    // `counted`: the agent counted the event as posted, and now counts it run.
    void ProcessEvent(TOmServerEvent* event, bool counted = false);

    // The wall clock (om/WallClock.h).
    virtual ACE_Time_Value Now();

    bool IsStopping() const { return FStopping.load(); }
    int32_t RunningWorkers() const { return FRunningWorkers.Value(); }
    // Workers' threads not yet out of their loop and hooks.
    size_t WorkerThreads();
    int ProcessingThreads() const { return FProcessingThreads; }
    int MaximumThreads() const { return FMaximumThreads; }
    int QueueThreshold() const { return FQueueThreshold; }

protected:
    TOmEventQueue();
    int svc() override;

private:
    int32_t References();
    // Add's queueing; drops the event (a scheduled one) once stopping.
    void Queue(TOmServerEventRef event);
    // The schedule's poster: queues a due event, which the schedule keeps.
    void QueueDue(TOmServerEvent* event);
    void RunDuringStop(TOmServerEventRef event);
    // Once the workers have left in a stop: runs what is still queued on this
    // thread, as what is posted during the stop runs.
    void RunLeftInQueue();
    // Runs what was posted to this thread during the stop.
    void RunStopEvents();
    // The posted count and, now and then, the time stamp for the latency.
    // False when the agent's group is not there yet.
    bool CountPosted(TOmServerEvent* event);
    // Waits for the next block; false once stopping or when the queue fails.
    bool NextBlock(ACE_Message_Block*& block);
    void CheckSchedule(const ACE_Time_Value& now);
    void ClockChanged();
    void WorkerLoop(int32_t ordinal);
    void LeaveWorker();
    void ReportThreads();
    // Starts `count` workers' threads; false when one cannot be started.
    bool StartThreads(int count);
    static void* ThreadMain(void* queue);
    // Joins the threads that have left, which only end: one that has not
    // ended within the stop's grace is left to the end of the process.
    void JoinLeft();
    // Joins those that have left; true when none is left to join or running.
    bool ThreadsEnded();
    // Runs the workers' start hooks on this network thread unless it ran
    // them already, and gives it their end hooks to run as it leaves; false
    // on any other thread, or when they failed on this one.
    bool RunStartHooksHere();
    // Starts one more worker unless stopping or at the maximum.
    void AddWorker();
    // Wakes one sleeping worker, which then works out its wait again.
    void WakeWorker();
    // Wakes the stall watch: every worker is busy and events may be waiting.
    void WatchForStall();
    void WakeStallWatch();
    bool AllBusyWithEventsWaiting();
    // The stall watch's thread: while every worker has been in its event for
    // the stall bound and events wait, starts one more worker.
    void WatchStalls();

    std::atomic<bool> FStopping{false};
    // Set by a stop that found a worker stuck in an event past its grace.
    std::atomic<bool> FGaveUp{false};
    std::atomic<TOmEventQueueMibGroup*> FMibGroup{nullptr};
    TOmAtomicCounter FBacklog;
    int FProcessingThreads;
    TOmAtomicCounter FRunningWorkers;
    // Activated workers that have not counted themselves in yet.
    TOmAtomicCounter FStartingWorkers;
    int FMaximumThreads;
    int FQueueThreshold;
    TOmAtomicCounter FPosted;
    TOmMutex FStartLock;
    std::mutex FGrowLock;
    // Serialises reports of the worker count, so that the last one is right.
    std::mutex FThreadsReportLock;
    // Workers inside an event, and events begun by workers so far.
    std::atomic<int32_t> FBusyWorkers{0};
    std::atomic<uint64_t> FBegun{0};
    // The stall watch, running only when the pool may grow.
    std::thread FStallWatch;
    std::mutex FStallLock;
    std::condition_variable FStallWake;
    std::atomic<bool> FWatching{false};
    // The workers' own threads, not ACE's: each is joined once it has left,
    // so none runs on (say into the process's exit) after the stop has seen
    // it go. FLeave is signalled as each leaves.
    std::mutex FThreadsLock;
    std::condition_variable FLeave;
    std::vector<pthread_t> FThreads;  // running svc()
    std::vector<pthread_t> FLeft;     // out of svc(), not yet joined
    const ACE_Time_Value FWaitPeriod{30};
    TOmEventSchedule FSchedule;
    TOmDelegate FWorkerStart;
    TOmDelegate FWorkerEnd;
    TOmDelegate FClockWatcher;
    TOmDelegate FPoster;
};

using TOmEventQueueSingleton = TOmSingleton<TOmEventQueue, OmEventQueueName>;

// While one lives on a thread, the server events that thread posts run there
// at once, as a worker runs them, unless the queue is stopping or has no
// workers yet; what they post in turn is queued. For the network thread that
// serves a session's lines: its line needs no hand-off to a worker.
// While `hooked` (when given) is set, as it is read when an event is posted,
// the event's host has worker-thread hooks: the network thread runs the
// workers' start hooks before the first such event, and their end hooks as it
// ends, as a worker does; any other thread queues such events.
class TOmInPlaceEvents {
public:
    explicit TOmInPlaceEvents(const std::atomic<bool>* hooked = nullptr);
    ~TOmInPlaceEvents();
    TOmInPlaceEvents(const TOmInPlaceEvents&) = delete;
    TOmInPlaceEvents& operator=(const TOmInPlaceEvents&) = delete;

private:
    const bool FOuter;
    const std::atomic<bool>* const FOuterHooked;
};

// Each looks the queue up by its name and does nothing when it is gone.
void OmStartEventQueue(IOmMibNode* node, const TOmDelegate& workerStart, const TOmDelegate& workerEnd);
void OmStopEventQueue();
// The events posted as the network stopped (the ends of client sessions,
// which stop their applications) are taken by the workers before the stop
// refuses the rest: waits for that until the stop's grace ends.
void OmWaitEventQueueTaken();
// Run on this thread while the queue stops (TOmEventQueue::Add); the caller
// keeps its reference.
void OmPostServerEvent(TOmServerEvent* event);
// The same, handing the caller's reference to the queue: the caller holds
// none afterwards, so the event's last release, and whatever that ends, is
// the queue's, on the thread that runs it.
void OmPostServerEvent(TOmServerEventRef event);
// Posts the event every `period` seconds (below 1: every second) until cancelled.
void OmScheduleServerEvent(TOmServerEvent* event, int period);
// Removes the event's earliest-due record.
void OmCancelServerEvent(TOmServerEvent* event);
