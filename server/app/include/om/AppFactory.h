// The application factory: finds the application-host plug-ins (Apps/*.so
// under the working directory), binds their exported functions by name at
// every call, keeps the table of the applications they define, answers the
// questions about an application, creates applications, runs the hosts'
// worker-thread hooks and finalises the hosts.
#pragma once

#include "om/Delegate.h"
#include "om/Holders.h"
#include "om/IOmAttributes.h"
#include "om/IOmHostApp.h"
#include "om/IOmHostSession.h"
#include "om/IOmMibNode.h"
#include "om/Locks.h"
#include "om/SessionHelper.h"
#include "om/SharedLibrary.h"
#include "om/Text.h"
#include "om/VersionInfo.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The folder the factory lists, relative to the working directory.
inline constexpr char OmAppsFolder[] = "./Apps";

// The version text that a host gave for one of its applications; its name is
// the library's path.
class TOmFixedVersionInfo final : public TOmNamedObject {
public:
    TOmFixedVersionInfo(const std::string& path, std::string description)
        : TOmNamedObject(path), FDescription(std::move(description))
    {
    }
    std::string GetDescription() const override { return FDescription; }

private:
    const std::string FDescription;
};

// Whether an application may only be served on a secure connection.
class TOmConnectionRequirement final : public TOmCountedHandle<TOmConnectionRequirement> {
public:
    // The creating call holds the first reference.
    static TOmRefHolder<TOmConnectionRequirement> Create(bool secureRequired);

    bool IsSecureRequired() const noexcept { return FSecureRequired; }
    // True when no secure connection is required or the connection is secure.
    template <class TConnection>
    bool IsSatisfiedBy(TConnection& connection) const
    {
        return !FSecureRequired || connection.IsSecure();
    }

private:
    friend class TOmCountedHandle<TOmConnectionRequirement>;
    explicit TOmConnectionRequirement(bool secureRequired) noexcept : FSecureRequired(secureRequired) {}
    ~TOmConnectionRequirement() = default;

    const bool FSecureRequired;
};

using TOmConnectionRequirementRef = TOmRefHolder<TOmConnectionRequirement>;

// The setter that hosts call from OmAppGetVersionText: replaces the text
// object at `target` (a std::string) with `text` and answers its new length,
// or -1 when that fails.
extern "C" int32_t OmSetVersionText(void* target, const char* text);

// Where the management node for OmAppManagementInitialize comes from: a new
// node with one reference for the caller, or null (no SNMP agent).
using TOmMibNodeSource = IOmMibNode* (*)();

class TOmAppFactory {
public:
    // The factory, created (and every host loaded) on first use.
    static TOmAppFactory* Instance();
    // Unloads and deletes the factory, which closes the libraries.
    static void Destroy();
    // Used by the loads that follow; null (the default) gives hosts no node.
    static void SetManagementNodeSource(TOmMibNodeSource source);

    virtual ~TOmAppFactory();
    TOmAppFactory(const TOmAppFactory&) = delete;
    TOmAppFactory& operator=(const TOmAppFactory&) = delete;

    // Each per-application question first finds the application's library,
    // scanning the folder again when the name is unknown; for an unknown name
    // it answers false, null, "" or a requirement without the secure flag.
    // Host exceptions pass to the caller.
    virtual bool GetSupportedForms(const std::string& application, TOmTextList& forms);
    virtual bool GetSupportedProtocols(const std::string& application, int32_t* minimum, int32_t* preferred);
    // The first creation function the host exports is the only one called. A
    // null result with an error text raises EOmApplicationError with it; a
    // null result without one, or a creation that throws, is logged and
    // raises EOmApplicationError with NotMadeText. Null: an unknown name.
    virtual IOmHostApp* CreateApp(const std::string& application, IOmHostSession* session,
                                  TOmAppSessionContext* context, const std::string* userName);
    virtual int32_t GetAppCount();
    // The registered name at that index, "" outside the list.
    virtual std::string GetAppName(int32_t index);
    // Runs the shutdown step, then OmAppFinalize and DllForceTerm of every
    // loaded library in load order; the libraries stay open.
    virtual void Unload();
    virtual TOmNamedObjectRef GetVersionText(const std::string& application);
    virtual bool RequiresImmediateAuthentication(const std::string& application);
    virtual bool RequiresWorkingDialogAtStartup(const std::string& application, std::string& title,
                                                std::string& message);
    virtual TOmConnectionRequirementRef GetConnectionRequirement(const std::string& application);
    virtual bool HasLoginContext(const std::string& application, IOmAttributes* attributes, std::string& context);
    virtual std::string GetLoginContextList(const std::string& application, IOmAttributes* attributes);
    // The event-queue worker hooks: the hosts' OmAppWorkerThreadInit and
    // OmAppWorkerThreadFini in load order. A host's exception is logged and
    // the other hosts' hooks still run. The end hooks are those of the hosts
    // whose start hook ran on this thread; neither waits for a host that is
    // being loaded.
    virtual void WorkerThreadInit();
    virtual void WorkerThreadFini();
    // On a thread that ran WorkerThreadInit: runs the start hooks of the
    // hosts loaded since, before their code runs there. One atomic load when
    // none was.
    static void CatchUpWorkerThreadHooks();
    // Each loaded host's OmAppEndChildren, which ends the host's child
    // processes at once: for a stop that keeps the hosts loaded or runs out
    // of time. Needs no factory and waits for no host's initialisation.
    static void EndChildren();
    // Whether the loaded host of the application has such a hook: its code
    // then runs only on threads that ran them. Looks for no new host.
    bool HasWorkerThreadHooks(const std::string& application);

    // The step that Unload runs first (the session manager's shutdown), a
    // delegate of void().
    void SetShutdownStep(const TOmDelegate& step);

    // The library that serves the application, after a scan when the name is
    // unknown; null when no library does.
    TOmSharedLibraryRef FindLibrary(const std::string& application);
    // Loads the libraries of the folder that are neither loaded nor refused
    // unchanged, one scan at a time. Logs each refusal; raises nothing.
    void LoadAll();

private:
    struct TLoadedLibrary {
        std::string FileName;
        TOmSharedLibraryRef Library;
    };
    // What a refused file looked like when it was refused.
    struct TFileStamp {
        int64_t ModifiedNs = -1;
        int64_t ChangedNs = -1;
        int64_t Size = -1;
        uint64_t Inode = 0;
        bool operator==(const TFileStamp&) const = default;
    };

    TOmAppFactory();

    void Load(const std::string& fileName);
    // The applications of the list that a supported form serves; without a
    // usable list, false and `why` says what is wrong with it.
    bool ListApplications(TOmSharedLibrary& library, const std::string& fileName,
                          std::vector<std::string>& served, std::string& why);
    // A creation that made no application: logged each time, told on the
    // console once per application and kind.
    std::string FileNameOf(const TOmSharedLibrary& library);
    // What the client is told of an application its host could not make.
    static std::string NotMadeText(const std::string& application);
    void ReportNoApplication(const std::string& application, const std::string& fileName, const std::string& what);
    static void GetLibraryForms(TOmSharedLibrary& library, const std::string& application, TOmTextList& forms);
    // Runs a host's function of no arguments where the library exports it.
    static void CallOptional(TOmSharedLibrary& library, const char* function);
    // The same; a host's exception is logged as an unexpected error of the library.
    static void CallLogged(TOmSharedLibrary& library, const std::string& fileName, const char* function);
    // The loaded libraries as of the last load; null before any.
    static std::shared_ptr<const std::vector<TLoadedLibrary>> LoadedLibraries();
    // The library of an application loaded already, else null.
    TOmSharedLibraryRef LoadedLibrary(const std::string& application);
    // No host serves the application: each loaded host's OmAppNoteUnservedApp,
    // with which a host may log why (a program added since its start).
    static void NoteUnserved(const std::string& application);
    // Runs this thread's start hooks of the hosts it has not run them for.
    void StartNewHooks();
    static TFileStamp Stamp(const std::string& path);

    // Taken by a scan, across the start-up calls of the hosts it loads: those
    // may take their time (a host starting a virtual machine and its
    // applications' classes), and only a lookup of an unknown name waits.
    std::mutex FScanLock;
    // Scans only.
    std::map<std::string, TFileStamp> FRefused;
    // Guards the members down to FHookedLibraries; never held while a host is
    // called. The tables change only under both locks, so a scan reads them
    // without it.
    TOmRecursiveLock FLock;
    std::vector<std::string> FLoadedNames;
    std::vector<std::string> FAppNames;
    std::map<std::string, TOmSharedLibraryRef> FAppTable;
    std::vector<TLoadedLibrary> FLoaded;
    std::set<const TOmSharedLibrary*> FHookedLibraries;
    // "application\twhat" of the creations that made nothing, told on the console.
    std::set<std::string> FToldNoApplication;
    // Guards the two below, which the hooks and the unload read without
    // waiting for a host's initialisation: a copy of FLoaded, kept by the
    // class so that the end of a stop reaches the hosts without the factory,
    // and the step.
    static std::mutex FLoadedListLock;
    static std::shared_ptr<const std::vector<TLoadedLibrary>> FLoadedList;
    TOmDelegate FShutdownStep;
};
