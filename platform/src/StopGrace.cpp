#include "om/StopGrace.h"

#include "om/SystemLog.h"

#include <algorithm>
#include <map>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> GBegin{0};  // 0: not begun
std::atomic<Clock::rep> GProgress{0};

// Tests only: OMBREL_TEST_STOP_GRACE_MS stretches the grace for a test that
// must see a call return within it on a busy machine.
Clock::duration Grace()
{
    static const Clock::duration grace = [] {
        const char* text = std::getenv("OMBREL_TEST_STOP_GRACE_MS");
        const unsigned long ms = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
        return ms != 0 ? Clock::duration(std::chrono::milliseconds(ms)) : Clock::duration(OmStopGrace);
    }();
    return grace;
}

struct TCall {
    std::string Application;
    std::string Session;
    std::string User;
    std::string What;
};

// One thread's calls, innermost last. Only its own thread changes it, under
// its lock, which the stop's naming takes for a moment: no call holds it.
struct TThreadCalls {
    std::mutex Lock;
    std::vector<TCall> Calls;  // kept, so a call's entry reuses their space
    size_t Depth = 0;
};

struct TAllCalls {
    std::mutex Lock;
    std::vector<TThreadCalls*> Threads;
};

// Never destroyed: a call left running ends it after the process's exit began.
TAllCalls& AllCalls()
{
    static auto* calls = new TAllCalls;
    return *calls;
}

// Listed at its thread's first call, for the thread's life.
struct TThreadSlot {
    TThreadCalls* Calls = nullptr;
    TThreadCalls& Get()
    {
        if (Calls == nullptr) {
            auto* created = new TThreadCalls;
            TAllCalls& all = AllCalls();
            std::lock_guard guard(all.Lock);
            all.Threads.push_back(created);
            Calls = created;
        }
        return *Calls;
    }
    ~TThreadSlot()
    {
        if (Calls == nullptr)
            return;
        TAllCalls& all = AllCalls();
        std::lock_guard guard(all.Lock);
        std::erase(all.Threads, Calls);
        delete Calls;
    }
};

thread_local TThreadSlot GThreadCalls;

// The waits running now, by what they wait on. Never destroyed, as the calls.
struct TWaits {
    std::mutex Lock;
    std::map<std::string, size_t> Running;
};

TWaits& AllWaits()
{
    static auto* waits = new TWaits;
    return *waits;
}

}  // namespace

void OmBeginStopGrace()
{
    Clock::rep none = 0;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (GBegin.compare_exchange_strong(none, now))
        GProgress.store(now);
}

void OmStopProgress() noexcept
{
    if (GBegin.load(std::memory_order_relaxed) == 0)
        return;
    // A grace that has run out stays so: what returns after it revives nothing.
    const Clock::time_point now = Clock::now();
    if (now < OmStopGraceDeadline())
        GProgress.store(now.time_since_epoch().count(), std::memory_order_relaxed);
}

Clock::time_point OmStopGraceDeadline()
{
    const Clock::rep begin = GBegin.load();
    if (begin == 0)
        return Clock::now() + Grace();
    const Clock::time_point bound =
        Clock::time_point(Clock::duration(begin)) + std::max<Clock::duration>(OmStopBound, Grace());
    return std::min(bound, Clock::time_point(Clock::duration(GProgress.load())) + Grace());
}

bool OmStopBegun()
{
    return GBegin.load() != 0;
}

bool OmStopGraceOver()
{
    return Clock::now() >= OmStopGraceDeadline();
}

TOmCallScope::TOmCallScope(std::string application, std::string session, std::string user, std::string what)
{
    TThreadCalls& calls = GThreadCalls.Get();
    std::lock_guard guard(calls.Lock);
    if (calls.Depth == calls.Calls.size())
        calls.Calls.emplace_back();
    TCall& call = calls.Calls[calls.Depth++];
    call.Application = std::move(application);
    call.Session = std::move(session);
    call.User = std::move(user);
    call.What = std::move(what);
}

TOmCallScope::~TOmCallScope()
{
    {
        TThreadCalls& calls = GThreadCalls.Get();
        std::lock_guard guard(calls.Lock);
        --calls.Depth;
    }
    OmStopProgress();
}

TOmWaitScope::TOmWaitScope(std::string on) : FOn(std::move(on))
{
    TWaits& waits = AllWaits();
    std::lock_guard guard(waits.Lock);
    ++waits.Running[FOn];
}

TOmWaitScope::~TOmWaitScope()
{
    TWaits& waits = AllWaits();
    std::lock_guard guard(waits.Lock);
    const auto found = waits.Running.find(FOn);
    if (found != waits.Running.end() && --found->second == 0)
        waits.Running.erase(found);
}

void OmLogCallsStillRunning(const char* category)
{
    std::vector<std::string> lines;
    {
        TWaits& waits = AllWaits();
        std::lock_guard guard(waits.Lock);
        for (const auto& [on, count] : waits.Running)
            lines.push_back(std::to_string(count) + (count == 1 ? " login still waits on " : " logins still wait on ") +
                            on + " as the server stops: left to the end of the process.");
    }
    {
        TAllCalls& all = AllCalls();
        std::lock_guard guard(all.Lock);
        for (TThreadCalls* thread : all.Threads) {
            std::lock_guard threadGuard(thread->Lock);
            for (size_t i = 0; i < thread->Depth; ++i) {
                const TCall& call = thread->Calls[i];
                lines.push_back("The application " + call.Application + " did not return from " + call.What +
                                " in time: it is left to the end of the process (session " + call.Session +
                                ", user " + (call.User.empty() ? "none" : call.User) + ").");
            }
        }
    }
    for (const std::string& line : lines)
        OmLogWarning(category, line);
}
