// The web port's event loops and their threads: one thread per loop, one
// more for each of its calls that has not returned (the monitor adds it),
// leaving once the loop has a free thread again; and the work brought to a
// loop that no thread runs any more, after the stop.
#include "WebPortState.h"

#include "om/AsynchConnection.h"
#include "om/ReactorSocketServer.h"

using om_web::TWebLoop;

namespace {

// How often a thread added for a call that does not return looks whether
// it is still needed.
constexpr std::chrono::milliseconds ExtraThreadCheck{50};

}  // namespace

void TOmWebPort::TState::RunLate(TWebLoop& loop, std::unique_lock<std::mutex>& lock)
{
    loop.RunningLate = true;
    while (!loop.Late.empty()) {
        std::vector<std::function<void()>> pieces;
        pieces.swap(loop.Late);
        lock.unlock();
        for (auto& piece : pieces) {
            try {
                piece();
            } catch (...) {
                OmLogCurrentException(webPort::Category, "a connection's work after the stop");
            }
        }
        pieces.clear();
        lock.lock();
    }
    loop.RunningLate = false;
}

void TOmWebPort::TState::Leave(TWebLoop& loop)
{
    std::unique_lock lock(loop.Lock);
    while (loop.Live == 1 && loop.Posted.load() > 0) {
        lock.unlock();
        loop.Io.restart();
        try {
            loop.Io.run();
        } catch (...) {
            OmLogCurrentException(webPort::Category, "the web port's thread");
        }
        lock.lock();
    }
    --loop.Live;
}

void TOmWebPort::TState::StartThread(TWebLoop& loop, bool extra)
{
    {
        // A loop that no thread runs any more stays so: its work runs where
        // it is brought.
        std::lock_guard guard(loop.Lock);
        if (extra && loop.Live == 0)
            return;
        ++loop.Live;
    }
    std::lock_guard guard(ThreadsLock);
    struct TStarting {
        TWebLoop& Loop;
        bool Started = false;
        ~TStarting()
        {
            if (!Started) {
                std::lock_guard guard(Loop.Lock);
                --Loop.Live;
            }
        }
    } starting{loop};
    Threads.emplace_back([state = shared_from_this(), &loop, extra] {
        for (;;) {
            try {
                if (!extra) {
                    loop.Io.run();
                    break;
                }
                // A thread added for a call that does not return leaves once
                // another thread of its loop is free again: one thread per
                // loop keeps its work on one core.
                while (!loop.Io.stopped() &&
                       static_cast<long>(loop.Threads.load()) - static_cast<long>(loop.InCalls.load()) < 2)
                    loop.Io.run_one_for(ExtraThreadCheck);
                break;
            } catch (...) {
                OmLogCurrentException(webPort::Category, "the web port's thread");
            }
        }
        if (extra && state->Options.ExtraThreadLeaving)
            state->Options.ExtraThreadLeaving();
        Leave(loop);
        // A call that began while this thread was leaving counted it as free
        // and woke no one: whichever of the two changes its count last sees
        // the other's change (both are sequentially consistent), so here the
        // leaving thread looks, and a loop left with every thread in a call
        // gets its monitor's attention.
        if (loop.Threads.fetch_sub(1) - 1 <= loop.InCalls.load() && !state->Stopped.load())
            state->WakeMonitor();
        std::thread previous;
        {
            std::lock_guard guard(state->ThreadsLock);
            --state->Running;
            // An added thread comes and goes for as long as the server runs:
            // the next one to leave (or the stop) joins it, so that no more
            // than one stack of a thread gone is ever kept.
            const auto own = std::find_if(state->Threads.begin(), state->Threads.end(), [](const std::thread& thread) {
                return thread.get_id() == std::this_thread::get_id();
            });
            if (extra && own != state->Threads.end()) {
                previous = std::exchange(state->Left, std::move(*own));
                state->Threads.erase(own);
            }
            state->ThreadsDone.notify_all();
        }
        if (previous.joinable())
            previous.join();
    });
    starting.Started = true;
    ++Running;
    ++loop.Threads;
}

void TOmWebPort::TState::WatchCalls()
{
    std::unique_lock lock(MonitorLock);
    while (!MonitorStop) {
        if (!AnyLoopBusy()) {
            MonitorAsleep.store(true);
            MonitorWake.wait(lock, [this] { return MonitorStop || AnyLoopBusy(); });
            MonitorAsleep.store(false);
            for (auto& loop : Loops)
                loop->Seen = loop->CallsDone.load();
            continue;
        }
        MonitorWake.wait_for(lock, StuckCallLimit);
        for (auto& loop : Loops) {
            const uint64_t done = loop->CallsDone.load();
            if (!MonitorStop && loop->InCalls.load() >= loop->Threads.load() && done == loop->Seen) {
                lock.unlock();
                try {
                    StartThread(*loop, true);
                } catch (...) {
                    OmLogCurrentException(webPort::Category, "the web port's thread");
                }
                lock.lock();
            }
            loop->Seen = done;
        }
    }
}
