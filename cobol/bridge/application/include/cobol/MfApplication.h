// TMfApplication: the application object that the host sees for a COBOL
// application. The framework's application with one COBOL application object
// attached, reachable from COBOL through its token.
#pragma once

#include "cobol/MfTokens.h"

#include <cobrt/cobrt.hpp>
#include <om/ApplicationClass.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TMfWindow;
class TMfWindowLink;

// The run-time lifetime group of one application's COBOL objects: released
// once the application and its windows have gone (a base destroyed last).
class TMfApplicationGroup {
protected:
    explicit TMfApplicationGroup(cobrt::Group group) noexcept : FGroup(group) {}
    ~TMfApplicationGroup() { cobrt::release_group(FGroup); }
    TMfApplicationGroup(const TMfApplicationGroup&) = delete;
    TMfApplicationGroup& operator=(const TMfApplicationGroup&) = delete;

    const cobrt::Group FGroup;
};

class TMfApplication : private TMfApplicationGroup, public TOmApplicationClass {
public:
    static constexpr TMfTokenKind TokenKind = TMfTokenKind::Application;

    // Starts with one reference, a token and no COBOL application; its COBOL
    // objects are made in the group (none: the process's).
    TMfApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context, cobrt::Group group = {});

    // What calls into the application's COBOL objects run under.
    cobrt::Group GetGroup() const noexcept { return FGroup; }

    uint32_t GetToken() const noexcept { return FToken; }
    // The COBOL application object; 0 until the COBOL side links itself.
    uint32_t GetCobolApplication() const noexcept { return FCobolApplication.load(); }
    void SetCobolApplication(uint32_t application) noexcept { FCobolApplication.store(application); }

    // The framework's part, then the COBOL application's "start" / "stop".
    void Start() override;
    void Stop() override;
    // A session parked before a restart: the framework's records of its
    // windows are kept at the retrieval and applied at the next Reset, once
    // the COBOL application's start has built its windows again (before it,
    // there are no COBOL windows to hold them, and the start would build them
    // a second time). The COBOL application's own data is not stored: the
    // record says so after the framework's.
    bool Store(IOmSessionDataWriter* writer) override;
    bool Retreive(IOmSessionDataReader* reader) override;
    void Reset() override;
    // Offered to the COBOL application first; the framework's handling runs
    // only when COBOL leaves it unhandled.
    void ApplicationAction(const std::string& source, const std::string& action,
                           const std::string& parameter) override;
    // Listener links that a notification kept are detached once it is over.
    void ComponentAction(const char* window, const char* component, const char* action,
                         const char* parameter) override;

    // The framework's window factory: the COBOL application's, as a bridged window.
    TOmApplicationWindow* InvokeWindowFactory(TOmApplicationClass* application, const char* token,
                                              const char* type);
    // The poll-timer listener.
    void NotifyClientPoll();
    // The completion of every authentication request; 0 (replaced) stays here.
    void OnAuthenticationResult(int32_t result, const char* userName);
    // A window's file reports, with that window's COBOL object.
    void NotifyFileChosen(TMfWindow* window, const std::string& file);
    void NotifyFileSent(TMfWindow* window, const std::string& file);
    // Takes a window's listener link that a running notification would not let go.
    void KeepLink(TMfWindowLink* link);

    // The application whose group it is, or null. The process's group belongs
    // to the latest application made in it: a process of one application.
    static TMfApplication* OfGroup(cobrt::Group group);
    // Peers that COBOL may never hand on: a component made without a window,
    // a window made for this application. Those that no window took in, and
    // windows whose creation's reference COBOL still holds, go with the
    // application, tokens and all.
    void NoteLooseComponent(uint32_t token);
    void NoteWindow(uint32_t token);

protected:
    ~TMfApplication() override;

private:
    void DetachKeptLinks();
    // Keeps the list to about twice the peers still loose in it.
    void Note(std::vector<uint32_t>& tokens, uint32_t token);
    void ReleaseLoose();

    std::mutex FLinksLock;
    std::vector<TMfWindowLink*> FKeptLinks;
    std::mutex FLooseLock;
    std::vector<uint32_t> FLooseComponents;
    std::vector<uint32_t> FWindows;
    const uint32_t FToken;
    std::atomic<uint32_t> FCobolApplication{0};
    // The stored records waiting for the next Reset, in their order.
    std::vector<std::pair<uint16_t, std::string>> FStoredRecords;
    bool FRetrieved = false;
};

// A new bridged application, or null when memory runs out.
TMfApplication* OmMfCreateApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context,
                                      cobrt::Group group = {});
