// The factory registry: application names to COBOL application factories.
// Each entry holds one COBOL factory object and forwards the host's questions
// to it through the factory link's entries. Built by Initialize, read only
// until Finalize. A build registers either the process's one application
// (single-application mode) or the applications that the registry names
// (configured mode, OM_MF_CONFIGURED_HOST=1).
#pragma once

#include <om/SharedLibrary.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IOmConfiguration;
class IOmHostApp;
class IOmHostSession;
class IOmServerEventHandlerProvider;
class TMfApplication;

class TMfAppFactory {
public:
    // Builds the registry; every failure is logged, what was registered stays.
    static void Initialize(IOmConfiguration* configuration);
    // Destroys every entry, the map and the name list.
    static void Finalize();
    // The entry for the name (single-application mode: whatever the name);
    // none registered: EExLogic in single-application mode, std::out_of_range
    // in configured mode. The map is only searched, never added to.
    static TMfAppFactory* FindFactory(const char* name);
    // Makes, registers and logs one entry; failures are logged.
    static void LoadApplication(const std::string& library, const std::string& entryPoint);
    // The names in registration order, and the longest one's length.
    static std::vector<std::string> GetNames();
    static std::size_t GetLongestName();

    // Resolves the entry point and lets it make the COBOL factory; EExLogic
    // when either fails (the library is released first).
    TMfAppFactory(const std::string& library, const std::string& entryPoint);
    virtual ~TMfAppFactory();
    TMfAppFactory(const TMfAppFactory&) = delete;
    TMfAppFactory& operator=(const TMfAppFactory&) = delete;

    // A new bridged application, handed to the COBOL factory's "createapp";
    // the caller gets its one reference.
    TMfApplication* CreateApp(IOmHostSession* session, IOmServerEventHandlerProvider* context);
    std::string GetAppName();
    int32_t DoesAppRequireImmediateAuthentication();
    bool DoesAppRequireWorkingDialogAtStartup();
    // Both buffers (at least 101 bytes each) are emptied, then filled.
    bool GetStartupWorkingDialogSpecs(char* title, char* message);
    int32_t GetMinSupportedProtocol();
    int32_t GetPreferredProtocol();
    std::string GetVersionText();
    int32_t DoesAppRequireSecureConnection();

    uint32_t GetCobolFactory() const { return FCobolFactory; }
    // Another COBOL factory for the entry; the one it replaces is finalised.
    void SetCobolFactory(uint32_t factory);

private:
    using TEntryPoint = int32_t (*)(uint32_t* factory);
    TEntryPoint ResolveEntryPoint(const std::string& library, const std::string& entryPoint);
    int32_t Ask(int32_t (*entry)(uint32_t, int32_t*));

    uint32_t FCobolFactory = 0;
    TOmSharedLibraryRef FLibrary;
};
