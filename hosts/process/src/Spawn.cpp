#include "Spawn.h"

#include "ProcessHostTexts.h"

#include "om/SystemLog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace {

// How much of the end of a child's output is searched for its last error line.
constexpr std::streamoff ErrorSearchSize = 16384;

std::mutex GSpawnLock;
UtSpawn* GSpawn = nullptr;

// The host's environment for a child, with the COBOL run time's stack trace
// off unless the host's own environment sets it: the trace's walk over a
// program's modules can keep a program that is being ended from ending.
std::vector<char*> ChildEnvironment()
{
    static char stackTraceOff[] = "COB_STACKTRACE=0";
    constexpr std::string_view name = "COB_STACKTRACE=";
    std::vector<char*> environment;
    bool set = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        set = set || std::string_view(*entry).starts_with(name);
        environment.push_back(*entry);
    }
    if (!set)
        environment.push_back(stackTraceOff);
    environment.push_back(nullptr);
    return environment;
}

// A child's output file, made under a temporary name and named after the
// child once its pid is known; removed when the child does not start.
class TOutputLog {
public:
    explicit TOutputLog(const std::string& stem)
    {
        if (stem.empty())
            return;
        const std::size_t slash = stem.rfind('/');
        if (slash != std::string::npos && !OmCreateDirectoryPath(stem.substr(0, slash))) {
            OmLogWarning(zt::HostCategory, zt::OutputLogFailed + stem.substr(0, slash));
            return;
        }
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        char stamp[32] = "";
        if (localtime_r(&now, &local) != nullptr)
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        FStem = stem + "." + stamp + ".";
        FPath = FStem + "XXXXXX";
        // Made with mode 0600: the output may hold what the users typed.
        FDescriptor = mkostemp(FPath.data(), O_APPEND | O_CLOEXEC);
        if (FDescriptor < 0)
            OmLogWarning(zt::HostCategory, zt::OutputLogFailed + FPath + " (" + std::strerror(errno) + ")");
    }
    ~TOutputLog()
    {
        if (FDescriptor < 0)
            return;
        close(FDescriptor);
        if (!FKept)
            unlink(FPath.c_str());
    }
    TOutputLog(const TOutputLog&) = delete;
    TOutputLog& operator=(const TOutputLog&) = delete;

    // -1 when there is no file.
    int Descriptor() const { return FDescriptor; }
    // The file's name once kept.
    std::string Keep(pid_t pid)
    {
        FKept = true;
        const std::string path = FStem + std::to_string(pid) + ".log";
        return rename(FPath.c_str(), path.c_str()) == 0 ? path : FPath;
    }

private:
    std::string FStem;
    std::string FPath;
    int FDescriptor = -1;
    bool FKept = false;
};

// The wait status (as waitpid's) of a child that waitid found ended.
int WaitStatus(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return W_EXITCODE(info.si_status, 0);
    case CLD_DUMPED:
        return info.si_status | WCOREFLAG;
    default:
        return info.si_status;
    }
}

// The last line of the file's end that tells of an error: one that starts
// with "error" or has "error:" in it, in any case; when none does, the last
// line that is not blank if `orLast`, else "".
std::string LastErrorLine(const std::string& path, bool orLast)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return "";
    in.seekg(std::max<std::streamoff>(0, size - ErrorSearchSize));
    std::string line;
    std::string last;
    bool errorSeen = false;
    while (std::getline(in, line)) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool error = lower.starts_with("error") || lower.find("error:") != std::string::npos;
        if (error || (orLast && !errorSeen && line.find_first_not_of(" \t\r") != std::string::npos))
            last = line;
        errorSeen = errorSeen || error;
    }
    while (!last.empty() && (last.back() == '\r' || last.back() == ' '))
        last.pop_back();
    return last;
}

// Ends the spawn attributes and file actions on every path.
struct TSpawnSetup {
    posix_spawnattr_t Attributes;
    posix_spawn_file_actions_t Actions;
    bool Ready = false;

    explicit TSpawnSetup(int output)
    {
        if (posix_spawnattr_init(&Attributes) != 0)
            return;
        if (posix_spawn_file_actions_init(&Actions) != 0) {
            posix_spawnattr_destroy(&Attributes);
            return;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // The server blocks and ignores signals that the child must see.
        Ready = posix_spawnattr_setsigmask(&Attributes, &none) == 0 &&
                posix_spawnattr_setsigdefault(&Attributes, &all) == 0 &&
                // A group of its own, which what it starts joins: the host
                // signals the group, and those end with it.
                posix_spawnattr_setpgroup(&Attributes, 0) == 0 &&
                posix_spawnattr_setflags(&Attributes,
                                         POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0 &&
                // The server's console stays the operator's: nothing waits
                // for a line there, and nothing is written on it.
                posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                (output >= 0 ? posix_spawn_file_actions_adddup2(&Actions, output, 1)
                             : posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0)) == 0 &&
                posix_spawn_file_actions_adddup2(&Actions, 1, 2) == 0 &&
                // Sockets and files of the server stay with the server.
                posix_spawn_file_actions_addclosefrom_np(&Actions, 3) == 0;
    }
    ~TSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

}  // namespace

UtSpawn* UtSpawn::Create(const std::string&)
{
    std::lock_guard guard(GSpawnLock);
    if (GSpawn != nullptr)
        ++GSpawn->FRefCount;
    else
        GSpawn = new UtSpawn;
    return GSpawn;
}

UtSpawn* UtSpawn::Instance()
{
    std::lock_guard guard(GSpawnLock);
    return GSpawn;
}

void UtSpawn::Release()
{
    std::lock_guard guard(GSpawnLock);
    if (--FRefCount == 0) {
        if (GSpawn == this)
            GSpawn = nullptr;
        delete this;
    }
}

TZtChild UtSpawn::Spawn(const std::vector<std::string>& arguments, const std::string& logStem,
                        std::function<void()> onEnd)
{
    if (arguments.empty())
        return {};
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    TOutputLog output(logStem);
    TSpawnSetup setup(output.Descriptor());
    if (!setup.Ready)
        return {};
    std::vector<char*> environment = ChildEnvironment();
    TZtChild child;
    if (posix_spawn(&child.Pid, argv[0], &setup.Actions, &setup.Attributes, argv.data(), environment.data()) != 0)
        return {};
    const std::string path = output.Descriptor() >= 0 ? output.Keep(child.Pid) : "";
    child.Id = TZtChildren::Instance().Add(child.Pid, std::move(onEnd), path);
    return child;
}

TZtChildren& TZtChildren::Instance()
{
    static TZtChildren children;
    return children;
}

uint64_t TZtChildren::Add(pid_t pid, TOnEnd onEnd, std::string output)
{
    std::lock_guard guard(FLock);
    const uint64_t id = ++FLastId;
    TChild& child = FChildren[id];
    child.Pid = pid;
    child.Output = std::move(output);
    child.OnEnd = std::move(onEnd);
    StartWaiting();
    // The pid stays ours until it is reaped, so the pidfd is this child's
    // even when it has ended already. Without one the pass reaps it.
    // (glibc's own declaration lacks C linkage for C++.)
    child.Descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (child.Descriptor >= 0 && FPoll >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = id;
        if (epoll_ctl(FPoll, EPOLL_CTL_ADD, child.Descriptor, &event) != 0)
            CloseDescriptor(child);
    }
    if (FEnding) {
        child.OnEnd = {};
        child.TermAt = TClock::now();
        child.Termed = true;
        Signal(child, SIGKILL);
    }
    return id;
}

void TZtChildren::StartWaiting()
{
    if (FThread.joinable())
        return;
    FPoll = epoll_create1(EPOLL_CLOEXEC);
    FWakeUp = eventfd(0, EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;  // no child's identifier
    if (FPoll < 0 || FWakeUp < 0 || epoll_ctl(FPoll, EPOLL_CTL_ADD, FWakeUp, &event) != 0) {
        OmLogWarning(zt::HostCategory, std::string(zt::WaitFailed) + std::strerror(errno));
        for (int* descriptor : {&FPoll, &FWakeUp})
            if (*descriptor >= 0)
                close(std::exchange(*descriptor, -1));
        return;
    }
    FStopping = false;
    FThread = std::thread(&TZtChildren::Wait, this);
}

void TZtChildren::Wait()
{
    constexpr int MaxEvents = 64;
    epoll_event events[MaxEvents];
    for (;;) {
        const int count = epoll_wait(FPoll, events, MaxEvents, -1);
        if (count < 0 && errno != EINTR) {
            OmLogWarning(zt::HostCategory, std::string(zt::WaitFailed) + std::strerror(errno));
            return;
        }
        std::vector<TOnEnd> ended;
        {
            std::lock_guard guard(FLock);
            if (FStopping)
                return;
            for (int i = 0; i < count; ++i) {
                const auto child = FChildren.find(events[i].data.u64);
                // Readable once the child has ended. Should it not be
                // reapable yet, the pass reaps it.
                if (child != FChildren.end() && child->second.Descriptor >= 0 && !Settle(child->second, ended))
                    CloseDescriptor(child->second);
            }
        }
        for (const TOnEnd& onEnd : ended)
            onEnd();
    }
}

void TZtChildren::Stop()
{
    std::thread thread;
    {
        std::lock_guard guard(FLock);
        if (!FThread.joinable())
            return;
        FStopping = true;
        const uint64_t one = 1;
        (void)!write(FWakeUp, &one, sizeof one);
        thread = std::move(FThread);
    }
    thread.join();
    std::lock_guard guard(FLock);
    for (auto& [pid, child] : FChildren)
        CloseDescriptor(child);
    close(std::exchange(FPoll, -1));
    close(std::exchange(FWakeUp, -1));
}

void TZtChildren::CloseDescriptor(TChild& child)
{
    // Closing it takes it out of the epoll set.
    if (child.Descriptor >= 0)
        close(std::exchange(child.Descriptor, -1));
}

bool TZtChildren::Settle(TChild& child, std::vector<TOnEnd>& ended)
{
    if (!Reap(child))
        return false;
    CloseDescriptor(child);
    if (child.OnEnd)
        ended.push_back(std::exchange(child.OnEnd, {}));
    return true;
}

bool TZtChildren::Reap(TChild& child)
{
    if (child.Ended)
        return true;
    siginfo_t info{};
    // A look first, leaving it unreaped: its pid then still names its group.
    int result = WaitChild(child, info, WNOWAIT);
    if (result == 0 && info.si_pid == 0)
        return false;
    if (result != 0 && errno != ECHILD)
        return false;
    if (result == 0) {
        child.Status = WaitStatus(info);
        // What it started ends with it once its owner has let it go.
        if (child.TermAt != TClock::time_point{} && !child.Termed) {
            Signal(child, SIGTERM);
            child.TermAt = TClock::now();
            child.Termed = true;
        }
        result = WaitChild(child, info, 0);
    }
    child.Ended = true;
    // Reaped by another waiter: its pid names nothing of ours any more.
    child.GroupDone = child.GroupDone || result != 0;
    // Its pid may be the next child's from now on: the entry signals only
    // its group, and only while that has members, which is seen now and at
    // every pass.
    GroupRuns(child);
    CloseDescriptor(child);
    LogEnd(child);
    return true;
}

int TZtChildren::WaitChild(const TChild& child, siginfo_t& info, int flags)
{
    int result = -1;
    if (child.Descriptor >= 0)
        result = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.Descriptor), &info,
                        WEXITED | WNOHANG | flags);
    if (child.Descriptor < 0 || (result != 0 && errno == EINVAL))
        result = waitid(P_PID, static_cast<id_t>(child.Pid), &info, WEXITED | WNOHANG | flags);
    return result;
}

bool TZtChildren::GroupRuns(TChild& child)
{
    // A group's id stays its leader's pid while it has members: an empty
    // group is seen before the pid can name another, unless the kernel's pids
    // wrap around between two looks.
    if (!child.GroupDone && kill(-child.Pid, 0) != 0 && errno == ESRCH)
        child.GroupDone = true;
    return !child.GroupDone;
}

void TZtChildren::Signal(TChild& child, int signal)
{
    if (!child.Ended) {
        // Unreaped, its pid is its own and its group's.
        const bool grouped = kill(-child.Pid, signal) == 0;
        // A child that left its group is signalled on its own.
        if (!grouped || getpgid(child.Pid) != child.Pid) {
            if (child.Descriptor >= 0)
                syscall(SYS_pidfd_send_signal, child.Descriptor, signal, nullptr, 0);
            else
                kill(child.Pid, signal);
        }
    } else if (!child.GroupDone && kill(-child.Pid, signal) != 0) {
        child.GroupDone = true;
    }
    // Every member ends: nothing is left to wait for, even should one stay
    // a zombie that no one reaps.
    if (signal == SIGKILL)
        child.GroupDone = true;
}

void TZtChildren::LogEnd(TChild& child)
{
    if (!child.Ended || child.Reported.empty())
        return;
    std::string how;
    if (child.Status == -1) {
        how = "its status is unknown";
    } else if (WIFSIGNALED(child.Status)) {
        const int signal = WTERMSIG(child.Status);
        const char* name = sigabbrev_np(signal);
        how = "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
    } else {
        how = "exit status " + std::to_string(WEXITSTATUS(child.Status));
    }
    const bool early = !child.Unconnected.empty();
    const std::string error = child.Output.empty() ? "" : LastErrorLine(child.Output, early);
    const std::string pid = "pid " + std::to_string(child.Pid);
    const std::string line = zt::ProcessEnded + child.Reported +
                             (early ? " (" + child.Unconnected + ", " + pid + ")" + zt::DiedUnconnected
                                    : " (" + pid + ")" + zt::Died) +
                             how + (error.empty() ? "" : zt::LastError + error);
    if (Terminated(child))
        OmLogInfo(zt::HostCategory, line);
    else
        OmLogError(zt::HostCategory, line);
    child.Reported.clear();
}

bool TZtChildren::Terminated(const TChild& child)
{
    // Ours (Termed) may end in an exit status of the program's choosing.
    return child.Ended && (child.Termed || (child.Status != -1 && WIFSIGNALED(child.Status) &&
                                            WTERMSIG(child.Status) == SIGTERM));
}

bool TZtChildren::Terminated(uint64_t id)
{
    std::lock_guard guard(FLock);
    const auto child = FChildren.find(id);
    return child != FChildren.end() && Reap(child->second) && Terminated(child->second);
}

void TZtChildren::ReportEnd(uint64_t id, const std::string& application, const std::string& program)
{
    std::lock_guard guard(FLock);
    const auto child = FChildren.find(id);
    if (child == FChildren.end())
        return;
    child->second.Reported = application;
    child->second.Unconnected = program;
    if (Reap(child->second))
        LogEnd(child->second);
}

std::string TZtChildren::ErrorLine(uint64_t id)
{
    std::string output;
    {
        std::lock_guard guard(FLock);
        const auto child = FChildren.find(id);
        if (child == FChildren.end())
            return "";
        output = child->second.Output;
    }
    return output.empty() ? "" : LastErrorLine(output, false);
}

void TZtChildren::Terminate(uint64_t id, bool told)
{
    std::lock_guard guard(FLock);
    const auto child = FChildren.find(id);
    if (child == FChildren.end() || child->second.TermAt != TClock::time_point{})
        return;
    TChild& state = child->second;
    state.OnEnd = {};
    if (Reap(state) && !GroupRuns(state)) {
        Forget(child);
        return;
    }
    // What an ended child started ends with its session.
    const bool now = !told || state.Ended;
    state.TermAt = TClock::now() + (now ? TClock::duration::zero() : EndDelay);
    if (now) {
        Signal(state, SIGTERM);
        state.Termed = true;
    }
}

void TZtChildren::Pass()
{
    std::vector<TOnEnd> ended;
    {
        std::lock_guard guard(FLock);
        const auto now = TClock::now();
        for (auto child = FChildren.begin(); child != FChildren.end();) {
            TChild& state = child->second;
            const bool owned = state.TermAt == TClock::time_point{};
            // An owned child's status waits for its owner's report; one let
            // go, for the end of what it started.
            const bool over = Settle(state, ended);
            const bool groupRuns = over && GroupRuns(state);
            if (over && (owned || !groupRuns)) {
                child = owned ? std::next(child) : Forget(child);
                continue;
            }
            if (!owned && state.TermAt + KillDelay <= now) {
                Signal(state, SIGKILL);
            } else if (!owned && !state.Termed && state.TermAt <= now) {
                Signal(state, SIGTERM);
                state.Termed = true;
            }
            ++child;
        }
    }
    for (const TOnEnd& onEnd : ended)
        onEnd();
}

void TZtChildren::EndAll()
{
    {
        std::lock_guard guard(FLock);
        const auto now = TClock::now();
        // Those let go and still given time to end get their SIGTERM now too.
        for (auto& [id, child] : FChildren)
            if (!child.Termed) {
                Signal(child, SIGTERM);
                child.TermAt = now;
                child.Termed = true;
            }
    }
    for (;;) {
        Pass();
        if (Count() == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TZtChildren::EndNow()
{
    const auto until = TClock::now() + ShortEndDelay;
    std::unique_lock lock(FLock);
    FEnding = true;
    for (auto& [id, child] : FChildren) {
        child.OnEnd = {};
        if (!child.Termed) {
            Signal(child, SIGTERM);
            child.TermAt = TClock::now();
            child.Termed = true;
        }
    }
    while (CountRunning() != 0 && TClock::now() < until) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
    for (auto& [id, child] : FChildren) {
        Signal(child, SIGKILL);
        // Killed, nothing of the group writes to it any more.
        RemoveIfEmpty(child.Output);
    }
}

TZtChildren::TMap::iterator TZtChildren::Forget(TMap::iterator child)
{
    // Nothing of its group is left to write to its output.
    RemoveIfEmpty(child->second.Output);
    return FChildren.erase(child);
}

void TZtChildren::RemoveIfEmpty(const std::string& path)
{
    struct stat status {};
    if (!path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
        unlink(path.c_str());
}

std::size_t TZtChildren::CountRunning()
{
    std::size_t running = 0;
    for (auto& [id, child] : FChildren)
        running += Reap(child) && !GroupRuns(child) ? 0 : 1;
    return running;
}

std::size_t TZtChildren::Count()
{
    std::lock_guard guard(FLock);
    return FChildren.size();
}
