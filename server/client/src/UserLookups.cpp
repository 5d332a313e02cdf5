// The threads that look users' passwords up ahead of their logins, and the
// line of logins that ask a user manager on their own thread: both bounded,
// first come, first served, each wait limited; ended at the stop.
#include "UserLookups.h"

#include "om/CallScope.h"
#include "om/OpenSession.h"
#include "om/UserManagerLoader.h"
#include "om/Singleton.h"
#include "om/StopGrace.h"
#include "om/Thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

using namespace openSession;

std::string openSession::LookupRefusalCause(const char* refusal)
{
    std::string cause = refusal;
    cause.erase(0, cause.find(": ") + 2);
    return cause.substr(0, cause.rfind("; "));
}

namespace {

// The logins that ask a user manager now, and those that wait in line for a
// place among them, each holding its thread.
class TLookupLine {
public:
    using TEntry = TLookupEntry;

    // Never destroyed: a login may wait in line until the process ends.
    static TLookupLine& Instance()
    {
        static auto* const line = new TLookupLine;
        return *line;
    }

    TEntry Enter()
    {
        std::unique_lock lock(FLock);
        if (FAsking < MaxUserLookups && FWaiting == 0) {
            ++FAsking;
            return TEntry::Taken;
        }
        if (FWaiting >= MaxWaitingLookups)
            return TEntry::Full;
        // First come, first served: each waits for the number it drew.
        const uint64_t ticket = FNextTicket++;
        ++FWaiting;
        const bool served =
            FFreed.wait_for(lock, std::chrono::seconds(UserLookupWaitSeconds),
                            [&] { return FAsking < MaxUserLookups && ticket == FServing; });
        --FWaiting;
        // A ticket given up is passed over: those behind it go on.
        if (ticket == FServing)
            ++FServing;
        else
            FGivenUp.insert(ticket);
        while (FGivenUp.erase(FServing) != 0)
            ++FServing;
        if (served)
            ++FAsking;
        FFreed.notify_all();
        return served ? TEntry::Taken : TEntry::WaitOver;
    }

    void Leave()
    {
        {
            const std::lock_guard lock(FLock);
            --FAsking;
        }
        FFreed.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FFreed;
    int FAsking = 0;
    int FWaiting = 0;
    uint64_t FNextTicket = 0;
    uint64_t FServing = 0;
    std::set<uint64_t> FGivenUp;
};

// The threads that look users' passwords up ahead of their logins: at most
// MaxUserLookups, made as they are needed and then kept until the stop, which
// ends them (OmEndUserLookups). Lookups are served first come, first served;
// at most MaxWaitingLookups wait, each for at most UserLookupWaitSeconds. The
// pool's own watch makes the threads, so that the login's thread never waits
// for one to start (slow on a loaded machine, and one at a time in the whole
// process under a thread sanitizer), and refuses a lookup that waited too
// long even while every lookup thread is held by a user manager that never
// answers. The pool itself is never destroyed: a lookup may still run as the
// process ends. A driven pool (OmDriveUserLookups) makes no thread and no
// watch: its caller runs the lookups.
class TLookupPool {
public:
    static TLookupPool& Instance()
    {
        static TLookupPool* const pool = [] {
            auto* made = new TLookupPool(Driven().load());
            Made().store(made);
            return made;
        }();
        return *pool;
    }

    // The pool, if a lookup has made it.
    static TLookupPool* IfMade() noexcept { return Made().load(); }

    // Whether a pool made from now on leaves its lookups to RunWaiting.
    static std::atomic<bool>& Driven() noexcept
    {
        static std::atomic<bool> driven{false};
        return driven;
    }

    // The lookups waiting now, run on the calling thread (a driven pool).
    int RunWaiting()
    {
        std::deque<TWaiting> waiting;
        {
            const std::lock_guard lock(FLock);
            waiting.swap(FWaiting);
        }
        for (TWaiting& next : waiting)
            Answer(next, std::chrono::steady_clock::now() <= next.Deadline);
        return static_cast<int>(waiting.size());
    }

    // False when as many lookups wait already.
    bool Queue(std::function<void(bool served)> lookup)
    {
        {
            const std::lock_guard lock(FLock);
            if (FWaiting.size() >= static_cast<size_t>(MaxWaitingLookups))
                return false;
            FWaiting.push_back(
                {std::move(lookup), std::chrono::steady_clock::now() + std::chrono::seconds(UserLookupWaitSeconds),
                 std::make_unique<TOmWaitScope>(UserManagerWaitText + TOmUserManagerLoader::Name())});
        }
        FQueued.notify_one();
        FWatched.notify_one();
        return true;
    }

    // Ends the watch and, within the stop's grace, every lookup thread: a
    // thread that ends is joined, so that none outlives the stop into the
    // exit's handlers (a leak checker among them, which scans what every
    // thread still alive has touched, the user manager's thread-local storage
    // included). One still in a lookup then (a database that answers
    // nothing) is left to the end of the process, which then ends without
    // its exit handlers, as with a call still running: they would take down
    // what the lookup still uses. Lookups still waiting stay in line,
    // unanswered.
    void End()
    {
        {
            const std::lock_guard lock(FLock);
            if (FEnding)
                return;
            FEnding = true;
        }
        FWatched.notify_all();
        // The watch never waits on a user manager: only it adds threads, so
        // the list of threads is complete once it has ended.
        if (FWatch.joinable())
            FWatch.join();
        FQueued.notify_all();
        std::unique_lock lock(FLock);
        OmWaitWithinStop(FEnded, lock, [this] { return FReturned == FThreads.size(); });
        bool leftRunning = false;
        for (TThread& thread : FThreads) {
            if (thread.Returned) {
                thread.Thread.join();
            } else {
                thread.Thread.detach();
                leftRunning = true;
            }
        }
        if (leftRunning)
            if (TOmSingletonManager* manager = TOmSingletonManager::Instance())
                manager->KeepToTheEnd();
    }

private:
    struct TWaiting {
        std::function<void(bool served)> Lookup;
        std::chrono::steady_clock::time_point Deadline;
        // A lookup in line waits on the user manager as much as one in it:
        // the stop's line and the figures count both.
        std::unique_ptr<TOmWaitScope> InLine;
    };
    struct TThread {
        std::thread Thread;
        bool Returned = false;  // under FLock
    };

    static std::atomic<TLookupPool*>& Made() noexcept
    {
        static std::atomic<TLookupPool*> made{nullptr};
        return made;
    }

    explicit TLookupPool(bool driven)
    {
        if (!driven && !StartThread(FWatch, [this] { Watch(); }))
            throw std::system_error(EAGAIN, std::generic_category(), "Cannot start the user lookups' watch");
    }

    static bool StartThread(std::thread& thread, std::function<void()> body)
    {
        try {
            thread = OmStartServerThread("om-lookup", std::move(body));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    static void Answer(TWaiting& waiting, bool served) noexcept
    {
        // Out of line: the lookup counts itself while it asks.
        waiting.InLine.reset();
        try {
            waiting.Lookup(served);
        } catch (...) {
            // Nothing is left to tell the login; the thread serves the next.
        }
        waiting.Lookup = nullptr;
    }

    void Run(TThread& self)
    {
        std::unique_lock lock(FLock);
        --FStarting;
        for (;;) {
            ++FIdle;
            FQueued.wait(lock, [this] { return FEnding || !FWaiting.empty(); });
            --FIdle;
            if (FEnding)
                break;
            TWaiting next = std::move(FWaiting.front());
            FWaiting.pop_front();
            lock.unlock();
            Answer(next, std::chrono::steady_clock::now() <= next.Deadline);
            lock.lock();
        }
        self.Returned = true;
        ++FReturned;
        FEnded.notify_all();
    }

    void Watch()
    {
        std::unique_lock lock(FLock);
        bool mayStart = true;
        while (!FEnding) {
            if (mayStart && FWaiting.size() > FIdle + FStarting && FThreads.size() < static_cast<size_t>(MaxUserLookups)) {
                // Only this thread adds to the list, and nothing else reads
                // an element's thread until this one has ended.
                TThread& thread = FThreads.emplace_back();
                ++FStarting;
                lock.unlock();
                const bool started = StartThread(thread.Thread, [this, &thread] { Run(thread); });
                lock.lock();
                if (!started) {
                    // Tried again once something changes; the lookups'
                    // deadlines hold meanwhile.
                    FThreads.pop_back();
                    --FStarting;
                    mayStart = false;
                }
                continue;
            }
            // Lookups wait equally long: the first in line is the first whose time is up.
            if (FWaiting.empty()) {
                FWatched.wait(lock);
            } else if (const auto deadline = FWaiting.front().Deadline; std::chrono::steady_clock::now() < deadline) {
                // A copy: the wait reads it again as it wakes, when a lookup
                // thread may have taken the one it belongs to.
                FWatched.wait_until(lock, deadline);
            } else {
                TWaiting over = std::move(FWaiting.front());
                FWaiting.pop_front();
                lock.unlock();
                Answer(over, false);
                lock.lock();
            }
            mayStart = true;
        }
    }

    std::mutex FLock;
    std::condition_variable FQueued;
    std::condition_variable FWatched;
    std::condition_variable FEnded;
    std::deque<TWaiting> FWaiting;
    std::list<TThread> FThreads;
    std::thread FWatch;
    size_t FIdle = 0;
    size_t FStarting = 0;
    size_t FReturned = 0;
    bool FEnding = false;
};

}  // namespace

void OmEndUserLookups()
{
    if (TLookupPool* pool = TLookupPool::IfMade())
        pool->End();
}

void OmDriveUserLookups()
{
    TLookupPool::Driven().store(true);
}

int OmRunWaitingUserLookups()
{
    TLookupPool* pool = TLookupPool::IfMade();
    return pool != nullptr ? pool->RunWaiting() : 0;
}

TLookupTurn::TLookupTurn() : FEntry(TLookupLine::Instance().Enter()) {}

TLookupTurn::~TLookupTurn()
{
    if (Taken())
        TLookupLine::Instance().Leave();
}

const char* TLookupTurn::Refusal() const noexcept
{
    return FEntry == TLookupEntry::Full ? UserLookupsFull : UserLookupWaitOver;
}

bool openSession::QueueUserLookup(std::function<void(bool served)> lookup)
{
    return TLookupPool::Instance().Queue(std::move(lookup));
}
