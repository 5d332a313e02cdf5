// The reactor socket server: the ACE reactor's event-loop thread only accepts
// connections and hands each to one of the server's notification threads,
// which keeps it for its life. A notification thread waits on an
// edge-triggered epoll set of its own connections, does their every receive
// and calls their every delegate, so one connection's order holds while the
// connections of a busy server spread over several cores. A send goes out at
// once on the sending thread, under the connection's lock, and only what the
// socket cannot take yet waits for that thread; a send done (or failed) within
// the call runs its delegate there, after the lock. Work for a connection from
// other threads reaches its thread through that thread's queue, whose wake-up
// descriptor sits in the same epoll set.
//
// A delegate may block (an application's call run in place): when one call
// of a notification thread outlives StuckCallLimit, the server's monitor hands
// the thread's poll set, with the rest of its ready batch and queue, to a new
// thread, as a scheduler retakes a processor from a thread stuck in a system
// call. The old thread finishes what it was doing for its connection, which
// meanwhile takes no events elsewhere, and then waits as the spare thread.
// src/ReactorHandOver.cpp holds the hand-over and what it guarantees.
//
// A server may bind its ports to one address, and may run an ACE reactor of
// its own on threads it joins at Stop: a plug-in shares ACE with the program
// that loads it and must never install or run that program's reactor.
#pragma once

#include "om/AsynchConnection.h"
#include "om/Locks.h"
#include "om/ObjectCounter.h"
#include "om/SocketServer.h"
#include "om/Thread.h"

#include <ace/Event_Handler.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Stream.h>

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

class ACE_Reactor;

class TOmAceSocketServerReactor;
class TOmAceAsynchConnectionReactor;
class TOmReactorNotifier;
struct TOmReactorRunner;
struct TOmReactorThreads;

// How long one call of a notification thread may run before its other
// connections go to another thread: a few ms is unnoticed by a user, and a
// busy thread's calls of network work alone stay far below it.
inline constexpr std::chrono::milliseconds StuckCallLimit{3};

// On a notification thread of a reactor server: `work` runs on that thread as
// it leaves its loop, before the work given earlier and before the server's
// stop counts the thread as ended. False on any other thread, which keeps
// nothing.
bool OmAtNotificationThreadEnd(std::function<void()> work);

// Raises the soft limit of open descriptors to the hard limit (once) and
// answers the soft limit the process runs with.
std::size_t OmRaiseOpenFileLimit();

// Raises the descriptor limit and installs ACE's epoll reactor, sized for
// that limit, as the process-wide reactor. Only the first call does anything;
// the reactor server's Open calls it.
void OmInstallEpollReactor();

// The line logged when a connection cannot be accepted for lack of
// descriptors; `error` is EMFILE or ENFILE.
std::string OmOutOfDescriptorsText(int error);

// Whether a server has stopped with a thread still in a call (an application's
// call that may never return): what that call uses must outlive the stop.
bool OmReactorCallLeftRunning() noexcept;

// A counted work item run by a server's notification thread.
class TOmReactorNotification {
public:
    explicit TOmReactorNotification(TOmReactorNotifier* notifier) : FNotifier(notifier) {}
    TOmReactorNotification(const TOmReactorNotification&) = delete;
    TOmReactorNotification& operator=(const TOmReactorNotification&) = delete;
    virtual ~TOmReactorNotification() = default;
    virtual void Fire() = 0;
    // In place of Fire once its thread has ended, on the posting thread: a
    // completion still reaches its delegate, whose owner waits for it.
    virtual void Drop() {}
    // Whether Fire may call a delegate, which may block: only such work runs
    // as a call that the monitor times and may hand the set on from.
    virtual bool CallsDelegate() const { return true; }

    int32_t AddRef() noexcept { return ++FRefCount; }
    int32_t Release()
    {
        const int32_t count = --FRefCount;
        if (count == 0)
            delete this;
        return count;
    }
    // Queues it on its connection's notification thread.
    void Post();

private:
    TOmAtomicCounter FRefCount{1};
    TOmReactorNotifier* FNotifier;
};

// A completed (or failed) read with the bytes received.
class TOmReadRequest : public TOmReactorNotification {
public:
    TOmReadRequest(TOmReactorNotifier* notifier, uint32_t size, const TOmDelegate& delegate)
        : TOmReactorNotification(notifier), FSize(size), FDelegate(delegate)
    {
    }
    void Fire() override;
    void Drop() override { Fire(); }
    // Keeps a copy of the data for a later Fire.
    void Complete(int32_t error, const char* data, int32_t count);
    // Calls the delegate at once with data that lives only during the call.
    void Deliver(int32_t error, const char* data, int32_t count);

private:
    uint32_t FSize;
    TOmDelegate FDelegate;
    std::unique_ptr<char[]> FData;
    int32_t FError = 0;
    int32_t FCount = 0;
};

// One message: a copy of its bytes and how far it has been sent.
class TOmWriteRequest : public TOmReactorNotification {
public:
    TOmWriteRequest(TOmReactorNotifier* notifier, const char* data, std::size_t length,
                    const TOmDelegate& delegate);
    void Fire() override;
    void Drop() override { Fire(); }

    const char* GetUnsent() const noexcept { return FData.get() + FBytesWritten; }
    std::size_t GetBytesTotal() const noexcept { return FBytesTotal; }
    std::size_t GetBytesWritten() const noexcept { return FBytesWritten; }
    void AddBytesWritten(std::size_t count) noexcept { FBytesWritten += count; }
    void SetResult(int32_t result) noexcept { FResult = result; }

private:
    std::unique_ptr<char[]> FData;
    std::size_t FBytesTotal;
    std::size_t FBytesWritten = 0;
    TOmDelegate FDelegate;
    int32_t FResult = 0;
};

inline constexpr char OmReactorConnectionClassName[] = "TOmAceAsynchConnectionReactor";

class TOmAceAsynchConnectionReactor : public TOmAceAsynchConnection {
public:
    // Readiness bits of the notifications; AbandonReady closes for the owner
    // as the notification thread ends.
    enum : uint8_t { ReadReady = 1, WriteReady = 2, CloseReady = 4, InputEnded = 8, AbandonReady = 16 };

    // Takes over the stream and joins the notification thread's poll set;
    // throws EExNetwork when that fails.
    TOmAceAsynchConnectionReactor(TOmReactorNotifier* notifier, ACE_SOCK_Stream& stream,
                                  const ACE_INET_Addr& remote, const ACE_INET_Addr& local);
    ~TOmAceAsynchConnectionReactor() override;

    void Read(uint32_t size, const TOmDelegate& delegate) override;
    bool HasMoreInput() override;
    void Send(const char* data, std::size_t length, const TOmDelegate& delegate) override;
    void Shutdown() override;
    bool PeerClosed() override { return OmSocketPeerClosed(FStream.get_handle()); }

    // Notification thread, holding a reference: the poll set's events (epoll
    // bits) for this connection, read, written and closed at once.
    void Ready(uint32_t events);
    // Notification thread: reads, writes and closes as the bits say; one
    // thread at a time: bits that come while another thread serves the
    // connection are left for that thread to serve after its own.
    void Serve(uint8_t ready);
    // Notification thread (or once it has ended): leaves the poll set, closes
    // the socket and deletes the object.
    void Unregister();

protected:
    void FinalRelease() override;

private:
    friend class TOmReactorNotifier;  // takes references to abandon them

    // Posts a readiness notification holding a reference, unless the
    // connection is already being released.
    void PostReady(uint8_t ready);
    void DoReady(uint8_t ready);
    // Closes the connection for its owner, failing the outstanding read and writes.
    void Abandon();
    void DoRead(bool inputEnded);
    void DoWrite();
    void DoClose();
    // Under the lock: sends what it can of the current write and the queue,
    // adding each request done to done.
    void WritePending(std::vector<TOmWriteRequest*>& done);
    // Without the lock: posts each request and gives its reference back.
    static void PostAll(std::vector<TOmWriteRequest*>& done);
    void ReleaseRequests();

    TOmMutex FLock;
    TOmReactorNotifier* FNotifier;
    ACE_SOCK_Stream FStream;
    uint8_t FClosed = 0;
    std::deque<TOmWriteRequest*> FWriteQueue;
    TOmWriteRequest* FCurrentWrite = nullptr;
    TOmReadRequest* FCurrentRead = nullptr;
    std::size_t FUnsentBytes = 0;  // of FCurrentWrite and the queue
    bool FCutOff = false;
    // Input came and has not been read to its end: the poll set, which
    // reports only changes, will not report it again.
    std::atomic<bool> FReadable{false};
    // The peer has closed or reset: its end waits behind any data, unreported.
    bool FInputEnded = false;
    // InService while a thread serves it, with the bits left for that thread.
    static constexpr uint8_t InService = 0x80;
    std::atomic<uint8_t> FService{0};
    TOmCountedInstance<OmReactorConnectionClassName> FCounted;
};

// One notification thread's work: its epoll set of connections, its queue of
// work posted by other threads and the descriptor that wakes it for that work.
// One thread at a time holds it (TOmReactorRunner); the ready batch and the
// queue's batch live here so that a thread taking it over goes on with them.
class TOmReactorNotifier {
public:
    TOmReactorNotifier() = default;
    TOmReactorNotifier(const TOmReactorNotifier&) = delete;
    TOmReactorNotifier& operator=(const TOmReactorNotifier&) = delete;
    // Releases what is still queued; no thread may hold it any more.
    ~TOmReactorNotifier();

    // Creates the poll set and the wake-up descriptor; false when it cannot.
    bool Open();
    // Takes work and connections from now on (before its first thread starts).
    void Start();
    // Ends the holding thread's loop after the call it is running (or once
    // the monitor has handed the set on from a stuck call); its connections
    // are closed and their outstanding requests fail.
    void RequestStop();
    // Waits until the thread has ended, or the stop's deadline has passed
    // (om/StopGrace.h); false when it has not ended by then.
    bool WaitStopped();
    bool HasStopped() const noexcept { return FRunning.load() == 0; }

    // Queues work for the thread; once it has ended, the work is dropped
    // (TOmReactorNotification::Drop) on the calling thread. Takes a reference
    // of its own. Callers hold no connection's lock.
    void Post(TOmReactorNotification* notification);
    int GetPollSet() const noexcept { return FPollSet; }
    // The connections that joined the poll set and have not left it.
    std::size_t GetConnectionCount() const noexcept { return FConnectionCount.load(); }
    // False once the thread is ending: it takes no more connections.
    bool AddConnection(TOmAceAsynchConnectionReactor* connection);
    // Whether the stop has begun ending its connections: it takes no more.
    bool Closing();
    void RemoveConnection(TOmAceAsynchConnectionReactor* connection);

    // The holding thread's loop, for the holder of the generation; true once
    // stopped, false when the set was handed on during one of its calls.
    bool Serve(uint32_t generation);
    // Monitor: whether the holder's current call has run past the limit.
    bool CallOverdue(std::chrono::steady_clock::time_point now);
    // Monitor, after CallOverdue: takes the set from the holder and returns
    // the next generation, for a new thread; 0 when the call has just ended.
    uint32_t TakeOver();

    // The monitor's record of the holding thread.
    TOmReactorRunner* Holder = nullptr;
    // The server whose monitor times the calls; woken by the first call
    // after it has gone to sleep on an idle server.
    TOmAceSocketServerReactor* Server = nullptr;
    // Monitor: the holder's calls so far and whether it is in one.
    uint64_t CallState() const noexcept { return FState.load(); }
    // A connection's end has run (its owner has been told).
    void EndDone() noexcept { FEndsDone.fetch_add(1, std::memory_order_relaxed); }
    // The connections whose end the stop began and that have not been ended.
    std::size_t EndsLeft() const noexcept
    {
        return FEndsTotal.load() - std::min(FEndsTotal.load(), FEndsDone.load());
    }

private:
    // One unit of work (a connection's events, a queued notification) as a
    // call that the monitor times; false when the set was taken meanwhile.
    template <typename Call>
    bool RunCall(uint32_t generation, Call call);
    // Fires the batch's next notification (as a timed call when it may call
    // a delegate); false when the set was taken meanwhile.
    bool FireNext(uint32_t generation);
    // At the stop: takes the connections to abandon, one call each, then
    // runs what that posts (the ending phases of Serve); a call stuck there
    // is taken over as any other, so no end waits behind it.
    void BeginEnd();
    // Ends the loop: no more work is taken.
    bool Ended();

    int FPollSet = -1;
    int FWake = -1;
    TOmMutex FLock;
    // Guarded by FLock: the queue, whether the thread takes no more work or
    // no more connections, and the connections. The poll set holds them only
    // in the kernel: a server kept to the end of the process reaches them here.
    std::deque<TOmReactorNotification*> FNotifications;
    bool FEnded = true;
    bool FClosing = true;
    std::unordered_set<TOmAceAsynchConnectionReactor*> FConnections;
    std::atomic<std::size_t> FConnectionCount{0};
    std::atomic<uint8_t> FStop{0};
    std::atomic<uint8_t> FRunning{0};
    std::mutex FStoppedLock;
    std::condition_variable FStopped;

    // The holder's: where its loop is. Handed on with the set.
    enum class TPhase : uint8_t { Wait, Events, Queued, Ending, EndQueued };
    TPhase FPhase = TPhase::Wait;
    static constexpr int ReadyBatch = 256;
    epoll_event FEvents[ReadyBatch]{};
    int FEventCount = 0;
    int FEventNext = 0;
    std::deque<TOmReactorNotification*> FBatch;
    std::size_t FBatchNext = 0;
    // The connections to end, each with a reference, and the next one.
    std::vector<TOmAceAsynchConnectionReactor*> FEndList;
    std::size_t FEndNext = 0;
    std::atomic<std::size_t> FEndsTotal{0};
    std::atomic<std::size_t> FEndsDone{0};

    // The holder's generation (high half), its count of calls (bits 1-31)
    // and whether it is inside one (bit 0). The holder alone starts a call;
    // the end of a call and a take-over meet in one compare-and-swap.
    std::atomic<uint64_t> FState{uint64_t{1} << 32};
    // The monitor's: the call it last saw and since when.
    uint64_t FSeenState = 0;
    std::chrono::steady_clock::time_point FSeenAt;
};

// How a reactor server is built; the code that creates it decides.
struct TOmReactorServerOptions {
    // Dotted IPv4 address the ports are bound to; empty binds every interface.
    std::string BindAddress;
    // Runs an epoll reactor of its own on an event-loop thread of its own
    // (it and the notification threads are joined by Stop) instead of the
    // process-wide reactor.
    bool OwnReactor = false;
    // Threads over which the connections are spread; 0 is taken as 1.
    unsigned NotificationThreads = 1;
};

class TOmAceSocketServerReactor : public TOmSocketServerBase, public ACE_Event_Handler {
public:
    explicit TOmAceSocketServerReactor(TOmReactorServerOptions options = {});
    ~TOmAceSocketServerReactor() override;

    // Listens on each port that is not 0 (the backlog is passed on), starts the
    // notification threads and the event-loop thread. Throws EExNetwork when an
    // acceptor cannot be registered; false when a port cannot be opened.
    bool Open(int32_t port, int32_t securePort, int32_t backlog) override;
    // Ends the notification threads, then this server's use of the event loop.
    void Stop() override;
    // Only the first user in the process runs the reactor; the last one ends it.
    // A server with its own reactor runs that one.
    void RunEventLoop() override;
    void EndEventLoop() override;

    // The port that the last failed Open could not open, and why.
    struct TOpenFailure {
        int32_t Port = 0;
        bool Secure = false;
        int Error = 0;  // errno; 0 when no port failed
    };
    TOpenFailure GetOpenFailure() const noexcept { return FOpenFailure; }
    // The listening sockets' descriptors (the port's, the secure port's) as
    // Open has opened them; for the thread that opened them.
    std::vector<int> ListeningDescriptors() const;

    std::size_t GetNotificationThreadCount() const noexcept { return FNotifiers.size(); }
    // Threads that took over a poll set from a stuck call (one per take-over).
    std::size_t GetTakeOverCount() const noexcept { return FTakeOvers.load(); }
    // The connections that have not left the poll sets yet.
    std::size_t GetConnectionCount() const noexcept;
    // A notification thread beginning a call: wakes the monitor if it sleeps.
    void CallBegins() noexcept
    {
        if (FMonitorAsleep.load())
            RouseMonitor();
    }

    int handle_input(ACE_HANDLE handle) override;
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
    // Accepting again after a pause for lack of descriptors.
    int handle_timeout(const ACE_Time_Value& now, const void* act) override;
    // The reactor leaves a port suspended after its upcall: handle_input
    // resumes it unless accepting has paused.
    int resume_handler() override { return ACE_Event_Handler::ACE_APPLICATION_RESUMES_HANDLER; }

private:
    // Own reactor: starts the joinable threads; joins them.
    void StartOwnThreads();
    void JoinOwnThreads();
    void StopNotifiers();
    // Starts a thread that waits to be given a poll set; null when it cannot,
    // with the reason in `failure` when given.
    TOmReactorRunner* NewRunner(const char* name = "network thread", std::string* failure = nullptr);
    static void RunRunner(void* runner);
    // Gives the notifier's set to the runner, holding generation.
    void Hand(TOmReactorNotifier& notifier, TOmReactorRunner* runner, uint32_t generation);
    void Monitor();
    void RouseMonitor() noexcept;
    void TakeOver(TOmReactorNotifier& notifier);
    // Joins (or lets go of) the threads that have ended; at the end, also
    // those still in a call, which are logged and left to the process's end.
    void ReapRunners(bool ending);
    // Frees the notifiers, or keeps them to the process's end for a thread
    // left in a call, which still uses its set when the call returns.
    void LetGoOfNotifiers();
    // Accepts what waits on the port, up to a batch; false when accepting has
    // paused for lack of descriptors.
    bool Accept(ACE_SOCK_Acceptor& acceptor, bool secure);
    // Out of descriptors: the ports are left alone until a timer tries again,
    // so the waiting connections cost no turn of the loop meanwhile.
    void PauseAccepting(int error);
    void SetAccepting(bool accepting);
    // The notification thread with the fewest connections.
    TOmReactorNotifier& LeastLoaded();
    bool OpenAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, int32_t port, int32_t backlog, bool secure,
                      const char* registerError);
    void CloseAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, bool removeHandler);

    enum class TLoopUse { None, Using, Ended };  // guarded by the process-wide lock

    const TOmReactorServerOptions FOptions;
    std::unique_ptr<ACE_Reactor> FOwnReactor;
    // The process-wide reactor (from Open on) or the own one.
    ACE_Reactor* FReactor = nullptr;
    std::thread FOwnLoopThread;

    std::unique_ptr<ACE_SOCK_Acceptor> FSecureAcceptor;
    std::unique_ptr<ACE_SOCK_Acceptor> FAcceptor;
    TOpenFailure FOpenFailure;
    // On the event-loop thread only: the ports are suspended and a timer is
    // due; a shortage was logged and no accept has found the ports empty since.
    bool FAcceptPaused = false;
    bool FShortOfDescriptors = false;
    std::vector<std::unique_ptr<TOmReactorNotifier>> FNotifiers;
    TLoopUse FLoopUse = TLoopUse::None;

    // The notification threads, shared with them: one left in a call may
    // outlive the server.
    std::shared_ptr<TOmReactorThreads> FThreads;
    // A runner left in a call at Stop still uses its notifier: kept to the end.
    bool FLeftRunners = false;
    std::atomic<std::size_t> FTakeOvers{0};
    std::thread FMonitor;
    std::mutex FMonitorLock;
    std::condition_variable FMonitorWake;
    bool FMonitorStop = false;  // guarded by FMonitorLock
    // The monitor ticks only while calls come; on an idle server it sleeps
    // until the next call begins.
    std::atomic<bool> FMonitorAsleep{false};
};
