// The functions of the process host plug-in. None catches: the server
// handles what they throw.
#include "AppFactory.h"
#include "Application.h"
#include "KeepAlive.h"
#include "Process.h"
#include "ProcessHostTexts.h"
#include "Spawn.h"

#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#include <cstring>

#define ZT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void StartLogging(uint8_t) { OmStartLogging(zt::LogName, false); }

void CreateSingletons(uint8_t)
{
    if (TOmServerConfigurationSingleton::Instance(false) != nullptr)
        return;
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

void DestroySingletons(uint8_t)
{
    if (TOmServerConfiguration* configuration = TOmServerConfigurationSingleton::Instance(false)) {
        configuration->Stop();
        TOmSingletonManager::Instance()->Unregister(OmServerConfigurationName);
    }
}

void StopLogging(uint8_t) { OmStopLogging(); }

void CopyText(char* buffer, const std::string& text) { std::memcpy(buffer, text.c_str(), text.size() + 1); }

}  // namespace

ZT_EXPORT void OmAppInitialize()
{
    UtSpawn::Create(zt::LogName);
    TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateSingletons),
                                OmMakeDelegate(&DestroySingletons), OmMakeDelegate(&StopLogging), 0);
    // The list first: a port that cannot be opened names the applications
    // that then go unserved.
    TZtAppFactory::Instance().Load();
    OmStartProcessHostServer();
}

ZT_EXPORT void OmAppFinalize()
{
    // The keep-alive thread ends first: nothing then sends to the processes.
    TZtKeepAliveScheduler::Shutdown();
    OmZtDropHandshakes();
    OmZtCloseProcesses();
    OmStopProcessHostServer();
    TZtChildren::Instance().EndAll();
    TZtChildren::Instance().Stop();
    OmPlatformStop();
    if (UtSpawn* spawner = UtSpawn::Instance())
        spawner->Release();
}

// A stop that keeps the hosts loaded (a call still runs): the programs end
// with the server all the same.
ZT_EXPORT void OmAppEndChildren() { TZtChildren::Instance().EndNow(); }

// The server serves no such application: one added to the folder since the
// start is named in the system log.
ZT_EXPORT void OmAppNoteUnservedApp(const char* name)
{
    if (name != nullptr)
        TZtAppFactory::Instance().NoteUnserved(name);
}

ZT_EXPORT int32_t OmAppGetMaxAppNamesSize() { return TZtAppFactory::Instance().MaxNameSize(); }

ZT_EXPORT int32_t OmAppGetNumAppNames()
{
    const int32_t count = TZtAppFactory::Instance().Count();
    return count == 0 ? 1 : count;
}

ZT_EXPORT void OmAppGetAppName(int32_t index, char* buffer)
{
    const TZtAppFactory& factory = TZtAppFactory::Instance();
    if (factory.Count() == 0)
        CopyText(buffer, zt::NoApps);
    else if (index >= 0 && index < factory.Count())
        CopyText(buffer, factory.Name(index));
}

ZT_EXPORT IOmHostApp* OmAppCreateApp3(const char* name, IOmHostSession* session,
                                      IOmServerEventHandlerProvider* context, char* /*error*/, int32_t /*size*/,
                                      const char* argument)
{
    const TZtAppFactory& factory = TZtAppFactory::Instance();
    if (factory.Count() == 0)
        return nullptr;
    const std::string application = name != nullptr ? name : "";
    return new TZtApplication(factory.GetProgramPath(application), factory.GetSecondArgument(application),
                              application, session, context, argument != nullptr ? argument : "");
}

ZT_EXPORT int32_t OmAppDoesAppRequireImmediateAuthentication(const char* name)
{
    return name != nullptr && TZtAppFactory::Instance().RequiresImmediateAuthentication(name) ? 1 : 0;
}

ZT_EXPORT int32_t OmAppGetNumSupportedForms(const char*) { return 1; }

ZT_EXPORT int32_t OmAppGetMaxSupportedFormsSize(const char*) { return static_cast<int32_t>(std::strlen(zt::Form)); }

ZT_EXPORT void OmAppGetSupportedForm(const char*, int32_t, char* buffer) { CopyText(buffer, zt::Form); }
