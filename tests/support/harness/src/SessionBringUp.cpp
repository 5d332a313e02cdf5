#include "omtest/SessionBringUp.h"

#include "om/AppFactory.h"
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/NetworkConnection.h"
#include "om/Exceptions.h"
#include "om/OpenSession.h"
#include "om/ReactorSocketServer.h"
#include "om/SessionManager.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"
#include "om/Thread.h"
#include "om/UserManagerLoader.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace omtest {

namespace {

constexpr char Category[] = "INIT";

// Whether the event queue starts its workers (StartPlatform).
bool GRunWorkers = true;

void StartLogging(uint8_t quiet)
{
    OmStartLogging("OmbrelServer", quiet != 0);
}

void StopLogging(uint8_t)
{
    OmStopLogging();
}

void WorkerStart()
{
    TOmAppFactory::Instance()->WorkerThreadInit();
}

void WorkerEnd()
{
    TOmAppFactory::Instance()->WorkerThreadFini();
}

template <class T>
void Register(const char* name, T* object)
{
    TOmSingletonManager::Instance()->Register(name, OmMakeSingletonEntry(object));
    object->Start();
}

template <class T>
void StopAndUnregister(const char* name)
{
    TOmSingletonManager* manager = TOmSingletonManager::Instance();
    if (T* object = static_cast<T*>(manager->Find(name).Object))
        object->Stop();
    manager->Unregister(name);
}

void CreateSingletons(uint8_t)
{
    Register(OmServerConfigurationName, OmCreateServerConfiguration());
    TOmAppFactory* factory = TOmAppFactory::Instance();
    // The queue object exists before the manager schedules its periodic
    // event on it; it runs only after the user manager has started.
    Register(OmEventQueueName, TOmEventQueue::Create());
    TOmSessionManager* manager = TOmSessionManager::Create();
    Register(OmSessionManagerName, manager);
    manager->SetAppFactory(factory);
    if (!OmGetAppConfigValue("", "UserManager", "").empty()) {
        try {
            TOmUserManagerLoader::Start();
        } catch (const EExException& e) {
            OmLogError(Category, std::string("User manager not started: ") + e.Message());
        }
    }
    if (GRunWorkers)
        OmStartEventQueue(nullptr, OmMakeDelegate(&WorkerStart), OmMakeDelegate(&WorkerEnd));
}

void DestroySingletons(uint8_t)
{
    // As the server's stop: idle lookup threads end, and one still in a
    // lookup keeps the platform to the end of the process.
    OmEndUserLookups();
    // The manager's periodic event is cancelled while the queue is there.
    TOmSessionManager::Shutdown();
    StopAndUnregister<TOmEventQueue>(OmEventQueueName);
    TOmUserManagerLoader::Stop();
    StopAndUnregister<TOmSessionManager>(OmSessionManagerName);
    StopAndUnregister<TOmServerConfiguration>(OmServerConfigurationName);
}

}  // namespace

// A socket server kept at stop because clients were still connected.
TOmAceSocketServerReactor* GKeptSocketServer = nullptr;

TSessionBringUp::TSessionBringUp() = default;

TSessionBringUp::~TSessionBringUp()
{
    Stop(0);
}

void TSessionBringUp::StartPlatform(bool workers)
{
    GRunWorkers = workers;
    TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateSingletons),
                                OmMakeDelegate(&DestroySingletons), OmMakeDelegate(&StopLogging), 1);
    FPlatformStarted = true;
}

bool TSessionBringUp::OpenSockets()
{
    const int port = std::atoi(OmGetConfigValue("Network", "Port", "8194").c_str());
    const int securePort = std::atoi(OmGetConfigValue("Network", "SecurePort", "0").c_str());
    FServer = std::make_unique<TOmAceSocketServerReactor>();
    FServer->GetConnectionEvent().AddListener(OmOpenSessionListener());
    return FServer->Open(port, securePort, 128);
}

void TSessionBringUp::Stop(int patienceMs)
{
    // New connections get no session; the open ones end while the socket
    // server still delivers their end.
    if (FServer)
        FServer->GetConnectionEvent().RemoveListener(OmOpenSessionListener());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (OmLiveOpenSessions() > 0 && std::chrono::steady_clock::now() < limit)
        OmSleep(10);
    if (FServer) {
        FServer->Stop();
        // Its event-loop thread touches it last.
        while (FServer->IsStarted())
            OmSleep(10);
        // Connections still open use their server to the end of the process,
        // as in the server program.
        if (OmLiveOpenSessions() == 0)
            FServer.reset();
        else
            GKeptSocketServer = FServer.release();
    }
    if (FPlatformStarted) {
        FPlatformStarted = false;
        OmPlatformStop();
        TOmAppFactory::Destroy();
    }
}

int RunQueuedEvents()
{
    TOmEventQueue* queue = TOmEventQueue::Instance();
    if (queue == nullptr)
        return 0;
    int ran = 0;
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value noWait = ACE_Time_Value::zero;  // an absolute time long past
    // An empty queue is seen without the timed wait, a system call each time.
    while (!queue->msg_queue()->is_empty() && queue->msg_queue()->dequeue_head(block, &noWait) != -1) {
        TOmServerEvent* event = static_cast<TOmEventMessageBlock*>(block)->Event();
        // As on a worker: output held back while the event runs leaves once
        // the event, its release included, is done.
        const TOmHeldOutputScope held;
        if (event != nullptr) {
            queue->ProcessEvent(event);
            ++ran;
        }
        block->release();
    }
    return ran;
}

}  // namespace omtest
