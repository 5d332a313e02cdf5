#include "Spawn.h"

#include "ProcessHostTexts.h"

#include "om/SystemLog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace {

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
    void Keep(pid_t pid)
    {
        FKept = true;
        rename(FPath.c_str(), (FStem + std::to_string(pid) + ".log").c_str());
    }

private:
    std::string FStem;
    std::string FPath;
    int FDescriptor = -1;
    bool FKept = false;
};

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
                posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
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

pid_t UtSpawn::Spawn(const std::vector<std::string>& arguments, const std::string& logStem,
                     std::function<void()> onEnd)
{
    if (arguments.empty())
        return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    TOutputLog output(logStem);
    TSpawnSetup setup(output.Descriptor());
    if (!setup.Ready)
        return -1;
    std::vector<char*> environment = ChildEnvironment();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &setup.Actions, &setup.Attributes, argv.data(), environment.data()) != 0)
        return -1;
    TZtChildren::Instance().Add(pid, std::move(onEnd));
    output.Keep(pid);
    return pid;
}

TZtChildren& TZtChildren::Instance()
{
    static TZtChildren children;
    return children;
}

void TZtChildren::Add(pid_t pid, TOnEnd onEnd)
{
    std::lock_guard guard(FLock);
    TChild child;
    child.OnEnd = std::move(onEnd);
    StartWaiting();
    // The pid stays ours until it is reaped, so the pidfd is this child's
    // even when it has ended already. Without one the pass reaps it.
    // (glibc's own declaration lacks C linkage for C++.)
    child.Descriptor = FPoll >= 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (child.Descriptor >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = static_cast<uint64_t>(pid);
        if (epoll_ctl(FPoll, EPOLL_CTL_ADD, child.Descriptor, &event) != 0)
            CloseDescriptor(child);
    }
    // Not added when the pid is still that of an ended child whose owner has
    // not let it go yet.
    if (!FChildren.try_emplace(pid, std::move(child)).second)
        CloseDescriptor(child);
}

void TZtChildren::StartWaiting()
{
    if (FThread.joinable())
        return;
    FPoll = epoll_create1(EPOLL_CLOEXEC);
    FWakeUp = eventfd(0, EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;  // no child has pid 0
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
                const auto child = FChildren.find(static_cast<pid_t>(events[i].data.u64));
                // Readable once the child has ended. Should it not be
                // reapable yet, the pass reaps it.
                if (child != FChildren.end() && child->second.Descriptor >= 0 &&
                    !Settle(child->first, child->second, ended))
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

bool TZtChildren::Settle(pid_t pid, TChild& child, std::vector<TOnEnd>& ended)
{
    if (!Reap(pid, child))
        return false;
    CloseDescriptor(child);
    if (child.OnEnd)
        ended.push_back(std::exchange(child.OnEnd, {}));
    return true;
}

bool TZtChildren::Reap(pid_t pid, TChild& child)
{
    if (child.Ended)
        return true;
    int status = 0;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    if (result != pid && !(result == -1 && errno == ECHILD))
        return false;
    child.Ended = true;
    child.Status = result == pid ? status : -1;
    LogEnd(pid, child);
    return true;
}

void TZtChildren::LogEnd(pid_t pid, TChild& child)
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
    OmLogError(zt::HostCategory, zt::ProcessEnded + child.Reported + " (pid " + std::to_string(pid) + ") died: " + how);
    child.Reported.clear();
}

void TZtChildren::ReportEnd(pid_t pid, const std::string& application)
{
    std::lock_guard guard(FLock);
    const auto child = FChildren.find(pid);
    if (child == FChildren.end())
        return;
    child->second.Reported = application;
    if (Reap(pid, child->second))
        LogEnd(pid, child->second);
}

void TZtChildren::Terminate(pid_t pid, bool told)
{
    std::lock_guard guard(FLock);
    const auto child = FChildren.find(pid);
    if (child == FChildren.end() || child->second.TermAt != TClock::time_point{})
        return;
    child->second.OnEnd = {};
    if (Reap(pid, child->second)) {
        CloseDescriptor(child->second);
        FChildren.erase(child);
        return;
    }
    child->second.TermAt = TClock::now() + (told ? EndDelay : TClock::duration::zero());
    if (!told) {
        kill(pid, SIGTERM);
        child->second.Termed = true;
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
            if (Settle(child->first, state, ended)) {
                // An owned child's status waits for its owner's report.
                child = owned ? std::next(child) : FChildren.erase(child);
                continue;
            }
            if (!owned && state.TermAt + KillDelay <= now) {
                kill(child->first, SIGKILL);
            } else if (!owned && !state.Termed && state.TermAt <= now) {
                kill(child->first, SIGTERM);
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
        for (auto& [pid, child] : FChildren)
            if (child.TermAt == TClock::time_point{}) {
                if (!child.Ended)
                    kill(pid, SIGTERM);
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

std::size_t TZtChildren::Count()
{
    std::lock_guard guard(FLock);
    return FChildren.size();
}
