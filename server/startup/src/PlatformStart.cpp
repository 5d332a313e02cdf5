#include "om/PlatformStart.h"

#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/SessionManager.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

namespace {

void StartLogging(uint8_t platformFlag)
{
    OmStartLogging("OmbrelServer", platformFlag != 0);
}

template <class T>
void RegisterAndStart(const char* name, T* object)
{
    TOmSingletonManager::Instance()->Register(name, OmMakeSingletonEntry(object));
    object->Start();
}

void CreateSingletons(uint8_t)
{
    RegisterAndStart(OmServerConfigurationName, OmCreateServerConfiguration());
    RegisterAndStart(OmEventQueueName, TOmEventQueue::Create());
    RegisterAndStart(OmSessionManagerName, TOmSessionManager::Create());
}

template <class T>
void StopAndUnregister(const char* name)
{
    TOmSingletonManager* manager = TOmSingletonManager::Instance();
    if (T* object = static_cast<T*>(manager->Find(name).Object))
        object->Stop();
    manager->Unregister(name);
}

void DestroySingletons(uint8_t)
{
    StopAndUnregister<TOmSessionManager>(OmSessionManagerName);
    StopAndUnregister<TOmEventQueue>(OmEventQueueName);
    StopAndUnregister<TOmServerConfiguration>(OmServerConfigurationName);
}

void StopLogging(uint8_t)
{
    OmStopLogging();
}

}  // namespace

void OmPlatformStart(uint8_t platformFlag)
{
    TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateSingletons),
                                OmMakeDelegate(&DestroySingletons), OmMakeDelegate(&StopLogging), platformFlag);
}
