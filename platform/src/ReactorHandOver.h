// What the reactor server's file shares with its stuck-call hand-over
// (ReactorHandOver.cpp, whose opening comment holds the guarantees): the
// notification threads' records, the category the loop logs under, and the
// guard that keeps an exception in one step from ending a loop.
#pragma once

#include "om/AsynchConnection.h"
#include "om/ReactorSocketServer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

// A thread that holds a notifier's set from when it is given one; once it
// has lost that set and its call has returned, it waits as the spare.
struct TOmReactorRunner {
    std::shared_ptr<TOmReactorThreads> Threads;
    std::thread Joinable;
    TOmThreadRef Thread;
    std::binary_semaphore Go{0};
    // Set before Go: the set to serve (none ends the thread) and its generation.
    // Null again once its call on a set it lost has returned.
    std::atomic<TOmReactorNotifier*> Notifier{nullptr};
    uint32_t Generation = 0;
    std::atomic<bool> Finished{false};
};

// A server's notification threads, present and past; a spare waits to be
// given a set. Guarded by Lock.
struct TOmReactorThreads {
    std::mutex Lock;
    // Signalled as a runner finishes.
    std::condition_variable Changed;
    std::vector<std::unique_ptr<TOmReactorRunner>> Runners;
    TOmReactorRunner* Spare = nullptr;
    bool Ending = false;
};

namespace om_reactor {

inline constexpr const char* ServerCategory = "TOmAceSocketServerReactor";

// Logs an exception escaping a step of the loop as "<kind> in <where> (<text>)".
template <typename Step>
void Guarded(const char* category, const char* where, Step step, const char* unexpectedEnd = "()")
{
    try {
        step();
    } catch (...) {
        OmLogCurrentException(category, where, unexpectedEnd);
    }
}

}  // namespace om_reactor
