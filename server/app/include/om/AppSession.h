// The server's side of one running application: the application object a
// host created, the attributes handed to it, the session identifier, the
// application-session context and its half of the session link. Client
// sessions attach to it and detach from it; the session manager keeps it in
// between.
#pragma once

#include "om/AttributeMap.h"
#include "om/Delegate.h"
#include "om/IOmEventPoster.h"
#include "om/IOmHostApp.h"
#include "om/IOmHostSession.h"
#include "om/Locks.h"
#include "om/NtlmAuthenticator.h"
#include "om/RefCount.h"
#include "om/ServerEvent.h"
#include "om/SessionHelper.h"
#include "om/SessionLink.h"
#include "om/SessionTicket.h"
#include "om/ThreadRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class EOmUserManagerError;
class TOmAppSession;
class TOmCallScope;

// The session manager as an application session sees it.
class IOmAppSessionOwner {
public:
    // A new session identifier; asked once, while the session is made.
    virtual std::string MakeSessionId() = 0;
    // The last step of a detach: the session's "UserName" and "AppName", and
    // whether the application was stopped. The session may be gone when it returns.
    virtual void ReturnAppSession(const std::string& userName, const std::string& appName, bool stop,
                                  TOmAppSession* session) = 0;

protected:
    ~IOmAppSessionOwner() = default;
};

// The client session as an application session sees it while attached.
class IOmAppSessionClient {
public:
    // The client's protocol packet, handed to the application.
    virtual IOmHostSession* GetPacket() = 0;
    virtual TOmSessionHelper* GetSessionHelper() = 0;
    // The client's half of the session link.
    virtual TOmSessionLink& GetLink() = 0;
    // Ends the client's session for the server (a drain): its user is told
    // `told`, then its connection ends, and the application session parks
    // as at any end. Only starts it, never waits; false when it cannot.
    virtual bool EndForServer(const std::string& told)
    {
        (void)told;
        return false;
    }

protected:
    ~IOmAppSessionClient() = default;
};

class TOmAppSession final : public TOmRefCounted, public IOmEventPoster, private IOmSessionLinkOwner {
public:
    // A new session with one reference for the caller. Takes over the
    // application's reference (null: a session without application) and adds
    // its own to the context, which must be given. The output delegate
    // (int32_t(const char*)) receives what a version-3 application writes
    // through its output sink. When the application's first calls throw, the
    // session is torn down (the application released) and the exception passes.
    static TOmAppSession* Create(IOmAppSessionOwner* owner, IOmHostApp* application, TOmAppSessionContext* context,
                                 const TOmDelegate& output);

    // Hands the application to the client: its packet, helper and link half.
    void Attach(IOmAppSessionClient& client, bool reset);
    // Lets the client go and ends with the owner's release step, which may
    // delete the session. Exceptions of the application's Stop are swallowed.
    void Detach(bool stop);
    // The client replaces its packet (a protocol switch): an application that
    // holds the old one gets the new one before the old one is released.
    void ReplacePacket(IOmHostSession* old, IOmHostSession* packet);
    // Copies the attributes; a version-3 application also receives them as
    // "CV" lines; a changed "UserName" is reported with OnAuthentication.
    void UpdateAttributes(const TOmAttributeMap& attributes);
    // The application's poll time, capped by SessionManager\MaxPollSeconds
    // (× 100); -1 when unknown.
    int32_t GetPollTime();
    // Offers a client line to an active version-3 application; false when it
    // does not take it (the server then dispatches the line).
    bool SendLine(const std::string& line);
    // The application's state through its Store and Retreive, to keep a
    // parked session over a restart; false when it has none or they fail.
    bool StoreState(IOmSessionDataWriter* writer);
    bool RestoreState(IOmSessionDataReader* reader);
    // Whether the application is an active version 3, which takes every
    // client line itself (so never sees the client's Start).
    bool TakesClientLines();
    // Asks the attached client to end (IOmAppSessionClient::EndForServer);
    // false when none is attached or it cannot.
    bool EndClient(const std::string& told);

    const std::string& GetSessionId() const noexcept { return FSessionId; }
    std::string GetAttribute(const std::string& name, const std::string& defaultValue);
    void SetAttribute(const std::string& name, const std::string& value);
    bool IsAttached() const noexcept { return FAttached.load(); }
    // Milliseconds of the wall clock (om/WallClock.h); 0 until Touch.
    int64_t GetLastActivity() const noexcept { return FLastActivity.load(); }
    void Touch();

    // The record that the client's packet checks writes against; bound to the
    // thread that runs the application's posted work.
    TOmThreadRecordRef GetThreadRecord() const { return FThreadRecord; }
    // The Windows authentication that the client's handshake started.
    void SetWindowsAuthenticator(std::unique_ptr<TOmNtlmAuthenticator> authenticator);
    TOmSessionTicketRecord& GetTicketRecord() noexcept { return FTicketRecord; }
    // The user name recorded by the authentication listeners.
    std::string GetAuthUserName();

    // IOmEventPoster, for the application's threads.
    void Post(IOmRunnable* runnable) override;
    void RunNow(IOmRunnable* runnable) override;

    // Listeners of the client's session context. Exceptions of the
    // application pass to the notifier.
    void OnValueChanged(std::string window, std::string component, std::string value);
    void OnAttributeChanged(std::string window, std::string component, std::string attribute, std::string value);
    void OnAction(std::string window, std::string component, std::string action, std::string value);
    void OnCloseWindow(std::string window);
    // The client's answer to an authentication request: a user name ("ANAM")
    // and a ticket, encrypted password or Windows token ("ADTKT"). Requests
    // and tickets go to the client through the application's session; the
    // user manager's errors pass to the notifier.
    void OnAuthName(std::string text);
    void OnAuthTicket(std::string text);

private:
    class TPostedEvent;
    class TLinkHandler;

    TOmAppSession(IOmAppSessionOwner* owner, IOmHostApp* application, TOmAppSessionContext* context);
    // The teardown: the application's last calls, each even when one before throws.
    ~TOmAppSession() override;

    // The application's version-3 part when it is active, else null.
    IOmHostApp* ActiveVersion3();
    // The session the application answers (for authentication requests).
    IOmHostSession* ApplicationSession();
    // Asks the user again with the text of a lookup the user manager could not answer.
    void AskAgainAfter(const EOmUserManagerError& error, const std::string& userName);
    // Names the application's call while it runs (om/StopGrace.h).
    TOmCallScope Call(std::string what, std::string window = {}, std::string component = {});

    // IOmSessionLinkOwner: ready while attached; started events hold the
    // session; no handler once its last reference has gone.
    bool IsReady() override { return FAttached.load(); }
    void GetHandler(TOmServerEventHandlerRef& handler) override;

    IOmAppSessionOwner* const FOwner;
    const std::string FSessionId;
    std::atomic<int64_t> FLastActivity{0};
    std::string FAuthUserName;
    std::atomic<bool> FAttached{false};
    // The client attached; a lock of its own, which no application's call holds.
    std::mutex FClientLock;
    IOmAppSessionClient* FClient = nullptr;
    TOmRecursiveLock FLock;
    TOmAttributeMap FAttributes;
    IOmHostApp* FApplication;
    TOmAppSessionContextRef FContext;
    TOmThreadRecordRef FThreadRecord;
    TOmSessionTicketRecord FTicketRecord;
    std::unique_ptr<TOmNtlmAuthenticator> FAuthenticator;
    bool FWindowsAuthDone = false;
    TOmSessionLink FLink{this};
};

using TOmAppSessionRef = TOmRefHolder<TOmAppSession>;
