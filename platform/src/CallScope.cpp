#include "om/CallScope.h"
#include "om/Thread.h"

#include "om/FatalSignal.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

struct TCall {
    std::string Application;
    std::string Session;
    std::string User;
    std::string What;
    std::string Window;
    std::string Component;
    Clock::time_point Start;
    bool Warned = false;  // logged as long; the return is logged too
};

// One thread's calls, innermost last. Only its own thread changes them, under
// its lock, which the stop's naming and the watcher take for a moment: no call
// holds it. A fatal signal's handler reads them on their own thread without
// the lock: a call counts in Depth only once its texts are in place, and a
// deque never moves the calls below it.
struct TThreadCalls {
    std::mutex Lock;
    std::deque<TCall> Calls;  // kept, so a call's entry reuses their space
    std::atomic<size_t> Depth{0};
    pid_t Thread = ::gettid();
    void* SignalStack = nullptr;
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

// For the signal handler: a plain pointer, which it may read.
thread_local TThreadCalls* GSignalView = nullptr;

// Listed at its thread's first call, for the thread's life.
struct TThreadSlot {
    TThreadCalls* Calls = nullptr;
    TThreadCalls& Get()
    {
        if (Calls == nullptr) {
            auto* created = new TThreadCalls;
            created->SignalStack = OmGiveSignalStack();
            TAllCalls& all = AllCalls();
            std::lock_guard guard(all.Lock);
            all.Threads.push_back(created);
            Calls = created;
            GSignalView = created;
        }
        return *Calls;
    }
    ~TThreadSlot()
    {
        if (Calls == nullptr)
            return;
        GSignalView = nullptr;
        {
            TAllCalls& all = AllCalls();
            std::lock_guard guard(all.Lock);
            std::erase(all.Threads, Calls);
        }
        OmReleaseSignalStack(Calls->SignalStack);
        delete Calls;
    }
};

thread_local TThreadSlot GThreadCalls;

std::string UserText(const std::string& user)
{
    return user.empty() ? "none" : user;
}

// Async-signal-safe appending to a fixed buffer, cut at its end.
struct TSignalText {
    char* Buffer;
    size_t Size;
    size_t Length = 0;
    void Add(const char* text, size_t length)
    {
        for (size_t i = 0; i < length && Length + 1 < Size; ++i)
            Buffer[Length++] = text[i];
    }
};

struct TStringText {
    std::string Text;
    void Add(const char* text, size_t length) { Text.append(text, length); }
};

// "the application A, in W (window …, component …), session S, user U,
// thread T", into either of the two.
template <typename Out>
void Describe(Out& out, const TCall& call, pid_t thread)
{
    const auto add = [&out](const char* text) { out.Add(text, __builtin_strlen(text)); };
    const auto addText = [&out](const std::string& text) { out.Add(text.data(), text.size()); };
    add("the application ");
    addText(call.Application);
    add(", in ");
    addText(call.What);
    if (!call.Window.empty()) {
        add(" (window ");
        addText(call.Window);
        if (!call.Component.empty()) {
            add(", component ");
            addText(call.Component);
        }
        add(")");
    }
    add(", session ");
    addText(call.Session);
    add(", user ");
    if (call.User.empty())
        add("none");
    else
        addText(call.User);
    add(", thread ");
    char digits[16];
    size_t count = 0;
    auto rest = static_cast<unsigned long>(thread);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0)
        out.Add(&digits[--count], 1);
}

std::string Describe(const TCall& call, pid_t thread)
{
    TStringText out;
    Describe(out, call, thread);
    return std::move(out.Text);
}

std::string Seconds(Clock::duration duration, bool tenths)
{
    const double seconds = std::chrono::duration<double>(duration).count();
    char text[32];
    std::snprintf(text, sizeof text, tenths ? "%.1f" : "%.0f", seconds);
    return text;
}

// The long-call watcher: sleeps until the earliest call could become long,
// and without a deadline while no call runs. A call wakes it only when it
// sleeps without one: the first call after an idle spell.
struct TWatcher {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Woken = false;             // guarded by Lock: a call began while idle
    bool Changed = false;           // guarded by Lock: the limit changed
    bool Started = false;           // guarded by Lock
    std::atomic<bool> Idle{false};  // asleep without a deadline
    std::atomic<Clock::rep> Limit{0};  // 0: no watching
};

TWatcher& Watcher()
{
    static auto* watcher = new TWatcher;
    return *watcher;
}

Clock::duration LongCallLimit()
{
    return Clock::duration(Watcher().Limit.load(std::memory_order_relaxed));
}

void WakeWatcher(TWatcher& watcher)
{
    std::lock_guard guard(watcher.Lock);
    watcher.Idle.store(false);
    watcher.Woken = true;
    watcher.Wake.notify_one();
}

// Visits each call running now, outermost first on each thread, under the
// locks that keep it in place.
template <typename Visit>
void ForEachCall(Visit visit)
{
    TAllCalls& all = AllCalls();
    std::lock_guard guard(all.Lock);
    for (TThreadCalls* thread : all.Threads) {
        std::lock_guard threadGuard(thread->Lock);
        const size_t depth = thread->Depth.load(std::memory_order_relaxed);
        for (size_t i = 0; i < depth; ++i)
            visit(thread->Calls[i], *thread);
    }
}

// Marks the calls that have become long and answers their lines, and when
// the next one may become long.
std::optional<Clock::time_point> FindLongCalls(std::vector<std::string>& lines)
{
    const Clock::duration limit = LongCallLimit();
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    ForEachCall([&](TCall& call, const TThreadCalls& thread) {
        if (call.Warned)
            return;
        if (now - call.Start >= limit) {
            call.Warned = true;
            lines.push_back("A call has not returned after " + Seconds(limit, false) + " s: " +
                            Describe(call, thread.Thread) + ".");
        } else if (!next || call.Start + limit < *next) {
            next = call.Start + limit;
        }
    });
    return next;
}

void WatchLongCalls()
{
    OmMarkThreadOwn();
    TWatcher& watcher = Watcher();
    std::unique_lock lock(watcher.Lock);
    for (;;) {
        // Idle before the look: a call that begins after it wakes the watcher.
        watcher.Idle.store(true);
        watcher.Woken = false;
        watcher.Changed = false;
        lock.unlock();
        OmKeepSignalClock(true);
        std::vector<std::string> lines;
        const std::optional<Clock::time_point> next = FindLongCalls(lines);
        for (const std::string& line : lines)
            OmLogWarning(OmLongCallCategory, line);
        lock.lock();
        if (watcher.Changed)
            continue;
        if (next) {
            // A call that began during the look, and woke the watcher, becomes
            // long only after `next`: the look then finds it.
            watcher.Idle.store(false);
            watcher.Wake.wait_until(lock, *next, [&watcher] { return watcher.Changed; });
        } else if (!watcher.Woken) {
            watcher.Wake.wait(lock, [&watcher] { return watcher.Woken || watcher.Changed; });
        }
    }
}

}  // namespace

TOmCallScope::TOmCallScope(std::string application, std::string session, std::string user, std::string what,
                           std::string window, std::string component)
{
    TThreadCalls& calls = GThreadCalls.Get();
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard guard(calls.Lock);
        const size_t depth = calls.Depth.load(std::memory_order_relaxed);
        if (depth == calls.Calls.size())
            calls.Calls.emplace_back();
        TCall& call = calls.Calls[depth];
        call.Application = std::move(application);
        call.Session = std::move(session);
        call.User = std::move(user);
        call.What = std::move(what);
        call.Window = std::move(window);
        call.Component = std::move(component);
        call.Start = now;
        call.Warned = false;
        calls.Depth.store(depth + 1, std::memory_order_release);
    }
    if (TWatcher& watcher = Watcher(); watcher.Idle.load())
        WakeWatcher(watcher);
    OmKeepSignalClock(false);
}

TOmCallScope::~TOmCallScope()
{
    std::string returned;
    {
        TThreadCalls& calls = GThreadCalls.Get();
        std::lock_guard guard(calls.Lock);
        const size_t depth = calls.Depth.load(std::memory_order_relaxed) - 1;
        const TCall& call = calls.Calls[depth];
        if (call.Warned) {
            try {
                returned = "The call returned after " + Seconds(Clock::now() - call.Start, true) + " s: " +
                           Describe(call, calls.Thread) + ".";
            } catch (...) {
            }
        }
        calls.Depth.store(depth, std::memory_order_release);
    }
    if (!returned.empty())
        OmLogWarning(OmLongCallCategory, returned);
    OmStopProgress();
}

namespace {

// The waits running now, by what they wait on. Never destroyed, as the calls.
struct TWaits {
    std::mutex Lock;
    std::map<std::string, size_t> Running;
    // What the stop has told of already: its later lines would repeat it.
    std::set<std::string> Told;
};

TWaits& AllWaits()
{
    static auto* waits = new TWaits;
    return *waits;
}

}  // namespace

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

int64_t OmWaitsRunning()
{
    TWaits& waits = AllWaits();
    std::lock_guard guard(waits.Lock);
    int64_t count = 0;
    for (const auto& [on, running] : waits.Running)
        count += static_cast<int64_t>(running);
    return count;
}

namespace {

// A line counting the waits on each thing still waited on and not told of before.
void TakeWaitLines(std::vector<std::string>& lines)
{
    TWaits& waits = AllWaits();
    std::lock_guard guard(waits.Lock);
    for (const auto& [on, count] : waits.Running)
        if (waits.Told.insert(on).second)
            lines.push_back(std::to_string(count) + (count == 1 ? " login still waits on " : " logins still wait on ") +
                            on + " as the server stops: left to the end of the process.");
}

}  // namespace

void OmLogWaitsStillRunning(const char* category)
{
    std::vector<std::string> lines;
    TakeWaitLines(lines);
    for (const std::string& line : lines)
        OmLogWarning(category, line);
}

void OmLogCallsStillRunning(const char* category)
{
    std::vector<std::string> lines;
    TakeWaitLines(lines);
    ForEachCall([&lines](const TCall& call, const TThreadCalls&) {
        lines.push_back("The application " + call.Application + " did not return from " + call.What +
                        " in time: it is left to the end of the process (session " + call.Session + ", user " +
                        UserText(call.User) + ").");
    });
    for (const std::string& line : lines)
        OmLogWarning(category, line);
}

void OmWatchLongCalls(std::chrono::seconds limit)
{
    TWatcher& watcher = Watcher();
    watcher.Limit.store(std::chrono::duration_cast<Clock::duration>(limit).count());
    std::lock_guard guard(watcher.Lock);
    if (!std::exchange(watcher.Started, true))
        std::thread(&WatchLongCalls).detach();
    watcher.Changed = true;
    watcher.Wake.notify_one();
}

std::vector<std::string> OmLongCallsRunning()
{
    std::vector<std::pair<Clock::duration, std::string>> found;
    const Clock::duration limit = LongCallLimit();
    if (limit == Clock::duration::zero())
        return {};
    const Clock::time_point now = Clock::now();
    ForEachCall([&](const TCall& call, const TThreadCalls& thread) {
        if (now - call.Start >= limit)
            found.emplace_back(now - call.Start, Describe(call, thread.Thread));
    });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> lines;
    for (const auto& [running, text] : found)
        lines.push_back("Waiting on a call for " + Seconds(running, false) + " s: " + text + ".");
    return lines;
}

size_t OmDescribeCallForSignal(char* buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    const TThreadCalls* calls = GSignalView;
    if (calls == nullptr)
        return 0;
    const size_t depth = calls->Depth.load(std::memory_order_acquire);
    if (depth == 0)
        return 0;
    TSignalText text{buffer, size};
    Describe(text, calls->Calls[depth - 1], calls->Thread);
    buffer[text.Length] = '\0';
    return text.Length;
}
