// Starting application processes and ending them: the shared spawner, and the
// table of the host's children, which are reaped by pid and never by a wait
// for any child (the server's other components have children of their own).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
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
    // mask and default signal actions. Its standard input is /dev/null; its
    // standard output and error go to the file "<logStem>.<start time>.<pid>.log"
    // (/dev/null when the stem is empty or the file cannot be made). It gets
    // the host's environment, with the COBOL run time's stack trace off
    // (COB_STACKTRACE=0) unless the host's environment sets it. The pid, or
    // -1 when it cannot start. `onEnd` is called once the child has ended and
    // been reaped (see TZtChildren::Add).
    pid_t Spawn(const std::vector<std::string>& arguments, const std::string& logStem = "",
                std::function<void()> onEnd = {});

private:
    UtSpawn() = default;
    int32_t FRefCount = 1;  // under the process-wide lock
};

// The children that the host started and has not reaped yet. A thread of its
// own waits on them through their pidfds and reaps each as soon as it ends;
// the periodic pass signals those overdue and reaps in its stead where there
// is no pidfd.
class TZtChildren {
public:
    using TClock = std::chrono::steady_clock;
    using TOnEnd = std::function<void()>;
    // Time a child that its owner let go has to end on its own once its
    // connection has closed, before SIGTERM.
    static constexpr std::chrono::seconds EndDelay{5};
    // Time between SIGTERM and SIGKILL.
    static constexpr std::chrono::seconds KillDelay{5};

    static TZtChildren& Instance();
    ~TZtChildren() { Stop(); }

    // `onEnd` is called once, on the thread that reaps the child, without
    // the table's lock; not when the owner lets the child go first.
    void Add(pid_t pid, TOnEnd onEnd = {});
    // The child has died under the application: one line with the name, the
    // pid and its exit status or signal goes to the system log as soon as it
    // has ended (at once, when it has).
    void ReportEnd(pid_t pid, const std::string& application);
    // The owner lets the child go: SIGTERM now (EndDelay later when the
    // child was told by the end of its connection) and SIGKILL KillDelay
    // after that, unless it has ended. A COBOL run time ends its program as
    // an abnormal termination on SIGTERM, racing the program's own end.
    void Terminate(pid_t pid, bool told);
    // Reaps the children that have ended, keeping the status of those still
    // owned, and signals those overdue.
    void Pass();
    // Terminates every child and waits until all are reaped (killing them
    // after KillDelay).
    void EndAll();
    std::size_t Count();
    // Ends and joins the waiting thread; the next Add starts it again.
    void Stop();

private:
    struct TChild {
        // Time of the SIGTERM (the epoch while its owner holds it).
        TClock::time_point TermAt;
        bool Termed = false;
        bool Ended = false;
        // The wait status; -1 when another waiter took it.
        int Status = -1;
        // The application whose death is logged once it has ended ("": none).
        std::string Reported;
        // Readable once the child has ended; -1 when there is none.
        int Descriptor = -1;
        TOnEnd OnEnd;
    };

    // Under the lock: reaps the child if it has ended; true when it has.
    static bool Reap(pid_t pid, TChild& child);
    // Under the lock: reaps the child if it has ended and then lets its
    // descriptor go and hands out its callback; true when it has ended.
    static bool Settle(pid_t pid, TChild& child, std::vector<TOnEnd>& ended);
    static void CloseDescriptor(TChild& child);
    // Under the lock: the line for a child that has ended, when asked for.
    static void LogEnd(pid_t pid, TChild& child);
    // Under the lock: the waiting thread and its descriptors, when not running.
    void StartWaiting();
    void Wait();

    std::mutex FLock;
    std::map<pid_t, TChild> FChildren;
    // The epoll set of the children's pidfds and the wake-up of the stop.
    int FPoll = -1;
    int FWakeUp = -1;
    bool FStopping = false;
    std::thread FThread;
};
