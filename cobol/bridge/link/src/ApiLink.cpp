// "cobol_app_api-link": the library's start of its COBOL layer and the factory
// of the application class that the process recorded.
#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

#include <atomic>

using cobrt::Ref;

namespace {

constexpr std::string_view kOwnFactory[] = {"cobol_app_api-appfactory"};
TMfLinkProgram gProgram{kOwnFactory, kMfLibraryClasses, kMfRuntimeClasses};

// Recorded before the registry starts and read afterwards; shared by all threads.
std::atomic<uint32_t> gFactoryClass{0};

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
