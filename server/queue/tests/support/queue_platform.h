// The platform's start and stop as the server runs them, cut down to what the
// event queue needs: logging, the configuration and the queue as singletons.
#pragma once

#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#include <cstdint>

namespace queue_platform {

inline void StartLogging(uint8_t flag)
{
    OmStartLogging("OmbrelServer", flag != 0);
}

template <class T>
inline void RegisterAndStart(const char* name, T* object)
{
    TOmSingletonManager::Instance()->Register(name, OmMakeSingletonEntry(object));
    object->Start();
}

inline void CreateSingletons(uint8_t)
{
    RegisterAndStart(OmServerConfigurationName, OmCreateServerConfiguration());
    RegisterAndStart(OmEventQueueName, TOmEventQueue::Create());
}

template <class T>
inline void StopAndUnregister(const char* name)
{
    TOmSingletonManager* manager = TOmSingletonManager::Instance();
    if (T* object = static_cast<T*>(manager->Find(name).Object))
        object->Stop();
    manager->Unregister(name);
}

inline void DestroySingletons(uint8_t)
{
    StopAndUnregister<TOmEventQueue>(OmEventQueueName);
    StopAndUnregister<TOmServerConfiguration>(OmServerConfigurationName);
}

inline void StopLogging(uint8_t)
{
    OmStopLogging();
}

// The registry file must be chosen first (compat::registry::UseFile).
inline void Start(uint8_t flag)
{
    TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateSingletons),
                                OmMakeDelegate(&DestroySingletons), OmMakeDelegate(&StopLogging), flag);
}

}  // namespace queue_platform
