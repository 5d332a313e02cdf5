#include "Spawn.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

std::mutex GSpawnLock;
UtSpawn* GSpawn = nullptr;

// Ends the spawn attributes and file actions on every path.
struct TSpawnSetup {
    posix_spawnattr_t Attributes;
    posix_spawn_file_actions_t Actions;
    bool Ready = false;

    TSpawnSetup()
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

pid_t UtSpawn::Spawn(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    TSpawnSetup setup;
    if (!setup.Ready)
        return -1;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &setup.Actions, &setup.Attributes, argv.data(), environ) != 0)
        return -1;
    TZtChildren::Instance().Add(pid);
    return pid;
}

TZtChildren& TZtChildren::Instance()
{
    static TZtChildren children;
    return children;
}

void TZtChildren::Add(pid_t pid)
{
    std::lock_guard guard(FLock);
    FChildren.emplace(pid, TClock::time_point{});
}

bool TZtChildren::Reaped(pid_t pid)
{
    int status = 0;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    return result == pid || (result == -1 && errno == ECHILD);
}

void TZtChildren::Terminate(pid_t pid)
{
    std::lock_guard guard(FLock);
    const auto child = FChildren.find(pid);
    if (child == FChildren.end() || child->second != TClock::time_point{})
        return;
    if (Reaped(pid)) {
        FChildren.erase(child);
        return;
    }
    kill(pid, SIGTERM);
    child->second = TClock::now() + KillDelay;
}

void TZtChildren::Pass()
{
    std::lock_guard guard(FLock);
    const auto now = TClock::now();
    for (auto child = FChildren.begin(); child != FChildren.end();) {
        if (Reaped(child->first)) {
            child = FChildren.erase(child);
            continue;
        }
        if (child->second != TClock::time_point{} && child->second <= now)
            kill(child->first, SIGKILL);
        ++child;
    }
}

void TZtChildren::EndAll()
{
    {
        std::lock_guard guard(FLock);
        for (const auto& child : FChildren)
            if (child.second == TClock::time_point{})
                kill(child.first, SIGTERM);
        const auto deadline = TClock::now() + KillDelay;
        for (auto& child : FChildren)
            if (child.second == TClock::time_point{})
                child.second = deadline;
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
