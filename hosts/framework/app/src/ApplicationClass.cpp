/*
 * Drives the windows of one application: life-cycle steps, client events and stored records come
 * in from the server and are passed to windows found by token. Windows sit in an ordered list and
 * in a map by token, with one reference held for each place. Exceptions from a window are logged,
 * and in the initialise, reset and start steps those of the main window also end the application
 * through an error dialog. Requests to the client go out through a session adapter that can be
 * detached and bound again. Reset initialises first if that has not been done, the next Start then
 * starts the windows, and a window added later catches up with the steps already taken.
 */
#include "om/ApplicationClass.h"

#include "RecordFields.h"
#include "om/ApplicationWindow.h"
#include "om/Exceptions.h"
#include "om/FrameworkTexts.h"
#include "om/LogLimit.h"
#include "om/SessionAdapter.h"
#include "om/SystemLog.h"
#include "om/TicketCrypto.h"

#include <exception>
#include <mutex>
#include <vector>

using namespace om_framework;
using namespace om::framework;

namespace {

constexpr char MainWindowSuffix[] = " on MainWindow";

// From 1.13 the client reports a dialog closed.
constexpr uint32_t DialogCallbackVersion = 0x1000D;

// Fields of an application's record.
constexpr uint16_t CountField = 1;
constexpr uint16_t TokenField = 2;
constexpr uint16_t TypeField = 3;
constexpr uint16_t WindowNumberField = 4;

// A text the server passed; null reads as empty.
std::string Text(const char* text)
{
    return text != nullptr ? text : "";
}

// The text of the exception being handled.
std::string CurrentDetail()
{
    // Rethrows to learn the type, so this may be called only while an exception is being handled;
    // otherwise the bare throw would terminate the program. An exception of an unknown type gives
    // an empty text.
    try {
        throw;
    } catch (const EExException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// Base64 of the MD5 digest of the text's bytes.
std::string Digest(const std::string& text)
{
    unsigned char digest[16];
    MD5Bytes(digest, reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
             static_cast<unsigned int>(text.size()));
    // Sixteen bytes become 24 characters of Base64, well within the buffer. The result is read as
    // a C string, so it relies on the terminator.
    char encoded[80];
    int length = 0;
    OmBase64Encode(encoded, &length, digest, sizeof digest);
    return encoded;
}

// A reference on each window for as long as the copy lives.
class TWindowList {
public:
    // Loops over windows walk this copy, because a step may add or remove windows and so change
    // the list itself. A window removed meanwhile stays alive until the loop is over, and one
    // added meanwhile is not visited.
    explicit TWindowList(const std::list<TOmApplicationWindow*>& windows) : FWindows(windows.begin(), windows.end())
    {
        for (TOmApplicationWindow* window : FWindows)
            window->AddRef();
    }
    ~TWindowList()
    {
        for (TOmApplicationWindow* window : FWindows)
            window->Release();
    }
    // A copied object would release each window twice.
    TWindowList(const TWindowList&) = delete;
    TWindowList& operator=(const TWindowList&) = delete;
    auto begin() const { return FWindows.begin(); }
    auto end() const { return FWindows.end(); }

private:
    std::vector<TOmApplicationWindow*> FWindows;
};

// Holds a handler of the session's context for a client-driven operation.
class TCallScope {
public:
    explicit TCallScope(IOmHostApp* application) { application->ForwardToHandler(&FScope); }
    // This body runs before FScope is destroyed, so the check is made while the handler is still
    // held.
    ~TCallScope() { TOmLockOrder::CheckActivityEnd("a call scope of the application"); }
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

private:
    TOmServerEventHandlerRef FScope;
};

}  // namespace

// ---- Posting ----

struct TOmPoster::TTarget {
    std::mutex Lock;
    // Null until SetUserData passes a poster, and again once the session ends or the application
    // is destroyed. The struct is shared, so it can outlive the application it points to.
    TOmApplicationClass* Application = nullptr;
};

// A callable as a runnable, run as the application's own call, whose failure
// is logged as a handler's. It holds no reference: the server runs posted work
// only while it holds the application, and drops it unrun as the session ends.
class TOmApplicationClass::TPostedWork final : public IOmRunnable {
public:
    TPostedWork(TOmApplicationClass* application, std::function<void()> work)
        : FApplication(application), FWork(std::move(work))
    {
    }
    int32_t AddRef() override { return ++FReferences; }
    int32_t Release() override
    {
        const int32_t count = --FReferences;
        if (count == 0)
            delete this;
        return count;
    }
    void Run() override
    {
        // Marks the work as a call into the application without taking its lock, so releases the
        // work defers have an end of call to wait for.
        const TOmApplicationCallGuard guard(FApplication, false);
        try {
            FWork();
        } catch (...) {
            FApplication->LogFailure("TOmApplicationClass::Post", "the posted work", CurrentDetail());
        }
    }

private:
    ~TPostedWork() override = default;

    // Starts at one for the creator, TOmApplicationClass::Post, which gives that reference up
    // after handing the runnable over.
    std::atomic<int32_t> FReferences{1};
    TOmApplicationClass* const FApplication;
    const std::function<void()> FWork;
};

bool TOmPoster::Post(std::function<void()> work) const
{
    if (!FTarget)
        return false;
    // The target is the application from its session's start to its end
    // (SetUserData), which waits for a post under way: the server releases the
    // application only after that end, so it lives through the post. No
    // reference is taken here, so no host thread ever deletes an application.
    const std::lock_guard guard(FTarget->Lock);
    if (FTarget->Application == nullptr) {
        OmLogLimited("DEBUG", LogCategory, "Work posted to an application whose session has ended was dropped");
        return false;
    }
    return FTarget->Application->Post(std::move(work));
}

// True means the work was handed to the poster, not that it has run. When PostEvent drops it, the
// Release here is the last one and destroys the callable unrun, on the posting thread.
bool TOmApplicationClass::Post(std::function<void()> work)
{
    auto* runnable = new TPostedWork(this, std::move(work));
    const bool posted = PostEvent(runnable);
    runnable->Release();
    return posted;
}

TOmApplicationClass::TOmApplicationClass(IOmHostSession* session, IOmServerEventHandlerProvider* context)
    : FAdapter(OmCreateSessionAdapter(session)), FContext(context), FSeepline(this),
      FTarget(std::make_shared<TOmPoster::TTarget>())
{
    // Checked before the context is called, since the destructor, which makes the matching call,
    // does not run for an object whose constructor threw.
    if (FAdapter == nullptr)
        throw EExLogic("Out of memory for the session adapter");
    // Paired with the Reserved2 call in the destructor; without a context both are skipped.
    if (FContext != nullptr)
        FContext->Reserved1();
}

TOmApplicationClass::~TOmApplicationClass()
{
    {
        // Waits for a post under way and turns later ones away before the teardown begins.
        const std::lock_guard guard(FTarget->Lock);
        FTarget->Application = nullptr;
    }
    // Guards taken below must not bring the count to zero again.
    AddRefApplication();
    // Each window leaves the list before it is stopped and the front is read afresh every time, so
    // a stop that removes other windows does not upset the loop.
    while (!FWindows.empty()) {
        TOmApplicationWindow* window = FWindows.front();
        FWindows.pop_front();
        const auto found = FByToken.find(window->GetName());
        // The map's reference is released only if the entry under the window's present name is
        // this very window; the list's reference goes after the stop.
        if (found != FByToken.end() && found->second == window) {
            FByToken.erase(found);
            window->Release();
        }
        try {
            window->DoStop();
        } catch (...) {
            LogFailure("TOmApplicationClass::~TOmApplicationClass", "OmApplicationWindow::DoStop", CurrentDetail());
        }
        window->Release();
    }
    // What is left here was not found under its window's name above, and still holds the map's
    // reference.
    for (auto& entry : FByToken)
        entry.second->Release();
    // The adapter goes after the windows, which were given it in AddWindow and may still use it
    // while they stop.
    FAdapter->Release();
    if (FContext != nullptr)
        FContext->Reserved2();
}

// ---- Failures ----

void TOmApplicationClass::LogFailure(const std::string& where, const std::string& what, const std::string& detail,
                                     const std::string& window, const std::string& component)
{
    const std::string category = GetAttribute("AppName", UnknownApp);
    std::string text = "Unhandled exception in " + where + " while trying to execute " + what + ".  " + detail;
    if (!window.empty()) {
        // The text so far ends in two spaces after the full stop, so an empty detail needs no
        // third: "execute X.  (window w1, session s7)" as against "execute X.  No data (window w1,
        // session s7)".
        text += (detail.empty() ? "(window " : " (window ") + window;
        if (!component.empty())
            text += ", component " + component;
        text += ", session " + std::string(GetAttribute("SessionId", "unknown")) + ")";
    }
    OmLogError(category, text);
}

// Logs first, then leaves the exit to the dialog's callback, or exits at once if showing the
// dialog throws. Without a connection there is nobody to show it to, and the log entry is all that
// happens.
void TOmApplicationClass::FatalFailure(const std::string& where, const std::string& what, const std::string& detail)
{
    LogFailure(where, what, detail.empty() ? std::string(Terminating) : detail + "; " + Terminating);
    if (!FAdapter->IsConnected())
        return;
    try {
        ShowErrorDialogWithCallback(FatalText, OmMakeDelegate(this, &TOmApplicationClass::OnFatalDialogClosed));
    } catch (...) {
        Exit();
    }
}

void TOmApplicationClass::OnFatalDialogClosed(int32_t)
{
    Exit();
}

// Turns an exception into a result that the caller's loop can act on. After Failed the loop goes
// on with the next window; after Fatal it stops, and by then the failure has been logged and the
// dialog requested.
TOmApplicationClass::TStep TOmApplicationClass::RunOnWindow(TOmApplicationWindow* window, const char* where,
                                                             const char* what, const std::function<void()>& step)
{
    // Asked before the step, so the answer does not depend on the state a failed step leaves
    // behind.
    const bool mainWindow = window->IsMainWindow();
    try {
        step();
        return TStep::Done;
    } catch (...) {
        const std::string detail = CurrentDetail();
        if (!mainWindow) {
            LogFailure(where, what, detail);
            return TStep::Failed;
        }
        FatalFailure(where, std::string(what) + MainWindowSuffix, detail);
        return TStep::Fatal;
    }
}

// ---- Drive ----

IOmHostApp* TOmApplicationClass::QueryVersion(int32_t version)
{
    // Any number up to 2 gets this object, negative ones included; 3 and above get null.
    return version <= 2 ? this : nullptr;
}

// The scope must point to a TOmServerEventHandlerRef, which the cast cannot check; TCallScope
// passes its own. With a null scope or no context nothing is written, and the scope stays as it
// was constructed.
void TOmApplicationClass::ForwardToHandler(void* scope)
{
    if (scope != nullptr && FContext != nullptr)
        FContext->GetHandler(*static_cast<TOmServerEventHandlerRef*>(scope));
}

void TOmApplicationClass::Initialize()
{
    // Both Reset and Retreive come through here, and the flag keeps the windows from being
    // initialised a second time.
    if (FInitialized)
        return;
    std::vector<TOmApplicationWindow*> failed;
    {
        const TWindowList windows(FWindows);
        for (TOmApplicationWindow* window : windows) {
            const TStep step = RunOnWindow(window, "TOmApplicationClass::Initialize",
                                           "TOmApplicationWindow::InitializeWindow",
                                           [window] { window->InitializeWindow(); });
            if (step != TStep::Done)
                failed.push_back(window);
            if (step == TStep::Fatal)
                break;
        }
        // Done while the list copy is still in scope: its references keep the failed windows
        // alive, so the pointers gathered above remain valid.
        for (TOmApplicationWindow* window : failed)
            RemoveWindow(window);
    }
    FInitialized = true;
}

void TOmApplicationClass::ReloadCachedTypes()
{
    // Cleared first, so that only what the attribute announces counts as held. A type sent before
    // this reset is sent again unless the client lists it with the same digest.
    FCachedTypes.clear();
    const std::string cached = GetAttribute("CachedTypes", "");
    // Tab-separated pairs of type name and digest, empty fields included; a
    // name without a digest is ignored.
    for (size_t start = 0;;) {
        // For "A", tab, "x", tab, "B", tab, "y" the first round finds tabs at 1 and 3, stores A
        // with x and goes on at 4; the second finds a tab at 5 and none after it, stores B with y
        // and stops. A name given twice keeps its last digest.
        const size_t tab = cached.find('\t', start);
        if (tab == std::string::npos)
            break;
        const size_t end = cached.find('\t', tab + 1);
        FCachedTypes[cached.substr(start, tab - start)] =
            cached.substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void TOmApplicationClass::Reset()
{
    const TOmApplicationCallGuard guard(this, false);
    Initialize();
    // Before the windows are reset, because CreateWindowType compares against these digests to
    // decide whether a type must be sent.
    ReloadCachedTypes();
    const TWindowList windows(FWindows);
    for (TOmApplicationWindow* window : windows)
        if (RunOnWindow(window, "TOmApplicationClass::Reset", "TOmApplicationWindow::Reset",
                        [window] { window->Reset(); }) == TStep::Fatal)
            break;
    // Makes the next Start call DoStart on the windows, while FResetDone makes AddWindow reset a
    // window that arrives from now on.
    FStartWindows = true;
    FResetDone = true;
}

void TOmApplicationClass::Start()
{
    const TOmApplicationCallGuard guard(this, false);
    const TCallScope scope(this);
    // Read once, so the windows in this pass are treated alike and the choice after the loop
    // agrees with them, even if a step changes the flag.
    const bool startWindows = FStartWindows;
    {
        const TWindowList windows(FWindows);
        for (TOmApplicationWindow* window : windows) {
            if (RunOnWindow(window, "TOmApplicationClass::Start", "OmApplicationWindow::SendStoredChanges",
                            [window] { window->SendStoredChanges(); }) == TStep::Fatal)
                break;
            if (startWindows && RunOnWindow(window, "TOmApplicationClass::Start", "OmApplicationWindow::DoStart",
                                            [window] { window->DoStart(); }) == TStep::Fatal)
                break;
        }
    }
    // Reached with no window started, so the packet is sent here, after the loop in which the
    // windows sent their stored changes.
    if (!startWindows)
        GetSession()->SendPacket();
    // A further Start without a Reset in between sends stored changes but does not start the
    // windows a second time.
    FStartWindows = false;
    FStarted = true;
}

void TOmApplicationClass::Stop()
{
    const TOmApplicationCallGuard guard(this, false);
    {
        const TWindowList windows(FWindows);
        for (TOmApplicationWindow* window : windows) {
            // A failure here is only logged, even for the main window, so that the remaining
            // windows are stopped too.
            try {
                window->DoStop();
            } catch (...) {
                LogFailure("TOmApplicationClass::Stop", "OmApplicationWindow::DoStop", CurrentDetail());
            }
        }
    }
    // Dialogs the client never closed count as closed.
    for (auto* callbacks : {&FErrorDialogs, &FMessageDialogs}) {
        std::multimap<std::string, TOmDelegate> pending;
        // Swapped out before the callbacks run, so a callback that opens another dialog adds to
        // the member map and not to the one being walked.
        pending.swap(*callbacks);
        // The result 1 is the same one a close reported by the client gives.
        for (const auto& entry : pending)
            OmInvokeDelegate<void(int32_t)>(entry.second, 1);
    }
    FStarted = false;
}

// The adapter object stays the same across sessions; only what it is bound to changes. Windows
// therefore keep the pointer they got in AddWindow, and null leaves them with an adapter that is
// not connected.
void TOmApplicationClass::SetSession(IOmHostSession* session)
{
    const TOmApplicationCallGuard guard(this, false);
    if (session != nullptr)
        FAdapter->Rebind(session);
    else
        FAdapter->Detach();
}

IOmHostSession* TOmApplicationClass::GetSession()
{
    return FAdapter;
}

void TOmApplicationClass::SetAttributes(IOmAttributes* attributes)
{
    FAttributes = attributes;
}

const char* TOmApplicationClass::GetAttribute(const char* name, const char* defaultValue)
{
    const TOmApplicationCallGuard guard(this, false);
    // Without attributes the caller gets its own default pointer back, so the result may be as
    // short-lived as the argument and is null if the default was null.
    return FAttributes != nullptr ? FAttributes->GetAttribute(name, defaultValue) : defaultValue;
}

void TOmApplicationClass::SetUserData(IOmEventPoster* poster)
{
    // Null as the session ends: what the host's threads post through their
    // posters from then on is dropped. The target's lock first, as a post
    // takes it before the application's.
    const std::lock_guard target(FTarget->Lock);
    FTarget->Application = poster != nullptr ? this : nullptr;
    const TOmApplicationCallGuard guard(this, true);
    FPoster = poster;
}

bool TOmApplicationClass::PostEvent(IOmRunnable* runnable)
{
    // Takes the application's lock, as SetUserData does, because other threads post while the
    // session may be setting or clearing FPoster.
    const TOmApplicationCallGuard guard(this, true);
    if (FPoster != nullptr) {
        FPoster->Post(runnable);
        return true;
    }
    // One kind of line per application, however many threads post.
    const std::string application = GetAttribute("AppName", UnknownApp);
    OmLogLimitedAs("DEBUG", application, "dropped posted work",
                   "Work posted to session " + std::string(GetAttribute("SessionId", "unknown")) +
                       " of the application " + application + " was dropped: the session has ended");
    return false;
}

// ---- Windows ----

TOmApplicationWindow* TOmApplicationClass::GetWindow(const std::string& token) const
{
    // The pointer is borrowed: no reference is added for the caller. One that goes on using a
    // window after removing it must take its own, as CloseWindow does.
    const auto found = FByToken.find(token);
    return found != FByToken.end() ? found->second : nullptr;
}

void TOmApplicationClass::CreateWindow(const char* type, const char* specification)
{
    CreateWindowType(Text(type), Text(specification));
}

void TOmApplicationClass::CreateWindowType(const std::string& type, const std::string& specification)
{
    const TOmApplicationCallGuard guard(this, false);
    if (!FAdapter->IsConnected())
        throw EExLogic(WindowsDisconnected);
    // The digest of the type's specification that the client holds, announced
    // or sent in this session: a window of the type that differs sends its own,
    // which replaces the client's.
    std::string digest = Digest(specification);
    // A type not seen before gets an empty entry here. A digest is never empty, so the comparison
    // fails and the specification is sent.
    std::string& held = FCachedTypes[type];
    if (held == digest)
        return;
    held = std::move(digest);
    FAdapter->CreateWindowType(type.c_str(), specification.c_str());
}

// The pointer must have been made from a TOmApplicationWindow pointer itself: a cast from void
// makes no adjustment for a derived or other base class.
void TOmApplicationClass::AddWindow(void* window)
{
    AddWindow(static_cast<TOmApplicationWindow*>(window));
}

// The caller keeps its own reference and must hold it throughout: if the window is already
// present, both of the application's references are released before new ones are taken.
void TOmApplicationClass::AddWindow(TOmApplicationWindow* window)
{
    if (window == nullptr)
        return;
    const TOmApplicationCallGuard guard(this, false);
    const std::string token = window->GetName();
    // A new window takes over a name in use. The old one leaves the map and the list but is not
    // stopped here.
    if (FByToken.count(token) != 0)
        RemoveWindow(token);
    // Set before the first step is run, as initialising may already need the adapter or the
    // context.
    window->SetSessionAdapter(FAdapter);
    window->SetContext(FContext);
    // A window that cannot initialise itself is not added: nothing of it
    // reaches the client.
    if (FInitialized && RunOnWindow(window, "TOmApplicationClass::AddWindow", "TOmApplicationWindow::InitializeWindow",
                                    [window] { window->InitializeWindow(); }) != TStep::Done)
        return;
    // One reference for the map and, below, one for the list; RemoveWindow releases them
    // separately.
    window->AddRef();
    FByToken[token] = window;
    window->AddRef();
    FWindows.push_back(window);
    // Brings a late window up to the state of the others. Added between Reset and Start it is
    // initialised and reset here, and the coming Start starts it with the rest; added after Start
    // it is started here too. A failed reset of an ordinary window does not prevent its start,
    // while a fatal one does.
    if (FResetDone && RunOnWindow(window, "TOmApplicationClass::AddWindow", "TOmApplicationWindow::Reset",
                                  [window] { window->Reset(); }) == TStep::Fatal)
        return;
    if (FStarted)
        RunOnWindow(window, "TOmApplicationClass::AddWindow", "TOmApplicationWindow::DoStart",
                    [window] { window->DoStart(); });
}

void TOmApplicationClass::RemoveWindow(const std::string& token)
{
    const TOmApplicationCallGuard guard(this, false);
    const auto found = FByToken.find(token);
    if (found == FByToken.end())
        return;
    TOmApplicationWindow* window = found->second;
    // The window leaves the map and then the list before its last reference goes, so a destructor
    // that looks it up no longer finds it. The map's reference keeps it alive while the list is
    // searched.
    FByToken.erase(found);
    for (auto it = FWindows.begin(); it != FWindows.end(); ++it) {
        if (*it == window) {
            FWindows.erase(it);
            window->Release();
            break;
        }
    }
    window->Release();
}

void TOmApplicationClass::RemoveWindow(TOmApplicationWindow* window)
{
    if (window != nullptr)
        RemoveWindow(window->GetName());
}

void TOmApplicationClass::CloseWindow(const char* token)
{
    const TOmApplicationCallGuard guard(this, false);
    const TCallScope scope(this);
    TOmApplicationWindow* window = GetWindow(Text(token));
    if (window == nullptr)
        return;
    // RemoveWindow drops the application's references in the first step, and the later steps still
    // need the window. This reference is given up at the end of the outermost call.
    window->AddRef();
    const char* where = "TOmApplicationClass::CloseWindow";
    // Removal comes first, so while the window stops and its close handlers run, its token no
    // longer leads to it, and a handler may add a new window under the same token.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"TOmApplicationWindow::ReleaseWindow", [&] { RemoveWindow(window); }},
        {"TOmApplicationWindow::DoStop", [&] { window->DoStop(); }},
        {"TOmApplicationWindow::OnClose", [&] { window->OnClose(); }},
        {"TOmApplicationWindow::GetOnCloseEvent().Notify", [&] { window->GetOnCloseEvent()->Notify(window); }},
    };
    for (const auto& [what, step] : steps) {
        // Each step has its own try, so a failed stop does not keep the close event from its
        // listeners.
        try {
            step();
        } catch (...) {
            LogFailure(where, what, CurrentDetail(), Text(token));
        }
    }
    // A window closed by its own handler is used after Close() returns (its
    // Flush(), the handler's return): it goes when the call into the
    // application that closed it has returned.
    TOmApplicationCallGuard::ReleaseAtCallEnd([window] { window->Release(); });
}

// Used to rebuild windows from stored records. A window already present counts only if its type is
// the stored one; an absent one is made by the factory, without which the answer is false.
bool TOmApplicationClass::EnsureWindow(const std::string& type, const std::string& token)
{
    const TOmApplicationCallGuard guard(this, false);
    if (const TOmApplicationWindow* window = GetWindow(token))
        return window->GetTypeString() == type;
    if (!FWindowFactory.IsSet())
        return false;
    TOmApplicationWindow* window =
        OmInvokeDelegate<TOmApplicationWindow*(TOmApplicationClass*, const char*, const char*)>(
            FWindowFactory, this, token.c_str(), type.c_str());
    if (window == nullptr)
        return false;
    AddWindow(window);
    // The factory's result comes with a reference that belongs to this method, and AddWindow has
    // taken its own. If AddWindow turned the window away, this release may end it and the answer
    // is still true; Retreive notices when it looks the token up.
    window->Release();
    return true;
}

// ---- Client events ----

void TOmApplicationClass::ComponentValueChanged(const char* token, const char* component, const char* value)
{
    const TOmApplicationCallGuard guard(this, false);
    const TCallScope scope(this);
    // An event for a token not in the map, such as that of a window closed in the meantime, is
    // dropped without a log entry.
    TOmApplicationWindow* window = GetWindow(Text(token));
    if (window == nullptr)
        return;
    try {
        // Even a failure of the main window is only logged here: it ends this event, not the
        // application.
        window->ComponentValueChanged(Text(component), Text(value));
    } catch (...) {
        LogFailure("TOmApplicationClass::ComponentValueChanged", "OmApplicationWindow::ComponentValueChanged",
                   CurrentDetail(), Text(token), Text(component));
    }
}

void TOmApplicationClass::ComponentAttributeChanged(const char* token, const char* component, const char* attribute,
                                                    const char* value)
{
    const TOmApplicationCallGuard guard(this, false);
    const TCallScope scope(this);
    TOmApplicationWindow* window = GetWindow(Text(token));
    if (window == nullptr)
        return;
    try {
        window->ComponentAttributeChanged(Text(component), Text(attribute), Text(value));
    } catch (...) {
        LogFailure("TOmApplicationClass::ComponentAttributeChanged",
                   "OmApplicationWindow::ComponentAttributeChanged", CurrentDetail(), Text(token), Text(component));
    }
}

void TOmApplicationClass::ComponentAction(const char* token, const char* component, const char* action,
                                          const char* parameter)
{
    const TOmApplicationCallGuard guard(this, false);
    const TCallScope scope(this);
    const std::string name = Text(component);
    const std::string actionText = Text(action);
    const std::string parameterText = Text(parameter);
    // An action without a window's token is meant for the application itself.
    if (token == nullptr || *token == '\0') {
        ApplicationAction(name, actionText, parameterText);
        return;
    }
    TOmApplicationWindow* window = GetWindow(token);
    if (window == nullptr)
        return;
    try {
        // The window acts first, and if it throws, the file events below are not raised. The
        // pointer remains good for them even if the action closes the window, since CloseWindow
        // puts off its last release until the outermost call ends.
        window->ComponentAction(name, actionText, parameterText);
        if (name == "OpenDialog")
            FFileChosen->Notify(window, actionText);
        else if (name == "FileSent")
            FFileSent->Notify(window, actionText);
    } catch (...) {
        LogFailure("TOmApplicationClass::ComponentAction", "OmApplicationWindow::ComponentAction", CurrentDetail(),
                   Text(token), name);
    }
}

void TOmApplicationClass::CloseDialog(std::multimap<std::string, TOmDelegate>& callbacks, const std::string& key,
                                      int32_t result)
{
    const auto found = callbacks.find(key);  // the earliest stored under the key
    if (found == callbacks.end())
        return;
    // Copied and erased before the call, so a callback that shows the same dialog again stores a
    // fresh entry and leaves this one out of it.
    const TOmDelegate callback = found->second;
    callbacks.erase(found);
    OmInvokeDelegate<void(int32_t)>(callback, result);
}

void TOmApplicationClass::ApplicationAction(const std::string& source, const std::string& action,
                                            const std::string& parameter)
{
    if (source == "PollTimer") {
        FPollTimer->Notify();
    } else if (source == "ErrorDlg" && action == "Closed") {
        // The client returns the key under which the callback was stored: the text for an error
        // dialog, the title and text joined for a message.
        CloseDialog(FErrorDialogs, parameter, 1);
    } else if (source == "MsgDlg" && action == "Closed") {
        CloseDialog(FMessageDialogs, parameter, 1);
    } else if (source == "Seepline" && (action == "TokenChange" || action == "Invoke")) {
        // Split at the first line feed only: "c1", line feed, "a", line feed, "b" gives the
        // channel c1 and a text that keeps its own line feed. With no line feed the whole
        // parameter is the channel and the text is empty.
        const size_t feed = parameter.find('\n');
        const std::string channel = parameter.substr(0, feed);
        const std::string text = feed == std::string::npos ? std::string() : parameter.substr(feed + 1);
        if (action == "TokenChange")
            FSeepline.TokenChange(channel, text);
        else
            FSeepline.Invoke(channel, text);
    }
}

// ---- Authentication ----

void TOmApplicationClass::OnAuthentication(bool authenticated, const char* userName)
{
    const TOmApplicationCallGuard guard(this, false);
    const TOmLockGuard lock(FEventLock);
    FUserName = authenticated ? Text(userName) : std::string();
    // The result is 2 with the user's name, or 1 with an empty name if refused; 0 is what a
    // request gets when another replaces it. The callback runs under FEventLock and stays stored,
    // so a further answer reaches it again.
    OmInvokeDelegate<void(int32_t, const char*)>(FAuthCallback, authenticated ? 2 : 1, FUserName.c_str());
}

void TOmApplicationClass::RequestAuthentication(const std::string& text, const TOmDelegate& callback)
{
    const TOmApplicationCallGuard guard(this, false);
    const TOmLockGuard lock(FEventLock);
    // The previous request ends here, answered or not.
    OmInvokeDelegate<void(int32_t, const char*)>(FAuthCallback, 0, "");
    // Stored before the request goes out, so an answer that comes at once finds its callback.
    FAuthCallback = callback;
    FAdapter->RequestAuthentication("", text.c_str());
}

std::string TOmApplicationClass::GetAuthenticatedUserName()
{
    const TOmLockGuard lock(FEventLock);
    // Copied while the lock is held, since OnAuthentication may be replacing the name. It is empty
    // if the last answer was a refusal.
    return FUserName;
}

// ---- Services ----

void TOmApplicationClass::Exit()
{
    FAdapter->Exit();
}

void TOmApplicationClass::ExecuteOmbrelMenuItem(const std::string& item)
{
    FAdapter->ExecuteMenuItem(item.c_str());
}

void TOmApplicationClass::ShowWorkingDialog(const std::string& title, const std::string& text, uint8_t show)
{
    // Without a connection the request is dropped, not kept until a client returns.
    if (FAdapter->IsConnected())
        FAdapter->ShowWorkingDialog(title.c_str(), text.c_str(), show);
}

void TOmApplicationClass::CloseWorkingDialog()
{
    if (FAdapter->IsConnected())
        FAdapter->CloseWorkingDialog();
}

bool TOmApplicationClass::AwaitDialog(std::multimap<std::string, TOmDelegate>& callbacks, const std::string& key,
                                      const TOmDelegate& callback)
{
    // A false answer means the callback was neither stored nor called, and the callers then show
    // no dialog.
    if (!FAdapter->IsConnected())
        return false;
    // The constant puts the major version in the upper sixteen bits: 1.13 is 0x10000 plus 13, or
    // 0x1000D. A client at 1.12, 0x1000C, falls below it, so the callback is called at once with
    // 0.
    if (FAdapter->GetProtocolVersion() >= DialogCallbackVersion)
        callbacks.emplace(key, callback);
    else
        OmInvokeDelegate<void(int32_t)>(callback, 0);  // the client will never report it
    return true;
}

void TOmApplicationClass::ShowErrorDialogWithCallback(const std::string& text, const TOmDelegate& callback)
{
    // The callback is stored before the dialog is requested, so the report of its closing cannot
    // come too early to be matched.
    if (AwaitDialog(FErrorDialogs, text, callback))
        ShowErrorDialog(text);
}

void TOmApplicationClass::ShowErrorDialog(const std::string& text)
{
    if (FAdapter->IsConnected())
        FAdapter->ShowErrorDialog(text.c_str());
}

void TOmApplicationClass::ShowDocument(const std::string& address, const std::string& target)
{
    if (FAdapter->IsConnected())
        FAdapter->ShowDocument(address.c_str(), target.c_str());
}

void TOmApplicationClass::SaveUrlToFile(const std::string& address, const std::string& file)
{
    if (FAdapter->IsConnected())
        FAdapter->SaveUrlToFile(address.c_str(), file.c_str());
}

void TOmApplicationClass::StartOmbrel(const std::string& text1, int32_t number, const std::string& text2,
                                      const std::string& text3, const std::string& text4, const std::string& text5)
{
    // Passed on without asking for a connection, as in Exit and ExecuteOmbrelMenuItem, so what
    // happens while detached is up to the adapter.
    FAdapter->StartOmbrel(text1.c_str(), number, text2.c_str(), text3.c_str(), text4.c_str(), text5.c_str());
}

void TOmApplicationClass::ShowOpenDialog(TOmApplicationWindow* window)
{
    if (FAdapter->IsConnected() && window != nullptr)
        FAdapter->OpenDialog(window->GetName().c_str());
}

void TOmApplicationClass::SendFile(TOmApplicationWindow* window, const std::string& text1, int32_t number,
                                   const std::string& text2)
{
    if (FAdapter->IsConnected() && window != nullptr)
        FAdapter->SendFile(window->GetName().c_str(), text1.c_str(), number, text2.c_str());
}

void TOmApplicationClass::MessageBox(const std::string& title, const std::string& text)
{
    // A message travels as a server error with a prefix: the title "Save" and the text "Done" go
    // out as "MsgBox:Save:Done".
    ReportServerError("MsgBox:" + title + ":" + text);
}

void TOmApplicationClass::MessageBoxWithCallback(const std::string& title, const std::string& text,
                                                 const TOmDelegate& callback)
{
    // The key has no separator: "Save" and "Done" give "SaveDone". Dialogs whose title and text
    // join to the same string share a key.
    if (AwaitDialog(FMessageDialogs, title + text, callback))
        MessageBox(title, text);
}

void TOmApplicationClass::ReportServerError(const std::string& text)
{
    if (FAdapter->IsConnected())
        FAdapter->ServerError(text.c_str());
}

// ---- Persistence ----

bool TOmApplicationClass::Store(IOmSessionDataWriter* writer)
{
    const TOmApplicationCallGuard guard(this, false);
    // A hook that refuses stops the store before anything of the application is written.
    if (FHook && !FHook->BeforeStore(writer))
        return false;
    try {
        // The order is a contract with Retreive: window number, count, a token and type for each
        // window, then a token and state for each, then the end marker.
        WriteNumber(writer, WindowNumberField, FWindowNumber.load());
        WriteNumber(writer, CountField, static_cast<int32_t>(FWindows.size()));
        // All tokens and types precede the first state, so Retreive can have every window in place
        // before one of them restores itself.
        for (const TOmApplicationWindow* window : FWindows) {
            WriteText(writer, TokenField, window->GetName());
            WriteText(writer, TypeField, window->GetTypeString());
        }
        // What the records cannot hold is said after them, so that whoever
        // reads them back can tell the user what did not come back.
        std::vector<std::string> notStored;
        // This walks the list itself and not a copy, so a window's Store must not add or remove
        // windows.
        for (TOmApplicationWindow* window : FWindows) {
            WriteText(writer, TokenField, window->GetName());
            // A window that cannot store itself does not stop the others.
            try {
                window->Store(writer);
            } catch (...) {
                LogFailure("TOmApplicationClass::Store", "TOmApplicationWindow::Store", CurrentDetail());
            }
            size_t unnamed = 0;
            for (const TOmApplicationComponent* component : window->GetComponents())
                unnamed += component->GetName().empty() ? 1 : 0;
            // Two such components in the window main give "the state of 2 components that have no
            // scripting name (window main)".
            if (unnamed > 0)
                notStored.push_back("the state of " + std::to_string(unnamed) + " component" +
                                    (unnamed == 1 ? " that has" : "s that have") + " no scripting name (window " +
                                    window->GetName() + ")");
        }
        WriteEndMarker(writer);
        // Written behind the end marker, where Retreive stops, so these texts do not get in the
        // way of restoring the windows.
        for (const std::string& phrase : notStored)
            WriteText(writer, OmNotStoredTag, phrase);
    } catch (...) {
        // Reached when writing a record fails, as a window's own failure is caught in the loop.
        // AfterStore is then not called.
        return false;
    }
    return FHook ? FHook->AfterStore(writer) : true;
}

bool TOmApplicationClass::Retreive(IOmSessionDataReader* reader)
{
    const TOmApplicationCallGuard guard(this, false);
    // Comes first so that windows created below are initialised by AddWindow as they are added.
    Initialize();
    if (FHook && !FHook->BeforeRetreive(reader))
        return false;
    int32_t number = 0;
    // A missing number is accepted and leaves the present one, whereas a missing count ends the
    // restore.
    if (ReadNumber(reader, WindowNumberField, number))
        FWindowNumber.store(number);
    int32_t count = 0;
    if (!ReadNumber(reader, CountField, count))
        return false;
    std::string token;
    std::string type;
    // A count of zero or less skips both loops, leaving only the end marker to be found.
    for (int32_t i = 0; i < count; ++i)
        if (!ReadText(reader, TokenField, token) || !ReadText(reader, TypeField, type) || !EnsureWindow(type, token))
            return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadText(reader, TokenField, token))
            return false;
        TOmApplicationWindow* window = GetWindow(token);
        if (window == nullptr)
            return false;
        try {
            // Stricter than Store: one window that fails or refuses ends the whole restore with
            // false. Windows created or restored up to then stay in the application.
            if (!window->Retreive(reader))
                return false;
        } catch (...) {
            LogFailure("TOmApplicationClass::Retreive", "TOmApplicationWindow::Retreive", CurrentDetail());
            return false;
        }
    }
    // Without the end marker the records count as incomplete, and AfterRetreive is not called.
    if (!reader->FindRecord(EndMarker))
        return false;
    return FHook ? FHook->AfterRetreive(reader) : true;
}
