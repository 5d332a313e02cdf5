/*
 * Hands out a limited number of places per application and queues callers that find none free.
 * Enter either fills a slot at once or queues a waiter; resetting the slot calls Leave, which
 * passes the place to the first in line. A waiter leaves the line by a grant, by Cancel or by
 * expiry, and whichever removes it under FLock is the one that calls it, so it is called at most
 * once. Waiters run after FLock is released, since they may come back to the gate. One sweeper
 * thread, started by the first wait, ends overdue waits.
 */
#include "om/CreationGate.h"

#include "om/Configuration.h"

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The leading number of an application's setting; the default below 1.
int ReadPositive(const std::string& application, const char* key, int defaultValue)
{
    return static_cast<int>(OmGetAppConfigNumber(application, key, 1, INT32_MAX, defaultValue));
}

}  // namespace

// --- Slot -------------------------------------------------------------------

TOmCreationSlot::TOmCreationSlot(TOmCreationSlot&& other) noexcept
    : FGate(std::exchange(other.FGate, nullptr)), FApplication(std::move(other.FApplication))
{
}

TOmCreationSlot& TOmCreationSlot::operator=(TOmCreationSlot&& other) noexcept
{
    // Without this check a self-assignment would give up its own place.
    if (this != &other) {
        Reset();
        // Emptying the other slot leaves a single owner, so the place is given back once.
        FGate = std::exchange(other.FGate, nullptr);
        FApplication = std::move(other.FApplication);
    }
    return *this;
}

void TOmCreationSlot::Reset()
{
    // FGate is cleared before Leave runs, so a second Reset does nothing.
    if (TOmCreationGate* gate = std::exchange(FGate, nullptr))
        gate->Leave(FApplication);
}

// --- Gate -------------------------------------------------------------------

TOmCreationGate& TOmCreationGate::Instance()
{
    // Never destroyed: turns and the sweep may outlive every other object.
    static TOmCreationGate* const gate = new TOmCreationGate;
    return *gate;
}

// The caller holds FLock. Limit and waiting time are read when the line is made and kept until it
// is forgotten, so a changed setting counts from the application's next line.
TOmCreationGate::TLine& TOmCreationGate::LineOf(const std::string& application)
{
    const auto found = FLines.find(application);
    if (found != FLines.end())
        return found->second;
    TLine& line = FLines[application];
    line.Limit = ReadPositive(application, "MaxCreations", DefaultMaxCreations);
    line.Wait = std::chrono::seconds(ReadPositive(application, "CreationWaitSeconds", DefaultWaitSeconds));
    return line;
}

void TOmCreationGate::ForgetIfIdle(const std::string& application)
{
    const auto found = FLines.find(application);
    if (found != FLines.end() && found->second.Holding == 0 && found->second.Waits.empty())
        FLines.erase(found);
}

// On true the slot holds a place and waitId is untouched; on false the waiter is queued under
// waitId. Another thread may call the waiter before the caller has seen the false.
bool TOmCreationGate::Enter(const std::string& application, TOmCreationSlot& slot, TWaiter waiter, uint64_t& waitId)
{
    std::lock_guard guard(FLock);
    TLine& line = LineOf(application);
    if (line.Holding < line.Limit && line.Waits.empty()) {
        ++line.Holding;
        // The slot must come in empty: assigning to one that holds a place calls Leave, which
        // locks FLock again.
        slot = TOmCreationSlot(this, application);
        return true;
    }
    waitId = ++FNextId;
    line.Waits.emplace(waitId, TWait{TClock::now() + line.Wait, std::move(waiter)});
    FWaitApplication.emplace(waitId, application);
    WakeSweeper();
    return false;
}

void TOmCreationGate::Leave(const std::string& application)
{
    TWaiter next;
    {
        std::lock_guard guard(FLock);
        const auto found = FLines.find(application);
        if (found == FLines.end())
            return;
        TLine& line = found->second;
        // With a limit of 2, both places taken and one waiter, Holding goes 2, 1, 2 under one
        // lock, so no newcomer can slip in.
        --line.Holding;
        if (line.Waits.empty()) {
            ForgetIfIdle(application);
            return;
        }
        // The turn passes to the first in line.
        ++line.Holding;
        const auto first = line.Waits.begin();
        next = std::move(first->second.Waiter);
        FWaitApplication.erase(first->first);
        line.Waits.erase(first);
    }
    next(TOmCreationTurn::Granted, TOmCreationSlot(this, application));
}

void TOmCreationGate::Cancel(uint64_t waitId)
{
    TWaiter waiter;
    {
        std::lock_guard guard(FLock);
        const auto application = FWaitApplication.find(waitId);
        // A wait already granted, timed out or cancelled has no entry here, and its waiter is not
        // called again.
        if (application == FWaitApplication.end())
            return;
        const std::string name = std::move(application->second);
        FWaitApplication.erase(application);
        // The line exists: one with waits is never forgotten.
        TLine& line = FLines[name];
        const auto wait = line.Waits.find(waitId);
        waiter = std::move(wait->second.Waiter);
        line.Waits.erase(wait);
        ForgetIfIdle(name);
    }
    waiter(TOmCreationTurn::Cancelled, TOmCreationSlot());
}

// The caller holds FLock and calls the returned waiters after releasing it. With a 30-second wait
// and entries at 0 and 10, a call at 30 takes the first and stops at the second.
std::vector<TOmCreationGate::TWaiter> TOmCreationGate::TakeExpired(TClock::time_point now)
{
    std::vector<TWaiter> expired;
    for (auto line = FLines.begin(); line != FLines.end();) {
        auto& waits = line->second.Waits;
        // One waiting time per application: the line is in deadline order.
        while (!waits.empty() && waits.begin()->second.Deadline <= now) {
            expired.push_back(std::move(waits.begin()->second.Waiter));
            FWaitApplication.erase(waits.begin()->first);
            waits.erase(waits.begin());
        }
        if (line->second.Holding == 0 && waits.empty())
            line = FLines.erase(line);
        else
            ++line;
    }
    return expired;
}

void TOmCreationGate::Expire(std::chrono::steady_clock::time_point now)
{
    std::vector<TWaiter> expired;
    {
        std::lock_guard guard(FLock);
        expired = TakeExpired(now);
    }
    for (TWaiter& waiter : expired)
        waiter(TOmCreationTurn::TimedOut, TOmCreationSlot());
}

void TOmCreationGate::WakeSweeper()
{
    if (FSweeper.joinable()) {
        FDeadlineChanged.notify_one();
        return;
    }
    // The thread takes no signal: the process's own thread waits for them.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so the mask is set before the start and
    // restored afterwards, also on failure.
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
        FSweeper = std::thread([this] { Sweep(); });
        pthread_setname_np(FSweeper.native_handle(), "om-creation-line");
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void TOmCreationGate::Sweep()
{
    std::unique_lock lock(FLock);
    for (;;) {
        // Worked out afresh each round, because waits come and go while the lock is released.
        std::optional<TClock::time_point> due;
        for (const auto& [name, line] : FLines)
            if (!line.Waits.empty() && (!due || line.Waits.begin()->second.Deadline < *due))
                due = line.Waits.begin()->second.Deadline;
        if (!due) {
            FDeadlineChanged.wait(lock);
            continue;
        }
        // A wake before the deadline may mean a new wait that is due sooner, in an application
        // with a shorter waiting time.
        if (FDeadlineChanged.wait_until(lock, *due) == std::cv_status::no_timeout)
            continue;
        // Cancel and Leave do not wake this thread, so the wait it slept for may be gone and the
        // list empty.
        std::vector<TWaiter> expired = TakeExpired(TClock::now());
        lock.unlock();
        for (TWaiter& waiter : expired) {
            try {
                waiter(TOmCreationTurn::TimedOut, TOmCreationSlot());
            } catch (...) {
                // One waiter's failure never keeps the others waiting.
            }
        }
        lock.lock();
    }
}

int TOmCreationGate::Holding(const std::string& application)
{
    std::lock_guard guard(FLock);
    // Looked up without LineOf, so that asking creates no line.
    const auto found = FLines.find(application);
    return found == FLines.end() ? 0 : found->second.Holding;
}

size_t TOmCreationGate::Waiting(const std::string& application)
{
    std::lock_guard guard(FLock);
    const auto found = FLines.find(application);
    return found == FLines.end() ? 0 : found->second.Waits.size();
}
