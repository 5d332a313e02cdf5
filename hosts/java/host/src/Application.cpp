/*
 * Implements the native side of a Java application session: its lifetime, its lock, calls in both
 * directions and work posted between sessions. Server events enter the peer, which runs the
 * framework's handling and Java's callbacks through one table of method names; Java's natives come
 * back in through a handle, which is checked and held before a body runs. The link object, shared
 * by reference count, outlives the peer and carries the lock, the ended flag and the posted-work
 * counts. Activities begin before the lock is taken and end after it is given up, and a session is
 * marked ended before its peer is destroyed.
 */
#include "oj/Application.h"

#include "oj/Natives.h"
#include "oj/RunnableEvent.h"
#include "oj/Window.h"

#include "om/Format.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace {

// Java methods that the peer calls on its application object, each with its JNI signature. The
// names must match the strings passed to Callback() and CallVoid() below, and the signatures must
// match the argument types pushed there: "()I" for getToken, for instance, goes with
// CallIntMethod.
const TOjCallbackRow kCallbacks[] = {
    {"invokeWindowFactory", "(Ljava/lang/String;Ljava/lang/String;)Lcom/ombrels/api/Window;"},
    {"getToken", "()I"},
    {"onAuthentication", "(ILjava/lang/String;)V"},
    {"invalidate", "()V"},
    {"notifyClientPoll", "()V"},
    {"start", "()V"},
    {"stop", "()V"},
    {"applicationAction", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z"},
    {"notifyFileChosen", "(Lcom/ombrels/api/Window;Ljava/lang/String;)V"},
    {"notifyFileSent", "(Lcom/ombrels/api/Window;Ljava/lang/String;)V"},
};

// Called with true at the end of the constructor and with false at the end of the destructor,
// under the same type name, so the two balance. Without a counter nothing is recorded.
void Count(bool create)
{
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        create ? counter->CountCreate("TOjApplication") : counter->CountDestroy("TOjApplication");
}

// A null text reaches Java as an empty string, so the callbacks need no null case of their own.
// The result is a local reference of the current JNI frame.
jstring Java(JNIEnv* env, const char* text)
{
    return TUtJNIUtils::NewString(env, text ? text : "");
}

}  // namespace

// --- The application lock ------------------------------------------------------

TOjApplication* TOjApplicationLink::HoldApplication() noexcept
{
    // The same lock covers the last-reference test in ReleaseUnlessLast(). Either the reference is
    // added first, and the count tested there is above one, or the pointer is already cleared and
    // null is returned. Without the lock a caller could take hold of a peer whose destruction has
    // begun. A caller given a non-null result owes one ReleaseHold().
    const std::lock_guard<std::mutex> guard(FLinkLock);
    TOjApplication* application = FApplication.load(std::memory_order_relaxed);
    if (application != nullptr)
        application->AddRefApplication();
    return application;
}

void TOjApplicationLink::SetDescription(std::string description)
{
    const std::lock_guard<std::mutex> guard(FDescriptionLock);
    FDescription = std::move(description);
}

std::string TOjApplicationLink::GetDescription() const
{
    const std::lock_guard<std::mutex> guard(FDescriptionLock);
    // Before SetDescription() has stored a text, which Start() does, the session is described by
    // its name alone.
    return FDescription.empty() ? "application \"" + FName + "\"" : FDescription;
}

// Takes one slot of the given kind, or answers false when the limit is reached. With a limit of 3
// and 2 posted, the count becomes 3 and the call succeeds; the next call finds 3 and leaves the
// count as it is. PostDone() gives the slot back.
bool TOjApplicationLink::TryPost(TOjPosting kind, int limit) noexcept
{
    std::atomic<int>& count = FPosted[static_cast<int>(kind)];
    // A failed exchange reloads this value, so the limit is tested again against the newest count.
    // Two threads competing for the last slot therefore cannot both get it, which a separate test
    // and increment would allow.
    int posted = count.load();
    do {
        if (posted >= limit)
            return false;
    } while (!count.compare_exchange_weak(posted, posted + 1));
    return true;
}

// Answers the remaining count, or 0 when the caller has the last reference. In that case nothing
// has been released yet: with a count of 2 the call releases one and returns 1, with a count of 1
// it only clears the pointer, and TOjApplication::Release() drops that reference later through
// ReleaseApplication().
int32_t TOjApplicationLink::ReleaseUnlessLast(TOjApplication& application)
{
    const std::lock_guard<std::mutex> guard(FLinkLock);
    // References are taken elsewhere only by holders of one, so a count above
    // one cannot drop to zero here.
    if (application.ApplicationRefCount() > 1)
        return application.ReleaseApplication();
    FApplication.store(nullptr, std::memory_order_release);
    return 0;
}

void TOjApplicationLink::End() noexcept
{
    // Stop(), Release() and the destructor each come here, so one session may end more than once.
    // The flag is raised first, so that whoever learns of the end from OjSessionEnds() already
    // finds HasEnded() true.
    FEnded.store(true);
    OjSessionEnds(FSerial);
}

// The lower-case names let std::lock_guard take the link as a mutex. The bookkeeping follows the
// real lock here and precedes the real unlock below, so it changes only while this thread owns the
// lock.
void TOjApplicationLink::lock()
{
    FLock.lock();
    OjLinkLocked(*this);
    TOmLockOrder::ApplicationLocked();
}

void TOjApplicationLink::unlock() noexcept
{
    TOmLockOrder::ApplicationUnlocked();
    OjLinkUnlocked(*this);
    FLock.unlock();
    // Runs after the mutex is given up, and only when this thread holds no application lock any
    // more, since ending an activity may call into an application. With two application locks
    // nested, the inner unlock leaves a count of 1 and the outer one ends the deferred activities.
    if (TOmLockOrder::ApplicationLocks() == 0)
        TOjSessionActivity::EndDeferred();
}

namespace {

// The destruction that this thread's call of ApplicationBase.destroyPeer()
// is to run; null at any other time.
thread_local const std::function<void()>* tDestruction = nullptr;

// The last release's destruction, run by Java's destroyPeer() while it holds
// the object's monitor: a monitor entered through JNI is inflated, and an
// inflated monitor outlives its session until the machine deflates it (about
// a minute later), one ObjectMonitor per session meanwhile. Runs nothing when
// the method cannot be reached, or the call was refused before it began; a
// Java exception is logged.
void DestroyHoldingMonitor(JNIEnv* env, jobject object, const std::function<void()>& destruction,
                           const TOjApplicationLink& link)
{
    // JNI allows only a few calls while an exception is pending, and looking up a class is not
    // among them. Returning here leaves the destruction unrun, which Release() notices by its own
    // flag and makes up for.
    if (env->ExceptionCheck())
        return;
    const jclass base = env->FindClass("com/ombrels/api/platform/ApplicationBase");
    const jmethodID method = base != nullptr ? env->GetMethodID(base, "destroyPeer", "()V") : nullptr;
    if (method == nullptr) {
        // A failed lookup leaves a Java error pending. It is cleared because Release() goes on to
        // use JNI for its fallback.
        env->ExceptionClear();
    } else {
        const jobject self = env->NewLocalRef(object);  // the peer's own reference goes with it
        tDestruction = &destruction;
        // A nonvirtual call runs the base class's method even if the application's own class
        // declares a destroyPeer() too, which might never reach the native.
        env->CallNonvirtualVoidMethod(self, base, method);
        // If the call was refused before the native ran, the pointer is still set. Left so, it
        // would point to a function object of a finished call, and a later destroyPeer() on this
        // thread would run it.
        tDestruction = nullptr;
        // Deleting a local reference is one of the calls JNI permits with an exception pending, so
        // it can come before the check that logs the exception.
        env->DeleteLocalRef(self);
        TUtJNIUtils::CheckJavaException(env, "TOjApplication releasing its peer", false, link.GetDescription());
    }
    if (base != nullptr)
        env->DeleteLocalRef(base);
}

void JNICALL BaseDestroyPeer(JNIEnv*, jobject)
{
    // Taking the pointer out before running it lets the destruction run once at most, even if
    // destroyPeer() is entered again from inside it. Called from Java at any other time, the
    // method finds null and does nothing.
    if (const std::function<void()>* destruction = std::exchange(tDestruction, nullptr))
        (*destruction)();
}

// The pinned activities of this thread whose end waits for its last
// application lock.
thread_local std::vector<TOmServerEventHandlerRef> tDeferredActivities;
// The server's calls into applications that this thread runs.
thread_local int tServerCalls = 0;

}  // namespace

// A count rather than a flag, because a server call may lead to another on the same thread; only
// when the outermost one ends does FlushApplicationThread() work again here.
TOjServerCall::TOjServerCall() noexcept
{
    ++tServerCalls;
}

TOjServerCall::~TOjServerCall()
{
    --tServerCalls;
}

namespace {

// Runs nothing: its batch end sends what an application's thread changed.
class TFlushEvent final : public IOmRunnable {
public:
    explicit TFlushEvent(std::shared_ptr<TOjApplicationLink> link) : FLink(std::move(link)) {}
    int32_t AddRef() override { return ++FReferences; }
    int32_t Release() override
    {
        const int32_t count = --FReferences;
        if (count == 0)
            delete this;
        return count;
    }
    void Run() override { FLink->EndFlush(); }

private:
    // Dropped unrun (the session ended): later work may post again.
    ~TFlushEvent() override { FLink->EndFlush(); }

    // Starts at one for the creator, which FlushApplicationThread() gives up straight after
    // posting. If the server took no reference, that release destroys the event and the destructor
    // ends the flush.
    std::atomic<int32_t> FReferences{1};
    const std::shared_ptr<TOjApplicationLink> FLink;
};

}  // namespace

void TOjServerCall::FlushApplicationThread(TOjApplication* application) noexcept
{
    // Inside a server call no extra event is posted, and under an application lock none may be,
    // because posting may end an activity. Null is accepted since a scope may have held no
    // application.
    if (tServerCalls > 0 || TOmLockOrder::ApplicationLocks() != 0 || application == nullptr)
        return;
    try {
        TOmSessionAdapter* adapter = application->GetSessionAdapter();
        // BeginFlush() is asked last, so a session without a connected adapter never gets marked
        // as having a flush on its way. The mark keeps a second event from being posted until
        // EndFlush() is called, whether the first one ran or was dropped.
        if (adapter == nullptr || !adapter->IsConnected() || !application->GetLink()->BeginFlush())
            return;
        auto* event = new TFlushEvent(application->GetLink());
        application->PostEvent(event);
        event->Release();  // the server keeps its own reference, if it took the event
    } catch (...) {
        OmLogError("java_host", "Unknown exception sending the work of an application's thread");
    }
}

TOjSessionActivity::TOjSessionActivity(TOmApplicationClass& application)
{
    // Without a context the handler stays empty, but the pin below is counted all the same, so
    // that the Unpinned() at the end has its partner.
    if (IOmServerEventHandlerProvider* context = application.GetContext())
        context->GetHandler(FHandler);
    TOmLockOrder::Pinned();
}

TOjSessionActivity::~TOjSessionActivity()
{
    if (TOmLockOrder::ApplicationLocks() > 0) {
        // The activity must not end under an application lock, so its handler moves to this
        // thread's list and the pin stays counted. Even an empty handler is moved, because
        // EndDeferred() makes one Unpinned() call for each entry.
        tDeferredActivities.push_back(std::move(FHandler));  // still pinned
        return;
    }
    // The handler goes before the pin is taken off: what its end sets in motion still runs as
    // pinned work.
    FHandler.Reset();
    TOmLockOrder::Unpinned();
}

void TOjSessionActivity::EndDeferred() noexcept
{
    if (tDeferredActivities.empty())
        return;
    // The end of an activity may call into an application again.
    std::vector<TOmServerEventHandlerRef> ending;
    // After the swap an activity deferred during the loop goes into the thread's empty list, not
    // into the vector being walked, where it could invalidate the iteration.
    ending.swap(tDeferredActivities);
    for (TOmServerEventHandlerRef& handler : ending) {
        handler.Reset();
        TOmLockOrder::Unpinned();
    }
}

TOjPostCharge::TOjPostCharge(TOjApplication& receiver)
{
    // A post from a session that has just ended is the receiver's to count,
    // as one from a thread of no session.
    const std::shared_ptr<TOjApplicationLink> link = OjSendingSession(*receiver.GetLink());
    // Held while the charge is made, as the sending session could otherwise lose its peer on
    // another thread in the meantime. Null, for no sender or one whose peer has gone, makes the
    // receiver pay.
    TOjApplication* sender = link ? link->HoldApplication() : nullptr;
    // Gives the hold back by destructor because Charge() throws at the limit.
    struct TRelease {
        TOjApplication* Application;
        ~TRelease()
        {
            if (Application)
                Application->ReleaseHold();
        }
    } release{sender};
    Charge(receiver, sender);
}

TOjPostCharge::TOjPostCharge(TOjApplication& receiver, TOjApplication& sender)
{
    Charge(receiver, &sender);
}

// Finds who pays for a posted runnable and takes one slot from them. With a sender, the slot is of
// kind HandedOver on the sender's link; without one, it is of kind Own on the receiver's. So a
// session that floods another uses up its own allowance, not the other's. Throws EOjPostLimit when
// no slot is free.
void TOjPostCharge::Charge(TOjApplication& receiver, TOjApplication* sender)
{
    // The charged session's name and description, for its refusal's log line.
    TOjApplication* charged = sender != nullptr ? sender : &receiver;
    FKind = sender != nullptr ? TOjPosting::HandedOver : TOjPosting::Own;
    std::shared_ptr<TOjApplicationLink> link = charged->GetLink();
    const int limit = TOjJvm::Get()->GetPostedWorkLimit();
    if (!link->TryPost(FKind, limit)) {
        // No slot was taken and FCharged is not set, so Done() must find nothing to give back.
        FCounted.store(false);
        const std::string text =
            FKind == TOjPosting::Own
                ? OmFormatString("%d runnables posted by the application wait for its session already; postEvent "
                                 "refuses more until they run",
                                 limit)
                : OmFormatString("%d changes and runnables that the application handed over to other sessions wait "
                                 "there already; it hands over no more until they run",
                                 limit);
        // FirstRefusal() decides whether this refusal is logged, which keeps a busy loop from
        // filling the log. The exception below is thrown for each refusal either way.
        if (link->FirstRefusal(FKind))
            OmLogWarning(charged->GetAttribute("AppName", "java_host"),
                         text + "; " + charged->Describe() + "; sent by " + OjDescribeSender(*receiver.GetLink()));
        throw EOjPostLimit(text.c_str());
    }
    // Keeps the link, not the application: the slot can then be given back after the paying
    // session's peer has been destroyed.
    FCharged = std::move(link);
}

void TOjPostCharge::Done() noexcept
{
    // The exchange lets one caller alone return the slot. A runnable calls this when it starts,
    // and a second call for the same charge would otherwise lower the count twice.
    if (FCounted.exchange(false))
        FCharged->PostDone(FKind);
}

namespace {

// A change handed over from another application's call: one of the
// runnables charged to the sender (TOjPostCharge) until it runs or goes. It
// runs as the receiving session's call.
class THandedChange final : public IOmRunnable {
public:
    // The charge is made before the change is moved in. If the sender is at its limit the
    // constructor throws, no event exists and nothing reaches the receiver.
    THandedChange(TOjApplication& receiver, TOjApplication& sender, std::function<void()> change)
        : FCharge(receiver, sender), FLink(receiver.GetLink()), FChange(std::move(change))
    {
    }
    int32_t AddRef() override { return FReferences.Increment(); }
    int32_t Release() override
    {
        const int32_t count = FReferences.Decrement();
        if (count == 0)
            delete this;
        return count;
    }
    void Run() override
    {
        // The slot is returned before the change runs, so a change that hands over more work finds
        // its own slot free.
        FCharge.Done();
        if (TOjJvm* jvm = TOjJvm::Existing())
            jvm->AttachServerThread();
        // Marks the thread as running a server call and, on the next line, as acting for the
        // receiving session. Otherwise checks made inside the change would judge it by whatever
        // the thread did before.
        const TOjServerCall serverCall;
        const TOjActing acting(FLink->GetSerial());
        // Whatever the change throws stops here and is logged. The sender's call may have returned
        // long ago, and the thread belongs to the server.
        try {
            FChange();
        } catch (const EExException& e) {
            OmLogWarning("java_host", std::string("A change handed over from another application failed: ") +
                                          e.Message());
        } catch (...) {
            OmLogWarning("java_host", "A change handed over from another application failed");
        }
    }

private:
    ~THandedChange() override = default;

    TOmAtomicCounter FReferences{1};
    TOjPostCharge FCharge;
    const std::shared_ptr<TOjApplicationLink> FLink;
    const std::function<void()> FChange;
};

}  // namespace

// Posts a change to the session behind the link, at the cost of the session that this thread acts
// for. Both peers are held for the length of the call, and the change runs later, as the
// receiver's own call. Throws if the thread acts for no live session, if the receiver has ended,
// or if the sender has used up its limit.
void TOjCrossing::HandOver(TOjApplicationLink& link, std::function<void()> change)
{
    struct TRelease {
        TOjApplication* Application;
        ~TRelease()
        {
            if (Application)
                Application->ReleaseHold();
        }
    };
    // The sender may have ended since the thread was found to act for it:
    // its thread acts for no session from then on.
    const std::shared_ptr<TOjApplicationLink> sending = OjSendingSession(link);
    const TRelease sender{sending && !sending->HasEnded() ? sending->HoldApplication() : nullptr};
    // The code below dereferences the sender, so this refusal must not return.
    if (sender.Application == nullptr)
        OjRefuse(link, TOjActor::Nobody);
    const TRelease receiver{link.HoldApplication()};
    if (receiver.Application == nullptr || link.HasEnded())
        throw EOjIllegalState("The session of this object has ended: nothing is handed over to it");
    // Posting may end one of the other session's activities: not under the
    // lock this thread holds (TOmLockOrder).
    const TOjSessionActivity activity(*receiver.Application);
    TOjApplication* application = receiver.Application;
    // Locals are destroyed in reverse order: first the activity ends, then the receiver's hold
    // goes, then the sender's. The activity thus never outlasts the application it was made for.
    auto* event = new THandedChange(*application, *sender.Application, std::move(change));
    application->PostEvent(event);
    event->Release();  // the server keeps its own reference, if it took the event
}

// Enters an application for the length of a scope. The lock is taken only if this thread does not
// hold it yet, and FLocked remembers that, so a nested scope leaves the outer one's lock alone.
TOjApplicationScope::TOjApplicationScope(TOjApplicationLink& link, TOjActor actor, bool required, bool pinned)
    : FLink(link), FLocked(!OjHoldsLink(link))
{
    // Comes before anything is acquired, because a constructor that throws runs no destructor to
    // give it back.
    OjRefuse(link, actor);
    // A nested scope without a pin takes no reference of its own; it only looks whether the
    // application is there.
    const bool hold = FLocked || pinned;
    if (hold)
        FApplication = link.HoldApplication();
    // Throws only when there is no application, hence when no reference was taken either, so
    // nothing is left held. A scope that does not require an application goes on with a null one.
    if (required && (hold ? FApplication == nullptr : !link.HasApplication()))
        throw EOjIllegalState("The window's application has ended");
    // Pinned before the lock is taken below. In a nested scope the outer lock is already held, and
    // then the activity's destructor defers its end until the last unlock.
    if (pinned && FApplication != nullptr)
        FActivity.emplace(*FApplication);
    if (FLocked)
        FLink.lock();
}

TOjApplicationScope::~TOjApplicationScope()
{
    // The steps undo the constructor's in reverse. Once unlocked, the activity can end at once if
    // no other application lock is held; the flush then needs the lock free and the application
    // still alive, so the reference is released last.
    if (FLocked)
        FLink.unlock();
    FActivity.reset();
    // Under a lock that the thread held before, nothing is sent from here.
    if (FLocked)
        TOjServerCall::FlushApplicationThread(FApplication);
    if (FApplication != nullptr)
        FApplication->ReleaseHold();
}

// --- The peer -------------------------------------------------------------------

TOjApplication::TOjApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context,
                               TOjApplicationHandlesRef handles, std::string name)
    : TOmApplicationClass(session, context), FLink(std::make_shared<TOjApplicationLink>(this, std::move(name)))
{
    // From here on the framework calls Java through this peer: new windows, poll ticks and file
    // notices arrive at the delegates registered in this constructor.
    SetWindowFactory(OmMakeDelegate(this, &TOjApplication::InvokeWindowFactory));
    AddPollTimerListener(OmMakeDelegate(this, &TOjApplication::NotifyClientPoll));
    // One listener for every window: the notified window is the one whose
    // token the client named, and no listener outlives a window.
    GetFileChosenEvent()->AddListener(OmMakeDelegate(this, &TOjApplication::NotifyFileChosen));
    GetFileSentEvent()->AddListener(OmMakeDelegate(this, &TOjApplication::NotifyFileSent));
    auto share = std::make_shared<TOjHandleShare>(TOjHandleShare{0, std::move(handles)});
    RegisterHandle(TOjPeerKind::Application, std::move(share));
    OjSessionBegins(FLink->GetSerial(), FLink);
    // Counted last: if a step above throws, the destructor does not run, and the creation would
    // never be matched by a destruction.
    Count(true);
}

TOjApplication::~TOjApplication()
{
    RemovePollTimerListener(OmMakeDelegate(this, &TOjApplication::NotifyClientPoll));
    // Their handles would stay taken for good: Java has no call that gives
    // the creation reference back.
    const std::vector<TOjWindow*> unadopted(FUnadopted.begin(), FUnadopted.end());
    // The loop below walks a copy and the set is emptied first, so a window that reports back
    // while it is released cannot disturb the iteration.
    FUnadopted.clear();
    for (TOjWindow* window : unadopted)
        window->Release();
    // Runs after the windows have been released and while the link has not yet been ended by this
    // destructor. In the usual path Release() has ended it before, and the call below changes
    // nothing for the flag.
    InvalidateJavaObject("TOjApplication invoking invalidate() on an Application");
    FLink->End();
    Count(false);
}

void TOjApplication::SetClassLoader(JNIEnv* env, jobject classLoader)
{
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    // A reference passed into a native is local and ends with that call, so a global one is kept
    // for later callbacks. Passing null drops the loader held so far.
    FClassLoader = classLoader ? TOjGlobalRef::Create(env, classLoader, vm) : TOjGlobalRefHolder();
}

const TOjCallbackRow* TOjApplication::GetCallbackTable(int& count)
{
    count = static_cast<int>(std::size(kCallbacks));
    return kCallbacks;
}

std::string TOjApplication::Describe() const
{
    // GetAttribute() is called on a non-const object here, though nothing is meant to change. For
    // an application Mail with handle 26 and user guest the result reads: application "Mail",
    // session 0x0000001a of user "guest".
    auto& self = const_cast<TOjApplication&>(*this);
    return "application \"" + std::string(self.GetAttribute("AppName", "")) +
           OmFormatString("\", session 0x%08x of user \"", GetHandle()) + self.GetAttribute("UserName", "") + "\"";
}

// Used from destructors, where an exception would end the process. Release() can throw, as it
// passes on a failure of the destruction, so such a failure is logged here instead.
void TOjApplication::ReleaseHold() noexcept
{
    try {
        Release();
    } catch (...) {
        OmLogError("java_host", "Unknown exception releasing a Java application");
    }
}

void TOjApplication::Start()
{
    Locked([&] {
        // Stored before any Java code runs, so log lines written from start() onwards can name the
        // session and its user. Later changes of the user name are not copied from here.
        FLink->SetDescription(Describe());
        TOmApplicationClass::Start();
        // Only an exception from Java's start() is fatal to the session. In Stop() the same
        // outcome is merely logged, and the session still gets its end marked.
        if (CallVoid("start", "TOjApplication invoking start() on an Application") == TOutcome::Threw)
            FatalFailure("TOjApplication::Start", "com.ombrels.api.Application.start()", Describe());
    }, true);
}

void TOjApplication::Stop()
{
    Locked([&] {
        TOmApplicationClass::Stop();
        if (CallVoid("stop", "TOjApplication invoking stop() on an Application") == TOutcome::Threw)
            LogFailure("TOjApplication::Stop", "com.ombrels.api.Application.stop()", Describe());
        // Under the lock: no call of the session's hands over once it has ended.
        FLink->End();
    });
}

void TOjApplication::AttachServerThread()
{
    if (TOjJvm* jvm = TOjJvm::Existing())
        jvm->AttachServerThread();
}

// Drops one reference. All but the last return at the first test; the last one takes the handle
// out of use, ends the session and destroys the peer under the application lock, with the Java
// object's monitor held where possible. Once the destruction has run, `this` may be gone, so the
// code after it uses locals only.
int32_t TOjApplication::Release()
{
    if (const int32_t count = FLink->ReleaseUnlessLast(*this))
        return count;
    AttachServerThread();
    // The last reference: no native takes a new hold from here on. Java code
    // synchronised on the application waits for the destruction's end, and
    // the destruction waits for the natives of the application's windows.
    UnregisterHandle();
    const std::shared_ptr<TOjApplicationLink> link = FLink;  // outlives the peer
    // Its windows' and components' invalidate() act for it; from here on no
    // thread made in its calls does.
    const TOjActing acting(link->GetSerial());
    link->End();
    // Declared outside the destruction so that the thread's Java environment lasts until the
    // monitor has been exited. It is made only for a peer with a live Java object.
    std::optional<TOjEnv> env;
    if (HasLiveJavaObject())
        env.emplace(TOjJvm::Get(), GetClassLoader());
    JNIEnv* jni = env && env->IsValid() ? env->GetEnv() : nullptr;
    int32_t count = 0;
    // A C++ exception must not travel through the Java frames between here and BaseDestroyPeer().
    // It is stored and thrown again only after the monitor and its reference are cleaned up.
    std::exception_ptr failure;
    bool done = false;
    const std::function<void()> destruction = [&] {
        // Set before the work, not after it: a destruction that fails midway counts as done, and
        // the fallback below does not release the same reference again.
        done = true;
        try {
            // Locks through the local link, because the link member is destroyed with the peer
            // while the lock is still held.
            const std::lock_guard<TOjApplicationLink> lock(*link);
            count = ReleaseApplication();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (jni != nullptr)
        DestroyHoldingMonitor(jni, GetJavaObject(), destruction, *link);
    // Without the machine the peer goes all the same; when Java could not
    // run it (the call refused before it began), under the monitor entered
    // through JNI.
    if (!done) {
        // A new global reference, since the peer's own goes with the destruction and MonitorExit()
        // needs the object afterwards. With an exception pending no reference is made, and the
        // peer is destroyed without the monitor.
        const jobject monitor =
            jni != nullptr && !jni->ExceptionCheck() ? jni->NewGlobalRef(GetJavaObject()) : nullptr;
        const bool entered = monitor != nullptr && jni->MonitorEnter(monitor) == JNI_OK;
        destruction();
        if (entered)
            jni->MonitorExit(monitor);
        if (monitor != nullptr)
            jni->DeleteGlobalRef(monitor);
    }
    if (failure)
        std::rethrow_exception(failure);
    return count;
}

// Like the overrides that follow, this only puts the framework's handling under the application
// lock, the same one that natives of this session take. Client events and Java calls for one
// session therefore do not interleave.
void TOjApplication::ComponentValueChanged(const char* window, const char* component, const char* value)
{
    Locked([&] { TOmApplicationClass::ComponentValueChanged(window, component, value); }, true);
}

void TOjApplication::ComponentAttributeChanged(const char* window, const char* component, const char* attribute,
                                               const char* value)
{
    Locked([&] { TOmApplicationClass::ComponentAttributeChanged(window, component, attribute, value); }, true);
}

void TOjApplication::ComponentAction(const char* window, const char* component, const char* action,
                                     const char* parameter)
{
    Locked([&] { TOmApplicationClass::ComponentAction(window, component, action, parameter); }, true);
}

void TOjApplication::SetSession(IOmHostSession* session)
{
    Locked([&] { TOmApplicationClass::SetSession(session); });
}

void TOjApplication::SetAttributes(IOmAttributes* attributes)
{
    Locked([&] { TOmApplicationClass::SetAttributes(attributes); });
}

void TOjApplication::Reset()
{
    Locked([&] { TOmApplicationClass::Reset(); });
}

void TOjApplication::CloseWindow(const char* token)
{
    Locked([&] { TOmApplicationClass::CloseWindow(token); }, true);
}

void TOjApplication::CreateWindow(const char* type, const char* specification)
{
    Locked([&] { TOmApplicationClass::CreateWindow(type, specification); });
}

void TOjApplication::AddWindow(void* window)
{
    Locked([&] { TOmApplicationClass::AddWindow(window); });
}

bool TOjApplication::Store(IOmSessionDataWriter* writer)
{
    return Locked([&] { return TOmApplicationClass::Store(writer); });
}

bool TOjApplication::Retreive(IOmSessionDataReader* reader)
{
    return Locked([&] { return TOmApplicationClass::Retreive(reader); });
}

void TOjApplication::OnAuthentication(bool authenticated, const char* userName)
{
    Locked([&] { TOmApplicationClass::OnAuthentication(authenticated, userName); });
}

void TOjApplication::Initialize()
{
    Locked([&] { TOmApplicationClass::Initialize(); });
}

// Offers the action to Java first and falls back to the framework's handling. Java has the last
// word only if the callback completed and returned true; a method that is missing, throws or
// returns false leaves the action to the base class.
void TOjApplication::ApplicationAction(const std::string& source, const std::string& action,
                                       const std::string& parameter)
{
    jboolean handled = JNI_FALSE;
    const TOutcome outcome = Callback(
        "applicationAction", "TOjApplication invoking applicationAction() on an Application", 3,
        [&](JNIEnv* env, jobject object, jmethodID method) {
            handled = env->CallBooleanMethod(object, method, Java(env, source.c_str()), Java(env, action.c_str()),
                                             Java(env, parameter.c_str()));
        });
    if (outcome != TOutcome::Done || handled != JNI_TRUE)
        TOmApplicationClass::ApplicationAction(source, action, parameter);
}

// Works in two steps: Java's factory makes the window, then getToken() on the application tells
// its handle. The object returned by the first call serves only as a sign of success, as the peer
// is found by the handle. Null is returned when a callback fails, the factory returns null, or the
// handle is 0 or names no window.
TOmApplicationWindow* TOjApplication::InvokeWindowFactory(TOmApplicationClass*, const char* token, const char* type)
{
    bool made = false;
    if (Callback("invokeWindowFactory", "TOjApplication calling invokeWindowFactory() on an Application", 3,
                 [&](JNIEnv* env, jobject object, jmethodID method) {
                     made = env->CallObjectMethod(object, method, Java(env, token), Java(env, type)) != nullptr;
                 }) != TOutcome::Done ||
        !made)
        return nullptr;
    jint window = 0;
    if (Callback("getToken", "TOjApplication invoking getToken() on an Application", 0,
                 [&](JNIEnv* env, jobject object, jmethodID method) { window = env->CallIntMethod(object, method); }) !=
            TOutcome::Done ||
        window == 0)
        return nullptr;
    // The temporary argument holds the window only until the end of its statement. The raw pointer
    // stays good afterwards because of the creation reference.
    try {
        // The window peer's creation reference goes to the framework.
        TOmApplicationWindow* made = TOjWindowArgument(window).Get();
        // Takes the window off the list of those nobody owns yet; otherwise the destructor would
        // release its creation reference as well.
        Adopted(static_cast<TOjWindow*>(made));
        return made;
    } catch (const EOjIllegalState&) {
        return nullptr;
    }
}

void TOjApplication::NotifyClientPoll()
{
    CallVoid("notifyClientPoll", "TOjApplication invoking notifyClientPoll() on an Application");
}

void TOjApplication::OnAuthenticationResult(int32_t code, const char* userName)
{
    // Code 0 is not reported to Java at all. Of the others only 2 counts as success: code 2 is
    // passed on as 1, code 1 as 0.
    if (code == 0)
        return;
    Callback("onAuthentication", "TOjApplication invoking onAuthentication() on an Application", 1,
             [&](JNIEnv* env, jobject object, jmethodID method) {
                 env->CallVoidMethod(object, method, static_cast<jint>(code == 2 ? 1 : 0), Java(env, userName));
             });
}

void TOjApplication::NotifyFileChosen(TOmApplicationWindow* window, std::string file)
{
    NotifyFile("notifyFileChosen", "TOjApplication invoking notifyFileChosen() on an Application", window, file);
}

void TOjApplication::NotifyFileSent(TOmApplicationWindow* window, std::string file)
{
    NotifyFile("notifyFileSent", "TOjApplication invoking notifyFileSent() on an Application", window, file);
}

void TOjApplication::NotifyFile(const char* name, const char* context, TOmApplicationWindow* window,
                                const std::string& file)
{
    // A cast across the class hierarchy: the window is known to the framework as its own type, and
    // only one with a Java side is a TOjPeer too. A null window or one without a peer is passed
    // over silently.
    const auto* peer = dynamic_cast<const TOjPeer*>(window);
    if (peer == nullptr)
        return;
    Callback(name, context, 1, [&](JNIEnv* env, jobject object, jmethodID method) {
        env->CallVoidMethod(object, method, peer->GetJavaObject(), Java(env, file.c_str()));
    });
}

TOjWindowArgument::TOjWindowArgument(jint handle, const TOjApplication* owner)
    : FHold(static_cast<uint32_t>(handle), TOjPeerKind::Window)
{
    // Handle 0 is not an error here but stands for no window; callers that need one must test the
    // result, as BaseAddWindow() does.
    if (handle == 0)
        return;
    FWindow = FHold ? dynamic_cast<TOmApplicationWindow*>(FHold.Get()) : nullptr;
    // With an owner given, a live window of another session fails just as a dead handle does, so
    // the caller learns nothing about it. Sessions are compared by the address of their link,
    // which is unique to each.
    if (!FWindow || (owner != nullptr && &static_cast<TOjWindow*>(FHold.Get())->GetLink() != owner->GetLink().get()))
        OjThrowInvalidHandle(static_cast<uint32_t>(handle));
}

// --- The natives of com/ombrels/api/platform/ApplicationBase ---------------------

namespace {

// Runs a native's body with the application that the handle names, held for
// the call, and a pinned session activity when the body may end one; a handle
// that names none raises IllegalStateException in Java. Behind another
// application's lock only posting runs, without this application's lock,
// which it does not need (TOjCrossing).
template <class TBody>
auto WithHeldApplication(TOjApplication& application, TBody body, bool pinned, bool posting)
{
    TOjApplicationLink& link = *application.GetLink();
    const TOjActor actor = link.ActorOnThisThread();
    if (!posting)
        OjRefuse(link, actor);
    // Declared first, hence destroyed last. On leaving, the lock is released, then the activity
    // ends, then the flush is posted; a different order would have the flush find the lock held
    // and send nothing, or the activity be deferred.
    struct TFlush {
        TOjApplication& Application;
        ~TFlush() { TOjServerCall::FlushApplicationThread(&Application); }
    } flush{application};
    std::optional<TOjSessionActivity> activity;
    if (pinned)
        activity.emplace(application);
    std::optional<std::lock_guard<TOjApplicationLink>> lock;
    // Only a thread acting for this very application takes the lock. A poster from elsewhere goes
    // without it, so no thread waits for one application's lock while holding another's.
    if (actor == TOjActor::Own)
        lock.emplace(link);
    return body(application);
}

// The handle must be that of `self`, the object called on: a dead, foreign or
// forged handle gets one refusal (OjRequireBound).
template <class TBody>
auto WithApplication(JNIEnv* env, jobject self, const char* native, jint handle, TBody body, bool pinned = false)
{
    // The guard turns exceptions from the lookup, the check or the body into Java ones. The peer
    // is held by the local object through the whole call, so it cannot be destroyed while the body
    // uses it, even if another thread releases it.
    return OjGuardNative(env, native, [&] {
        const TOjRequiredPeer<TOjApplication> application(handle, TOjPeerKind::Application);
        OjRequireBound(env, self, *application, *application->GetLink());
        return WithHeldApplication(*application, body, pinned, false);
    });
}

// Binding, once, in the object's creation: a handle bound already answers as
// a dead one does.
template <class TBody>
auto WithUnboundApplication(JNIEnv* env, const char* native, jint handle, TBody body)
{
    return OjGuardNative(env, native, [&] {
        const TOjRequiredPeer<TOjApplication> application(handle, TOjPeerKind::Application);
        // A Java object already present means the handle was bound before. A second binding would
        // let another object act through the same peer.
        if (application->GetJavaObject() != nullptr)
            OjThrowInvalidHandle(static_cast<uint32_t>(handle));
        return WithHeldApplication(*application, body, false, false);
    });
}

std::string Text(JNIEnv* env, jstring text)
{
    return TUtJNIUtils::ToString(env, text);
}

// A window is added once: adding it again while it is shown, or while its
// addComponents() runs (it adds itself, or a window that it adds adds it
// back), would make its components a second time.
void RefuseAgain(TOjApplication& application, TOjWindow& window)
{
    const std::string name = "Window " + window.GetName() + " (" + window.GetClassName() + ")";
    // Tested before the making state, so that a window on display is reported as shown rather than
    // as merely added before. The comparison is by address: another window of the same name does
    // not count here.
    if (application.GetWindow(window.GetName()) == &window)
        throw EOjIllegalState((name + " is already shown").c_str());
    switch (window.GetMaking()) {
    case TOjWindow::TMaking::NotYet:
        return;
    case TOjWindow::TMaking::Running:
        throw EOjIllegalState((name + " is making its components: it cannot be added from there").c_str());
    case TOjWindow::TMaking::Failed:
        throw EOjIllegalState((name + " could not make its components").c_str());
    case TOjWindow::TMaking::Done:
        throw EOjIllegalState((name + " has been added before").c_str());
    }
}

void JNICALL BaseAddWindow(JNIEnv* env, jobject self, jint app, jint window)
{
    WithApplication(env, self, "BaseAddWindow", app, [&](TOjApplication& application) {
        // Its hold lasts to the end of the body, so the window is still alive after the creator's
        // reference is released further down.
        const TOjWindowArgument argument(window);
        auto* added = dynamic_cast<TOjWindow*>(argument.Get());
        if (!added)
            OjThrowInvalidHandle(0);
        // Another session's window answers as a dead handle does.
        if (&added->GetLink() != application.GetLink().get())
            OjThrowInvalidHandle(static_cast<uint32_t>(window));
        RefuseAgain(application, *added);
        // AddWindow() takes a void pointer, so the exact type matters. Converting to the
        // framework's window class first may shift the address, and passing the TOjWindow pointer
        // itself could make the framework read from the wrong place.
        application.AddWindow(static_cast<TOmApplicationWindow*>(added));
        // A failure while the components were being made is recorded in the window instead of
        // thrown, so it has to be asked for here. With a Java exception behind it, that exception
        // goes along as the cause; without one the text alone is raised.
        if (added->GetMaking() == TOjWindow::TMaking::Failed) {
            if (!added->GetFailureCause())
                throw EOjIllegalArgument(added->GetFailure().c_str());
            throw EOjCallbackFailure(added->GetFailure(), added->GetFailureCause());
        }
        // The creator's reference: the application owns the window now.
        if (application.GetWindow(added->GetName()) == added) {
            // Done only if the window is really registered under its name; otherwise the creator's
            // reference stays in place and the application's destructor gives it back. It leaves
            // the list before it is released, so it cannot be released a second time.
            application.Adopted(added);
            added->Release();
        }
    }, true);
}

// In its creation, once: a handle is bound to one object for its life.
// Answers the application's name, which the object keeps for the work posted
// after its session.
jstring JNICALL BaseSetAppReference(JNIEnv* env, jobject self, jint app, jobject object)
{
    return WithUnboundApplication(env, "BaseSetAppReference", app, [&](TOjApplication& application) {
        // The object is passed in addition to `self`, and both must be the same. The test for null
        // is separate so that a null argument gets the same clear message.
        if (object == nullptr || !env->IsSameObject(self, object))
            throw EOjIllegalArgument("An application binds its own object, not null or another");
        application.SetJavaObject(env, object);
        return TUtJNIUtils::NewString(env, application.GetLink()->GetName());
    });
}

void JNICALL BaseMessageBox(JNIEnv* env, jobject self, jint app, jstring title, jstring text)
{
    WithApplication(env, self, "BaseMessageBox", app,
                    [&](TOjApplication& application) { application.MessageBox(Text(env, title), Text(env, text)); });
}

void JNICALL BaseShowErrorDialog(JNIEnv* env, jobject self, jint app, jstring text)
{
    WithApplication(env, self, "BaseShowErrorDialog", app,
                    [&](TOjApplication& application) { application.ShowErrorDialog(Text(env, text)); });
}

void JNICALL BaseShowWorkingDialog(JNIEnv* env, jobject self, jint app, jstring title, jstring text, jboolean show)
{
    WithApplication(env, self, "BaseShowWorkingDialog", app, [&](TOjApplication& application) {
        application.ShowWorkingDialog(Text(env, title), Text(env, text), show ? 1 : 0);
    });
}

void JNICALL BaseCloseWorkingDialog(JNIEnv* env, jobject self, jint app)
{
    WithApplication(env, self, "BaseCloseWorkingDialog", app,
                    [&](TOjApplication& application) { application.CloseWorkingDialog(); });
}

void JNICALL BaseExecuteOmbrelMenuItem(JNIEnv* env, jobject self, jint app, jstring item)
{
    WithApplication(env, self, "BaseExecuteOmbrelMenuItem", app,
                    [&](TOjApplication& application) { application.ExecuteOmbrelMenuItem(Text(env, item)); });
}

jstring JNICALL BaseGetAuthenticatedUserName(JNIEnv* env, jobject self, jint app)
{
    return WithApplication(env, self, "BaseGetAuthenticatedUserName", app, [&](TOjApplication& application) {
        return TUtJNIUtils::NewString(env, application.GetAuthenticatedUserName());
    });
}

void JNICALL BaseReportServerError(JNIEnv* env, jobject self, jint app, jstring text)
{
    WithApplication(env, self, "BaseReportServerError", app,
                    [&](TOjApplication& application) { application.ReportServerError(Text(env, text)); });
}

void JNICALL BaseSaveUrlToFile(JNIEnv* env, jobject self, jint app, jstring address, jstring file)
{
    WithApplication(env, self, "BaseSaveUrlToFile", app, [&](TOjApplication& application) {
        application.SaveUrlToFile(Text(env, address), Text(env, file));
    });
}

jstring JNICALL BaseGetVariableValue(JNIEnv* env, jobject self, jint app, jstring name, jstring defaultValue)
{
    return WithApplication(env, self, "BaseGetVariableValue", app, [&](TOjApplication& application) {
        // Kept in a named variable because GetAttribute() may answer with this very pointer, which
        // is still read on the return line.
        const std::string fallback = Text(env, defaultValue);
        const char* value = application.GetAttribute(Text(env, name).c_str(), fallback.c_str());
        return TUtJNIUtils::NewString(env, value ? value : "");
    });
}

void JNICALL BaseRequestAuthentication(JNIEnv* env, jobject self, jint app, jstring text)
{
    WithApplication(env, self, "BaseRequestAuthentication", app, [&](TOjApplication& application) {
        // The answer does not come back through this call: the delegate receives it and passes it
        // to Java's onAuthentication(). The call is pinned because asking the client may end an
        // activity.
        application.RequestAuthentication(Text(env, text),
                                          OmMakeDelegate(&application, &TOjApplication::OnAuthenticationResult));
    }, true);
}

jint JNICALL BaseGetPollTime(JNIEnv* env, jobject self, jint app)
{
    return WithApplication(env, self, "BaseGetPollTime", app,
                           [&](TOjApplication& application) { return application.GetPollTime(); });
}

void JNICALL BaseSetPollTime(JNIEnv* env, jobject self, jint app, jint pollTime)
{
    WithApplication(env, self, "BaseSetPollTime", app,
                    [&](TOjApplication& application) { application.SetPollTime(pollTime); });
}

// Open to every thread, on the application's own object; what is posted to
// an ended session is dropped (OjDropPosted), and so is what a handle alone
// posts (logged as a refusal), which cannot tell the two apart. A thread of
// no session (a timer, a pool) meets no limit: past it its work is dropped and
// counted, so that a clock posting to every user never dies of one kept
// session that fills its limit.
void JNICALL BasePostEvent(JNIEnv* env, jobject self, jint app, jobject runnable, jstring name)
{
    OjGuardNative(env, "BasePostEvent", [&] {
        if (runnable == nullptr)
            throw EOjIllegalArgument("postEvent needs a runnable, not null");
        // A plain hold, not the required kind that the other natives use: a dead handle leads to a
        // dropped and counted runnable here, not to an exception in the posting thread.
        const TOjPeerHold hold(static_cast<uint32_t>(app), TOjPeerKind::Application);
        auto* held = static_cast<TOjApplication*>(hold.Get());
        if (held == nullptr || held->GetLink()->HasEnded()) {
            OjDropPosted(Text(env, name), TOjDrop::Ended);
            return;
        }
        try {
            OjRequireBound(env, self, *held, *held->GetLink());
        } catch (const EOjIllegalState&) {
            OjDropPosted(Text(env, name), TOjDrop::Ended);
            return;
        }
        // Found out before posting, as the handler for the limit below needs to know whom it is
        // dealing with.
        const bool fromNobody = held->GetLink()->ActorOnThisThread() == TOjActor::Nobody;
        try {
            WithHeldApplication(*held, [&](TOjApplication& application) {
                // Making the event can fail at the posted-work limit, in which case nothing was
                // posted. The guard after it covers PostEvent(): the creator's reference goes
                // whether that call returns or throws.
                auto* event = new TOjRunnableEvent(application, env, runnable);
                struct TRelease {
                    TOjRunnableEvent* Event;
                    ~TRelease() { Event->Release(); }  // the server keeps its own reference, if it took the event
                } release{event};
                application.PostEvent(event);
            }, true, true);
        } catch (const EOjPostLimit&) {
            // A thread acting for a session gets the refusal as an exception, so the application
            // that posts too much notices it. A thread of no session carries on, and its runnable
            // is counted as dropped.
            if (!fromNobody)
                throw;
            // The peer is alive here, so its own name is used, not the one that Java passed along
            // for the case of an ended session.
            OjDropPosted(held->GetLink()->GetName(), TOjDrop::AtLimit);
        }
    });
}

void JNICALL BaseShowDocument(JNIEnv* env, jobject self, jint app, jstring address, jstring target)
{
    WithApplication(env, self, "BaseShowDocument", app, [&](TOjApplication& application) {
        application.ShowDocument(Text(env, address), Text(env, target));
    });
}

jint JNICALL BaseGetProtocolVersion(JNIEnv* env, jobject self, jint app)
{
    return WithApplication(env, self, "BaseGetProtocolVersion", app, [&](TOjApplication& application) {
        return static_cast<jint>(application.GetSessionAdapter()->GetProtocolVersion());
    });
}

void JNICALL BaseRegisterSeeplineChannel(JNIEnv* env, jobject self, jint app, jstring t1, jstring t2, jstring t3,
                                         jstring t4, jstring t5, jboolean flag)
{
    WithApplication(env, self, "BaseRegisterSeeplineChannel", app, [&](TOjApplication& application) {
        application.GetSeeplineEvents().OmSeeplineRegisterChannel(Text(env, t1), Text(env, t2), Text(env, t3),
                                                                  Text(env, t4), Text(env, t5), flag ? 1 : 0);
    });
}

void JNICALL BaseAlertWithIcon(JNIEnv* env, jobject self, jint app, jstring t1, jstring t2, jstring t3, jstring t4,
                               jstring t5)
{
    WithApplication(env, self, "BaseAlertWithIcon", app, [&](TOjApplication& application) {
        application.GetSeeplineEvents().OmSeeplineAlertWithIcon(Text(env, t1), Text(env, t2), Text(env, t3),
                                                                Text(env, t4), Text(env, t5));
    });
}

void JNICALL BaseAlertWithAnimatedIcons(JNIEnv* env, jobject self, jint app, jstring t1, jstring t2, jint number,
                                        jstring t3, jstring t4, jstring t5)
{
    WithApplication(env, self, "BaseAlertWithAnimatedIcons", app, [&](TOjApplication& application) {
        application.GetSeeplineEvents().OmSeeplineAlertWithAnimatedIcons(Text(env, t1), Text(env, t2), number,
                                                                         Text(env, t3), Text(env, t4), Text(env, t5));
    });
}

void JNICALL BaseHideIcon(JNIEnv* env, jobject self, jint app, jstring t1)
{
    WithApplication(env, self, "BaseHideIcon", app,
                    [&](TOjApplication& application) { application.GetSeeplineEvents().OmSeeplineHideIcon(Text(env, t1)); });
}

void JNICALL BaseAlertWithPopup(JNIEnv* env, jobject self, jint app, jstring t1, jstring t2, jstring t3, jstring t4,
                                jint number, jstring t5, jstring t6)
{
    WithApplication(env, self, "BaseAlertWithPopup", app, [&](TOjApplication& application) {
        application.GetSeeplineEvents().OmSeeplineAlertWithPopup(Text(env, t1), Text(env, t2), Text(env, t3),
                                                                 Text(env, t4), number, Text(env, t5), Text(env, t6));
    });
}

void JNICALL BaseAlertWithBringToFront(JNIEnv* env, jobject self, jint app, jstring t1, jstring t2)
{
    WithApplication(env, self, "BaseAlertWithBringToFront", app, [&](TOjApplication& application) {
        application.GetSeeplineEvents().OmSeeplineAlertWithBringToFront(Text(env, t1), Text(env, t2));
    });
}

void JNICALL BaseShowIcon(JNIEnv* env, jobject self, jint app, jstring t1, jstring t2, jstring t3, jstring t4)
{
    WithApplication(env, self, "BaseShowIcon", app, [&](TOjApplication& application) {
        application.GetSeeplineEvents().OmSeeplineShowIcon(Text(env, t1), Text(env, t2), Text(env, t3),
                                                           Text(env, t4));
    });
}

void JNICALL BaseSetSeeplineChannelToken(JNIEnv* env, jobject self, jint app, jstring t1, jstring t2)
{
    WithApplication(env, self, "BaseSetSeeplineChannelToken", app, [&](TOjApplication& application) {
        application.GetSeeplineEvents().OmSeeplineSetChannelToken(Text(env, t1), Text(env, t2));
    });
}

// Null Java strings pass as null texts here.
void JNICALL BaseStartOmbrel(JNIEnv* env, jobject self, jint app, jstring t1, jint number, jstring t2, jstring t3,
                             jstring t4, jstring t5)
{
    WithApplication(env, self, "BaseStartOmbrel", app, [&](TOjApplication& application) {
        // The copies must live until StartOmbrel() returns, since only pointers into them are
        // passed. The second array remembers which strings were null: if t2 is null, text(1)
        // yields a null pointer whatever texts[1] contains. The number goes between the first and
        // second text.
        const std::string texts[] = {Text(env, t1), Text(env, t2), Text(env, t3), Text(env, t4), Text(env, t5)};
        const jstring given[] = {t1, t2, t3, t4, t5};
        const auto text = [&](int i) { return given[i] ? texts[i].c_str() : nullptr; };
        application.GetSessionAdapter()->StartOmbrel(text(0), number, text(1), text(2), text(3), text(4));
    });
}

void JNICALL BaseShowOpenDialog(JNIEnv* env, jobject self, jint app, jint window)
{
    // Passing the application makes a window of another session fail like a dead handle. Handle 0
    // goes through as a null window, here and in BaseSendFile().
    WithApplication(env, self, "BaseShowOpenDialog", app,
                    [&](TOjApplication& application) { application.ShowOpenDialog(TOjWindowArgument(window, &application).Get()); });
}

void JNICALL BaseSendFile(JNIEnv* env, jobject self, jint app, jint window, jstring t1, jint number, jstring t2)
{
    WithApplication(env, self, "BaseSendFile", app, [&](TOjApplication& application) {
        application.SendFile(TOjWindowArgument(window, &application).Get(), Text(env, t1), number, Text(env, t2));
    });
}

void JNICALL BasePrintPdf(JNIEnv* env, jobject self, jint app, jstring option)
{
    WithApplication(env, self, "BasePrintPdf", app, [&](TOjApplication& application) {
        application.GetSessionAdapter()->Print(".pdf", Text(env, option).c_str());
    });
}

// Uses the function's own name as the Java method name, so renaming a function here breaks its
// binding unless the Java class changes too. The casts are needed because JNI's table declares its
// texts as non-const.
#define OJ_NATIVE(name, signature) \
    {const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(&name)}

// Signatures list only what Java passes explicitly, without the environment and the object:
// "(II)V" for BaseAddWindow stands for the two handles app and window. A function's parameters
// must be changed together with its line here, as the cast to void pointer hides a mismatch from
// the compiler.
JNINativeMethod kApplicationBase[] = {
    OJ_NATIVE(BaseAddWindow, "(II)V"),
    OJ_NATIVE(BaseSetAppReference, "(ILcom/ombrels/api/Application;)Ljava/lang/String;"),
    OJ_NATIVE(BaseMessageBox, "(ILjava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseShowErrorDialog, "(ILjava/lang/String;)V"),
    OJ_NATIVE(BaseShowWorkingDialog, "(ILjava/lang/String;Ljava/lang/String;Z)V"),
    OJ_NATIVE(BaseCloseWorkingDialog, "(I)V"),
    OJ_NATIVE(BaseExecuteOmbrelMenuItem, "(ILjava/lang/String;)V"),
    OJ_NATIVE(BaseGetAuthenticatedUserName, "(I)Ljava/lang/String;"),
    OJ_NATIVE(BaseReportServerError, "(ILjava/lang/String;)V"),
    OJ_NATIVE(BaseSaveUrlToFile, "(ILjava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseGetVariableValue, "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
    OJ_NATIVE(BaseRequestAuthentication, "(ILjava/lang/String;)V"),
    OJ_NATIVE(BaseGetPollTime, "(I)I"),
    OJ_NATIVE(BaseSetPollTime, "(II)V"),
    OJ_NATIVE(BasePostEvent, "(ILjava/lang/Runnable;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseShowDocument, "(ILjava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseGetProtocolVersion, "(I)I"),
    OJ_NATIVE(BaseRegisterSeeplineChannel,
              "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)V"),
    OJ_NATIVE(BaseAlertWithIcon,
              "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseAlertWithAnimatedIcons,
              "(ILjava/lang/String;Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseHideIcon, "(ILjava/lang/String;)V"),
    OJ_NATIVE(BaseAlertWithPopup, "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ILjava/"
                                  "lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseAlertWithBringToFront, "(ILjava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseShowIcon, "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseSetSeeplineChannelToken, "(ILjava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseStartOmbrel,
              "(ILjava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE(BaseShowOpenDialog, "(II)V"),
    OJ_NATIVE(BaseSendFile, "(IILjava/lang/String;ILjava/lang/String;)V"),
    OJ_NATIVE(BasePrintPdf, "(ILjava/lang/String;)V"),
    OJ_NATIVE(BaseDestroyPeer, "()V"),
};

#undef OJ_NATIVE

// Constructed during static initialisation. It must stay below the table, because objects in one
// source file are initialised in the order in which they are written.
const TOjNativeRegistration kRegistration("com/ombrels/api/platform/ApplicationBase", kApplicationBase,
                                          static_cast<int>(std::size(kApplicationBase)));

}  // namespace

namespace {

struct TDropped {
    std::mutex Lock;
    // Keyed by name and reason together, so one application can have separate totals for work that
    // came too late and work that hit the limit. Read and changed only under the lock beside it.
    std::map<std::pair<std::string, TOjDrop>, uint64_t> Counts;
};

TDropped& Dropped()
{
    static TDropped* dropped = new TDropped;  // posts may come until the process ends
    return *dropped;
}

}  // namespace

void OjDropPosted(const std::string& application, TOjDrop why)
{
    // The name comes from Java: past this many, the rest are counted together.
    constexpr size_t kApplications = 1024;
    TDropped& dropped = Dropped();
    // Cut to 64 characters, which bounds both the size of a key and the length of the log line
    // whatever text Java passes.
    std::string name = application.substr(0, 64);
    {
        const std::lock_guard<std::mutex> guard(dropped.Lock);
        // Only a new key is affected by the bound; names already in the map go on being counted as
        // themselves. The shared "?" adds at most one key for each reason beyond the 1024.
        if (dropped.Counts.size() >= kApplications && !dropped.Counts.contains({name, why}))
            name = "?";
        // Only the first drop for a key is logged, the others are just counted. If three runnables
        // arrive late for one application, the first writes a line and the total of 3 appears when
        // OjLogDroppedPosts() runs. The lock is released before the logging.
        if (++dropped.Counts[{name, why}] != 1)
            return;
    }
    OmLogInfo(name.empty() ? "java_host" : name,
              why == TOjDrop::Ended
                  ? "Work posted to a session of application \"" + name +
                        "\" after it ended is dropped unrun, as for every ended session; the host's stop logs how many"
                  : "Work posted by a thread of no session to a session of application \"" + name +
                        "\" that has reached its posted-work limit is dropped unrun, as for an ended session; the "
                        "host's stop logs how many");
}

void OjLogDroppedPosts()
{
    TDropped& dropped = Dropped();
    std::map<std::pair<std::string, TOjDrop>, uint64_t> counts;
    {
        const std::lock_guard<std::mutex> guard(dropped.Lock);
        // Swapping empties the shared map, so the log is written without the lock and posting
        // threads need not wait. A second call would report only what was dropped since, and the
        // next drop for a name would again count as its first.
        counts.swap(dropped.Counts);
    }
    for (const auto& [key, count] : counts) {
        const auto& [name, why] = key;
        // A single late runnable already has its line from OjDropPosted(), so it is not repeated.
        // Drops at the limit are reported even when there was just one.
        if (count > 1 || why == TOjDrop::AtLimit)
            OmLogInfo(name.empty() ? "java_host" : name,
                      OmFormatString(why == TOjDrop::Ended
                                         ? "%llu runnables posted to sessions of application \"%s\" after they "
                                           "ended were dropped"
                                         : "%llu runnables posted by threads of no session to sessions of "
                                           "application \"%s\" at their posted-work limit were dropped",
                                     static_cast<unsigned long long>(count), name.c_str()));
    }
}
