#include "om/Thread.h"

#include "om/Exceptions.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {
std::atomic<uint32_t> GDefaultStackSize{0};

std::mutex& OwnThreadsLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<bool> GRunningMarked{false};

// Never destroyed: a marked thread may end after the exit began.
std::set<uint32_t>& OwnThreads()
{
    static auto* threads = new std::set<uint32_t>;
    return *threads;
}

// Marks of threads that have ended are dropped once there are this many, so
// that a server whose event queue adds and ends workers for years keeps a
// small set.
constexpr size_t OwnThreadsPruneAt = 4096;

size_t EffectiveStackSize(uint32_t requested)
{
    size_t size = requested;
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    if (size < minimum)
        size = minimum;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}
}  // namespace

void* TOmThread::Entry(void* self)
{
    TOmThread* thread = static_cast<TOmThread*>(self);
    // Started by the code that links this copy of the library: the server's
    // own threads are told apart from a plug-in's by it.
    OmMarkThreadOwn();
    try {
        thread->FFunction(thread->FArgument);
    } catch (abi::__forced_unwind&) {
        // Thread cancellation must unwind through here.
        thread->FFinished.store(1, std::memory_order_release);
        thread->Release();
        throw;
    } catch (...) {
        // Thread functions that need a report log at their own boundary.
    }
    thread->FFinished.store(1, std::memory_order_release);
    thread->Release();
    return nullptr;
}

TOmThreadRef OmCreateThread(TOmThread::TFunction function, void* argument, const char* name)
{
    TOmThreadRef handle(new TOmThread(function, argument));
    handle->AddRef();  // the new thread's reference

    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        const uint32_t stackSize = GDefaultStackSize.load();
        if (error == 0 && stackSize != 0)
            error = ::pthread_attr_setstacksize(&attributes, EffectiveStackSize(stackSize));
        pthread_t id;
        if (error == 0)
            error = ::pthread_create(&id, &attributes, &TOmThread::Entry, handle.Get());
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        handle->Release();  // the thread's reference; the handle drops the caller's
        // Only the server's start sets the size, from its setting.
        const uint32_t stackSize = GDefaultStackSize.load();
        std::string text = "Failed to create thread";
        if (name != nullptr)
            text += std::string(" \"") + name + "\"";
        if (stackSize != 0)
            text += " with a stack of " + std::to_string(EffectiveStackSize(stackSize)) + " bytes (EventQueue\\StackSize)";
        throw EExException((text + ": " + std::strerror(error)).c_str());
    }
    return handle;
}

void OmSetDefaultStackSize(uint32_t bytes)
{
    GDefaultStackSize.store(bytes);
}

uint32_t OmGetDefaultStackSize()
{
    return GDefaultStackSize.load();
}

void OmSleep(uint32_t milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

namespace {
// Thread ids are cached per thread; a fork gives the child's only thread a new
// id, so the child handler makes every cached value stale.
std::atomic<uint32_t> GForkGeneration{0};

void OnForkChild()
{
    GForkGeneration.fetch_add(1, std::memory_order_relaxed);
}

const int GForkHandlerInstalled = ::pthread_atfork(nullptr, nullptr, OnForkChild);
}  // namespace

uint32_t OmGetCurrentThreadId()
{
    thread_local uint32_t cachedId = 0;
    thread_local uint32_t cachedGeneration = 0;
    const uint32_t generation = GForkGeneration.load(std::memory_order_relaxed);
    if (cachedId == 0 || cachedGeneration != generation) {
        (void)GForkHandlerInstalled;
        cachedId = static_cast<uint32_t>(::gettid());
        cachedGeneration = generation;
    }
    return cachedId;
}

namespace {

std::vector<uint32_t> ProcessThreads()
{
    std::vector<uint32_t> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0')
                ids.push_back(static_cast<uint32_t>(id));
        }
        ::closedir(tasks);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

void OmMarkThreadOwn()
{
    const uint32_t self = OmGetCurrentThreadId();
    const std::lock_guard guard(OwnThreadsLock());
    if (OwnThreads().size() >= OwnThreadsPruneAt) {
        const std::vector<uint32_t> running = ProcessThreads();
        std::erase_if(OwnThreads(), [&](uint32_t id) { return !std::binary_search(running.begin(), running.end(), id); });
    }
    OwnThreads().insert(self);
}

bool OmIsThreadOwn()
{
    const uint32_t self = OmGetCurrentThreadId();
    const std::lock_guard guard(OwnThreadsLock());
    return OwnThreads().count(self) != 0;
}

std::thread OmStartServerThread(const char* name, std::function<void()> body)
{
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread;
    try {
        thread = std::thread([name, body = std::move(body)] {
            pthread_setname_np(pthread_self(), name);
            OmMarkThreadOwn();
            body();
        });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

void OmMarkRunningThreadsOwn()
{
    const std::vector<uint32_t> ids = ProcessThreads();
    const std::lock_guard guard(OwnThreadsLock());
    OwnThreads().insert(ids.begin(), ids.end());
    GRunningMarked.store(true);
}

namespace {

// The kernel still lists a thread for a moment after a join has returned:
// the thread is then in its end, which its flags tell (PF_EXITING).
bool IsEnding(const std::string& task)
{
    std::ifstream file(task + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return true;
    // The flags are the sixth field after the name, which is in parentheses
    // and may hold anything.
    const auto named = stat.rfind(')');
    unsigned long flags = 0;
    if (named == std::string::npos ||
        std::sscanf(stat.c_str() + named + 1, " %*c %*d %*d %*d %*d %*d %lu", &flags) != 1)
        return false;
    constexpr unsigned long Exiting = 0x4;
    return (flags & Exiting) != 0;
}

}  // namespace

std::vector<std::string> OmOtherThreads()
{
    // Before the program's own are known, none can be told apart.
    if (!GRunningMarked.load())
        return {};
    const std::vector<uint32_t> ids = ProcessThreads();
    const auto self = OmGetCurrentThreadId();
    const auto main = static_cast<uint32_t>(::getpid());
    std::vector<std::string> others;
    for (const uint32_t id : ids) {
        {
            const std::lock_guard guard(OwnThreadsLock());
            if (id == self || id == main || OwnThreads().count(id) != 0)
                continue;
        }
        const std::string task = "/proc/self/task/" + std::to_string(id);
        // A thread that ended meanwhile has no name left to read, and one
        // that is ending, joined or not, still runs nothing of the host's.
        std::string name;
        std::ifstream comm(task + "/comm");
        if (!std::getline(comm, name) || IsEnding(task))
            continue;
        others.push_back(name + " (thread " + std::to_string(id) + ")");
    }
    return others;
}
