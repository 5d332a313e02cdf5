// Named singletons: the process-wide manager that maps names to long-lived
// objects and destroys them at platform stop, and the typed accessor.
#pragma once

#include "om/Delegate.h"
#include "om/Locks.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// Lifecycle of the platform's named singletons.
class IOmSingletonLifecycle {
public:
    virtual ~IOmSingletonLifecycle() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool CanDestroy() = 0;
};

// One registered object with its two callbacks; all zero stands for none.
struct TOmSingletonEntry {
    void* Object = nullptr;
    // Called as void(void* object, bool* result), result starting true.
    TOmDelegate CanDestroy;
    // Called as void(void* object).
    TOmDelegate Destroy;
};

namespace om_detail {
template <typename T>
void SingletonCanDestroy(void* object, bool* result)
{
    *result = object == nullptr || static_cast<T*>(object)->CanDestroy();
}
template <typename T>
void SingletonDestroy(void* object)
{
    delete static_cast<T*>(object);
}
}  // namespace om_detail

// The entry the platform registers: can-destroy asks the object's CanDestroy,
// destroy deletes it. The object is stored as T*, which TOmSingleton<T> reads back.
template <typename T>
TOmSingletonEntry OmMakeSingletonEntry(T* object)
{
    TOmSingletonEntry entry;
    entry.Object = object;
    entry.CanDestroy = OmMakeDelegate(&om_detail::SingletonCanDestroy<T>);
    entry.Destroy = OmMakeDelegate(&om_detail::SingletonDestroy<T>);
    return entry;
}

class TOmSingletonManager {
public:
    // The platform's steps: delegates of plain functions taking the platform flag.
    using TStepFunction = void (*)(uint8_t platformFlag);
    using TSleepFunction = void (*)(uint32_t milliseconds);

    // The manager between platform start and stop, else null.
    static TOmSingletonManager* Instance() noexcept { return FTheManager.load(std::memory_order_acquire); }

    // Runs the start step, creates the manager, runs the create step; keeps the
    // destroy and stop steps for OmPlatformStop. Does nothing when the manager exists.
    static void Create(const TOmDelegate& startStep, const TOmDelegate& createStep,
                       const TOmDelegate& destroyStep, const TOmDelegate& stopStep, uint8_t platformFlag);

    // The pause before the second attempt at destroying parked objects (tests).
    static void SetSleepFunction(TSleepFunction sleep) noexcept;

    // Unregisters the name first (destroying or parking its object), then stores the
    // entry, unless the platform is stopping: then the entry is dropped untouched.
    void Register(const std::string& name, const TOmSingletonEntry& entry);
    // A copy of the entry, or an entry of zeros. Takes no lock: lookups must not
    // overlap a registration (the platform registers only at start and stop).
    TOmSingletonEntry Find(const std::string& name) const;
    // Destroys the object when it agrees, else parks it for one retry at the
    // manager's deletion. An unknown name does nothing.
    void Unregister(const std::string& name);

    uint8_t PlatformFlag() const noexcept { return FPlatformFlag; }

private:
    friend int OmPlatformStop();

    explicit TOmSingletonManager(uint8_t platformFlag) noexcept : FPlatformFlag(platformFlag) {}
    ~TOmSingletonManager();
    TOmSingletonManager(const TOmSingletonManager&) = delete;
    TOmSingletonManager& operator=(const TOmSingletonManager&) = delete;

    static bool MayDestroy(const TOmSingletonEntry& entry);
    static void DestroyObject(const TOmSingletonEntry& entry);

    static std::atomic<TOmSingletonManager*> FTheManager;

    std::map<std::string, TOmSingletonEntry> FRegistry;
    TOmMutex FRegistryLock;
    std::map<std::string, TOmSingletonEntry> FLiving;
    TOmMutex FLivingLock;
    std::atomic<bool> FShuttingDown{false};
    const uint8_t FPlatformFlag;
};

// Runs the saved destroy step, deletes the manager (destroying what is left, with
// one retry of parked objects after 2000 ms), then runs the saved stop step.
// Does nothing when there is no manager. Answers 0.
int OmPlatformStop();

// Logs the ERROR line of a missing singleton.
void OmLogMissingSingleton(const std::string& name);

// Typed access to the singleton registered under Name, e.g.
//   inline constexpr char OmEventQueueName[] = "OmEventQueue";
//   TOmSingleton<TOmEventQueue, OmEventQueueName>::Instance(true)
template <typename T, const char* Name>
class TOmSingleton {
public:
    static constexpr const char* SingletonName = Name;

    // The registered object or null; a null result with mustExist logs an ERROR.
    static T* Instance(bool mustExist = true)
    {
        TOmSingletonManager* manager = TOmSingletonManager::Instance();
        T* object = manager ? static_cast<T*>(manager->Find(Name).Object) : nullptr;
        if (object == nullptr && mustExist)
            OmLogMissingSingleton(Name);
        return object;
    }
};
