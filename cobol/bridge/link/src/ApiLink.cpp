// "cobol_app_api-link": the library's start of its COBOL layer and the factory
// of the application class that the process recorded.
#include "cobol/BaseFunctions.h"
#include "cobol/MfLinkProgram.h"
#include "cobol/MfTokens.h"

#include <cobapi/cobapi.h>
#include <om/IOmAppConfiguration.h>

#include <atomic>
#include <string>

using cobrt::Ref;

namespace {

constexpr std::string_view kOwnFactory[] = {"cobol_app_api-appfactory"};
TMfLinkProgram gProgram{kOwnFactory, kMfLibraryClasses, kMfRuntimeClasses};

// Recorded before the registry starts and read afterwards; shared by all threads.
std::atomic<uint32_t> gFactoryClass{0};

constexpr char kUserManagerClass[] = "ombrels-user-manager";
// The interface type a new user manager starts with: the server hands
// authenticating ones the password, never asks them for it.
constexpr int32_t kAuthenticator = 3;
// Longest class name read from the configuration.
constexpr int kClassNameSize = 256;

// The class that Apps\<default>\UserManagerClass names.
std::string UserManagerClassName(uint32_t configuration)
{
    auto* settings = static_cast<IOmAppConfiguration*>(TMfTokens::Find(configuration, TMfTokenKind::Configuration));
    if (!settings)
        return kUserManagerClass;
    char name[kClassNameSize] = {};
    settings->GetAppSectionValue("", "", "UserManagerClass", kUserManagerClass, 0, name, sizeof name);
    return name;
}

} // namespace

extern "C" {

int32_t cobol_app_api0link(void*)
{
    gProgram.Enter();
    return 0;
}

int32_t COBOL_APP_API0LINK(void* parameter) { return cobol_app_api0link(parameter); }

int32_t CobApiCreateOmbrelsAppFactory(uint32_t* factory)
{
    gProgram.Enter();
    OmMfStoreReference(cobrt::invoke(gProgram.Class(0), "create"), factory);
    return 0;
}

int32_t CobApiCreateOmbrelsUserManager(uint32_t* object, uint32_t configuration)
{
    gProgram.Enter();
    BaseDebugMsg("Create Ombrels User Manager");
    const Ref base = cobrt::find_class(kUserManagerClass);
    const Ref cls = cobrt::find_class(UserManagerClassName(configuration));
    Ref made;
    if (cls && base)
        made = cobrt::invoke(cls, "new").ref();
    if (made && cobrt::is_type_of(made, base) != 0) {
        cobrt::invoke(made, "initialize", static_cast<int32_t>(configuration), kAuthenticator);
        *object = made.id;
    } else if (made) {
        // Not a user manager: nothing is kept of it.
        cobrt::invoke(made, "finalize");
    }
    BaseDebugMsg("Done Create Ombrels User Manager");
    return 0;
}

int32_t CobSetAppFactoryClass(const uint32_t* factoryClass)
{
    gProgram.Enter();
    if (factoryClass)
        gFactoryClass.store(*factoryClass);
    return 0;
}

int32_t CobCreateOmbrelsAppFactory(uint32_t* factory)
{
    gProgram.Enter();
    // Without a recorded class the cell stays null, which the registry reports.
    if (const Ref factoryClass(gFactoryClass.load()); factoryClass)
        OmMfStoreReference(cobrt::invoke(factoryClass, "create"), factory);
    return 0;
}

} // extern "C"
