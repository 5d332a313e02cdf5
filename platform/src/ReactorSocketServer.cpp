#include "om/ReactorSocketServer.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <ace/Dev_Poll_Reactor.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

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

// Users of the process-wide reactor's event loop.
int32_t GReactorUsers = 0;
TOmRecursiveLock GReactorLock;
// Set while a thread runs the process-wide reactor's event loop.
std::atomic<uint8_t> GLoopRunning{0};
// The server whose notification thread this is.
thread_local const TOmAceSocketServerReactor* GNotifyingServer = nullptr;

ACE_Reactor* Reactor() { return ACE_Reactor::instance(); }

// ACE's epoll reactor with a lighter resume. ACE's own resume holds the
// handler table's lock across the epoll_ctl call, and the event loop takes
// that lock for every event: a notification thread resuming a handler after
// each read keeps the two threads waiting for each other. Here the table is
// changed under the lock and the handle armed after it; the caller keeps the
// handler and its descriptor alive meanwhile.
class TOmEpollReactor : public ACE_Dev_Poll_Reactor {
public:
    explicit TOmEpollReactor(std::size_t size)
        // No handler of ours takes signals: dispatching need not mask them.
        : ACE_Dev_Poll_Reactor(size, false, nullptr, nullptr, 0, nullptr, 0)
    {
    }

    int resume_handler(ACE_Event_Handler* handler) override
    {
        const ACE_HANDLE handle = handler->get_handle();
        epoll_event event{};
        {
            ACE_GUARD_RETURN(ACE_SYNCH_MUTEX, guard, repo_lock_, -1);
            auto* info = handler_rep_.find(handle);
            if (info == nullptr || info->event_handler != handler)
                return -1;
            if (!info->suspended)
                return 0;
            info->suspended = false;
            if (info->mask == ACE_Event_Handler::NULL_MASK)
                return 0;
            event.events = static_cast<uint32_t>(reactor_mask_to_poll_event(info->mask)) | EPOLLONESHOT;
            info->controlled = true;
        }
        event.data.fd = handle;
        if (epoll_ctl(poll_fd_, EPOLL_CTL_MOD, handle, &event) == 0)
            return 0;
        // A handle taken out of the poll set comes back by ADD.
        return errno == ENOENT && epoll_ctl(poll_fd_, EPOLL_CTL_ADD, handle, &event) == 0 ? 0 : -1;
    }
};

// Logs an exception escaping a step of the loop as "<kind> in <where> (<text>)".
template <typename Step>
void Guarded(const char* category, const char* where, Step step)
{
    try {
        step();
    } catch (const EExException& e) {
        OmLogError(category, std::string("EExException in ") + where + " (" + e.Message() + ")");
    } catch (const std::exception& e) {
        OmLogError(category, std::string("STL exception in ") + where + " (" + e.what() + ")");
    } catch (...) {
        OmLogError(category, std::string("Unexpected exception in ") + where + "()");
    }
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Readiness of a connection, run by the notification thread; holds a reference.
template <void (TOmAceAsynchConnectionReactor::*Action)()>
class TOmReadyNotification : public TOmReactorNotification {
public:
    TOmReadyNotification(TOmAceSocketServerReactor* server, TOmAceAsynchConnectionReactor* connection)
        : TOmReactorNotification(server), FConnection(connection)
    {
    }
    ~TOmReadyNotification() override { FConnection->Release(); }
    void Fire() override { (FConnection->*Action)(); }

private:
    TOmAceAsynchConnectionReactor* FConnection;
};

using TOmReadReadyNotification = TOmReadyNotification<&TOmAceAsynchConnectionReactor::DoRead>;
using TOmWriteReadyNotification = TOmReadyNotification<&TOmAceAsynchConnectionReactor::DoWrite>;
using TOmCloseNotification = TOmReadyNotification<&TOmAceAsynchConnectionReactor::DoClose>;

}  // namespace

void OmInstallEpollReactor()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        getrlimit(RLIMIT_NOFILE, &limit);
        const std::size_t size = limit.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<std::size_t>(limit.rlim_cur);
        auto* reactor = new ACE_Reactor(new TOmEpollReactor(size), true);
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
    : TOmAceAsynchConnection(remote, local), FServer(server)
{
    // The reactor keeps the object alive while it calls it back.
    reference_counting_policy().value(ACE_Event_Handler::Reference_Counting_Policy::ENABLED);
    FStream.set_handle(stream.get_handle());
    stream.set_handle(ACE_INVALID_HANDLE);
    FStream.enable(ACE_NONBLOCK);
    // Armed for input from the start: input that comes before a read is asked
    // for is only noted, and read when the read comes.
    if (Reactor()->register_handler(this, ACE_Event_Handler::READ_MASK) == -1) {
        FStream.close();
        throw EExNetwork("Error registering reactor handler for reading.");
    }
}

TOmAceAsynchConnectionReactor::~TOmAceAsynchConnectionReactor() = default;

void TOmAceAsynchConnectionReactor::FinalRelease()
{
    ReleaseRequests();
    // The reactor thread takes its own reference on a handler only after it
    // has found it for an event: removing and freeing the handler here could
    // free it in that gap. While the event loop runs, the handler leaves the
    // reactor on the reactor thread (see handle_exception).
    if (GLoopRunning.load() != 0 && Reactor()->notify(this, ACE_Event_Handler::EXCEPT_MASK) == 0)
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
    Reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
    FStream.close();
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

void TOmAceAsynchConnectionReactor::Arm()
{
    ACE_Reactor_Mask wanted = 0;
    if (FCurrentRead != nullptr && !FReadable && FClosed == 0)
        wanted |= ACE_Event_Handler::READ_MASK;
    if (FWaitingToWrite)
        wanted |= ACE_Event_Handler::WRITE_MASK;
    if (wanted == 0)
        return;
    if (FArmed.load()) {
        // An event under way may have disarmed it already: the reactor then
        // only records the mask, and the event's notification arms it again.
        if ((wanted & ~FMask) != 0) {
            FMask |= wanted;
            Reactor()->mask_ops(this, FMask, ACE_Reactor::SET_MASK);
        }
        return;
    }
    // Disarmed by an event: a new mask is only recorded, the resume arms it.
    // (Mask changes cost more than the resume: mostly the mask stays.)
    if (wanted != FMask) {
        FMask = wanted;
        Reactor()->mask_ops(this, wanted, ACE_Reactor::SET_MASK);
    }
    FArmed.store(true);
    Reactor()->resume_handler(this);
}

void TOmAceAsynchConnectionReactor::PostReady(TReady kind)
{
    if (!TryAddRef())
        return;
    TOmReactorNotification* notification = nullptr;
    switch (kind) {
    case TReady::Read: notification = new TOmReadReadyNotification(FServer, this); break;
    case TReady::Write: notification = new TOmWriteReadyNotification(FServer, this); break;
    case TReady::Close: notification = new TOmCloseNotification(FServer, this); break;
    }
    notification->Post();
    notification->Release();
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
        PostReady(TReady::Read);
    } else {
        Arm();
    }
}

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
            PostReady(TReady::Write);
    }
}

void TOmAceAsynchConnectionReactor::FailWrite(TOmWriteRequest* request)
{
    request->SetResult(-1);
    request->Post();
    request->Release();
}

int TOmAceAsynchConnectionReactor::handle_input(ACE_HANDLE)
{
    FArmed.store(false);
    PostReady(TReady::Read);
    return 0;
}

int TOmAceAsynchConnectionReactor::handle_output(ACE_HANDLE)
{
    FArmed.store(false);
    PostReady(TReady::Write);
    return 0;
}

int TOmAceAsynchConnectionReactor::handle_close(ACE_HANDLE, ACE_Reactor_Mask)
{
    PostReady(TReady::Close);
    return 0;
}

void TOmAceAsynchConnectionReactor::DoRead()
{
    char buffer[ReceiveSize];
    TOmReadRequest* request = nullptr;
    ssize_t received = 0;
    Guarded(ConnectionCategory, "handle_input", [&] {
        TOmMutexGuard guard(FLock);
        if (FCurrentRead == nullptr) {
            FReadable = true;  // the data waits for a read
            return;
        }
        received = FStream.recv(buffer, sizeof buffer);
        if (received < 0 && WouldBlock(errno)) {
            FReadable = false;
            Arm();
            return;
        }
        FReadable = received == static_cast<ssize_t>(sizeof buffer);
        request = FCurrentRead;
        FCurrentRead = nullptr;
    });
    if (request == nullptr)
        return;
    // The delegate runs here, outside the lock; it usually asks for the next
    // read, and whatever it asked for is waited for afterwards.
    struct TAfterDelegate {
        TOmAceAsynchConnectionReactor* Connection;
        TOmReadRequest* Request;
        ~TAfterDelegate()
        {
            Request->Release();
            TOmMutexGuard guard(Connection->FLock);
            Connection->Arm();
        }
    } after{this, request};
    if (received > 0)
        request->Deliver(0, buffer, static_cast<int32_t>(received));
    else
        request->Deliver(received == 0 ? 0 : -1, nullptr, 0);
}

void TOmAceAsynchConnectionReactor::DoWrite()
{
    Guarded(ConnectionCategory, "handle_output", [this] {
        TOmMutexGuard guard(FLock);
        FWaitingToWrite = false;
        WritePending();
        Arm();
    });
}

void TOmAceAsynchConnectionReactor::WritePending()
{
    while (FCurrentWrite != nullptr) {
        TOmWriteRequest* request = FCurrentWrite;
        const std::size_t unsent = request->GetBytesTotal() - request->GetBytesWritten();
        const ssize_t sent =
            unsent == 0 ? 0 : ACE_OS::send(FStream.get_handle(), request->GetUnsent(), unsent, MSG_NOSIGNAL);
        if (sent < 0 && WouldBlock(errno)) {
            FWaitingToWrite = true;
            Arm();
            return;
        }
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

TOmAceSocketServerReactor::TOmAceSocketServerReactor() : FEvent(OmCreateSyncEvent(false)) {}

TOmAceSocketServerReactor::~TOmAceSocketServerReactor()
{
    FStop.store(1);
    while (FRunning.load() != 0)
        OmSleep(10);
    CloseAcceptor(FSecureAcceptor, true);
    CloseAcceptor(FAcceptor, true);
    for (TOmReactorNotification* notification : FNotifications)
        notification->Release();
}

bool TOmAceSocketServerReactor::OpenAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, int32_t port,
                                             int32_t backlog, const char* registerError)
{
    if (port == 0)
        return true;
    const ACE_INET_Addr address(static_cast<u_short>(port), static_cast<ACE_UINT32>(INADDR_ANY));
    auto opened = std::make_unique<ACE_SOCK_Acceptor>();
    if (opened->open(address, 1, PF_INET, backlog > 0 ? backlog : ACE_DEFAULT_BACKLOG) == -1)
        return false;
    opened->enable(ACE_NONBLOCK);
    // In place before the reactor thread can see the handle.
    acceptor = std::move(opened);
    if (Reactor()->register_handler(acceptor->get_handle(), this, ACE_Event_Handler::ACCEPT_MASK) == -1) {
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
        Reactor()->remove_handler(acceptor->get_handle(),
                                  ACE_Event_Handler::ACCEPT_MASK | ACE_Event_Handler::DONT_CALL);
    acceptor->close();
    acceptor.reset();
}

bool TOmAceSocketServerReactor::Open(int32_t port, int32_t securePort, int32_t backlog)
{
    OmInstallEpollReactor();
    std::signal(SIGPIPE, SIG_IGN);
    if (!OpenAcceptor(FSecureAcceptor, securePort, backlog,
                      "Error registering reactor handler for accepts over secure port.") ||
        !OpenAcceptor(FAcceptor, port, backlog, "Error registering reactor handler for accepts over insecure port."))
        return false;
    FRunning.store(1);
    try {
        FNotificationThread = OmCreateThread(&TOmAceSocketServerReactor::NotificationThread, this);
    } catch (...) {
        FRunning.store(0);
        throw;
    }
    return TOmSocketServerBase::Open(port, securePort, backlog);
}

void TOmAceSocketServerReactor::Stop()
{
    FStop.store(1);
    FEvent->Signal();
    while (FRunning.load() != 0)
        OmSleep(10);
    EndEventLoop();
}

void TOmAceSocketServerReactor::RunEventLoop()
{
    int32_t users;
    {
        TOmLockGuard guard(GReactorLock);
        if (FLoopUse != TLoopUse::None)
            return;  // stopped before its thread got here
        FLoopUse = TLoopUse::Using;
        users = GReactorUsers++;
        if (users == 0) {
            Reactor()->reset_reactor_event_loop();
            Reactor()->owner(ACE_Thread::self());
        }
    }
    if (users != 0)
        return;
    GLoopRunning.store(1);
    if (Reactor()->run_reactor_event_loop() != 0)
        OmLogError("OmbrelServer", "TOmAceSocketServerReactor::RunEventLoop: ACE_Reactor::run_event_loop failed");
    GLoopRunning.store(0);
    // Handlers that asked to leave the reactor just before the loop ended.
    TOmLockGuard guard(GReactorLock);
    Reactor()->reset_reactor_event_loop();
    for (int round = 0; round < 64; ++round) {
        ACE_Time_Value none = ACE_Time_Value::zero;
        if (Reactor()->handle_events(none) <= 0)
            break;
    }
    Reactor()->end_reactor_event_loop();
}

void TOmAceSocketServerReactor::EndEventLoop()
{
    TOmLockGuard guard(GReactorLock);
    const bool wasUsing = FLoopUse == TLoopUse::Using;
    FLoopUse = TLoopUse::Ended;
    if (wasUsing && GReactorUsers-- == 1)
        Reactor()->end_reactor_event_loop();
}

void TOmAceSocketServerReactor::PostNotification(TOmReactorNotification* notification)
{
    notification->AddRef();
    TOmMutexGuard guard(FLock);
    const bool wasEmpty = FNotifications.empty();
    FNotifications.push_back(notification);
    // The thread resets the event only when it takes the whole queue.
    if (wasEmpty)
        FEvent->Signal();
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
            Guarded(ServerCategory, "read/write notifications thread", [notification] { notification->Fire(); });
            notification->Release();
        }
        batch.clear();
    }
    server->FRunning.store(0);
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
    if (acceptor.accept(stream, &remote, nullptr, 1, Reactor()->uses_event_associations()) == -1) {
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
