// Starting application processes and ending them: the shared spawner, and the
// table of the host's children, which are reaped by pid and never by a wait
// for any child (the server's other components have children of their own).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class UtSpawn {
public:
    // The shared spawner: created, or one more reference to it.
    static UtSpawn* Create(const std::string& name);
    // The shared spawner, null when there is none.
    static UtSpawn* Instance();
    // Drops one reference; the last one destroys it.
    void Release();

    // Starts the program (the first argument) with the argument list as its
    // argv, no shell; the child gets descriptors 0 to 2 only, an empty signal
    // mask and default signal actions. The pid, or -1 when it cannot start.
    pid_t Spawn(const std::vector<std::string>& arguments);

private:
    UtSpawn() = default;
    int32_t FRefCount = 1;  // under the process-wide lock
};

// The children that the host started and has not reaped yet.
class TZtChildren {
public:
    using TClock = std::chrono::steady_clock;
    // Time between SIGTERM and SIGKILL.
    static constexpr std::chrono::seconds KillDelay{5};

    static TZtChildren& Instance();

    void Add(pid_t pid);
    // Sends SIGTERM now and SIGKILL at a pass KillDelay later unless it has ended.
    void Terminate(pid_t pid);
    // Reaps the children that have ended and kills those overdue.
    void Pass();
    // Terminates every child and waits until all are reaped (killing them
    // after KillDelay).
    void EndAll();
    std::size_t Count();

private:
    // Under the lock: true when the child is gone.
    static bool Reaped(pid_t pid);

    std::mutex FLock;
    // pid -> time of the SIGKILL (the epoch when not being terminated).
    std::map<pid_t, TClock::time_point> FChildren;
};
