#include "om/ReactorSocketServer.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <ace/Dev_Poll_Reactor.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

constexpr const char* ServerCategory = "TOmAceSocketServerReactor";
constexpr const char* ConnectionCategory = "TOmAceAsynchConnectionReactor";
constexpr std::size_t ReceiveSize = 512;
// Ready connections taken from the poll set in one go.
constexpr int ReadyBatch = 256;

// Users of the process-wide reactor's event loop.
int32_t GReactorUsers = 0;
TOmRecursiveLock GReactorLock;
// Set while a thread runs the process-wide reactor's event loop.
std::atomic<uint8_t> GLoopRunning{0};
// The server whose notification thread this is.
thread_local const TOmAceSocketServerReactor* GNotifyingServer = nullptr;

// Runs a reactor's event loop on the calling thread until it is ended, then
// lets the handlers that asked to leave just before the end do so (under the
// lock, when the reactor is shared).
void RunReactorLoop(ACE_Reactor* reactor, std::atomic<uint8_t>& running, TOmRecursiveLock* lock)
{
    running.store(1);
    if (reactor->run_reactor_event_loop() != 0)
        OmLogError("OmbrelServer", "TOmAceSocketServerReactor::RunEventLoop: ACE_Reactor::run_event_loop failed");
    running.store(0);
    TOmOptionalLockGuard guard(lock);
    reactor->reset_reactor_event_loop();
    for (int round = 0; round < 64; ++round) {
        ACE_Time_Value none = ACE_Time_Value::zero;
        if (reactor->handle_events(none) <= 0)
            break;
    }
    reactor->end_reactor_event_loop();
}

// Logs an exception escaping a step of the loop as "<kind> in <where> (<text>)".
template <typename Step>
void Guarded(const char* category, const char* where, Step step, const char* unexpectedEnd = "()")
{
    try {
        step();
    } catch (...) {
        OmLogCurrentException(category, where, unexpectedEnd);
    }
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Readiness of a connection (read, write and close bits), run by the
// notification thread; holds a reference.
class TOmReadyNotification : public TOmReactorNotification {
public:
    TOmReadyNotification(TOmAceSocketServerReactor* server, TOmAceAsynchConnectionReactor* connection,
                         uint8_t ready)
        : TOmReactorNotification(server), FConnection(connection), FReady(ready)
    {
    }
    ~TOmReadyNotification() override { FConnection->Release(); }
    void Fire() override { FConnection->DoReady(FReady); }

private:
    TOmAceAsynchConnectionReactor* FConnection;
    const uint8_t FReady;
};

}  // namespace

// The soft limit of open descriptors.
static std::size_t DescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<std::size_t>(limit.rlim_cur);
}

// ACE sets the process's descriptor limit to the size.
static ACE_Dev_Poll_Reactor* OmNewEpollReactor(std::size_t size)
{
    // No handler of ours takes signals: dispatching need not mask them.
    return new ACE_Dev_Poll_Reactor(size, false, nullptr, nullptr, 0, nullptr, 0);
}

void OmInstallEpollReactor()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        auto* reactor = new ACE_Reactor(OmNewEpollReactor(DescriptorLimit()), true);
        ACE_Reactor* previous = ACE_Reactor::instance(reactor, true);
        (void)previous;  // ACE's default reactor stays with ACE, which frees it at exit
    });
}

// ---------------------------------------------------------------------------
// Notifications

void TOmReactorNotification::Post() { FServer->PostNotification(this); }

void TOmReadRequest::Complete(int32_t error, const char* data, int32_t count)
{
    FError = error;
    FCount = count;
    if (data != nullptr) {
        FData.reset(new char[static_cast<std::size_t>(count) + 1]);
        std::memcpy(FData.get(), data, static_cast<std::size_t>(count));
        FData[static_cast<std::size_t>(count)] = '\0';
    }
}

void TOmReadRequest::Fire()
{
    (void)FSize;  // the receive size is the connection's own
    Deliver(FError, FData.get(), FCount);
}

void TOmReadRequest::Deliver(int32_t error, const char* data, int32_t count)
{
    OmInvokeDelegate<TOmReadSignature>(FDelegate, error, data, count);
}

TOmWriteRequest::TOmWriteRequest(TOmAceSocketServerReactor* server, const char* data, std::size_t length,
                                 const TOmDelegate& delegate)
    : TOmReactorNotification(server), FData(new char[length > 0 ? length : 1]), FBytesTotal(length),
      FDelegate(delegate)
{
    std::memcpy(FData.get(), data, length);
}

void TOmWriteRequest::Fire() { OmInvokeDelegate<TOmWriteSignature>(FDelegate, FResult); }

// ---------------------------------------------------------------------------
// Connection

TOmAceAsynchConnectionReactor::TOmAceAsynchConnectionReactor(TOmAceSocketServerReactor* server,
                                                             ACE_SOCK_Stream& stream, const ACE_INET_Addr& remote,
                                                             const ACE_INET_Addr& local)
    : TOmAceAsynchConnection(remote, local), FServer(server), FPollSet(server->GetPollSet())
{
    // The reactor keeps the object alive while it calls it back.
    reference_counting_policy().value(ACE_Event_Handler::Reference_Counting_Policy::ENABLED);
    FStream.set_handle(stream.get_handle());
    stream.set_handle(ACE_INVALID_HANDLE);
    FStream.enable(ACE_NONBLOCK);
    // Edge-triggered: each change is reported once, so input that comes before
    // a read is asked for is noted and read when the read comes.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = this;
    if (epoll_ctl(FPollSet, EPOLL_CTL_ADD, FStream.get_handle(), &event) == -1) {
        FStream.close();
        throw EExNetwork("Error registering reactor handler for reading.");
    }
    server->AddConnection(this);
}

TOmAceAsynchConnectionReactor::~TOmAceAsynchConnectionReactor() = default;

void TOmAceAsynchConnectionReactor::FinalRelease()
{
    ReleaseRequests();
    // The reactor thread finds the connection through the poll set: removing
    // and freeing it here could free it under that thread's feet. While the
    // event loop runs, it leaves the poll set on the reactor thread (see
    // handle_exception).
    if (FServer->IsLoopRunning() && FServer->GetReactor()->notify(this, ACE_Event_Handler::EXCEPT_MASK) == 0)
        return;
    Unregister();
}

int TOmAceAsynchConnectionReactor::handle_exception(ACE_HANDLE)
{
    Unregister();
    return 0;
}

void TOmAceAsynchConnectionReactor::Unregister()
{
    // Removed explicitly: a child process may hold a copy of the descriptor,
    // and closing it then leaves the registration in place.
    epoll_ctl(FPollSet, EPOLL_CTL_DEL, FStream.get_handle(), nullptr);
    FStream.close();
    FServer->RemoveConnection(this);
    // A notification or callback under way holds its own reference: the last
    // of ACE's references deletes the object.
    remove_reference();
}

void TOmAceAsynchConnectionReactor::ReleaseRequests()
{
    TOmMutexGuard guard(FLock);
    if (FCurrentRead != nullptr)
        FCurrentRead->Release();
    if (FCurrentWrite != nullptr)
        FCurrentWrite->Release();
    for (TOmWriteRequest* request : FWriteQueue)
        request->Release();
    FCurrentRead = nullptr;
    FCurrentWrite = nullptr;
    FWriteQueue.clear();
}

void TOmAceAsynchConnectionReactor::Shutdown() { ACE_OS::shutdown(FStream.get_handle(), SHUT_RDWR); }

bool TOmAceAsynchConnectionReactor::OnNotificationThread() const { return GNotifyingServer == FServer; }

void TOmAceAsynchConnectionReactor::PostReady(uint8_t ready)
{
    if (!TryAddRef())
        return;
    TOmReactorNotification* notification = new TOmReadyNotification(FServer, this, ready);
    notification->Post();
    notification->Release();
}

TOmReactorNotification* TOmAceAsynchConnectionReactor::Ready(uint32_t events)
{
    uint8_t ready = 0;
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0)
        ready |= ReadReady;
    if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0)
        ready |= InputEnded;
    if ((events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0)
        ready |= WriteReady;
    if ((events & (EPOLLHUP | EPOLLERR)) != 0)
        ready |= CloseReady;
    if (ready == 0 || !TryAddRef())
        return nullptr;
    return new TOmReadyNotification(FServer, this, ready);
}

void TOmAceAsynchConnectionReactor::DoReady(uint8_t ready)
{
    if ((ready & ReadReady) != 0)
        DoRead((ready & InputEnded) != 0);
    if ((ready & WriteReady) != 0)
        DoWrite();
    if ((ready & CloseReady) != 0)
        DoClose();
}

void TOmAceAsynchConnectionReactor::Read(uint32_t size, const TOmDelegate& delegate)
{
    auto* request = new TOmReadRequest(FServer, size, delegate);
    TOmMutexGuard guard(FLock);
    if (FCurrentRead != nullptr)
        FCurrentRead->Release();
    FCurrentRead = request;
    if (FClosed != 0) {
        FCurrentRead = nullptr;
        request->Complete(-1, nullptr, 0);
        request->Post();
        request->Release();
    } else if (FReadable) {
        PostReady(ReadReady);
    }
    // Otherwise the poll set reports the next input.
}

bool TOmAceAsynchConnectionReactor::HasMoreInput() { return FReadable.load(); }

void TOmAceAsynchConnectionReactor::Send(const char* data, std::size_t length, const TOmDelegate& delegate)
{
    auto* request = new TOmWriteRequest(FServer, data, length, delegate);
    TOmMutexGuard guard(FLock);
    if (FClosed == 0 && !FCutOff && FUnsentBytes + length > OmMaxQueuedOutput) {
        FCutOff = true;
        OmLogError(OmConnectionCategory, OmOutputLimitText(GetPeerAddress()));
        Shutdown();
    }
    if (FClosed != 0 || FCutOff) {
        FailWrite(request);
        return;
    }
    FUnsentBytes += length;
    if (FCurrentWrite != nullptr) {
        FWriteQueue.push_back(request);
    } else {
        FCurrentWrite = request;
        // A socket is usually writable: try at once, and wait for readiness
        // only when the send would block.
        if (OnNotificationThread())
            WritePending();
        else
            PostReady(WriteReady);
    }
}

void TOmAceAsynchConnectionReactor::FailWrite(TOmWriteRequest* request)
{
    request->SetResult(-1);
    request->Post();
    request->Release();
}

void TOmAceAsynchConnectionReactor::DoRead(bool inputEnded)
{
    char buffer[ReceiveSize];
    TOmReadRequest* request = nullptr;
    ssize_t received = 0;
    Guarded(ConnectionCategory, "handle_input", [&] {
        TOmMutexGuard guard(FLock);
        if (inputEnded)
            FInputEnded = true;
        if (FCurrentRead == nullptr) {
            FReadable = true;  // the data waits for a read
            return;
        }
        received = FStream.recv(buffer, sizeof buffer);
        if (received < 0 && WouldBlock(errno)) {
            FReadable = false;
            return;
        }
        // A short receive took all the data there was: the next data is
        // reported, the peer's end is not. After a full one, the bytes still
        // queued say whether this input goes on.
        int queued = 0;
        FReadable = FInputEnded || (received == static_cast<ssize_t>(sizeof buffer) &&
                                    (ioctl(FStream.get_handle(), FIONREAD, &queued) != 0 || queued > 0));
        request = FCurrentRead;
        FCurrentRead = nullptr;
    });
    if (request == nullptr)
        return;
    // The delegate runs here, outside the lock.
    struct TReleaseRequest {
        TOmReadRequest* Request;
        ~TReleaseRequest() { Request->Release(); }
    } release{request};
    if (received > 0)
        request->Deliver(0, buffer, static_cast<int32_t>(received));
    else
        request->Deliver(received == 0 ? 0 : -1, nullptr, 0);
}

void TOmAceAsynchConnectionReactor::DoWrite()
{
    Guarded(ConnectionCategory, "handle_output", [this] {
        TOmMutexGuard guard(FLock);
        WritePending();
    });
}

void TOmAceAsynchConnectionReactor::WritePending()
{
    while (FCurrentWrite != nullptr) {
        TOmWriteRequest* request = FCurrentWrite;
        const std::size_t unsent = request->GetBytesTotal() - request->GetBytesWritten();
        const ssize_t sent =
            unsent == 0 ? 0 : ACE_OS::send(FStream.get_handle(), request->GetUnsent(), unsent, MSG_NOSIGNAL);
        if (sent < 0 && WouldBlock(errno))
            return;  // the poll set reports when the socket takes more
        if (sent > 0) {
            request->AddBytesWritten(static_cast<std::size_t>(sent));
            FUnsentBytes -= static_cast<std::size_t>(sent);
            if (request->GetBytesWritten() < request->GetBytesTotal())
                continue;  // only the tail goes next
            request->SetResult(0);
        } else {
            FUnsentBytes -= unsent;
            request->SetResult(unsent == 0 ? 0 : -1);
        }
        FCurrentWrite = nullptr;
        request->Post();
        request->Release();
        if (!FWriteQueue.empty()) {
            FCurrentWrite = FWriteQueue.front();
            FWriteQueue.pop_front();
        }
    }
}

void TOmAceAsynchConnectionReactor::DoClose()
{
    TOmMutexGuard guard(FLock);
    FClosed = 1;
    if (FCurrentWrite != nullptr) {
        TOmWriteRequest* request = FCurrentWrite;
        FCurrentWrite = nullptr;
        FailWrite(request);
    }
    while (!FWriteQueue.empty()) {
        TOmWriteRequest* request = FWriteQueue.front();
        FWriteQueue.pop_front();
        FailWrite(request);
    }
    FUnsentBytes = 0;
}

// ---------------------------------------------------------------------------
// Server

TOmAceSocketServerReactor::TOmAceSocketServerReactor(TOmReactorServerOptions options)
    : FOptions(std::move(options)), FEvent(OmCreateSyncEvent(false))
{
}

TOmAceSocketServerReactor::~TOmAceSocketServerReactor()
{
    FStop.store(1);
    if (FOwnReactor) {
        FEvent->Signal();
        FOwnReactor->end_reactor_event_loop();
        JoinOwnThreads();
    }
    while (FRunning.load() != 0)
        OmSleep(10);
    CloseAcceptor(FSecureAcceptor, true);
    CloseAcceptor(FAcceptor, true);
    if (FPollSet != -1) {
        if (FReactor != nullptr)
            FReactor->remove_handler(FPollSet, ACE_Event_Handler::READ_MASK | ACE_Event_Handler::DONT_CALL);
        ::close(FPollSet);
    }
    for (TOmReactorNotification* notification : FNotifications)
        notification->Release();
    FOwnReactor.reset();
}

bool TOmAceSocketServerReactor::IsLoopRunning() const noexcept
{
    return (FOwnReactor ? FOwnLoopRunning.load() : GLoopRunning.load()) != 0;
}

bool TOmAceSocketServerReactor::OpenAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, int32_t port,
                                             int32_t backlog, const char* registerError)
{
    if (port == 0)
        return true;
    ACE_INET_Addr address(static_cast<u_short>(port), static_cast<ACE_UINT32>(INADDR_ANY));
    if (!FOptions.BindAddress.empty() &&
        address.set(static_cast<u_short>(port), FOptions.BindAddress.c_str(), 1, AF_INET) == -1)
        return false;
    auto opened = std::make_unique<ACE_SOCK_Acceptor>();
    if (opened->open(address, 1, PF_INET, backlog > 0 ? backlog : ACE_DEFAULT_BACKLOG) == -1)
        return false;
    opened->enable(ACE_NONBLOCK);
    // In place before the reactor thread can see the handle.
    acceptor = std::move(opened);
    if (FReactor->register_handler(acceptor->get_handle(), this, ACE_Event_Handler::ACCEPT_MASK) == -1) {
        CloseAcceptor(acceptor, false);
        throw EExNetwork(registerError);
    }
    return true;
}

void TOmAceSocketServerReactor::CloseAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, bool removeHandler)
{
    if (!acceptor)
        return;
    if (removeHandler)
        FReactor->remove_handler(acceptor->get_handle(),
                                  ACE_Event_Handler::ACCEPT_MASK | ACE_Event_Handler::DONT_CALL);
    acceptor->close();
    acceptor.reset();
}

bool TOmAceSocketServerReactor::Open(int32_t port, int32_t securePort, int32_t backlog)
{
    if (FReactor == nullptr) {
        if (FOptions.OwnReactor) {
            // Sized for the current limit, which it must not change: it
            // watches only the poll set and the acceptors.
            FOwnReactor = std::make_unique<ACE_Reactor>(OmNewEpollReactor(DescriptorLimit()), true);
            FReactor = FOwnReactor.get();
        } else {
            OmInstallEpollReactor();
            FReactor = ACE_Reactor::instance();
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (FPollSet == -1) {
        FPollSet = epoll_create1(EPOLL_CLOEXEC);
        if (FPollSet == -1)
            return false;
        if (FReactor->register_handler(FPollSet, &FPollSetHandler, ACE_Event_Handler::READ_MASK) == -1) {
            ::close(FPollSet);
            FPollSet = -1;
            throw EExNetwork("Error registering reactor handler for reading.");
        }
    }
    if (!OpenAcceptor(FSecureAcceptor, securePort, backlog,
                      "Error registering reactor handler for accepts over secure port.") ||
        !OpenAcceptor(FAcceptor, port, backlog, "Error registering reactor handler for accepts over insecure port."))
        return false;
    if (FOwnReactor) {
        StartOwnThreads();
        return true;
    }
    FRunning.store(1);
    try {
        FNotificationThread = OmCreateThread(&TOmAceSocketServerReactor::NotificationThread, this);
    } catch (...) {
        FRunning.store(0);
        throw;
    }
    return TOmSocketServerBase::Open(port, securePort, backlog);
}

void TOmAceSocketServerReactor::StartOwnThreads()
{
    FRunning.store(1);
    SetStarted(true);
    try {
        FOwnNotificationThread = std::thread(&TOmAceSocketServerReactor::NotificationThread, this);
        FOwnLoopThread = std::thread([this] {
            try {
                RunEventLoop();
            } catch (...) {
                OmLogCurrentException(ServerCategory, "RunEventLoop");
            }
            SetStarted(false);
        });
    } catch (...) {
        FStop.store(1);
        FEvent->Signal();
        JoinOwnThreads();
        FRunning.store(0);
        SetStarted(false);
        throw EExException("Failed to create thread");
    }
}

void TOmAceSocketServerReactor::JoinOwnThreads()
{
    if (FOwnNotificationThread.joinable())
        FOwnNotificationThread.join();
    if (FOwnLoopThread.joinable())
        FOwnLoopThread.join();
}

void TOmAceSocketServerReactor::Stop()
{
    FStop.store(1);
    FEvent->Signal();
    if (FOwnReactor && FOwnNotificationThread.joinable())
        FOwnNotificationThread.join();
    while (FRunning.load() != 0)
        OmSleep(10);
    EndEventLoop();
    if (FOwnReactor)
        JoinOwnThreads();
}

void TOmAceSocketServerReactor::RunEventLoop()
{
    if (FOwnReactor) {
        FOwnReactor->owner(ACE_Thread::self());
        RunReactorLoop(FOwnReactor.get(), FOwnLoopRunning, nullptr);
        return;
    }
    int32_t users;
    {
        TOmLockGuard guard(GReactorLock);
        if (FLoopUse != TLoopUse::None)
            return;  // stopped before its thread got here
        FLoopUse = TLoopUse::Using;
        users = GReactorUsers++;
        if (users == 0) {
            FReactor->reset_reactor_event_loop();
            FReactor->owner(ACE_Thread::self());
        }
    }
    if (users != 0)
        return;
    RunReactorLoop(FReactor, GLoopRunning, &GReactorLock);
}

void TOmAceSocketServerReactor::EndEventLoop()
{
    if (FOwnReactor) {
        FOwnReactor->end_reactor_event_loop();
        return;
    }
    TOmLockGuard guard(GReactorLock);
    const bool wasUsing = FLoopUse == TLoopUse::Using;
    FLoopUse = TLoopUse::Ended;
    if (wasUsing && GReactorUsers-- == 1)
        FReactor->end_reactor_event_loop();
}

void TOmAceSocketServerReactor::AddConnection(TOmAceAsynchConnectionReactor* connection)
{
    std::lock_guard guard(FConnectionsLock);
    FConnections.insert(connection);
}

void TOmAceSocketServerReactor::RemoveConnection(TOmAceAsynchConnectionReactor* connection)
{
    std::lock_guard guard(FConnectionsLock);
    FConnections.erase(connection);
}

std::size_t TOmAceSocketServerReactor::GetConnectionCount()
{
    std::lock_guard guard(FConnectionsLock);
    return FConnections.size();
}

void TOmAceSocketServerReactor::PostNotification(TOmReactorNotification* notification)
{
    notification->AddRef();
    PostNotifications(&notification, 1);
}

void TOmAceSocketServerReactor::PostNotifications(TOmReactorNotification* const* notifications, std::size_t count)
{
    if (count == 0)
        return;
    {
        TOmMutexGuard guard(FLock);
        if (FStop.load() == 0) {
            const bool wasEmpty = FNotifications.empty();
            FNotifications.insert(FNotifications.end(), notifications, notifications + count);
            // The thread resets the event only when it takes the whole queue.
            if (wasEmpty)
                FEvent->Signal();
            return;
        }
    }
    // Stopped: nothing runs them any more, and they must not keep their
    // connections alive.
    for (std::size_t i = 0; i < count; ++i)
        notifications[i]->Release();
}

std::size_t TOmAceSocketServerReactor::DispatchReady()
{
    epoll_event events[ReadyBatch];
    TOmReactorNotification* ready[ReadyBatch];
    const int count = epoll_wait(FPollSet, events, ReadyBatch, 0);
    std::size_t collected = 0;
    try {
        for (int i = 0; i < count; ++i) {
            auto* connection = static_cast<TOmAceAsynchConnectionReactor*>(events[i].data.ptr);
            if (TOmReactorNotification* notification = connection->Ready(events[i].events))
                ready[collected++] = notification;
        }
    } catch (...) {
        PostNotifications(ready, collected);
        throw;
    }
    PostNotifications(ready, collected);
    return collected;
}

void TOmAceSocketServerReactor::NotificationThread(void* argument)
{
    auto* server = static_cast<TOmAceSocketServerReactor*>(argument);
    GNotifyingServer = server;
    std::deque<TOmReactorNotification*> batch;
    while (server->FStop.load() == 0) {
        server->FEvent->WaitFor(250);
        {
            TOmMutexGuard guard(server->FLock);
            batch.swap(server->FNotifications);
            server->FEvent->Reset();
        }
        // A failing notification affects only its own connection.
        for (TOmReactorNotification* notification : batch) {
            Guarded(
                ServerCategory, "read/write notifications thread", [notification] { notification->Fire(); }, ".");
            notification->Release();
        }
        batch.clear();
        // What became ready meanwhile comes in the reactor's next batch.
        if (server->FPollSetDisarmed.exchange(false))
            server->FReactor->resume_handler(&server->FPollSetHandler);
    }
    {
        TOmMutexGuard guard(server->FLock);
        batch.swap(server->FNotifications);
    }
    for (TOmReactorNotification* notification : batch)
        notification->Release();
    server->FRunning.store(0);
}

int TOmAceSocketServerReactor::TPollSetHandler::handle_input(ACE_HANDLE)
{
    // The reactor has disarmed the set: the notification thread arms it again
    // once it has run what is posted here. With nothing posted it may not
    // wake up soon: the set is armed again at once.
    FServer.FPollSetDisarmed.store(true);
    std::size_t posted = 0;
    Guarded(ServerCategory, "handle_input", [&] { posted = FServer.DispatchReady(); });
    if (posted == 0 && FServer.FPollSetDisarmed.exchange(false))
        FServer.FReactor->resume_handler(this);
    return 0;
}

int TOmAceSocketServerReactor::handle_input(ACE_HANDLE handle)
{
    if (FAcceptor && handle == FAcceptor->get_handle())
        Accept(*FAcceptor, false);
    else if (FSecureAcceptor && handle == FSecureAcceptor->get_handle())
        Accept(*FSecureAcceptor, true);
    else
        OmLogError(ServerCategory, "Unknown reactor input handle");
    // Whatever happened to this connection, the port keeps accepting.
    return 0;
}

void TOmAceSocketServerReactor::Accept(ACE_SOCK_Acceptor& acceptor, bool secure)
{
    ACE_SOCK_Stream stream;
    ACE_INET_Addr remote;
    if (acceptor.accept(stream, &remote, nullptr, 1, FReactor->uses_event_associations()) == -1) {
        if (!WouldBlock(errno))
            OmLogError(ServerCategory, "Error accepting connection.");
        return;
    }
    // Replies are written in several sends: without this each later send waits
    // for the client's delayed acknowledgement.
    int noDelay = 1;
    ::setsockopt(stream.get_handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    ACE_INET_Addr local;
    stream.get_local_addr(local);
    Guarded(ServerCategory, "handle_input", [&] {
        TOmAceAsynchConnectionReactor* transport = nullptr;
        try {
            transport = new TOmAceAsynchConnectionReactor(this, stream, remote, local);
        } catch (...) {
            stream.close();
            throw;
        }
        TOmNetworkConnection* connection = nullptr;
        try {
            connection = OmCreateNetworkConnection(secure ? 1 : 0, transport);
        } catch (...) {
            transport->Release();
            throw;
        }
        NotifyConnection(connection, ServerCategory);
        connection->Release();
        transport->Release();
    });
}

int TOmAceSocketServerReactor::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask)
{
    if (FAcceptor && handle == FAcceptor->get_handle()) {
        CloseAcceptor(FAcceptor, false);
        return 0;
    }
    if (FSecureAcceptor && handle == FSecureAcceptor->get_handle()) {
        CloseAcceptor(FSecureAcceptor, false);
        return 0;
    }
    OmLogError("OmbrelServer", "TOmAceSocketServerReactor::handle_close -- Unknown reactor close handle");
    return -1;
}
