#include "om/ReactorSocketServer.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <ace/Dev_Poll_Reactor.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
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

ACE_Reactor* Reactor() { return ACE_Reactor::instance(); }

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
        auto* reactor = new ACE_Reactor(new ACE_Dev_Poll_Reactor(size), true);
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
    OmInvokeDelegate<TOmReadSignature>(FDelegate, FError, FData.get(), FCount);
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
    // The epoll reactor takes no empty mask: register for input and clear it at
    // once; input seen meanwhile finds no read asked for and waits.
    if (Reactor()->register_handler(this, ACE_Event_Handler::READ_MASK) == -1) {
        FStream.close();
        throw EExNetwork("Error registering reactor handler for reading.");
    }
    ClearMask(ACE_Event_Handler::READ_MASK);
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
    // The epoll reactor refuses to remove a handle that waits for nothing: put
    // it back first (both fail when the reactor has removed it already).
    AddMask(ACE_Event_Handler::READ_MASK);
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

void TOmAceAsynchConnectionReactor::AddMask(ACE_Reactor_Mask mask)
{
    Reactor()->mask_ops(this, mask, ACE_Reactor::ADD_MASK);
}

void TOmAceAsynchConnectionReactor::ClearMask(ACE_Reactor_Mask mask)
{
    Reactor()->mask_ops(this, mask, ACE_Reactor::CLR_MASK);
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
    } else if (FMoreToRead) {
        // The last receive filled its buffer: more is probably waiting already.
        PostReady(TReady::Read);
    } else {
        AddMask(ACE_Event_Handler::READ_MASK);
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
    ClearMask(ACE_Event_Handler::READ_MASK);
    PostReady(TReady::Read);
    return 0;
}

int TOmAceAsynchConnectionReactor::handle_output(ACE_HANDLE)
{
    ClearMask(ACE_Event_Handler::WRITE_MASK);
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
    Guarded(ConnectionCategory, "handle_input", [this] {
        TOmMutexGuard guard(FLock);
        if (FCurrentRead == nullptr)
            return;  // no read asked for: the data waits
        char buffer[ReceiveSize];
        const ssize_t received = FStream.recv(buffer, sizeof buffer);
        const int error = errno;
        FMoreToRead = received == static_cast<ssize_t>(sizeof buffer);
        if (received < 0 && WouldBlock(error)) {
            AddMask(ACE_Event_Handler::READ_MASK);
            return;
        }
        TOmReadRequest* request = FCurrentRead;
        FCurrentRead = nullptr;
        if (received > 0)
            request->Complete(0, buffer, static_cast<int32_t>(received));
        else
            request->Complete(received == 0 ? 0 : -1, nullptr, 0);
        request->Post();
        request->Release();
    });
}

void TOmAceAsynchConnectionReactor::DoWrite()
{
    Guarded(ConnectionCategory, "handle_output", [this] {
        TOmMutexGuard guard(FLock);
        while (FCurrentWrite != nullptr) {
            TOmWriteRequest* request = FCurrentWrite;
            const std::size_t unsent = request->GetBytesTotal() - request->GetBytesWritten();
            const ssize_t sent =
                unsent == 0 ? 0 : ACE_OS::send(FStream.get_handle(), request->GetUnsent(), unsent, MSG_NOSIGNAL);
            if (sent < 0 && WouldBlock(errno)) {
                AddMask(ACE_Event_Handler::WRITE_MASK);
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
    });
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
