// The reactor socket server: the process-wide ACE reactor's thread only
// accepts connections and turns readiness into notifications; the server's
// notification thread does every receive and send and calls every delegate.
// The connections sit in an edge-triggered epoll set of the server, which the
// reactor watches as one handle: one wake-up of the reactor thread hands a
// whole batch of ready connections to the notification thread, and nothing is
// re-armed after a connection's event. The reactor leaves the set's handle
// disarmed after each wake-up until the notification thread has run that
// batch, so that under load each wake-up takes all that became ready meanwhile.
//
// A server may bind its ports to one address, and may run an ACE reactor of
// its own on threads it joins at Stop: a plug-in shares ACE with the program
// that loads it and must never install or run that program's reactor.
#pragma once

#include "om/AsynchConnection.h"
#include "om/Locks.h"
#include "om/ObjectCounter.h"
#include "om/SocketServer.h"
#include "om/SyncEvent.h"
#include "om/Thread.h"

#include <ace/Event_Handler.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Stream.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

class ACE_Reactor;

class TOmAceSocketServerReactor;
class TOmAceAsynchConnectionReactor;

// Raises the soft limit of open descriptors to the hard limit and installs
// ACE's epoll reactor, sized for that limit, as the process-wide reactor.
// Only the first call does anything; the reactor server's Open calls it.
void OmInstallEpollReactor();

// A counted work item run by a server's notification thread.
class TOmReactorNotification {
public:
    explicit TOmReactorNotification(TOmAceSocketServerReactor* server) : FServer(server) {}
    TOmReactorNotification(const TOmReactorNotification&) = delete;
    TOmReactorNotification& operator=(const TOmReactorNotification&) = delete;
    virtual ~TOmReactorNotification() = default;
    virtual void Fire() = 0;

    int32_t AddRef() noexcept { return ++FRefCount; }
    int32_t Release()
    {
        const int32_t count = --FRefCount;
        if (count == 0)
            delete this;
        return count;
    }
    // Queues it on its server's notification thread.
    void Post();

private:
    TOmAtomicCounter FRefCount{1};
    TOmAceSocketServerReactor* FServer;
};

// A completed (or failed) read with the bytes received.
class TOmReadRequest : public TOmReactorNotification {
public:
    TOmReadRequest(TOmAceSocketServerReactor* server, uint32_t size, const TOmDelegate& delegate)
        : TOmReactorNotification(server), FSize(size), FDelegate(delegate)
    {
    }
    void Fire() override;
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
    TOmWriteRequest(TOmAceSocketServerReactor* server, const char* data, std::size_t length,
                    const TOmDelegate& delegate);
    void Fire() override;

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

class TOmAceAsynchConnectionReactor : public TOmAceAsynchConnection, public ACE_Event_Handler {
public:
    // Readiness bits of the notifications.
    enum : uint8_t { ReadReady = 1, WriteReady = 2, CloseReady = 4, InputEnded = 8 };

    // Takes over the stream and joins the server's poll set; throws EExNetwork
    // when that fails.
    TOmAceAsynchConnectionReactor(TOmAceSocketServerReactor* server, ACE_SOCK_Stream& stream,
                                  const ACE_INET_Addr& remote, const ACE_INET_Addr& local);
    ~TOmAceAsynchConnectionReactor() override;

    void Read(uint32_t size, const TOmDelegate& delegate) override;
    bool HasMoreInput() override;
    void Send(const char* data, std::size_t length, const TOmDelegate& delegate) override;
    void Shutdown() override;

    ACE_HANDLE get_handle() const override { return FStream.get_handle(); }
    // The reactor thread's part of the final release.
    int handle_exception(ACE_HANDLE handle) override;

    // Reactor thread: the poll set's events (epoll bits) for this connection,
    // turned into a notification.
    TOmReactorNotification* Ready(uint32_t events);
    // Notification thread: reads, writes and closes as the bits say.
    void DoReady(uint8_t ready);

protected:
    void FinalRelease() override;

private:
    // Posts a readiness notification holding a reference, unless the
    // connection is already being released.
    void PostReady(uint8_t ready);
    bool OnNotificationThread() const;
    void DoRead(bool inputEnded);
    void DoWrite();
    void DoClose();
    // Under the lock: sends what it can of the current write and the queue.
    void WritePending();
    void FailWrite(TOmWriteRequest* request);
    void ReleaseRequests();
    // Leaves the poll set, closes the socket and drops the object's own reference.
    void Unregister();

    TOmMutex FLock;
    TOmAceSocketServerReactor* FServer;
    const int FPollSet;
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
    TOmCountedInstance<OmReactorConnectionClassName> FCounted;
};

// How a reactor server is built; the code that creates it decides.
struct TOmReactorServerOptions {
    // Dotted IPv4 address the ports are bound to; empty binds every interface.
    std::string BindAddress;
    // Runs an epoll reactor of its own on an event-loop thread of its own
    // (both threads are joined by Stop) instead of the process-wide reactor.
    bool OwnReactor = false;
};

class TOmAceSocketServerReactor : public TOmSocketServerBase, public ACE_Event_Handler {
public:
    explicit TOmAceSocketServerReactor(TOmReactorServerOptions options = {});
    ~TOmAceSocketServerReactor() override;

    // Listens on each port that is not 0 (the backlog is passed on), starts the
    // notification thread and the event-loop thread. Throws EExNetwork when an
    // acceptor cannot be registered; false when a port cannot be opened.
    bool Open(int32_t port, int32_t securePort, int32_t backlog) override;
    // Ends the notification thread, then this server's use of the event loop.
    void Stop() override;
    // Only the first user in the process runs the reactor; the last one ends it.
    // A server with its own reactor runs that one.
    void RunEventLoop() override;
    void EndEventLoop() override;

    // Queues work for the notification thread; once the server has stopped,
    // the work is released without running.
    void PostNotification(TOmReactorNotification* notification);
    // The same for several; takes over the callers' references.
    void PostNotifications(TOmReactorNotification* const* notifications, std::size_t count);
    int GetPollSet() const noexcept { return FPollSet; }
    ACE_Reactor* GetReactor() const noexcept { return FReactor; }
    // Whether the reactor this server uses runs its event loop.
    bool IsLoopRunning() const noexcept;
    // A connection joins when it enters the poll set and leaves when it is unregistered.
    void AddConnection(TOmAceAsynchConnectionReactor* connection);
    void RemoveConnection(TOmAceAsynchConnectionReactor* connection);
    // The connections that have not left the poll set yet.
    std::size_t GetConnectionCount();

    int handle_input(ACE_HANDLE handle) override;
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

private:
    // The poll set's handler in the reactor.
    class TPollSetHandler : public ACE_Event_Handler {
    public:
        explicit TPollSetHandler(TOmAceSocketServerReactor& server) : FServer(server) {}
        ACE_HANDLE get_handle() const override { return FServer.FPollSet; }
        int handle_input(ACE_HANDLE handle) override;
        int resume_handler() override { return ACE_Event_Handler::ACE_APPLICATION_RESUMES_HANDLER; }

    private:
        TOmAceSocketServerReactor& FServer;
    };

    static void NotificationThread(void* server);
    // Own reactor: starts the two joinable threads; joins them.
    void StartOwnThreads();
    void JoinOwnThreads();
    // Reactor thread: posts the connections that the poll set reports ready;
    // answers how many.
    std::size_t DispatchReady();
    void Accept(ACE_SOCK_Acceptor& acceptor, bool secure);
    bool OpenAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, int32_t port, int32_t backlog,
                      const char* registerError);
    void CloseAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, bool removeHandler);

    enum class TLoopUse { None, Using, Ended };  // guarded by the process-wide lock

    const TOmReactorServerOptions FOptions;
    std::unique_ptr<ACE_Reactor> FOwnReactor;
    // The process-wide reactor (from Open on) or the own one.
    ACE_Reactor* FReactor = nullptr;
    std::atomic<uint8_t> FOwnLoopRunning{0};
    std::thread FOwnLoopThread;
    std::thread FOwnNotificationThread;

    std::unique_ptr<ACE_SOCK_Acceptor> FSecureAcceptor;
    std::unique_ptr<ACE_SOCK_Acceptor> FAcceptor;
    // The connections' edge-triggered epoll set; the reactor watches it.
    int FPollSet = -1;
    TPollSetHandler FPollSetHandler{*this};
    // The reactor has reported the set and waits for the notification thread to arm it again.
    std::atomic<bool> FPollSetDisarmed{false};
    TOmMutex FLock;
    std::atomic<uint8_t> FStop{0};
    std::atomic<uint8_t> FRunning{0};
    TOmThreadRef FNotificationThread;
    std::deque<TOmReactorNotification*> FNotifications;
    TOmSyncEventRef FEvent;
    TLoopUse FLoopUse = TLoopUse::None;
    // The poll set holds its connections only in the kernel: a server kept to
    // the end of the process reaches them through this set.
    std::mutex FConnectionsLock;
    std::unordered_set<TOmAceAsynchConnectionReactor*> FConnections;
};
