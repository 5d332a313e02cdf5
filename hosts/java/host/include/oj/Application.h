// The native peer of a com.ombrels.api.Application: an application of the
// framework that forwards its events to the Java object, which reaches the
// framework through the natives of com/ombrels/api/platform/ApplicationBase.
#pragma once

#include "oj/Acting.h"
#include "oj/Peer.h"

#include "om/HostFramework.h"

#include <jni.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

class TOjApplication;
class TOjApplicationLink;
class TOjWindow;

// Marks the calling thread, for its scope, as running a call of the server's
// into the application (its events, a posted runnable, its creation): what
// natives change there leaves with the server's response. Natives on the
// application's own threads send what they changed when they return.
class TOjServerCall {
public:
    TOjServerCall() noexcept;
    ~TOjServerCall();
    TOjServerCall(const TOjServerCall&) = delete;
    TOjServerCall& operator=(const TOjServerCall&) = delete;

    // On an application's own thread, once its outermost native has let the
    // application's lock go: posts an empty runnable (one at a time per
    // application), whose batch end sends what waits for the client in the
    // session's order, as for the application's posted work.
    static void FlushApplicationThread(TOjApplication* application) noexcept;
};

// A session activity that a native pins before it takes the application's
// lock, when its work may end activities of the session (closing a window,
// posting, running Java that may do either): the session's last activity
// then never ends under that lock (TOmLockOrder). Its end waits until the
// thread holds no application's lock.
class TOjSessionActivity {
public:
    explicit TOjSessionActivity(TOmApplicationClass& application);
    ~TOjSessionActivity();
    TOjSessionActivity(const TOjSessionActivity&) = delete;
    TOjSessionActivity& operator=(const TOjSessionActivity&) = delete;

    // Ends the activities that waited for the thread's last application lock.
    static void EndDeferred() noexcept;

private:
    TOmServerEventHandlerRef FHandler;
};

// Runnables waiting for a session: its own posts, and what the session
// hands over to other sessions (changes, runnables), each counted against
// the session's limit (Java\posted-work-limit).
enum class TOjPosting { Own = 0, HandedOver = 1 };

// What serialises one Java application's work: the server's calls into the
// application and every native that reaches it, its windows or their
// components, whatever thread calls. Different applications run in parallel.
// Shared with the application's windows, which may outlive it.
class TOjApplicationLink {
public:
    TOjApplicationLink(TOjApplication* application, std::string name)
        : FSerial(OjNewSessionSerial()), FName(std::move(name)), FApplication(application)
    {
    }
    TOjApplicationLink(const TOjApplicationLink&) = delete;
    TOjApplicationLink& operator=(const TOjApplicationLink&) = delete;

    // The application lock; recursive, as natives run inside the
    // application's own callbacks. Counted for the host's lock order
    // (TOmLockOrder): the last unlock on a thread lets go of the session
    // activities pinned under it.
    void lock();
    void unlock() noexcept;
    // Who the calling thread acts for (OjActorOnThisThread).
    TOjActor ActorOnThisThread() const noexcept { return OjActorOnThisThread(*this); }
    // The session's serial, never another's: what its threads act for.
    uint64_t GetSerial() const noexcept { return FSerial; }
    // The application's name, as its factory gave it.
    const std::string& GetName() const noexcept { return FName; }
    // The session as log lines name it (its application, handle and user),
    // fixed as it starts: a refusal names the session that owns the object,
    // whatever session its user has now.
    void SetDescription(std::string description);
    std::string GetDescription() const;
    // A reference on the application, or null once its last one has gone.
    TOjApplication* HoldApplication() noexcept;
    // Whether its last reference has not gone yet.
    bool HasApplication() const noexcept { return FApplication.load(std::memory_order_acquire) != nullptr; }
    // Releases a reference that is not the last (answering the new count);
    // the last is not released, and from then on no reference is handed out:
    // answers 0.
    int32_t ReleaseUnlessLast(TOjApplication& application);
    // Whether a flush of an application thread's work is to be posted: false
    // while one is posted and has not run.
    bool BeginFlush() noexcept { return !FFlushPosted.exchange(true); }
    void EndFlush() noexcept { FFlushPosted.store(false); }
    // Counts one more runnable of the kind that has not run; false, counting
    // nothing, at the limit.
    bool TryPost(TOjPosting kind, int limit) noexcept;
    void PostDone(TOjPosting kind) noexcept { --FPosted[static_cast<int>(kind)]; }
    // True for the kind's first refusal only: the session logs one.
    bool FirstRefusal(TOjPosting kind) noexcept { return !FRefusalLogged[static_cast<int>(kind)].exchange(true); }
    // The session has stopped: what is posted to it from then on is dropped,
    // and its calls hand nothing over any more.
    void End() noexcept;
    bool HasEnded() const noexcept { return FEnded.load(); }

private:
    std::atomic<bool> FEnded{false};
    std::atomic<bool> FFlushPosted{false};
    std::atomic<int> FPosted[2]{0, 0};
    std::atomic<bool> FRefusalLogged[2]{false, false};
    const uint64_t FSerial;
    const std::string FName;
    std::recursive_mutex FLock;
    std::mutex FLinkLock;
    mutable std::mutex FDescriptionLock;
    std::string FDescription;
    std::atomic<TOjApplication*> FApplication;
};

// A refusal of the posted-work limit (TOjPostCharge).
class EOjPostLimit : public EOjIllegalState {
public:
    using EOjIllegalState::EOjIllegalState;
};

// A runnable's place among those that wait for a session, from its posting
// until it runs or goes: counted against the session's own posts, unless the
// posting thread acts for another live session (OjSendingSession), which
// hands it over and is charged.
class TOjPostCharge {
public:
    // EOjIllegalState at the limit (the session's first refusal of each kind
    // is logged, naming the session charged and the sender).
    explicit TOjPostCharge(TOjApplication& receiver);
    // Charged to the sender, which hands the work over.
    TOjPostCharge(TOjApplication& receiver, TOjApplication& sender);
    ~TOjPostCharge() { Done(); }
    TOjPostCharge(const TOjPostCharge&) = delete;
    TOjPostCharge& operator=(const TOjPostCharge&) = delete;

    // Gives the place back, once.
    void Done() noexcept;

private:
    void Charge(TOjApplication& receiver, TOjApplication* sender);

    std::shared_ptr<TOjApplicationLink> FCharged;
    TOjPosting FKind = TOjPosting::Own;
    std::atomic<bool> FCounted{true};
};

// A change of a session's object from a thread that acts for another live
// session (oj/Acting.h): that thread never waits for this session's lock,
// which could close a cycle of two sessions calling each other, so a change
// that answers nothing but success is handed to this session, to run in its
// session's order.
class TOjCrossing {
public:
    // Posts the change to the link's application as a runnable charged to
    // the thread's session (TOjPostCharge): it runs there as the server's
    // call, and what it throws is logged. EOjIllegalState when either
    // session has ended (the thread then acts for none) or the charge is
    // refused.
    static void HandOver(TOjApplicationLink& link, std::function<void()> change);
};

// Work posted to a session that has ended is dropped: posting never fails an
// honest program, whose clock may tick as its user leaves. So is what a
// thread of no session posts to a session at its posted-work limit. Counted
// per application (its name, as its Java object knows it) and reason, said
// once at INFO, and the counts are logged at the host's stop.
enum class TOjDrop { Ended, AtLimit };
void OjDropPosted(const std::string& application, TOjDrop why);
void OjLogDroppedPosts();

// A native's use of an application: a reference on it, a pinned session
// activity when asked, and its lock, given back in that order's reverse.
// Refused (OjRefuse) unless the calling thread acts for the link's session.
// A thread that holds the lock already (a listener's natives, in the
// session's own call) keeps it as it is, and needs no reference either
// unless it pins an activity: the application's destruction takes that lock,
// so it waits for the call. Every click makes several such calls.
class TOjApplicationScope {
public:
    // EOjIllegalState when the application has ended, unless the caller can
    // do without it (then only the lock is held). The caller keeps the link
    // alive and tells who the thread acts for (OjActorOnThisThread).
    TOjApplicationScope(TOjApplicationLink& link, TOjActor actor, bool required, bool pinned);
    ~TOjApplicationScope();
    TOjApplicationScope(const TOjApplicationScope&) = delete;
    TOjApplicationScope& operator=(const TOjApplicationScope&) = delete;

    // Whether the lock was taken here (the thread did not hold it before).
    bool LockedHere() const noexcept { return FLocked; }

private:
    TOjApplicationLink& FLink;
    const bool FLocked;  // here, not held before
    TOjApplication* FApplication = nullptr;
    std::optional<TOjSessionActivity> FActivity;
};

class TOjApplication : public TOjPeer, public TOmApplicationClass {
public:
    // Counted as "TOjApplication"; the handle is live from here on, counted
    // against the application's handles when given. EOjNoHandles when there
    // is no handle for it.
    TOjApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context,
                   TOjApplicationHandlesRef handles = nullptr, std::string name = {});

    // Every call into the application runs under this loader (a global
    // reference of the peer's own).
    void SetClassLoader(JNIEnv* env, jobject classLoader);

    // The framework's Start, then Java start(); a Java exception ends the session.
    void Start() override;
    // The framework's Stop, then Java stop(); a Java exception is logged.
    void Stop() override;
    // The last release, on whatever thread, destroys the peer while holding
    // the Java object's monitor and then the application lock.
    int32_t Release() override;
    // Java applicationAction(); the framework handles what Java did not.
    void ApplicationAction(const std::string& source, const std::string& action,
                           const std::string& parameter) override;

    // The server's calls that reach windows and components, under the
    // application lock.
    void ComponentValueChanged(const char* window, const char* component, const char* value) override;
    void ComponentAttributeChanged(const char* window, const char* component, const char* attribute,
                                   const char* value) override;
    void ComponentAction(const char* window, const char* component, const char* action,
                         const char* parameter) override;
    void SetSession(IOmHostSession* session) override;
    void SetAttributes(IOmAttributes* attributes) override;
    void Reset() override;
    void CloseWindow(const char* token) override;
    void CreateWindow(const char* type, const char* specification) override;
    void AddWindow(void* window) override;
    bool Store(IOmSessionDataWriter* writer) override;
    bool Retreive(IOmSessionDataReader* reader) override;
    void OnAuthentication(bool authenticated, const char* userName) override;
    void Initialize() override;

    TOmApplicationWindow* InvokeWindowFactory(TOmApplicationClass* application, const char* token,
                                              const char* type);
    void NotifyClientPoll();
    // The framework's answer to RequestAuthentication: 2 authenticated, 1
    // refused, 0 replaced (no Java call).
    void OnAuthenticationResult(int32_t code, const char* userName);
    void NotifyFileChosen(TOmApplicationWindow* window, std::string file);
    void NotifyFileSent(TOmApplicationWindow* window, std::string file);

    const TOjCallbackRow* GetCallbackTable(int& count) override;
    // application "<name>", session 0x<handle> of user "<user>"
    std::string Describe() const override;
    jobject GetClassLoader() override { return FClassLoader ? FClassLoader->Get() : nullptr; }
    // Shared with the application's windows, which may outlive it.
    const TOjGlobalRefHolder& GetClassLoaderRef() const { return FClassLoader; }
    const std::shared_ptr<TOjApplicationLink>& GetLink() const noexcept { return FLink; }
    // A native's hold is a reference on the application.
    bool TryAddHold() noexcept override { return FLink->HoldApplication() != nullptr; }
    void ReleaseHold() noexcept override;

    // A window peer that Java made holds Java's creation reference until the
    // framework takes it over (Adopted). Under the application lock. The
    // references of windows never taken over (never added, or whose
    // components failed) go with the application.
    void Made(TOjWindow* window) { FUnadopted.insert(window); }
    void Adopted(TOjWindow* window) { FUnadopted.erase(window); }

protected:
    ~TOjApplication() override;

private:
    // Java's file callback with the Java object of a Java window.
    void NotifyFile(const char* name, const char* context, TOmApplicationWindow* window, const std::string& file);

    // Runs one of the server's calls under the application lock; a call for a
    // client's line, whose own activity the framework's call scope joins,
    // pins one beneath the lock (TOmLockOrder).
    template <class TCall>
    auto Locked(TCall call, bool clientLine = false)
    {
        AttachServerThread();
        std::optional<TOjSessionActivity> activity;
        if (clientLine)
            activity.emplace(*this);
        const TOjServerCall serverCall;
        const TOjActing acting(FLink->GetSerial());
        const std::lock_guard<TOjApplicationLink> lock(*FLink);
        return call();
    }

    // The server's threads call in on whatever thread serves the session.
    static void AttachServerThread();

    TOjGlobalRefHolder FClassLoader;
    const std::shared_ptr<TOjApplicationLink> FLink;
    std::unordered_set<TOjWindow*> FUnadopted;
};

// A native's window argument: the framework window of a window peer's handle,
// or null for 0. EOjIllegalState for a handle that names no live window, or,
// given its owner, a window of another session (OjThrowInvalidHandle).
class TOjWindowArgument {
public:
    explicit TOjWindowArgument(jint handle, const TOjApplication* owner = nullptr);
    TOmApplicationWindow* Get() const { return FWindow; }

private:
    TOjPeerHold FHold;
    TOmApplicationWindow* FWindow = nullptr;
};
