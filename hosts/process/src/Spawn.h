// Starting application processes and ending them: the shared spawner, and the
// table of the host's children, each reaped and signalled through its own
// pidfd and never by a wait for any child (the server's other components
// have children of their own). Each child leads a process group of its own,
// which what it starts joins: the host's signals go to the whole group.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <csignal>
#include <sys/types.h>
#include <thread>
#include <vector>

// A child of the host: its pid, and its entry in the children table, which
// no later child shares even when the kernel gives it the same pid.
struct TZtChild {
    pid_t Pid = -1;
    uint64_t Id = 0;  // 0: none
};

// The children that the host started and whose owners still hold them or
// that have not ended yet. A thread of its own waits on them through their
// pidfds and reaps each as soon as it ends; the periodic pass signals those
// overdue and reaps in its stead where there is no pidfd. Entries are known
// by the child's identifier: an ended child's pid, which the kernel may give
// to the next child, names nothing here once the child is reaped.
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

    // How long a stop that cannot wait gives its children between SIGTERM
    // and SIGKILL.
    static constexpr std::chrono::milliseconds ShortEndDelay{200};

    // `onEnd` is called once, on the thread that reaps the child, without
    // the table's lock; not when the owner lets the child go first. `output`
    // is the file of the child's standard output and error ("": none). The
    // child's identifier.
    uint64_t Add(pid_t pid, TOnEnd onEnd = {}, std::string output = "");
    // The child has died under the application: one line with the name, the
    // pid, its exit status or signal and the last error line of its output
    // goes to the system log as soon as it has ended (at once, when it has).
    // `program` is the program of a child that ended before it connected
    // back: the line names it, and quotes the child's last line when none
    // tells of an error (all its output led up to its end).
    void ReportEnd(uint64_t child, const std::string& application, const std::string& program = "");
    // The last line of the child's output that tells of an error, as the
    // system log's line quotes it; "" when there is none.
    std::string ErrorLine(uint64_t child);
    // Whether the child has ended by a SIGTERM, the host's (the stop) or
    // another's (a service manager that signals every process of the
    // server): an end that is no failure of the application, logged at INFO.
    bool Terminated(uint64_t child);
    // The owner lets the child go: SIGTERM to its group now (EndDelay later
    // when the child was told by the end of its connection, or as soon as it
    // ends) and SIGKILL KillDelay after that, unless the group has ended. A
    // COBOL run time ends its program as an abnormal termination on SIGTERM,
    // racing the program's own end.
    void Terminate(uint64_t child, bool told);
    // Reaps the children that have ended, keeping the status of those still
    // owned, and signals the groups of those overdue.
    void Pass();
    // Terminates every child that has not had its SIGTERM yet and waits until
    // all are reaped and their groups have ended, killing those left
    // KillDelay after their SIGTERM.
    void EndAll();
    // For a stop that cannot wait for them: SIGTERM to every child, at most
    // ShortEndDelay for them to end, then SIGKILL to the rest, which end
    // with the host's process or after it. Their owners are not told; a
    // child added from now on is killed at once.
    void EndNow();
    std::size_t Count();
    // Ends and joins the waiting thread; the next Add starts it again.
    void Stop();

private:
    struct TChild {
        pid_t Pid = -1;
        // Time of the SIGTERM (the epoch while its owner holds it).
        TClock::time_point TermAt;
        bool Termed = false;
        bool Ended = false;
        // The wait status; -1 when another waiter took it.
        int Status = -1;
        // Nothing of its group is left to signal or wait for.
        bool GroupDone = false;
        // The application whose death is logged once it has ended ("": none).
        std::string Reported;
        // The program of a child that ended before it connected back.
        std::string Unconnected;
        // The child's pidfd, readable once it has ended; -1 when there is
        // none or the child has been reaped.
        int Descriptor = -1;
        std::string Output;
        TOnEnd OnEnd;
    };

    // Under the lock: reaps the child if it has ended, first sending its
    // group SIGTERM when its owner has let it go; true when it has ended.
    static bool Reap(TChild& child);
    // waitid on the child with WEXITED, WNOHANG and `flags`.
    static int WaitChild(const TChild& child, siginfo_t& info, int flags);
    // Under the lock: whether a reaped child's group may still have members.
    static bool GroupRuns(TChild& child);
    // Under the lock: reaps the child if it has ended and then lets its
    // descriptor go and hands out its callback; true when it has ended.
    static bool Settle(TChild& child, std::vector<TOnEnd>& ended);
    // Under the lock: the signal to the child's group, and to the child
    // through its pidfd should it have left the group; once it has been
    // reaped, to its group while that has members.
    static void Signal(TChild& child, int signal);
    static void CloseDescriptor(TChild& child);
    // Under the lock: the line for a child that has ended, when asked for.
    static void LogEnd(TChild& child);
    // Under the lock: whether the child has ended by a SIGTERM.
    static bool Terminated(const TChild& child);
    using TMap = std::map<uint64_t, TChild>;
    // Under the lock: drops an entry whose group has ended, and with it its
    // output file when that stayed empty; the next entry.
    TMap::iterator Forget(TMap::iterator child);
    static void RemoveIfEmpty(const std::string& path);
    // Under the lock: how many have not been reaped, reaping those that
    // have ended.
    std::size_t CountRunning();
    // Under the lock: the waiting thread and its descriptors, when not running.
    void StartWaiting();
    void Wait();

    std::mutex FLock;
    TMap FChildren;
    uint64_t FLastId = 0;
    // Set by EndNow.
    bool FEnding = false;
    // The epoll set of the children's pidfds (by identifier) and the wake-up
    // of the stop (0).
    int FPoll = -1;
    int FWakeUp = -1;
    bool FStopping = false;
    std::thread FThread;
};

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
    // (/dev/null when the stem is empty or the file cannot be made), which is
    // removed when it is still empty once the child and its group have ended
    // after their owner let them go. It gets
    // the host's environment, with the COBOL run time's stack trace off
    // (COB_STACKTRACE=0) unless the host's environment sets it. A pid of -1
    // when it cannot start. `onEnd` is called once the child has ended and
    // been reaped (see TZtChildren::Add).
    TZtChild Spawn(const std::vector<std::string>& arguments, const std::string& logStem = "",
                   std::function<void()> onEnd = {});

private:
    UtSpawn() = default;
    int32_t FRefCount = 1;  // under the process-wide lock
};
