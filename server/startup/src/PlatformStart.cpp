#include "om/PlatformStart.h"

#include "om/AppFactory.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/OpenSession.h"
#include "om/ReactorSocketServer.h"
#include "om/SessionManager.h"
#include "om/Singleton.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace {

void StartLogging(uint8_t platformFlag)
{
    OmStartLogging(OmServerLogName, platformFlag != 0);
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

// The Java virtual machine's own threads, by the names it gives them: its end
// leaves them parked for good, and the Java host reports the machine and
// the Java threads that applications left running.
constexpr std::string_view JavaMachineThreads[] = {
    "GC Thread#",      "G1 ",             "C1 CompilerThre", "C2 CompilerThre", "VM Thread",
    "VM Periodic Tas", "Reference Handl", "Finalizer",       "Signal Dispatch", "Service Thread",
    "Monitor Deflati", "Sweeper thread",  "Common-Cleaner",  "Notification Th", "Attach Listener"};

bool IsJavaMachineThread(std::string_view thread)
{
    return std::any_of(std::begin(JavaMachineThreads), std::end(JavaMachineThreads),
                       [thread](std::string_view name) { return thread.substr(0, name.size()) == name; });
}

// The hosts are finalised: what still runs beside the server's own threads
// was started by a host and left running. The process ends without waiting
// for it, so the operator learns its names here.
void LogThreadsLeftRunning()
{
    std::string names;
    for (const std::string& name : OmOtherThreads())
        if (!IsJavaMachineThread(name))
            names += (names.empty() ? "" : ", ") + name;
    if (!names.empty())
        OmLogWarning("SHUTDOWN", "Threads that the application hosts started are still running: " + names +
                                     "; the server ends without waiting for them.");
}

void DestroySingletons(uint8_t)
{
    // The user manager has stopped: its lookups' threads end now, but for
    // those still in a lookup, which are counted below.
    OmEndUserLookups();
    Stop<TOmSessionManager>(OmSessionManagerName);
    Stop<TOmEventQueue>(OmEventQueueName);
    // A worker or a network thread still in an application's call after the
    // stop's grace may use any singleton, the hosts whose code it runs and
    // the application session it is in, and may never return: all of it stays
    // to the end of the process, which ends without waiting for the call.
    auto* queue = Find<TOmEventQueue>(OmEventQueueName);
    if ((queue != nullptr && !queue->CanDestroy()) || OmReactorCallLeftRunning()) {
        OmLogWarning("SHUTDOWN", "The application hosts stay loaded: a thread is still in a call.");
        OmLogCallsStillRunning("SHUTDOWN");
        // Nothing is finalised, but no host's child outlives the server.
        TOmAppFactory::EndChildren();
        TOmSingletonManager::Instance()->KeepToTheEnd();
        return;
    }
    // Logins whose users are looked up on threads of the lookups' own hold no
    // worker and no network thread: they are told all the same.
    OmLogCallsStillRunning("SHUTDOWN");
    // Events still queued hold client sessions, which hand their application
    // sessions back to the session manager as they go: the queue, and its
    // events with it, goes first.
    Unregister(OmEventQueueName);
    // The stopped session manager now releases every session handed back to
    // it, so no session holds a host's object any more: the hosts go, before
    // the configuration, which they hold until they are finalised.
    TOmAppFactory::Destroy();
    LogThreadsLeftRunning();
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
