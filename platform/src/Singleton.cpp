#include "om/Singleton.h"

#include "om/StopGrace.h"
#include "om/SystemLog.h"
#include "om/TestPause.h"
#include "om/Thread.h"

#include <mutex>
#include <shared_mutex>

std::atomic<TOmSingletonManager*> TOmSingletonManager::FTheManager{nullptr};

namespace {

struct TPlatformState {
    TOmMutex Lock;
    TOmDelegate DestroyStep;
    TOmDelegate StopStep;
};

TPlatformState& Platform()
{
    static TPlatformState state;
    return state;
}

std::atomic<TOmSingletonManager::TSleepFunction> GSleep{&OmSleep};

// Lookups between reading the manager and their last use of it: the stop
// deletes the manager only once none is left.
TOmStripedCount GLookups;

// Tests only: OMBREL_TEST_STOP_LOOKUP_PAUSE_MS holds every lookup while the
// platform stops that long, between reading the manager and using it, and
// between finding its name and using what it found.
void PauseLookupInStop()
{
    static const TOmTestPause pause("OMBREL_TEST_STOP_LOOKUP_PAUSE_MS");
    pause();
}

void RunStep(const TOmDelegate& step, uint8_t platformFlag)
{
    OmInvokeDelegate<void(uint8_t)>(step, platformFlag);
}

}  // namespace

void TOmSingletonManager::Create(const TOmDelegate& startStep, const TOmDelegate& createStep,
                                 const TOmDelegate& destroyStep, const TOmDelegate& stopStep,
                                 uint8_t platformFlag)
{
    if (Instance())
        return;
    TPlatformState& platform = Platform();
    TOmMutexGuard guard(platform.Lock);
    if (Instance())
        return;
    platform.DestroyStep = destroyStep;
    platform.StopStep = stopStep;
    RunStep(startStep, platformFlag);
    FTheManager.store(new TOmSingletonManager(platformFlag), std::memory_order_release);
    RunStep(createStep, platformFlag);
}

int OmPlatformStop()
{
    if (!TOmSingletonManager::Instance())
        return 0;
    TPlatformState& platform = Platform();
    TOmMutexGuard guard(platform.Lock);
    TOmSingletonManager* manager = TOmSingletonManager::Instance();
    if (!manager)
        return 0;
    const uint8_t platformFlag = manager->FPlatformFlag;
    manager->FShuttingDown.store(true);
    RunStep(platform.DestroyStep, platformFlag);
    // A call left running may still look its singletons up: then the manager,
    // with everything it holds, stays to the end of the process; so it does
    // when a lookup that read it has not let go of it by the stop's deadline.
    if (!manager->FKept.load()) {
        TOmSingletonManager::FTheManager.store(nullptr);
        const auto deadline = OmStopGraceDeadline();
        while (GLookups.Total() != 0 && std::chrono::steady_clock::now() < deadline)
            OmSleep(1);
        if (GLookups.Total() == 0)
            delete manager;
        else
            OmLogWarning("OmSingletonManager", "A singleton lookup outlasted the stop: the singletons are left to "
                                               "the end of the process.");
    }
    RunStep(platform.StopStep, platformFlag);
    return 0;
}

void TOmSingletonManager::SetSleepFunction(TSleepFunction sleep) noexcept
{
    GSleep.store(sleep ? sleep : &OmSleep);
}

void TOmSingletonManager::Register(const std::string& name, const TOmSingletonEntry& entry)
{
    Unregister(name);
    const std::lock_guard guard(FRegistryLock);
    if (!FShuttingDown.load())
        FRegistry[name] = entry;
}

TOmSingletonEntry TOmSingletonManager::Lookup(const std::string& name, void (*hold)(void*))
{
    // Counted in before the manager is read: the stop either clears the
    // pointer first, or sees this lookup and waits for it.
    GLookups.Add(1);
    TOmSingletonEntry entry;
    try {
        if (TOmSingletonManager* manager = FTheManager.load()) {
            if (manager->FShuttingDown.load(std::memory_order_relaxed))
                PauseLookupInStop();
            entry = manager->Find(name, hold);
        }
    } catch (...) {
        GLookups.Add(-1);
        throw;
    }
    GLookups.Add(-1);
    return entry;
}

TOmSingletonEntry TOmSingletonManager::Find(const std::string& name, void (*hold)(void*)) const
{
    const std::shared_lock guard(FRegistryLock);
    const auto found = FRegistry.find(name);
    if (found == FRegistry.end())
        return TOmSingletonEntry{};
    if (FShuttingDown.load(std::memory_order_relaxed))
        PauseLookupInStop();
    if (hold != nullptr && found->second.Object != nullptr)
        hold(found->second.Object);
    return found->second;
}

bool TOmSingletonManager::MayDestroy(const TOmSingletonEntry& entry)
{
    if (entry.Object == nullptr || !entry.CanDestroy.IsSet())
        return true;
    bool result = true;
    OmInvokeDelegate<void(void*, bool*)>(entry.CanDestroy, entry.Object, &result);
    return result;
}

void TOmSingletonManager::DestroyObject(const TOmSingletonEntry& entry)
{
    OmInvokeDelegate<void(void*)>(entry.Destroy, entry.Object);
}

void TOmSingletonManager::Unregister(const std::string& name)
{
    TOmSingletonEntry entry;
    {
        const std::lock_guard guard(FRegistryLock);
        const auto found = FRegistry.find(name);
        if (found == FRegistry.end())
            return;
        entry = found->second;
        FRegistry.erase(found);
    }
    // Callbacks run outside the registry lock: a destroying object may use the manager.
    if (MayDestroy(entry)) {
        DestroyObject(entry);
        return;
    }
    TOmMutexGuard guard(FLivingLock);
    // The name followed by the number of parked objects; a key taken by an
    // earlier name (say "a1" + "0" and "a" + "10") moves on to the next number.
    size_t number = FLiving.size();
    while (!FLiving.emplace(name + std::to_string(number), entry).second)
        ++number;
    OmLogDebug("OmSingletonManager", "Unable to destroy living singleton (" + name + ") on first attempt.");
}

TOmSingletonManager::~TOmSingletonManager()
{
    for (;;) {
        std::string name;
        {
            const std::lock_guard guard(FRegistryLock);
            if (FRegistry.empty())
                break;
            name = FRegistry.begin()->first;
        }
        Unregister(name);
    }
    TOmMutexGuard guard(FLivingLock);
    if (!FLiving.empty())
        GSleep.load()(2000);
    for (const auto& [key, entry] : FLiving) {
        if (MayDestroy(entry))
            DestroyObject(entry);
        else
            OmLogDebug("OmSingletonManager", "Unable to destroy singleton (" + key + "), letting it leak.");
    }
    FLiving.clear();
}

void OmLogMissingSingleton(const std::string& name)
{
    OmLogError("OmSingleton", "Trying to access a singleton that has already been destroyed (" + name + ")");
}
