// Named singletons: the process-wide manager that maps names to long-lived
// objects and destroys them at platform stop, and the typed accessor.
#pragma once

#include "om/Delegate.h"
#include "om/Holders.h"
#include "om/Locks.h"
#include "om/Striped.h"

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
    // A copy of the entry, or an entry of zeros, read under the registry lock;
    // hold, when given, runs on a found object before the lock is released
    // (it takes a reference, so that an unregistration meanwhile parks the object).
    TOmSingletonEntry Find(const std::string& name, void (*hold)(void*) = nullptr) const;
    // Find on the manager of the moment, held from before it is read until
    // the lookup is done; an entry of zeros when there is none.
    static TOmSingletonEntry Lookup(const std::string& name, void (*hold)(void*) = nullptr);
    // Destroys the object when it agrees, else parks it for one retry at the
    // manager's deletion. An unknown name does nothing.
    void Unregister(const std::string& name);

    uint8_t PlatformFlag() const noexcept { return FPlatformFlag; }

    // Called by the platform's destroy step when a call still running may use
    // the singletons: they, the registry and the manager stay to the end of the
    // process, and the platform stop deletes nothing.
    void KeepToTheEnd() noexcept { FKept.store(true); }
    bool KeptToTheEnd() const noexcept { return FKept.load(); }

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
    // Every request looks singletons up: readers do not share a cache line.
    mutable TOmStripedSharedMutex FRegistryLock;
    std::map<std::string, TOmSingletonEntry> FLiving;
    TOmMutex FLivingLock;
    std::atomic<bool> FShuttingDown{false};
    std::atomic<bool> FKept{false};
    const uint8_t FPlatformFlag;
};

// Runs the saved destroy step, clears the manager pointer and deletes the
// manager (destroying what is left, with one retry of parked objects after
// 2000 ms) unless the destroy step kept it, then runs the saved stop step.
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
        T* object = static_cast<T*>(TOmSingletonManager::Lookup(Name).Object);
        if (object == nullptr && mustExist)
            OmLogMissingSingleton(Name);
        return object;
    }
    // The same with a reference, taken under the registry lock: the object
    // outlives its unregistration while it is held.
    static TOmRefHolder<T> Hold(bool mustExist = true)
    {
        T* object = static_cast<T*>(TOmSingletonManager::Lookup(Name, &AddRef).Object);
        if (object == nullptr) {
            if (mustExist)
                OmLogMissingSingleton(Name);
            return {};
        }
        TOmRefHolder<T> held(object);
        object->Release();  // the lookup's own reference
        return held;
    }

private:
    static void AddRef(void* object) { static_cast<T*>(object)->AddRef(); }
};
