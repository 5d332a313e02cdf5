#include "om/PlatformStart.h"

#include "om/AppFactory.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/ReactorSocketServer.h"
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
T* Find(const char* name)
{
    return static_cast<T*>(TOmSingletonManager::Instance()->Find(name).Object);
}

template <class T>
void Stop(const char* name)
{
    if (T* object = Find<T>(name))
        object->Stop();
}

void Unregister(const char* name)
{
    TOmSingletonManager::Instance()->Unregister(name);
}

void DestroySingletons(uint8_t)
{
    Stop<TOmSessionManager>(OmSessionManagerName);
    Stop<TOmEventQueue>(OmEventQueueName);
    // A worker or a network thread still in an application's call keeps the
    // queue, and the host whose code it runs, to the end of the process.
    auto* queue = Find<TOmEventQueue>(OmEventQueueName);
    const bool callStuck = (queue != nullptr && !queue->CanDestroy()) || OmReactorCallLeftRunning();
    // Events still queued hold client sessions, which hand their application
    // sessions back to the session manager as they go: the queue, and its
    // events with it, goes first.
    Unregister(OmEventQueueName);
    // The stopped session manager now releases every session handed back to
    // it, so no session holds a host's object any more: the hosts go, before
    // the configuration, which they hold until they are finalised.
    if (callStuck) {
        // The session manager holds the application session that the call
        // is in: the reference keeps it, like the hosts, to the process's end.
        if (auto* manager = Find<TOmSessionManager>(OmSessionManagerName))
            manager->AddRef();
        OmLogWarning("SHUTDOWN", "The application hosts stay loaded: a thread is still in an application's call.");
    } else {
        TOmAppFactory::Destroy();
    }
    Unregister(OmSessionManagerName);
    Stop<TOmServerConfiguration>(OmServerConfigurationName);
    Unregister(OmServerConfigurationName);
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
