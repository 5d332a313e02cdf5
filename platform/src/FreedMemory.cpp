#include "om/FreedMemory.h"
#include "om/Thread.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One thread trims for every session; it is started by the first end and
// lives as long as the process (it and its state are never destroyed, so an
// exit never waits for it nor frees what it uses).
class TTrimmer {
public:
    TTrimmer()
    {
        // The thread takes no signal: the server's stop signals are waited
        // for by a thread of their own, and one delivered here would end the
        // process unstopped.
        sigset_t all;
        sigset_t before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        std::thread([this] { Run(); }).detach();
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    void Ended()
    {
        // Within a burst the trim is already due: most ends stop here.
        if (FDue.load(std::memory_order_relaxed))
            return;
        {
            std::lock_guard guard(FLock);
            if (FDue.exchange(true))
                return;
        }
        FWake.notify_one();
    }

private:
    void Run()
    {
        OmMarkThreadOwn();
        std::unique_lock lock(FLock);
        for (;;) {
            FWake.wait(lock, [this] { return FDue.load(); });
            const auto at = std::chrono::steady_clock::now() + OmTrimDelay;
            FWake.wait_until(lock, at, [] { return false; });
            // Ends from now on ask for the next trim.
            FDue.store(false);
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::atomic<bool> FDue{false};
};

int AllocatorArenas()
{
    cpu_set_t cores;
    const int usable = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::max(OmLeastAllocatorArenas, usable);
}

TTrimmer& Trimmer()
{
    static TTrimmer* const trimmer = new TTrimmer;
    return *trimmer;
}

}  // namespace

void OmSessionEnded()
{
    Trimmer().Ended();
}

void OmTuneAllocator()
{
    // An operator's own choice in the environment stands.
    if (::getenv("MALLOC_ARENA_MAX") == nullptr)
        ::mallopt(M_ARENA_MAX, AllocatorArenas());
    // The trimming thread is there before the first session ends, which
    // then waits for no thread's start.
    Trimmer();
}
