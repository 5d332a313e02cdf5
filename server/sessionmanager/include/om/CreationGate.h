// Bounds the logins of each application that run at once: a host's factory
// may block (a slow constructor, a busy virtual machine), and every login
// waiting in it would hold a thread. At most `MaxCreations` (per application,
// Apps\<application> or Apps\<default>, default 4) hold a turn at a time; the
// others wait in line, first come first served, holding no thread, for at most
// `CreationWaitSeconds` (default 30), after which they are told that the
// application is busy. The gate's own thread ends the waits whose time is up,
// whatever the event queue's workers are doing. One gate serves the whole process.
#pragma once

#include "om/RefCount.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// How a wait in line ended.
enum class TOmCreationTurn { Granted, TimedOut, Cancelled };

class TOmCreationGate;

// One turn of an application, held until destroyed or reset; the next in line
// then gets it.
class TOmCreationSlot {
public:
    TOmCreationSlot() = default;
    TOmCreationSlot(TOmCreationSlot&& other) noexcept;
    TOmCreationSlot& operator=(TOmCreationSlot&& other) noexcept;
    ~TOmCreationSlot() { Reset(); }

    bool Held() const noexcept { return FGate != nullptr; }
    void Reset();

private:
    friend class TOmCreationGate;
    TOmCreationSlot(TOmCreationGate* gate, std::string application)
        : FGate(gate), FApplication(std::move(application))
    {
    }

    TOmCreationGate* FGate = nullptr;
    std::string FApplication;
};

class TOmCreationGate final : public TOmRefCounted {
public:
    // Called once, outside the gate's lock, on the thread that ends the wait
    // (it lets a turn go, sweeps, or cancels): with the turn when granted,
    // with an empty slot otherwise.
    using TWaiter = std::function<void(TOmCreationTurn, TOmCreationSlot)>;

    static constexpr int DefaultMaxCreations = 4;
    static constexpr int DefaultWaitSeconds = 30;

    // The process's gate; lives to the end of the process.
    static TOmCreationGate& Instance();

    // Fills `slot` and answers true when the application has a turn free;
    // otherwise puts `waiter` in line and answers false with `waitId`, which
    // names the wait for Cancel.
    bool Enter(const std::string& application, TOmCreationSlot& slot, TWaiter waiter, uint64_t& waitId);
    // Takes the wait out of line (its waiter is told Cancelled); nothing when
    // it has ended already.
    void Cancel(uint64_t waitId);
    // Tells the waiters whose time is up (the gate's thread, as each falls due).
    void Expire(std::chrono::steady_clock::time_point now);

    // Turns held and waits in line for the application (tests, listings).
    int Holding(const std::string& application);
    size_t Waiting(const std::string& application);

    // Deleted never: the instance is the process's.
    void FinalRelease() override {}

private:
    friend class TOmCreationSlot;
    using TClock = std::chrono::steady_clock;

    struct TWait {
        TClock::time_point Deadline;
        TWaiter Waiter;
    };
    // One application's turns and line; gone when neither is left, so that
    // names that are never served leave nothing behind.
    struct TLine {
        int Limit = DefaultMaxCreations;
        std::chrono::seconds Wait{DefaultWaitSeconds};
        int Holding = 0;
        std::map<uint64_t, TWait> Waits;  // by id: first come first
    };

    TOmCreationGate() = default;
    void Leave(const std::string& application);
    // Under the lock: takes the waiters whose time is up out of line.
    std::vector<TWaiter> TakeExpired(TClock::time_point now);
    // Under the lock: the application's line, made with its settings.
    TLine& LineOf(const std::string& application);
    void ForgetIfIdle(const std::string& application);
    // Under the lock: starts the gate's thread, or wakes it for a new deadline.
    void WakeSweeper();
    // The gate's thread: sleeps until the first deadline, without a time-out
    // while no one waits, so that an idle server sleeps.
    void Sweep();

    std::mutex FLock;
    std::condition_variable FDeadlineChanged;
    std::thread FSweeper;
    std::unordered_map<std::string, TLine> FLines;
    std::unordered_map<uint64_t, std::string> FWaitApplication;
    uint64_t FNextId = 0;
};
