// The stand-alone application process's session and event loop. The session
// plays the server's client and application sessions for the process's one
// application: it answers the host's keep-alives, parses the client's command
// lines and closes each unit of work with a response. The event loop runs the
// client's lines and the application's posted work one at a time on its
// event thread, and lets one client line through at a time.
#pragma once

#include <om/AttributeMap.h>
#include <om/Delegate.h>
#include <om/IOmEventPoster.h>
#include <om/IOmHostApp.h>
#include <om/Locks.h>
#include <om/RefCount.h>
#include <om/ServerEvent.h>
#include <om/SessionContext.h>
#include <om/Semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class OmStandaloneSession;
class TOmProtocolPacket;

// A queued unit of the event loop: counted, and holding one pending unit of
// its completion group.
class OmStandaloneEvent {
public:
    OmStandaloneEvent(const OmStandaloneEvent&) = delete;
    OmStandaloneEvent& operator=(const OmStandaloneEvent&) = delete;

    int32_t AddRef() noexcept { return FRefs.Increment(); }
    // Deletes the event at zero, which releases its group's unit.
    int32_t Release();
    virtual void Run() = 0;
    // A diagnostic text; it may hold a client line, so it is never logged.
    virtual void Describe(std::string& text) const;
    const TOmServerEventHandlerRef& Group() const noexcept { return FGroup; }

protected:
    explicit OmStandaloneEvent(TOmServerEventHandlerRef group) : FGroup(std::move(group)) {}
    virtual ~OmStandaloneEvent() = default;

private:
    TOmAtomicCounter FRefs{1};
    TOmServerEventHandlerRef FGroup;
};

class OmStandaloneRunnableEvent final : public OmStandaloneEvent {
public:
    // Takes a reference to the runnable.
    OmStandaloneRunnableEvent(TOmServerEventHandlerRef group, IOmRunnable* runnable);
    void Run() override { FRunnable->Run(); }
    void Describe(std::string& text) const override;

private:
    ~OmStandaloneRunnableEvent() override { FRunnable->Release(); }
    IOmRunnable* const FRunnable;
};

class OmStandaloneLineEvent final : public OmStandaloneEvent {
public:
    OmStandaloneLineEvent(TOmServerEventHandlerRef group, std::string line, OmStandaloneSession* session)
        : OmStandaloneEvent(std::move(group)), FLine(std::move(line)), FSession(session)
    {
    }
    void Run() override;
    void Describe(std::string& text) const override;

private:
    const std::string FLine;
    OmStandaloneSession* const FSession;
};

class OhOmbrelApp : public IOmEventPoster {
public:
    static constexpr char kEventFailure[] = "OhOmbrelApp::RunOneEvent() EXCEPTION running event...\n";

    explicit OhOmbrelApp(OmStandaloneSession* session) : FSession(session) {}
    ~OhOmbrelApp() override;

    // The event thread's body (an OmCreateThread function).
    static void ThreadMain(void* loop);
    // Queued for the event thread with the group of the event that runs now,
    // or a new one; ignored once stopping.
    void PostEvent(IOmRunnable* runnable);
    void Post(IOmRunnable* runnable) override { PostEvent(runnable); }
    // Runs at once on the calling thread, then releases the caller's reference.
    void RunNow(IOmRunnable* runnable) override;
    // A client line, let through when no other line is in flight.
    void PostLine(std::string line);
    // No event runs and no line is let through from now on; the thread ends.
    void Stop();
    bool IsStopping() const noexcept { return FStopping.load(); }

private:
    void RunOneEvent();
    void MoveNextLine();
    void Enqueue(OmStandaloneEvent* event);
    // A new group whose end calls the listener (one pending unit).
    TOmServerEventHandlerRef NewGroup(void (OhOmbrelApp::*listener)());
    void OnGroupComplete();
    void OnLineGroupComplete();
    void FinishResponse();

    std::deque<OmStandaloneEvent*> FRunQueue;
    std::deque<OmStandaloneEvent*> FLineQueue;
    TOmSemaphore FWakeUp{0};
    TOmRecursiveLock FLineLock;
    TOmRecursiveLock FRunLock;
    OmStandaloneEvent* FCurrent = nullptr;
    const OmStandaloneEvent* FInFlight = nullptr;
    // Set while MoveNextLine drops lines: a nested call asks it to go on.
    bool FMoving = false;
    bool FMoveAgain = false;
    std::atomic<bool> FStopping{false};
    OmStandaloneSession* const FSession;
};

class OmStandaloneSession {
public:
    // The client protocol version until the client sets its own: above every
    // version the framework asks for.
    static constexpr uint32_t kInitialVersion = 0x22100;
    // How long the host's exit answer waits for the exit line's response.
    static constexpr int kExitWaitMs = 2000;
    // How long the end of the host's connection waits for the main window's close.
    static constexpr int kConnectionEndWaitMs = 5000;

    // The output callback is called as void(TOmOutgoingMessage*) and takes the
    // message's reference.
    OmStandaloneSession(std::string applicationName, const TOmDelegate& output);
    virtual ~OmStandaloneSession();
    OmStandaloneSession(const OmStandaloneSession&) = delete;
    OmStandaloneSession& operator=(const OmStandaloneSession&) = delete;

    // On the connection's thread: keep-alive answer, the host's exit answer,
    // or a client line for the event loop. Sets *stop once exiting.
    virtual void OnHostLine(std::string line, bool* stop);
    virtual IOmHostApp* GetApplication() { return FApplication; }
    virtual void SetApplication(IOmHostApp* application) { FApplication = application; }
    [[noreturn]] virtual void Fail(std::string text);
    virtual void Initialize() = 0;
    // Ends with SetApplication or Fail.
    virtual void CreateApplication() = 0;

    // Makes the application and the event loop, whose thread starts at once.
    void Setup();
    // On the connection's thread once the host's connection has ended: unless
    // the client exited, the main window closes on the event thread as the
    // exit closes it. False when that has not finished within
    // kConnectionEndWaitMs (the event thread is held up elsewhere).
    bool OnConnectionEnd();
    // On the event thread: the client command.
    void ProcessClientLine(std::string line);
    // When a unit of work has ended: poll time, end of response, what is left.
    void FinishResponse();
    // Called as void() when a response could not be finished: the connection
    // is ended so that the host sees it.
    void SetAbortHandler(const TOmDelegate& handler) { FAbort = handler; }
    void Abort() { OmInvokeDelegate<void()>(FAbort); }

    IOmHostSession* GetWriter() const;
    TOmAttributeMap& GetAttributes() noexcept { return FAttributes; }
    OhOmbrelApp* GetEventLoop() const noexcept { return FLoop; }
    bool IsExiting() const noexcept { return FExiting.load(); }
    const std::string& GetApplicationName() const noexcept { return FApplicationName; }

private:
    void ConnectCommandHandlers();
    // One transmission through the output callback.
    void Send(std::string text);

    void OnStart();
    void OnValueChange(std::string window, std::string component, std::string value);
    void OnAttributeChange(std::string window, std::string component, std::string attribute, std::string value);
    void OnAction(std::string window, std::string component, std::string action, std::string value);
    void OnDestroyWindow(std::string window);
    void OnClientVariable(std::string name, std::string value);
    void OnExit(std::string line);
    void OnIgnored() {}

    IOmHostApp* FApplication = nullptr;
    TOmSessionContext FContext;
    const std::string FApplicationName;
    TOmProtocolPacket* FWriter;
    TOmAttributeMap FAttributes;
    TOmDelegate FOutput;
    TOmDelegate FAbort;
    std::atomic<int32_t> FPollTime{-1};
    std::atomic<bool> FExiting{false};
    OhOmbrelApp* FLoop = nullptr;
    // The response of the exit line has gone out.
    std::mutex FExitLock;
    std::condition_variable FExitDone;
    bool FExitResponded = false;
};

// The session of this library's stand-alone process: the plug-in functions
// initialise the library and create the application.
class OmStandalonePluginSession final : public OmStandaloneSession {
public:
    using OmStandaloneSession::OmStandaloneSession;
    ~OmStandalonePluginSession() override;
    void Initialize() override;
    void CreateApplication() override;
};
