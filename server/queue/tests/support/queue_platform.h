// The platform's start and stop as the server runs them, cut down to what the
// event queue needs (logging, the configuration and the queue as singletons),
// and what the tests around them share.
#pragma once

#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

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

// One registry section below the server's root, in the file's own form.
inline std::string Section(const std::string& name, const std::string& values)
{
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\" + name + "]\n" + values + "\n\n";
}

// A registry file with the system log in logDir, followed by `sections`.
inline void WriteRegistry(const std::string& path, const std::string& logDir, const std::string& sections = "")
{
    std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n"
                        << Section("Logs", "\"LogDir\"=\"" + logDir + "\"") << sections;
}

// Waits up to 20 s for a condition that other threads or processes make true.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(1))
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace queue_platform
