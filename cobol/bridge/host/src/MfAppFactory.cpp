// The factory registry and its entries.
#include "cobol/MfAppFactory.h"

#include "cobol/MfApplication.h"
#include "cobol/MfHostConfiguration.h"
#include "cobol/MfObjectCounter.h"

#include <cobapi/cobapi.h>
#include <om/Exceptions.h>
#include <om/Expansion.h>
#include <om/IOmConfiguration.h>
#include <om/SystemLog.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifndef OM_MF_CONFIGURED_HOST
#define OM_MF_CONFIGURED_HOST 0
#endif

namespace {

constexpr bool kSingleApplication = !OM_MF_CONFIGURED_HOST;

const char kClassName[] = "TMfAppFactory";
const char kInitializeCategory[] = "TMfAppFactory::Initialize()";
const char kFinalizeCategory[] = "TMfAppFactory::Finalize()";
// Buffers handed to the factory for its texts, zeroed: a text without NUL in
// the factory's 100-byte item still ends.
constexpr std::size_t kTextBuffer = 200;
// The factory fills at most this much of a caller's buffer.
constexpr std::size_t kFactoryField = 100;
// Longest per-application setting read for a library or entry point.
constexpr int kSettingSize = 2000;

// The registry: owned entries by name, and the names in registration order.
std::map<std::string, std::unique_ptr<TMfAppFactory>>* gMap = nullptr;
std::vector<std::string>* gNames = nullptr;
std::size_t gLongestName = 0;

std::string DllLoadFailure(const std::string& library, const std::string& reason)
{
    return "cobol_app_host: DLL Load (\"" + library + "\") failed: " + reason;
}

// Inside a catch block: the exception's text, or `unknown`.
std::string CaughtText(const std::string& unknown)
{
    try {
        throw;
    } catch (const EExException& error) {
        return error.Message();
    } catch (...) {
        return unknown;
    }
}

std::string ReadSetting(IOmConfiguration* configuration, const std::string& application, const char* key,
                        const std::string& defaultValue)
{
    if (!configuration)
        return defaultValue;
    std::string value(kSettingSize, '\0');
    configuration->GetAppValueText(application.c_str(), key, defaultValue.c_str(), 1, value.data(), kSettingSize);
    // Cuts the 2,000-byte buffer back to the text before its first NUL, so that neither the
    // expansion nor the caller's test for empty sees the padding.
    value.resize(std::strlen(value.c_str()));
    return OmExpandVariables(value);
}

void LoadConfiguredApplications(IOmConfiguration* configuration)
{
    const TMfHostConfiguration hostConfiguration;
    for (const std::string& application : hostConfiguration.GetApplications()) {
        const std::string library = ReadSetting(configuration, application, "SharedLib", "");
        // The application's own name is the default here, so an application that sets just
        // SharedLib gets a symbol named after itself. SharedLib has no such fallback: left blank,
        // the application is skipped.
        const std::string entryPoint = ReadSetting(configuration, application, "EntryPoint", application);
        if (library.empty() || entryPoint.empty()) {
            OmLogError(kInitializeCategory, "Library name or entrypoint is blank for app \"" + application + "\" (" +
                                                library + "@" + entryPoint + ")");
            continue;
        }
        TMfAppFactory::LoadApplication(library, entryPoint);
    }
}

} // namespace

// ---- Registry ----------------------------------------------------------------

void TMfAppFactory::Initialize(IOmConfiguration* configuration)
{
    try {
        // Starts the COBOL layer, which installs the library's exception handling.
        uint32_t ownFactory = 0;
        CobApiCreateOmbrelsAppFactory(&ownFactory);
        // Drops what an earlier call registered, so a repeated Initialize rebuilds the registry
        // instead of adding to it.
        Finalize();
        // Both containers must exist before the first LoadApplication, which uses them without a
        // null check.
        gMap = new std::map<std::string, std::unique_ptr<TMfAppFactory>>();
        gNames = new std::vector<std::string>();
        gLongestName = 0;
        if (kSingleApplication)
            LoadApplication("[executable]", "CreateOmbrelsAppFactory");
        else
            LoadConfiguredApplications(configuration);
    } catch (...) {
        OmLogError(kInitializeCategory, CaughtText("Unknown exception"));
    }
}

void TMfAppFactory::Finalize()
{
    if (gMap) {
        // Entries go one by one, in map order, each finalising its COBOL factory.
        while (!gMap->empty())
            gMap->erase(gMap->begin());
        delete gMap;
        // Null marks the registry as absent, which lets Finalize run twice or before any
        // Initialize.
        gMap = nullptr;
    }
    delete gNames;
    gNames = nullptr;
}

TMfAppFactory* TMfAppFactory::FindFactory(const char* name)
{
    if (gNames && !gNames->empty()) {
        // In single-application mode the first registered name replaces the caller's, so any name,
        // even null, finds the entry. In configured mode null is looked up as an empty name.
        const auto entry = gMap->find(kSingleApplication ? gNames->front() : std::string(name ? name : ""));
        if (entry != gMap->end())
            return entry->second.get();
    }
    if (kSingleApplication)
        throw EExLogic("No COBOL application is registered");
    // Not an EExException: the exports log an unknown name as an unknown failure.
    throw std::out_of_range("No COBOL application is registered under this name");
}

void TMfAppFactory::LoadApplication(const std::string& library, const std::string& entryPoint)
{
    try {
        // The entry is built and asked for its name before the registry is touched; if either step
        // throws, whatever was made is destroyed and the registry stays as it was.
        auto entry = std::make_unique<TMfAppFactory>(library, entryPoint);
        const std::string name = entry->GetAppName();
        gLongestName = std::max(gLongestName, name.size());
        // A later entry of the same name replaces the earlier one, which goes at once.
        (*gMap)[name] = std::move(entry);
        // A repeated name is added again: two libraries that both answer "A" leave one map entry
        // but two names here.
        gNames->push_back(name);
        OmLogInfo("AppFactory", "Loaded cobol app " + library + "@" + entryPoint);
    } catch (...) {
        OmLogError(kInitializeCategory, CaughtText("Unknown exception loading " + library));
    }
}

std::vector<std::string> TMfAppFactory::GetNames()
{
    return gNames ? *gNames : std::vector<std::string>();
}

std::size_t TMfAppFactory::GetLongestName() { return gLongestName; }

// ---- Entry -------------------------------------------------------------------

TMfAppFactory::TMfAppFactory(const std::string& library, const std::string& entryPoint)
{
    const TEntryPoint entry = ResolveEntryPoint(library, entryPoint);
    // A failure releases the library with the half-made entry.
    if (!entry)
        throw EExLogic(DllLoadFailure(library, "Could not find entrypoint \"" + entryPoint + "\"").c_str());
    // Success is judged by the handle alone: the entry point's return code is ignored, and a
    // handle left at 0 counts as failure.
    entry(&FCobolFactory);
    if (FCobolFactory == 0)
        throw EExLogic(DllLoadFailure(library, "Failed to create COBOL App Factory").c_str());
    // Counted last, because a constructor that throws gets no destructor call and so no matching
    // OmMfCountDestroy.
    OmMfCountCreate(kClassName);
}

TMfAppFactory::~TMfAppFactory()
{
    OmMfCountDestroy(kClassName);
    // An exception leaving a destructor would end the process, so a failing COBOL finalisation is
    // logged and the library is still released.
    try {
        CobAppFactoryFinalize(FCobolFactory);
    } catch (...) {
        OmLogError(kFinalizeCategory, CaughtText("Unknown exception finalizing a COBOL App Factory"));
    }
    // The factory is gone before the library that made it is released.
    FLibrary.Reset();
}

void TMfAppFactory::SetCobolFactory(uint32_t factory)
{
    // The new handle is stored before the old factory is finalised, so the entry already holds its
    // replacement if that call throws. Passing the current handle again must not finalise it,
    // hence the comparison.
    const uint32_t replaced = FCobolFactory;
    FCobolFactory = factory;
    if (replaced != 0 && replaced != factory)
        CobAppFactoryFinalize(replaced);
}

TMfAppFactory::TEntryPoint TMfAppFactory::ResolveEntryPoint(const std::string& library,
                                                          const std::string& entryPoint)
{
    // Single-application mode calls the factory function directly; library and entry point then
    // serve message texts alone, and FLibrary stays empty.
    if (kSingleApplication)
        return &CobCreateOmbrelsAppFactory;
    std::string error;
    // The member holds the library for as long as the entry lives, since the COBOL factory's code
    // may lie in it.
    FLibrary = OmLoadSharedLibrary(library, &error);
    if (!FLibrary)
        throw EExLogic(DllLoadFailure(library, error).c_str());
    return reinterpret_cast<TEntryPoint>(FLibrary->GetSymbol(entryPoint));
}

TMfApplication* TMfAppFactory::CreateApp(IOmHostSession* session, IOmServerEventHandlerProvider* context)
{
    // Each application of the configured host has its own group, released
    // with the application.
    const cobrt::Group group = kSingleApplication ? cobrt::Group{} : cobrt::create_group();
    TMfApplication* application = OmMfCreateApplication(session, context, group);
    if (!application)
        throw EExResource("Out of memory creating the application");
    // Until the return below, this method owns the application's one reference, so it must release
    // it when the COBOL factory fails.
    try {
        const cobrt::GroupScope scope(group);
        // COBOL receives the token as a signed number with the same bits. With 20 index bits, a
        // token of generation 2,048 or more has its top bit set and arrives negative.
        CobAppFactoryCreateApp(FCobolFactory, static_cast<int32_t>(application->GetToken()));
    } catch (...) {
        application->Release();
        throw;
    }
    return application;
}

std::string TMfAppFactory::GetAppName()
{
    char name[kTextBuffer] = {};
    CobAppFactoryGetAppName(FCobolFactory, name);
    return name;
}

int32_t TMfAppFactory::Ask(int32_t (*entry)(uint32_t, int32_t*))
{
    // The answer comes back through the pointer and the entry's return code is dropped; an entry
    // that writes nothing therefore reads as 0, which is "no" for the yes-or-no questions.
    int32_t answer = 0;
    entry(FCobolFactory, &answer);
    return answer;
}

int32_t TMfAppFactory::DoesAppRequireImmediateAuthentication()
{
    return Ask(&CobAppFactoryDoesAppRequireImmediateAuthentication);
}

bool TMfAppFactory::DoesAppRequireWorkingDialogAtStartup()
{
    return Ask(&CobAppFactoryGetDoesAppRequireWorkingDialogAtStartup) != 0;
}

bool TMfAppFactory::GetStartupWorkingDialogSpecs(char* title, char* message)
{
    for (char* buffer : {title, message}) {
        buffer[0] = '\0';
        // A title of exactly 100 characters fills bytes 0 to 99 and ends at this NUL, which is why
        // the buffers need 101 bytes.
        buffer[kFactoryField] = '\0';
    }
    int32_t answer = 0;
    CobAppFactoryGetStartupWorkingDialogSpecs(FCobolFactory, &answer, title, message);
    return answer != 0;
}

int32_t TMfAppFactory::GetMinSupportedProtocol() { return Ask(&CobAppFactoryGetMinSupportedProtocol); }

int32_t TMfAppFactory::GetPreferredProtocol() { return Ask(&CobAppFactoryGetPreferredProtocol); }

std::string TMfAppFactory::GetVersionText()
{
    // If the factory writes nothing, the zeroed buffer gives an empty string, which
    // OmAppGetVersionText answers with -1.
    char text[kTextBuffer] = {};
    CobAppFactoryGetVersionText(FCobolFactory, text);
    return text;
}

int32_t TMfAppFactory::DoesAppRequireSecureConnection() { return Ask(&CobAppFactoryDoesAppRequireSecureConnection); }
