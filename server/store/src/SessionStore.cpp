/*
 * Puts a blocking store back end behind calls that return at once. A session's key picks a lane, a
 * thread with its own queue, so two calls for one session never run side by side; a service lane
 * runs expiries and asks whether the store answers, and a watch thread answers claims whose time
 * is up. They share one core under one mutex, which is released while the back end or a callback
 * runs. While the store is away, writes and claim ends wait in memory and claims are refused at
 * once. Stopping does not write out what is queued: WaitWritten has to come first.
 */
#include "om/SessionStore.h"

#include "om/Figures.h"
#include "om/SystemLog.h"
#include "om/TestPause.h"
#include "om/Thread.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr char Category[] = "SessionStore";

// Gives two digits a byte, so 8 bytes make 16 characters. Should the system give no random bytes,
// the process number and the clock stand in, and the text may have another length.
std::string RandomHex(std::size_t bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string raw(bytes, '\0');
    if (::getrandom(raw.data(), raw.size(), 0) != static_cast<ssize_t>(raw.size()))
        raw = std::to_string(::getpid()) + std::to_string(TOmStoreClock::now().time_since_epoch().count());
    std::string text;
    for (unsigned char c : raw) {
        text += Digits[c >> 4];
        text += Digits[c & 0x0f];
    }
    return text;
}

std::thread StartThread(std::function<void()> body)
{
    return OmStartServerThread("om-store", std::move(body));
}

}  // namespace

// What the threads share. Methods that have callbacks to make collect them in `after`, and the
// list is run once the lock is free: a callback that called the store again under the lock would
// block for good, since the mutex is not recursive.
struct TOmSessionStore::TCore {
    using TAnswerClaim = std::function<void(TClaimAnswer)>;

    // A claim is answered once: by its lane, or by the watch when its time is up.
    struct TClaim {
        TOmStoreKey Key;
        // The time of the park the caller already has; the back end may then answer without the
        // data.
        int64_t Known = 0;
        TOmStoreDeadline Deadline;
        // Atomic because answers are given without the lock, while the lanes look at it under the
        // lock.
        std::atomic<bool> Answered{false};
        TClaimDone Done;  // called by the one answer

        // The exchange lets exactly one caller through. The other gets false, and must then give
        // back whatever it had claimed.
        bool Answer(TClaimAnswer answer)
        {
            if (Answered.exchange(true))
                return false;
            try {
                // An exception of the callback is dropped here, since it would otherwise also cost
                // the lane or the watch the steps that follow.
                Done(std::move(answer));
            } catch (...) {
            }
            // Frees what the callback holds on to. Just the one caller that got through the
            // exchange touches it.
            Done = nullptr;
            return true;
        }
    };

    enum class TKind { Put, Claim, Finish, Release, Drop, Expire };
    // One type for all calls; the kind decides which fields count.
    struct TJob {
        TKind Kind = TKind::Put;
        TOmStoreKey Key;
        // The time of the park for a write or a drop; for an expiry, the time before which
        // sessions go.
        int64_t ParkedAtMs = 0;
        std::shared_ptr<const std::string> Bytes;
        TPutDone PutDone;
        std::shared_ptr<TClaim> Claim;
        TOmClaimed Claimed;
        std::size_t Most = 0;
        std::function<void(std::vector<TOmExpired>)> ExpireDone;
        // Its failure has been told: trying again is silent.
        bool Told = false;
    };
    // The end of a claim (resumed, or let go): its key and claim, not its bytes.
    static TJob ClaimEnd(TKind kind, const TOmClaimed& claimed)
    {
        TJob job;
        job.Kind = kind;
        job.Key = claimed.Key;
        job.Claimed = claimed;
        // The job may wait for as long as the store is away, and must not keep a whole session in
        // memory meanwhile.
        job.Claimed.Bytes.reset();
        return job;
    }

    struct TLane {
        std::deque<TJob> Queue;
        // Calls that wait for the store to answer again, or for the next
        // Retry, in the order they were made.
        std::deque<TJob> Held;
        // The write the lane runs now, and whether it has been cancelled
        // meanwhile: failed, it is not kept.
        const TJob* Running = nullptr;
        bool RunningCancelled = false;
        std::thread Thread;
        // Set under the lock as the thread's last act; Stop joins the threads that have set it and
        // detaches the rest.
        bool Ended = false;
    };

    // The back end is asked for its number of lanes after it has been moved into the member, so
    // BackEnd must stay declared before Lanes.
    TCore(std::unique_ptr<IOmStoreBackEnd> backEnd, TOptions options)
        : BackEnd(std::move(backEnd)), Options(options), Lanes(static_cast<std::size_t>(BackEnd->Lanes()) + 1),
          Instance(RandomHex(8))
    {
    }

    std::unique_ptr<IOmStoreBackEnd> BackEnd;
    const TOptions Options;
    // Guards the queues, flags, counters and claim deadlines below. It is not held during a call
    // to the store, which may last as long as the timeout.
    std::mutex Lock;
    // Lanes, service, watch, WaitWritten and Stop all wait on this one condition for different
    // things, so it is notified with notify_all: waking a single thread might pick one that has
    // nothing to do.
    std::condition_variable Changed;
    std::vector<TLane> Lanes;  // one per connection, then the service lane
    bool Stopping = false;
    bool Down = false;
    // When the service lane asks the store again; it counts only while Down is set.
    TOmStoreClock::time_point NextCheck{};
    // Writes accepted and not settled: queued, held or running. Being written, found older than
    // the row, superseded or cancelled lowers it; a failed write that is held still counts.
    std::size_t Unwritten = 0;
    // Sorted, so the first entry is the next one due, and more than one claim may share a
    // deadline. The weak pointers let a claim go once it is answered, though its entry stays until
    // its time.
    std::multimap<TOmStoreDeadline, std::weak_ptr<TClaim>> ClaimDeadlines;
    std::thread Watch;
    bool WatchEnded = false;
    // Begins each claim's token, so that tokens of different servers or runs do not collide.
    const std::string Instance;
    uint64_t NextToken = 0;

    std::size_t ServiceLane() const { return Lanes.size() - 1; }
    // The zero byte keeps user "ab" with application "c" apart from user "a" with "bc". The
    // remainder leaves out the service lane, and needs a back end with at least one lane.
    std::size_t LaneOf(const TOmStoreKey& key) const
    {
        return std::hash<std::string>{}(key.User + '\0' + key.App) % ServiceLane();
    }
    TOmStoreDeadline DeadlineFromNow() const { return TOmStoreClock::now() + Options.Timeout; }

    // Under the lock.
    void Queue(std::size_t lane, TJob job)
    {
        Lanes[lane].Queue.push_back(std::move(job));
        Changed.notify_all();
    }

    // Under the lock: the session's writes that `which` picks leave, each
    // told how; the one running is not kept should it fail.
    template <class TWhich>
    void TakePuts(std::size_t lane, const TOmStoreKey& key, TWhich which, TPutOutcome outcome,
                  std::vector<std::function<void()>>& after)
    {
        // The running write is in use outside the lock and cannot be taken back, so it is just
        // marked. Run looks at the mark when the call returns; the write may still succeed.
        const TJob* running = Lanes[lane].Running;
        if (running && running->Kind == TKind::Put && running->Key == key && which(*running))
            Lanes[lane].RunningCancelled = true;
        for (std::deque<TJob>* jobs : {&Lanes[lane].Held, &Lanes[lane].Queue}) {
            for (auto job = jobs->begin(); job != jobs->end();) {
                if (job->Kind == TKind::Put && job->Key == key && which(*job)) {
                    // The callback is moved out before the job that owns it is erased.
                    if (job->PutDone)
                        after.push_back([done = std::move(job->PutDone), outcome] { done(outcome, ""); });
                    --Unwritten;
                    job = jobs->erase(job);
                } else {
                    ++job;
                }
            }
        }
        Changed.notify_all();
    }

    // Under the lock: the store is found away. Said once for each time away.
    void GoneAway(const std::string& reason)
    {
        // Later failures during the same absence add no warning and no count, and do not put off
        // the next check.
        if (Down)
            return;
        Down = true;
        NextCheck = TOmStoreClock::now() + Options.Retry;
        OmFigure(TOmFigure::StoreFailures).Add();
        OmLogWarning(Category, "The session store " + BackEnd->Name() + " does not answer (" + reason +
                                   "): parked sessions are kept in memory and written once it answers again.");
        Changed.notify_all();
    }

    // Under the lock: what waited runs, ahead of what came since.
    void ReleaseHeld()
    {
        // Going backwards and pushing to the front keeps the order: held A, B and queued C become
        // A, B, C.
        for (TLane& lane : Lanes) {
            for (auto job = lane.Held.rbegin(); job != lane.Held.rend(); ++job)
                lane.Queue.push_front(std::move(*job));
            lane.Held.clear();
        }
        Changed.notify_all();
    }

    // Under the lock: a job that cannot run now.
    void Hold(std::size_t lane, TJob job, const std::string& reason, std::vector<std::function<void()>>& after)
    {
        // Claims and expiries are answered now and not kept, as somebody waits for the answer. The
        // other kinds stay in Held until the store returns or Retry is called.
        switch (job.Kind) {
        case TKind::Claim:
            after.push_back([claim = job.Claim, reason] {
                claim->Answer({TClaimOutcome::Unavailable, {}, reason});
            });
            OmFigure(TOmFigure::StoreFailures).Add();
            return;
        case TKind::Expire:
            after.push_back([done = std::move(job.ExpireDone)] {
                if (done)
                    done({});
            });
            return;
        case TKind::Put:
            // The callback is copied, not moved, because the write stays and its final outcome is
            // told through the same callback. A caller may thus hear Failed first and Written
            // later. Repeated failures are neither told nor counted again.
            if (!job.Told && job.PutDone) {
                OmFigure(TOmFigure::StoreFailures).Add();
                after.push_back([done = job.PutDone, reason] { done(TPutOutcome::Failed, reason); });
            }
            job.Told = true;
            break;
        default:
            break;
        }
        Lanes[lane].Held.push_back(std::move(job));
    }

    // Runs one job on the back end, with no lock held; what to do after,
    // under the lock again, comes back in `after` (run with no lock held).
    void Run(std::size_t lane, TJob& job, std::unique_lock<std::mutex>& lock,
             std::vector<std::function<void()>>& after)
    {
        // `job` must outlive this call, since Running points to it while the lock is free. The
        // lock is held on entry and on return.
        const int index = static_cast<int>(lane);
        std::string unavailable;
        std::string failed;
        std::optional<TOmClaimed> claimed;
        bool written = false;
        std::vector<TOmExpired> expired;
        // Made under the lock, which guards the counter. A fresh token for each claim keeps a late
        // Finish or Release from touching a later claim on the same row.
        const std::string token = job.Kind == TKind::Claim ? Instance + "-" + std::to_string(++NextToken) : "";
        Lanes[lane].Running = &job;
        Lanes[lane].RunningCancelled = false;
        lock.unlock();
        try {
            // A claim keeps the deadline set when it was asked for, so its time in the queue
            // counts. Other jobs get the full timeout from the moment they start.
            const TOmStoreDeadline deadline = job.Kind == TKind::Claim ? job.Claim->Deadline : DeadlineFromNow();
            switch (job.Kind) {
            case TKind::Put:
                written = BackEnd->Put(index, job.Key, job.ParkedAtMs, *job.Bytes, deadline);
                break;
            case TKind::Claim:
                claimed = BackEnd->Claim(index, job.Key, job.Claim->Known, token, Options.Limit, deadline);
                break;
            case TKind::Finish:
                BackEnd->Finish(index, job.Claimed, deadline);
                break;
            case TKind::Release:
                BackEnd->Release(index, job.Claimed, deadline);
                break;
            case TKind::Drop:
                BackEnd->Drop(index, job.Key, job.ParkedAtMs, deadline);
                break;
            case TKind::Expire:
                expired = BackEnd->Expire(index, job.ParkedAtMs, job.Most, deadline);
                // Said as they go, even should the store stop before the
                // caller hears: the sessions are gone either way.
                for (const TOmExpired& each : expired)
                    OmSayExpired(each);
                break;
            }
        } catch (const EOmStoreUnavailable& e) {
            unavailable = e.what();
        } catch (const std::exception& e) {
            failed = e.what();
        } catch (...) {
            failed = "an unknown failure";
        }
        static const TOmTestPause ran("OMBREL_TEST_STORE_RAN_PAUSE_MS");
        ran();
        lock.lock();
        Lanes[lane].Running = nullptr;
        // Stopped meanwhile: no one is told any more (the caller may be gone).
        if (Stopping)
            return;
        // The mark matters just when the write failed; one that reached the store goes on below
        // and is told as such. A write superseded by a newer one while it ran ends up here as
        // well.
        if (job.Kind == TKind::Put && Lanes[lane].RunningCancelled && (!unavailable.empty() || !failed.empty())) {
            // Cancelled while it ran, and not written: nothing is kept.
            --Unwritten;
            Changed.notify_all();
            if (job.PutDone)
                after.push_back([done = std::move(job.PutDone)] { done(TPutOutcome::Cancelled, ""); });
            if (!unavailable.empty())
                GoneAway(unavailable);
            return;
        }
        // Marks the store as away for all lanes, then keeps this job until it returns.
        if (!unavailable.empty()) {
            GoneAway(unavailable);
            Hold(lane, std::move(job), unavailable, after);
            return;
        }
        // The store answered but refused this call, so the other jobs go on. A claim is answered
        // with the failure; the rest wait for Retry, or for the store's next return.
        if (!failed.empty()) {
            if (job.Kind == TKind::Claim) {
                OmFigure(TOmFigure::StoreFailures).Add();
                after.push_back([claim = job.Claim, failed] { claim->Answer({TClaimOutcome::Failed, {}, failed}); });
            } else {
                Hold(lane, std::move(job), failed, after);
            }
            return;
        }
        switch (job.Kind) {
        case TKind::Put:
            --Unwritten;
            Changed.notify_all();
            if (written)
                OmFigure(TOmFigure::StoreWrites).Add();
            // A write that changed nothing found a row of the same or a later time, which the
            // caller hears as Newer.
            if (job.PutDone)
                after.push_back([done = std::move(job.PutDone), written] {
                    done(written ? TPutOutcome::Written : TPutOutcome::Newer, "");
                });
            break;
        case TKind::Claim:
            // Runs from `after` with no lock held, which is why it takes the lock itself to queue
            // the release.
            after.push_back([this, lane, claim = job.Claim, claimed = std::move(claimed)]() mutable {
                if (!claimed) {
                    claim->Answer({TClaimOutcome::None, {}, ""});
                    return;
                }
                // Answer is given the claimed data by move, so the copy is made first for the case
                // that it refuses.
                const TOmClaimed copy = *claimed;
                // Answered meanwhile (its time was up): what it took goes back.
                if (!claim->Answer({TClaimOutcome::Claimed, std::move(*claimed), ""})) {
                    std::lock_guard guard(Lock);
                    TJob release;
                    release.Kind = TKind::Release;
                    release.Key = copy.Key;
                    release.Claimed = copy;
                    Queue(lane, std::move(release));
                }
            });
            break;
        case TKind::Expire:
            if (job.ExpireDone)
                after.push_back([done = std::move(job.ExpireDone), expired = std::move(expired)]() mutable {
                    done(std::move(expired));
                });
            break;
        default:
            break;
        }
    }

    // A call of a session's (a claim's end, a drop) on the session's lane;
    // while the store is away it waits for its return.
    void Submit(TJob job)
    {
        std::vector<std::function<void()>> after;
        {
            // Looking at Down and placing the job happen under one lock. Otherwise the job could
            // land in Held just after ReleaseHeld had emptied it, and wait there with the store
            // back.
            std::lock_guard guard(Lock);
            const std::size_t lane = LaneOf(job.Key);
            if (Down)
                Hold(lane, std::move(job), "", after);
            else
                Queue(lane, std::move(job));
        }
        RunAll(after);
    }

    // Under the lock: runs the job, or holds it while the store is away;
    // what follows it runs with no lock held.
    void Dispatch(std::size_t lane, TJob job, std::unique_lock<std::mutex>& lock,
                  std::vector<std::function<void()>>& after)
    {
        if (Down)
            Hold(lane, std::move(job), "the store does not answer", after);
        else
            Run(lane, job, lock, after);
        // The lock is free while the callbacks run, so the state may have changed on return; the
        // calling loops test their conditions again.
        lock.unlock();
        RunAll(after);
        lock.lock();
    }

    // Must be called without the lock. Each step has its own guard, so one that throws does not
    // keep the later ones from being told.
    static void RunAll(std::vector<std::function<void()>>& after)
    {
        for (auto& step : after) {
            try {
                step();
            } catch (...) {
            }
        }
        after.clear();
    }

    // Body of a session lane: takes jobs from the front, one at a time, until the stop. Jobs still
    // queued at the stop are not run.
    void RunLane(std::size_t lane)
    {
        std::vector<std::function<void()>> after;
        std::unique_lock lock(Lock);
        for (;;) {
            Changed.wait(lock, [&] { return Stopping || !Lanes[lane].Queue.empty(); });
            if (Stopping)
                break;
            // Moved out of the queue first, because other threads may change the queue while the
            // lock is free during the call.
            TJob job = std::move(Lanes[lane].Queue.front());
            Lanes[lane].Queue.pop_front();
            // Sending such a claim to the store could mark a row for which nobody waits any more.
            if (job.Kind == TKind::Claim && (job.Claim->Answered || TOmStoreClock::now() >= job.Claim->Deadline)) {
                // Answered already, or its time is up: the watch answers it.
                continue;
            }
            Dispatch(lane, std::move(job), lock, after);
        }
        Lanes[lane].Ended = true;
        Changed.notify_all();
    }

    // The service lane: expiries, and while the store is away, asking it
    // again at each retry.
    void RunService()
    {
        const std::size_t lane = ServiceLane();
        std::vector<std::function<void()>> after;
        std::unique_lock lock(Lock);
        // Said at the start when the store does not answer.
        bool check = true;
        for (;;) {
            // The first pass skips the wait and asks the store at once.
            if (!check) {
                const auto ready = [&] {
                    return Stopping || !Lanes[lane].Queue.empty() || (Down && TOmStoreClock::now() >= NextCheck);
                };
                // The store may go away while this waits: each wake looks again.
                while (!ready()) {
                    if (Down)
                        Changed.wait_until(lock, NextCheck);
                    else
                        Changed.wait(lock);
                }
            }
            if (Stopping)
                break;
            if (check || (Down && TOmStoreClock::now() >= NextCheck)) {
                check = false;
                // The check may last as long as the timeout, and calls must be able to queue jobs
                // meanwhile.
                lock.unlock();
                std::string reason;
                try {
                    BackEnd->Check(static_cast<int>(lane), DeadlineFromNow());
                } catch (const std::exception& e) {
                    reason = e.what();
                    // An empty reason stands for success below, so a failure without a message
                    // needs some text.
                    if (reason.empty())
                        reason = "no answer";
                }
                lock.lock();
                if (!reason.empty()) {
                    GoneAway(reason);
                    // GoneAway sets the time just for the first failure; a check that fails again
                    // has to move it on here, or the loop would ask without pause.
                    NextCheck = TOmStoreClock::now() + Options.Retry;
                    continue;
                }
                if (Down) {
                    Down = false;
                    std::size_t waiting = 0;
                    // Counted before ReleaseHeld empties the lists. Claim ends and drops are
                    // released too but not counted, since the message speaks of sessions.
                    for (const TLane& each : Lanes)
                        waiting += static_cast<std::size_t>(std::count_if(
                            each.Held.begin(), each.Held.end(), [](const TJob& job) { return job.Kind == TKind::Put; }));
                    OmLogInfo(Category, "The session store " + BackEnd->Name() + " answers again: " +
                                            std::to_string(waiting) +
                                            " parked sessions that waited in memory are written now.");
                    ReleaseHeld();
                }
                continue;
            }
            if (Lanes[lane].Queue.empty())
                continue;
            TJob job = std::move(Lanes[lane].Queue.front());
            Lanes[lane].Queue.pop_front();
            // While the store is away this does not reach the back end: the expiry is answered
            // with an empty list.
            Dispatch(lane, std::move(job), lock, after);
        }
        Lanes[lane].Ended = true;
        Changed.notify_all();
    }

    // Answers each claim whose time is up, whatever the lanes are doing.
    void RunWatch()
    {
        std::unique_lock lock(Lock);
        for (;;) {
            // Without a claim, it sleeps until one comes.
            if (ClaimDeadlines.empty()) {
                Changed.wait(lock, [&] { return Stopping || !ClaimDeadlines.empty(); });
            } else {
                // A copy, because new claims may change the map during the wait. Entries are
                // erased by this thread alone, so the map cannot become empty under the condition
                // below.
                const TOmStoreDeadline first = ClaimDeadlines.begin()->first;
                // Wakes early for a claim with a nearer deadline: deadlines are set before the
                // lock is taken, so claims may enter out of order.
                Changed.wait_until(lock, first, [&] {
                    return Stopping || ClaimDeadlines.begin()->first < first || TOmStoreClock::now() >= first;
                });
            }
            if (Stopping)
                break;
            std::vector<std::shared_ptr<TClaim>> due;
            const TOmStoreDeadline now = TOmStoreClock::now();
            while (!ClaimDeadlines.empty() && ClaimDeadlines.begin()->first <= now) {
                // Claims that have been answered and let go are gone by now; one answered but
                // still referenced is sorted out by Answer, which returns false.
                if (auto claim = ClaimDeadlines.begin()->second.lock())
                    due.push_back(std::move(claim));
                ClaimDeadlines.erase(ClaimDeadlines.begin());
            }
            if (due.empty())
                continue;
            // Answer runs the caller's callback, which may call the store again and need the lock.
            lock.unlock();
            const std::string reason = "no answer from the session store within " +
                                       std::to_string(Options.Timeout.count()) + " ms";
            for (const auto& claim : due)
                if (claim->Answer({TClaimOutcome::Unavailable, {}, reason}))
                    OmFigure(TOmFigure::StoreFailures).Add();
            lock.lock();
        }
        WatchEnded = true;
        Changed.notify_all();
    }
};

TOmSessionStore::TOmSessionStore(std::unique_ptr<IOmStoreBackEnd> backEnd, TOptions options)
    : FCore(std::make_shared<TCore>(std::move(backEnd), options)), FOptions(options)
{
    // The threads hold the core: one still in a call at the stop keeps it.
    const std::shared_ptr<TCore> core = FCore;
    // Each thread gets its own copy of the shared pointer, so the core lasts until the last of
    // them ends.
    for (std::size_t lane = 0; lane < core->ServiceLane(); ++lane)
        core->Lanes[lane].Thread = StartThread([core, lane] { core->RunLane(lane); });
    core->Lanes[core->ServiceLane()].Thread = StartThread([core] { core->RunService(); });
    core->Watch = StartThread([core] { core->RunWatch(); });
}

TOmSessionStore::~TOmSessionStore()
{
    // Allows no time for running calls; threads still in one are detached. After an earlier Stop,
    // which may wait longer, no threads are left to handle.
    Stop(TOmStoreClock::now());
}

// Queues the write and returns; `done` may be empty. While the store is away the write is kept,
// and `done` hears Failed before this returns.
void TOmSessionStore::Put(const TOmStoreKey& key, int64_t parkedAtMs, std::shared_ptr<const std::string> bytes,
                          TPutDone done)
{
    std::vector<std::function<void()>> after;
    {
        std::lock_guard guard(FCore->Lock);
        // Same lane as earlier calls for this session, so its older writes are found there. A new
        // park at 2000 removes waiting ones at 1000 and 2000 but leaves one at 3000, and the back
        // end then keeps whichever is later.
        const std::size_t lane = FCore->LaneOf(key);
        // An older park not yet written is not written any more.
        FCore->TakePuts(lane, key, [parkedAtMs](const TCore::TJob& job) { return job.ParkedAtMs <= parkedAtMs; },
                        TPutOutcome::Superseded, after);
        TCore::TJob job;
        job.Kind = TCore::TKind::Put;
        job.Key = key;
        job.ParkedAtMs = parkedAtMs;
        job.Bytes = std::move(bytes);
        job.PutDone = std::move(done);
        ++FCore->Unwritten;
        if (FCore->Down) {
            FCore->Hold(lane, std::move(job), "the store does not answer", after);
        } else {
            FCore->Queue(lane, std::move(job));
        }
    }
    TCore::RunAll(after);
}

// The claim is answered exactly once unless the store is stopped first: from the lane, from the
// watch, or right here while the store is away.
void TOmSessionStore::Claim(const TOmStoreKey& key, int64_t knownParkedAtMs, TClaimDone done)
{
    auto claim = std::make_shared<TCore::TClaim>();
    claim->Key = key;
    claim->Known = knownParkedAtMs;
    // The time runs from the call, not from when a lane gets to it.
    claim->Deadline = FCore->DeadlineFromNow();
    claim->Done = std::move(done);
    {
        std::lock_guard guard(FCore->Lock);
        if (!FCore->Down) {
            TCore::TJob job;
            job.Kind = TCore::TKind::Claim;
            job.Key = key;
            job.Claim = claim;
            // Registered and queued under one lock. The notification in Queue also wakes the
            // watch, which learns of the new deadline that way.
            FCore->ClaimDeadlines.emplace(claim->Deadline, claim);
            FCore->Queue(FCore->LaneOf(key), std::move(job));
            return;
        }
    }
    OmFigure(TOmFigure::StoreFailures).Add();
    claim->Answer({TClaimOutcome::Unavailable, {}, "the session store does not answer"});
}

// Ends a claim whose session has been resumed: the lane has the back end delete the row, provided
// it still carries this claim. No outcome is reported.
void TOmSessionStore::Finish(const TOmClaimed& claimed)
{
    FCore->Submit(TCore::ClaimEnd(TCore::TKind::Finish, claimed));
}

// Lets a claim go so that the session can be claimed again, here or elsewhere. If this does not
// reach the store, the claim stays there until it lapses by the back end's own rule.
void TOmSessionStore::Release(const TOmClaimed& claimed)
{
    FCore->Submit(TCore::ClaimEnd(TCore::TKind::Release, claimed));
}

// Asks the back end to delete the park of exactly this time. It goes through the session's lane,
// and waits like a claim's end while the store is away.
void TOmSessionStore::Drop(const TOmStoreKey& key, int64_t parkedAtMs)
{
    TCore::TJob job;
    job.Kind = TCore::TKind::Drop;
    job.Key = key;
    job.ParkedAtMs = parkedAtMs;
    FCore->Submit(std::move(job));
}

// Takes back writes of this time or earlier that have not run, and tells them Cancelled. It
// removes nothing from the store: a write that is running may still succeed, and is then told as
// Written.
void TOmSessionStore::Cancel(const TOmStoreKey& key, int64_t parkedAtMs)
{
    std::vector<std::function<void()>> after;
    {
        std::lock_guard guard(FCore->Lock);
        FCore->TakePuts(FCore->LaneOf(key), key,
                        [parkedAtMs](const TCore::TJob& job) { return job.ParkedAtMs <= parkedAtMs; },
                        TPutOutcome::Cancelled, after);
    }
    TCore::RunAll(after);
}

// `done` gets what was removed, on the service lane's thread. An empty list can mean that nothing
// was due or that the store is away.
void TOmSessionStore::Expire(int64_t parkedBeforeMs, std::size_t most,
                             std::function<void(std::vector<TOmExpired>)> done)
{
    TCore::TJob job;
    job.Kind = TCore::TKind::Expire;
    job.ParkedAtMs = parkedBeforeMs;
    job.Most = most;
    job.ExpireDone = std::move(done);
    std::lock_guard guard(FCore->Lock);
    FCore->Queue(FCore->ServiceLane(), std::move(job));
}

// Gives another try to jobs held after a failure. While the store is away it does nothing, since
// the service lane releases them on its return.
void TOmSessionStore::Retry()
{
    std::lock_guard guard(FCore->Lock);
    if (!FCore->Down)
        FCore->ReleaseHeld();
}

bool TOmSessionStore::WaitWritten(TOmStoreDeadline deadline)
{
    std::unique_lock lock(FCore->Lock);
    // A write that has failed and waits for its next try is kept in memory,
    // and said: nothing more comes of waiting for it.
    const auto done = [&] {
        // With 3 unwritten and all 3 held, waiting is over; with one of them queued or running, 3
        // differs from 2 and the wait goes on. True therefore means that nothing is under way, not
        // that everything is in the store.
        std::size_t failed = 0;
        for (const TCore::TLane& lane : FCore->Lanes)
            failed += static_cast<std::size_t>(std::count_if(lane.Held.begin(), lane.Held.end(), [](const TCore::TJob& job) {
                return job.Kind == TCore::TKind::Put;
            }));
        return FCore->Unwritten == failed;
    };
    // A stop ends the wait early, so the condition is looked at once more for the result.
    return FCore->Changed.wait_until(lock, deadline, [&] { return done() || FCore->Stopping; }) && done();
}

// Has the threads end after their present step and waits for them until the deadline. No callbacks
// for jobs left in the queues follow.
void TOmSessionStore::Stop(TOmStoreDeadline deadline)
{
    std::unique_lock lock(FCore->Lock);
    FCore->Stopping = true;
    FCore->Changed.notify_all();
    const auto allEnded = [&] {
        return FCore->WatchEnded && std::all_of(FCore->Lanes.begin(), FCore->Lanes.end(),
                                                [](const TCore::TLane& lane) { return lane.Ended; });
    };
    FCore->Changed.wait_until(lock, deadline, allEnded);
    // The threads are moved out under the lock together with their Ended marks, so a second call
    // finds none to join.
    std::vector<std::pair<std::thread, bool>> threads;
    for (TCore::TLane& lane : FCore->Lanes)
        if (lane.Thread.joinable())
            threads.emplace_back(std::move(lane.Thread), lane.Ended);
    if (FCore->Watch.joinable())
        threads.emplace_back(std::move(FCore->Watch), FCore->WatchEnded);
    lock.unlock();
    // A thread still in a call ends with its deadline; the core stays with it.
    for (auto& [thread, ended] : threads) {
        if (ended)
            thread.join();
        else
            thread.detach();
    }
}

std::string TOmSessionStore::Name() const
{
    return FCore->BackEnd->Name();
}

std::string TOmSessionStore::Id()
{
    return FCore->BackEnd->Id();
}

// A snapshot that may be outdated on return. It is true from the start, until a check or a call
// finds the store away.
bool TOmSessionStore::IsAvailable() const
{
    std::lock_guard guard(FCore->Lock);
    return !FCore->Down;
}

// Counts failed writes that wait for another try, unlike WaitWritten, which does not wait for
// them.
std::size_t TOmSessionStore::Unwritten() const
{
    std::lock_guard guard(FCore->Lock);
    return FCore->Unwritten;
}
