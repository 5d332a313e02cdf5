// TOmApplicationClass: the host-side application that the server drives
// through IOmHostApp. It owns the windows, dispatches the client's events to
// them, offers the application-wide services and persistence, and survives
// the failure of any window but the main one, whose failure ends the session
// through an error dialog.
#pragma once

#include "om/ApplicationCallGuard.h"
#include "om/Delegate.h"
#include "om/Event.h"
#include "om/IOmHostApp.h"
#include "om/Locks.h"
#include "om/SeeplineEvents.h"
#include "om/ServerEvent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

class TOmApplicationWindow;
class TOmSessionAdapter;

// Posts work to one session's application from any thread: a thread of the
// host's own keeps a copy (GetPoster) and posts as often as it likes. It does
// not keep the session alive: work posted once the session has ended is
// dropped, never run, with a DEBUG line in the system log.
class TOmPoster {
public:
    // Posts nothing: every Post answers false.
    TOmPoster() = default;
    // As TOmApplicationClass::Post; false when the work was dropped.
    bool Post(std::function<void()> work) const;

private:
    friend class TOmApplicationClass;
    struct TTarget;
    explicit TOmPoster(std::shared_ptr<TTarget> target) : FTarget(std::move(target)) {}
    std::shared_ptr<TTarget> FTarget;
};

// Checks around an application's Store and Retreive; none is installed by the
// framework.
class TOmPersistenceHook {
public:
    virtual ~TOmPersistenceHook() = default;
    virtual bool BeforeStore(IOmSessionDataWriter* writer) = 0;
    virtual bool AfterStore(IOmSessionDataWriter* writer) = 0;
    virtual bool BeforeRetreive(IOmSessionDataReader* reader) = 0;
    virtual bool AfterRetreive(IOmSessionDataReader* reader) = 0;
};

class TOmApplicationClass : public IOmHostApp, public TOmApplicationBase {
public:
    // Listener lists: file chosen and file sent (window, text); poll timer.
    using TWindowTextEvent = TOmEvent<TOmApplicationWindow*, std::string>;
    using TPollTimerEvent = TOmEvent<>;

    // Wraps the session in a new adapter and keeps a reference on the context
    // (the server's application-session context; may be null).
    TOmApplicationClass(IOmHostSession* session, IOmServerEventHandlerProvider* context);

    // ---- IOmHostApp ----
    void Start() override;
    void Stop() override;
    int32_t AddRef() override { return AddRefApplication(); }
    int32_t Release() override { return ReleaseApplication(); }
    void ComponentValueChanged(const char* window, const char* component, const char* value) override;
    void ComponentAttributeChanged(const char* window, const char* component, const char* attribute,
                                   const char* value) override;
    void ComponentAction(const char* window, const char* component, const char* action,
                         const char* parameter) override;
    void SetSession(IOmHostSession* session) override;
    // The adapter, as a session.
    IOmHostSession* GetSession() override;
    void Reset() override;
    void CloseWindow(const char* token) override;
    // The slot of CreateWindowType.
    void CreateWindow(const char* type, const char* specification) override;
    // A TOmApplicationWindow.
    void AddWindow(void* window) override;
    void SetAttributes(IOmAttributes* attributes) override;
    const char* GetAttribute(const char* name, const char* defaultValue) override;
    bool Store(IOmSessionDataWriter* writer) override;
    bool Retreive(IOmSessionDataReader* reader) override;
    // The call scope: fills the TOmServerEventHandlerRef the pointer names.
    void ForwardToHandler(void* scope) override;
    int32_t GetPollTime() override { return FPollTime.load(); }
    void OnAuthentication(bool authenticated, const char* userName) override;
    int32_t GetModel() override { return 2; }
    // Itself up to version 2.
    IOmHostApp* QueryVersion(int32_t version) override;
    void Initialize() override;
    void SetUserData(IOmEventPoster* poster) override;
    // Never reached: QueryVersion(3) answers null.
    bool IsActive() override { return false; }
    bool SendLine(const char*) override { return false; }
    void SetOutputSink(IOmOutputSink*) override {}

    // ---- Services ----
    virtual void Exit();
    virtual void ExecuteOmbrelMenuItem(const std::string& item);
    virtual void ShowWorkingDialog(const std::string& title, const std::string& text, uint8_t show);
    virtual void CloseWorkingDialog();
    // The callback (void(int32_t)) gets 1 when the dialog is closed or the
    // application stops; 0 at once from a client before 1.13.
    virtual void ShowErrorDialogWithCallback(const std::string& text, const TOmDelegate& callback);
    virtual void ShowErrorDialog(const std::string& text);
    virtual void ShowDocument(const std::string& address, const std::string& target);
    virtual void StartOmbrel(const std::string& text1, int32_t number, const std::string& text2,
                             const std::string& text3, const std::string& text4, const std::string& text5);
    virtual void ShowOpenDialog(TOmApplicationWindow* window);
    virtual void SendFile(TOmApplicationWindow* window, const std::string& text1, int32_t number,
                          const std::string& text2);
    // Client actions without a window: "PollTimer", "ErrorDlg"/"MsgDlg"
    // "Closed", "Seepline" "TokenChange"/"Invoke".
    virtual void ApplicationAction(const std::string& source, const std::string& action,
                                   const std::string& parameter);

    void MessageBox(const std::string& title, const std::string& text);
    void MessageBoxWithCallback(const std::string& title, const std::string& text, const TOmDelegate& callback);
    void ReportServerError(const std::string& text);
    void SaveUrlToFile(const std::string& address, const std::string& file);

    // ---- Host layer ----
    void CreateWindowType(const std::string& type, const std::string& specification);
    void AddWindow(TOmApplicationWindow* window);
    void RemoveWindow(const std::string& token);
    void RemoveWindow(TOmApplicationWindow* window);
    TOmApplicationWindow* GetWindow(const std::string& token) const;
    // Whether a window of that token has the type, else made by the factory.
    bool EnsureWindow(const std::string& type, const std::string& token);
    // The factory: TOmApplicationWindow* (TOmApplicationClass*, const char*
    // token, const char* type), answering a new window (its reference goes to
    // the caller) or null.
    void SetWindowFactory(const TOmDelegate& factory) { FWindowFactory = factory; }
    void SetPollTime(int32_t pollTime) { FPollTime.store(pollTime); }
    void AddPollTimerListener(const TOmDelegate& listener) { FPollTimer->AddListener(listener); }
    void RemovePollTimerListener(const TOmDelegate& listener) { FPollTimer->RemoveListener(listener); }
    TWindowTextEvent* GetFileChosenEvent() const { return FFileChosen.Get(); }
    TWindowTextEvent* GetFileSentEvent() const { return FFileSent.Get(); }
    // The callback (void(int32_t code, const char* user)): 2 with the user
    // name on success, 1 on refusal, 0 when a newer request replaces it.
    void RequestAuthentication(const std::string& text, const TOmDelegate& callback);
    std::string GetAuthenticatedUserName();
    // Runs `work` later on a server worker, in the session's order: never at
    // the same time as a handler or other work of the session, so it may use
    // the session's windows and components as a handler does. What it changes
    // is sent when it returns (a Flush() is not needed). Callable from any
    // thread; the work runs only while the application lives, and no
    // reference is for the caller to count. An exception out of the work is
    // logged at ERROR under the application's name. False, and the work
    // dropped, once the session has ended.
    bool Post(std::function<void()> work);
    // A handle through which threads of the host's own post to this session.
    TOmPoster GetPoster() const { return TOmPoster(FTarget); }
    // Under the application lock, to the poster set by SetUserData; the
    // poster takes a reference of its own. False, and the runnable dropped,
    // once the session has ended.
    bool PostEvent(IOmRunnable* runnable);
    TOmSeeplineEvents& GetSeeplineEvents() { return FSeepline; }
    void SetPersistenceHook(std::unique_ptr<TOmPersistenceHook> hook) { FHook = std::move(hook); }
    TOmSessionAdapter* GetSessionAdapter() const noexcept { return FAdapter; }
    IOmServerEventHandlerProvider* GetContext() const noexcept { return FContext; }
    // The next generated window number, 1 first.
    int32_t NextWindowNumber() { return ++FWindowNumber; }
    bool IsStarted() const noexcept { return FStarted; }

protected:
    ~TOmApplicationClass() override;

    // Logs "Unhandled exception in ..." at ERROR under the application's name;
    // a client's event names its window (and component) and the session.
    void LogFailure(const std::string& where, const std::string& what, const std::string& detail,
                    const std::string& window = {}, const std::string& component = {});
    // Logs, then shows the fatal error dialog whose closing ends the session.
    void FatalFailure(const std::string& where, const std::string& what, const std::string& detail);

private:
    class TPostedWork;
    enum class TStep { Done, Failed, Fatal };
    // Runs one step of a window; a failure is logged, and for the main window
    // takes the fatal path.
    TStep RunOnWindow(TOmApplicationWindow* window, const char* where, const char* what,
                      const std::function<void()>& step);
    void OnFatalDialogClosed(int32_t result);
    void ReloadCachedTypes();
    // Keeps a dialog's callback under its key for the client's report, or calls
    // it with 0 for a client too old to report; false while disconnected.
    bool AwaitDialog(std::multimap<std::string, TOmDelegate>& callbacks, const std::string& key,
                     const TOmDelegate& callback);
    // The earliest callback under the key, removed, called with the result.
    static void CloseDialog(std::multimap<std::string, TOmDelegate>& callbacks, const std::string& key,
                            int32_t result);

    std::map<std::string, std::string> FCachedTypes;
    TOmDelegate FWindowFactory{};
    std::atomic<int32_t> FPollTime{-1};
    bool FStartWindows = false;
    std::string FUserName;
    TOmDelegate FAuthCallback{};
    TOmRecursiveLock FEventLock;
    bool FInitialized = false;
    std::atomic<int32_t> FWindowNumber{0};
    bool FStarted = false;
    IOmEventPoster* FPoster = nullptr;
    TOmEventRef<> FPollTimer;
    std::multimap<std::string, TOmDelegate> FErrorDialogs;
    std::multimap<std::string, TOmDelegate> FMessageDialogs;
    bool FResetDone = false;
    TOmEventRef<TOmApplicationWindow*, std::string> FFileChosen;
    TOmEventRef<TOmApplicationWindow*, std::string> FFileSent;
    std::map<std::string, TOmApplicationWindow*> FByToken;
    IOmAttributes* FAttributes = nullptr;
    std::list<TOmApplicationWindow*> FWindows;
    TOmSessionAdapter* FAdapter;
    IOmServerEventHandlerProvider* FContext;
    std::unique_ptr<TOmPersistenceHook> FHook;
    TOmSeeplineEvents FSeepline;
    // What posters reach; cleared as the application goes.
    std::shared_ptr<TOmPoster::TTarget> FTarget;
};
