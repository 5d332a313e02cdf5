#include "om/ReactorSocketServer.h"
#include "ReactorHandOver.h"

#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"

#include <ace/Dev_Poll_Reactor.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

namespace {

using om_reactor::Guarded;
using om_reactor::ServerCategory;

constexpr const char* ConnectionCategory = "TOmAceAsynchConnectionReactor";
constexpr std::size_t ReceiveSize = 512;
// Connections accepted in one turn of the loop: a burst goes in few turns,
// and a port never holds up the loop for long.
constexpr int AcceptBatch = 64;
// How soon a port paused for lack of descriptors tries again: a freed
// descriptor is taken within it, and ten failed accepts a second cost nothing.
const ACE_Time_Value AcceptRetry(0, 100 * 1000);

// Users of the process-wide reactor's event loop.
int32_t GReactorUsers = 0;
TOmRecursiveLock GReactorLock;
void RunReactorLoop(ACE_Reactor* reactor)
{
    if (reactor->run_reactor_event_loop() != 0)
        OmLogError("OmbrelServer", "TOmAceSocketServerReactor::RunEventLoop: ACE_Reactor::run_event_loop failed");
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Readiness of a connection (read, write and close bits), run by the
// notification thread; holds a reference.
class TOmReadyNotification : public TOmReactorNotification {
public:
    TOmReadyNotification(TOmReactorNotifier* notifier, TOmAceAsynchConnectionReactor* connection, uint8_t ready)
        : TOmReactorNotification(notifier), FConnection(connection), FReady(ready)
    {
    }
    ~TOmReadyNotification() override { FConnection->Release(); }
    void Fire() override { FConnection->Serve(FReady); }

private:
    TOmAceAsynchConnectionReactor* FConnection;
    const uint8_t FReady;
};

// A released connection leaving its poll set: on the thread that holds the
// set, outside the timed calls, so that no other thread waits on the set
// meanwhile and no later wait can name it; or on the posting thread once the
// set's loop has ended.
class TOmUnregisterNotification : public TOmReactorNotification {
public:
    TOmUnregisterNotification(TOmReactorNotifier* notifier, TOmAceAsynchConnectionReactor* connection)
        : TOmReactorNotification(notifier), FConnection(connection)
    {
    }
    void Fire() override { FConnection->Unregister(); }
    void Drop() override { FConnection->Unregister(); }
    bool CallsDelegate() const override { return false; }

private:
    TOmAceAsynchConnectionReactor* FConnection;
};

}  // namespace

// The soft limit of open descriptors.
static std::size_t DescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t OmRaiseOpenFileLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    return DescriptorLimit();
}

std::string OmOutOfDescriptorsText(int error)
{
    const std::string limit = std::to_string(DescriptorLimit());
    return std::string("Connections are not accepted: ") +
           (error == ENFILE ? "the system is at its limit of open files (fs.file-max; the server's own limit is " +
                                  limit + ")"
                            : "the server is at its limit of " + limit + " open files") +
           " (" + std::strerror(error) +
           "). They wait, and are accepted as sessions end and free their descriptors. To serve more sessions, "
           "raise the limit: LimitNOFILE= in the server's systemd unit, or ulimit -n before the start.";
}

// ACE sets the process's descriptor limit to the size.
static ACE_Dev_Poll_Reactor* OmNewEpollReactor(std::size_t size)
{
    // No handler of ours takes signals: dispatching need not mask them. A wait
    // that a signal or a stop and continue interrupts starts again instead of
    // ending the event loop.
    return new ACE_Dev_Poll_Reactor(size, true, nullptr, nullptr, 0, nullptr, 0);
}

void OmInstallEpollReactor()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OmRaiseOpenFileLimit();
        auto* reactor = new ACE_Reactor(OmNewEpollReactor(DescriptorLimit()), true);
        ACE_Reactor* previous = ACE_Reactor::instance(reactor, true);
        (void)previous;  // ACE's default reactor stays with ACE, which frees it at exit
    });
}

// ---------------------------------------------------------------------------
// Notifications

void TOmReactorNotification::Post() { FNotifier->Post(this); }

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

TOmWriteRequest::TOmWriteRequest(TOmReactorNotifier* notifier, const char* data, std::size_t length,
                                 const TOmDelegate& delegate)
    : TOmReactorNotification(notifier), FData(new char[length > 0 ? length : 1]), FBytesTotal(length),
      FDelegate(delegate)
{
    std::memcpy(FData.get(), data, length);
}

void TOmWriteRequest::Fire() { OmInvokeDelegate<TOmWriteSignature>(FDelegate, FResult); }

// ---------------------------------------------------------------------------
// Connection

TOmAceAsynchConnectionReactor::TOmAceAsynchConnectionReactor(TOmReactorNotifier* notifier, ACE_SOCK_Stream& stream,
                                                             const ACE_INET_Addr& remote, const ACE_INET_Addr& local)
    : TOmAceAsynchConnection(remote, local), FNotifier(notifier)
{
    FStream.set_handle(stream.get_handle());
    stream.set_handle(ACE_INVALID_HANDLE);
    FStream.enable(ACE_NONBLOCK);
    // Edge-triggered: each change is reported once, so input that comes before
    // a read is asked for is noted and read when the read comes.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = this;
    if (!notifier->AddConnection(this)) {
        FStream.close();
        throw EExNetwork("Error registering reactor handler for reading.");
    }
    if (epoll_ctl(notifier->GetPollSet(), EPOLL_CTL_ADD, FStream.get_handle(), &event) == -1) {
        notifier->RemoveConnection(this);
        FStream.close();
        throw EExNetwork("Error registering reactor handler for reading.");
    }
}

TOmAceAsynchConnectionReactor::~TOmAceAsynchConnectionReactor() = default;

void TOmAceAsynchConnectionReactor::FinalRelease()
{
    ReleaseRequests();
    // The notification thread finds the connection through its poll set:
    // removing and freeing it elsewhere could free it under that thread's
    // feet, so it leaves the set on that thread.
    TOmReactorNotification* notification = new TOmUnregisterNotification(FNotifier, this);
    notification->Post();
    notification->Release();
}

void TOmAceAsynchConnectionReactor::Unregister()
{
    // Removed explicitly: a child process may hold a copy of the descriptor,
    // and closing it then leaves the registration in place.
    epoll_ctl(FNotifier->GetPollSet(), EPOLL_CTL_DEL, FStream.get_handle(), nullptr);
    FStream.close();
    FNotifier->RemoveConnection(this);
    delete this;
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

void TOmAceAsynchConnectionReactor::PostReady(uint8_t ready)
{
    if (!TryAddRef())
        return;
    TOmReactorNotification* notification = new TOmReadyNotification(FNotifier, this, ready);
    notification->Post();
    notification->Release();
}

void TOmAceAsynchConnectionReactor::Ready(uint32_t events)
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
    if (ready != 0)
        Serve(ready);
}

void TOmAceAsynchConnectionReactor::Serve(uint8_t ready)
{
    // A thread that took over the poll set from a call of this connection
    // still running must not serve it beside that call.
    uint8_t state = FService.load(std::memory_order_relaxed);
    for (;;) {
        if ((state & InService) == 0) {
            if (FService.compare_exchange_weak(state, InService, std::memory_order_acquire))
                break;
        } else if (FService.compare_exchange_weak(state, static_cast<uint8_t>(state | ready),
                                                  std::memory_order_release)) {
            return;  // the serving thread takes them after its own
        }
    }
    for (;;) {
        Guarded(ServerCategory, "read/write notifications thread", [&] { DoReady(ready); }, ".");
        uint8_t served = InService;
        if (FService.compare_exchange_strong(served, 0, std::memory_order_release, std::memory_order_relaxed))
            return;
        ready = static_cast<uint8_t>(FService.exchange(InService, std::memory_order_acquire) & ~InService);
    }
}

void TOmAceAsynchConnectionReactor::DoReady(uint8_t ready)
{
    if ((ready & ReadReady) != 0)
        DoRead((ready & InputEnded) != 0);
    if ((ready & WriteReady) != 0)
        DoWrite();
    if ((ready & CloseReady) != 0)
        DoClose();
    if ((ready & AbandonReady) != 0)
        Abandon();
}

void TOmAceAsynchConnectionReactor::Read(uint32_t size, const TOmDelegate& delegate)
{
    auto* request = new TOmReadRequest(FNotifier, size, delegate);
    bool taken = false;
    bool readable = false;
    {
        TOmMutexGuard guard(FLock);
        if (FCurrentRead != nullptr)
            FCurrentRead->Release();
        FCurrentRead = nullptr;
        if (FClosed == 0) {
            FCurrentRead = request;
            taken = true;
            readable = FReadable;
        }
    }
    if (taken) {
        // Otherwise the poll set reports the next input.
        if (readable)
            PostReady(ReadReady);
        return;
    }
    request->Complete(-1, nullptr, 0);
    request->Post();
    request->Release();
}

bool TOmAceAsynchConnectionReactor::HasMoreInput() { return FReadable.load(); }

void TOmAceAsynchConnectionReactor::Send(const char* data, std::size_t length, const TOmDelegate& delegate)
{
    TOmWriteRequest* request = nullptr;
    int32_t result = -1;
    {
        TOmMutexGuard guard(FLock);
        if (FClosed == 0 && !FCutOff && FUnsentBytes + length > OmMaxQueuedOutput) {
            FCutOff = true;
            OmLogLimited("ERROR", OmConnectionCategory, OmOutputLimitText(GetPeerAddress()));
            Shutdown();
        }
        if (FClosed == 0 && !FCutOff) {
            if (FCurrentWrite != nullptr) {
                FUnsentBytes += length;
                FWriteQueue.push_back(new TOmWriteRequest(FNotifier, data, length, delegate));
                return;
            }
            // A socket is usually writable: the bytes go out at once, on
            // whichever thread this is, straight from the caller's buffer.
            std::size_t sent = 0;
            ssize_t count = 0;
            while (sent < length &&
                   (count = ACE_OS::send(FStream.get_handle(), data + sent, length - sent, MSG_NOSIGNAL)) > 0)
                sent += static_cast<std::size_t>(count);
            if (sent < length && count < 0 && WouldBlock(errno)) {
                // The rest waits for the poll set to report room.
                request = new TOmWriteRequest(FNotifier, data, length, delegate);
                request->AddBytesWritten(sent);
                FUnsentBytes += length - sent;
                FCurrentWrite = request;
                return;
            }
            result = sent == length ? 0 : -1;
        }
    }
    // Done (or failed) within the call: the delegate runs here, outside the
    // lock, as it would on the notification thread.
    Guarded(ServerCategory, "read/write notifications thread",
            [&] { OmInvokeDelegate<TOmWriteSignature>(delegate, result); }, ".");
}

void TOmAceAsynchConnectionReactor::PostAll(std::vector<TOmWriteRequest*>& done)
{
    for (TOmWriteRequest* request : done) {
        request->Post();
        request->Release();
    }
    done.clear();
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
    std::vector<TOmWriteRequest*> done;
    Guarded(ConnectionCategory, "handle_output", [&] {
        TOmMutexGuard guard(FLock);
        WritePending(done);
    });
    PostAll(done);
}

void TOmAceAsynchConnectionReactor::WritePending(std::vector<TOmWriteRequest*>& done)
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
        done.push_back(request);
        if (!FWriteQueue.empty()) {
            FCurrentWrite = FWriteQueue.front();
            FWriteQueue.pop_front();
        }
    }
}

void TOmAceAsynchConnectionReactor::Abandon()
{
    struct TCounted {
        TOmReactorNotifier* Notifier;
        ~TCounted() { Notifier->EndDone(); }
    } counted{FNotifier};
    TOmReadRequest* request = nullptr;
    {
        TOmMutexGuard guard(FLock);
        request = FCurrentRead;
        FCurrentRead = nullptr;
    }
    DoClose();
    if (request != nullptr) {
        struct TReleaseRequest {
            TOmReadRequest* Request;
            ~TReleaseRequest() { Request->Release(); }
        } release{request};
        request->Deliver(-1, nullptr, 0);
    }
}

void TOmAceAsynchConnectionReactor::DoClose()
{
    std::vector<TOmWriteRequest*> failed;
    {
        TOmMutexGuard guard(FLock);
        FClosed = 1;
        if (FCurrentWrite != nullptr)
            failed.push_back(std::exchange(FCurrentWrite, nullptr));
        failed.insert(failed.end(), FWriteQueue.begin(), FWriteQueue.end());
        FWriteQueue.clear();
        FUnsentBytes = 0;
    }
    for (TOmWriteRequest* request : failed)
        request->SetResult(-1);
    PostAll(failed);
}

// ---------------------------------------------------------------------------
// Notification thread

TOmReactorNotifier::~TOmReactorNotifier()
{
    if (FWake != -1)
        ::close(FWake);
    if (FPollSet != -1)
        ::close(FPollSet);
}

bool TOmReactorNotifier::Open()
{
    FPollSet = epoll_create1(EPOLL_CLOEXEC);
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FPollSet == -1 || FWake == -1)
        return false;
    // Level-triggered, and its data is null where a connection's is itself.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    return epoll_ctl(FPollSet, EPOLL_CTL_ADD, FWake, &event) == 0;
}

void TOmReactorNotifier::Start()
{
    {
        TOmMutexGuard guard(FLock);
        FEnded = false;
        FClosing = false;
    }
    FRunning.store(1);
}

void TOmReactorNotifier::RequestStop()
{
    FStop.store(1);
    const uint64_t one = 1;
    if (FWake != -1)
        (void)!::write(FWake, &one, sizeof one);
}

bool TOmReactorNotifier::WaitStopped()
{
    std::unique_lock lock(FStoppedLock);
    return OmWaitWithinStop(FStopped, lock, [this] { return FRunning.load() == 0; });
}

void TOmReactorNotifier::Post(TOmReactorNotification* notification)
{
    {
        TOmMutexGuard guard(FLock);
        if (!FEnded) {
            notification->AddRef();
            const bool wasEmpty = FNotifications.empty();
            FNotifications.push_back(notification);
            // The thread takes the whole queue at once: only the first post
            // after that needs to wake it.
            if (wasEmpty) {
                const uint64_t one = 1;
                (void)!::write(FWake, &one, sizeof one);
            }
            return;
        }
    }
    Guarded(ServerCategory, "read/write notifications thread", [notification] { notification->Drop(); }, ".");
}

bool TOmReactorNotifier::AddConnection(TOmAceAsynchConnectionReactor* connection)
{
    TOmMutexGuard guard(FLock);
    if (FClosing)
        return false;
    FConnections.insert(connection);
    FConnectionCount.store(FConnections.size());
    return true;
}

bool TOmReactorNotifier::Closing()
{
    TOmMutexGuard guard(FLock);
    return FClosing;
}

void TOmReactorNotifier::RemoveConnection(TOmAceAsynchConnectionReactor* connection)
{
    TOmMutexGuard guard(FLock);
    FConnections.erase(connection);
    FConnectionCount.store(FConnections.size());
}

void TOmReactorNotifier::BeginEnd()
{
    TOmMutexGuard guard(FLock);
    FClosing = true;
    for (TOmAceAsynchConnectionReactor* connection : FConnections)
        if (connection->TryAddRef())
            FEndList.push_back(connection);
    FEndNext = 0;
    FEndsTotal.store(FEndList.size());
}

bool TOmReactorNotifier::Ended()
{
    std::lock_guard guard(FStoppedLock);
    FRunning.store(0);
    FStopped.notify_all();
    return true;
}

// ---------------------------------------------------------------------------
// Server

TOmAceSocketServerReactor::TOmAceSocketServerReactor(TOmReactorServerOptions options)
    : FOptions(std::move(options)), FThreads(std::make_shared<TOmReactorThreads>())
{
}

TOmAceSocketServerReactor::~TOmAceSocketServerReactor()
{
    if (FReactor != nullptr)
        FReactor->cancel_timer(this);
    StopNotifiers();
    if (FOwnReactor) {
        FOwnReactor->end_reactor_event_loop();
        JoinOwnThreads();
    }
    CloseAcceptor(FSecureAcceptor, true);
    CloseAcceptor(FAcceptor, true);
    LetGoOfNotifiers();
    FOwnReactor.reset();
}

bool TOmAceSocketServerReactor::OpenAcceptor(std::unique_ptr<ACE_SOCK_Acceptor>& acceptor, int32_t port,
                                             int32_t backlog, bool secure, const char* registerError)
{
    if (port == 0)
        return true;
    ACE_INET_Addr address(static_cast<u_short>(port), static_cast<ACE_UINT32>(INADDR_ANY));
    auto opened = std::make_unique<ACE_SOCK_Acceptor>();
    if ((!FOptions.BindAddress.empty() &&
         address.set(static_cast<u_short>(port), FOptions.BindAddress.c_str(), 1, AF_INET) == -1) ||
        opened->open(address, 1, PF_INET, backlog > 0 ? backlog : ACE_DEFAULT_BACKLOG) == -1) {
        FOpenFailure = TOpenFailure{port, secure, errno};
        return false;
    }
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

std::vector<int> TOmAceSocketServerReactor::ListeningDescriptors() const
{
    std::vector<int> descriptors;
    for (const auto* acceptor : {FAcceptor.get(), FSecureAcceptor.get()})
        if (acceptor != nullptr)
            descriptors.push_back(acceptor->get_handle());
    return descriptors;
}

bool TOmAceSocketServerReactor::Open(int32_t port, int32_t securePort, int32_t backlog)
{
    FOpenFailure = TOpenFailure{};
    if (FReactor == nullptr) {
        if (FOptions.OwnReactor) {
            // Sized for the current limit, which it must not change: it
            // watches only the acceptors.
            FOwnReactor = std::make_unique<ACE_Reactor>(OmNewEpollReactor(DescriptorLimit()), true);
            FReactor = FOwnReactor.get();
        } else {
            OmInstallEpollReactor();
            FReactor = ACE_Reactor::instance();
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (FNotifiers.empty()) {
        const unsigned count = std::max(1u, FOptions.NotificationThreads);
        for (unsigned i = 0; i < count; ++i) {
            auto notifier = std::make_unique<TOmReactorNotifier>();
            if (!notifier->Open()) {
                FNotifiers.clear();
                return false;
            }
            FNotifiers.push_back(std::move(notifier));
        }
    }
    if (!OpenAcceptor(FSecureAcceptor, securePort, backlog, true,
                      "Error registering reactor handler for accepts over secure port.") ||
        !OpenAcceptor(FAcceptor, port, backlog, false,
                      "Error registering reactor handler for accepts over insecure port."))
        return false;
    if (!FMonitor.joinable()) {
        for (size_t i = 0; i < FNotifiers.size(); ++i) {
            auto& notifier = FNotifiers[i];
            const std::string name =
                "network thread " + std::to_string(i + 1) + " of " + std::to_string(FNotifiers.size());
            std::string failure = "Failed to create thread";
            TOmReactorRunner* runner = NewRunner(name.c_str(), &failure);
            if (runner == nullptr) {
                StopNotifiers();
                throw EExException(failure.c_str());
            }
            notifier->Server = this;
            notifier->Start();
            Hand(*notifier, runner, 1);
        }
        try {
            FMonitor = std::thread(&TOmAceSocketServerReactor::Monitor, this);
        } catch (...) {
            StopNotifiers();
            throw EExException("Failed to create thread");
        }
    }
    if (FOwnReactor) {
        StartOwnThreads();
        return true;
    }
    return TOmSocketServerBase::Open(port, securePort, backlog);
}

void TOmAceSocketServerReactor::StartOwnThreads()
{
    SetStarted(true);
    try {
        FOwnLoopThread = std::thread([this] {
            try {
                RunEventLoop();
            } catch (...) {
                OmLogCurrentException(ServerCategory, "RunEventLoop");
            }
            SetStarted(false);
        });
    } catch (...) {
        StopNotifiers();
        SetStarted(false);
        throw EExException("Failed to create thread");
    }
}

void TOmAceSocketServerReactor::JoinOwnThreads()
{
    if (FOwnLoopThread.joinable())
        FOwnLoopThread.join();
}

void TOmAceSocketServerReactor::StopNotifiers()
{
    // The monitor goes on handing a set on from a stuck call until its
    // notifier has stopped. Closing the connections runs their owners' code
    // (an application's stop): each end has the stop's grace, which counts
    // again as each end returns, so only an end that is stuck runs out of
    // it; a thread still in one then is left to the end of the process.
    for (auto& notifier : FNotifiers)
        notifier->RequestStop();
    for (auto& notifier : FNotifiers)
        notifier->WaitStopped();
    if (FMonitor.joinable()) {
        {
            std::lock_guard guard(FMonitorLock);
            FMonitorStop = true;
        }
        FMonitorWake.notify_all();
        FMonitor.join();
    }
    ReapRunners(true);
    std::size_t left = 0;
    for (auto& notifier : FNotifiers)
        left += notifier->EndsLeft();
    if (left != 0)
        OmLogWarning(ServerCategory, "The server stopped without ending " + std::to_string(left) +
                                         " connections: their ends did not return in time.");
}

void TOmAceSocketServerReactor::Stop()
{
    StopNotifiers();
    EndEventLoop();
    if (FOwnReactor)
        JoinOwnThreads();
}

void TOmAceSocketServerReactor::RunEventLoop()
{
    if (FOwnReactor) {
        FOwnReactor->owner(ACE_Thread::self());
        RunReactorLoop(FOwnReactor.get());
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
    RunReactorLoop(FReactor);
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

int TOmAceSocketServerReactor::handle_input(ACE_HANDLE handle)
{
    ACE_SOCK_Acceptor* acceptor = nullptr;
    bool secure = false;
    if (FAcceptor && handle == FAcceptor->get_handle()) {
        acceptor = FAcceptor.get();
    } else if (FSecureAcceptor && handle == FSecureAcceptor->get_handle()) {
        acceptor = FSecureAcceptor.get();
        secure = true;
    } else {
        OmLogError(ServerCategory, "Unknown reactor input handle");
        FReactor->resume_handler(handle);
        return 0;
    }
    for (int i = 0; i < AcceptBatch && !FAcceptPaused; ++i)
        if (!Accept(*acceptor, secure))
            break;
    // Whatever happened to this connection, the port keeps accepting, unless
    // there is no descriptor to accept with.
    if (!FAcceptPaused)
        FReactor->resume_handler(handle);
    return 0;
}

int TOmAceSocketServerReactor::handle_timeout(const ACE_Time_Value&, const void*)
{
    FAcceptPaused = false;
    SetAccepting(true);
    return 0;
}

void TOmAceSocketServerReactor::SetAccepting(bool accepting)
{
    for (auto* acceptor : {FAcceptor.get(), FSecureAcceptor.get()}) {
        if (acceptor == nullptr)
            continue;
        if (accepting)
            FReactor->resume_handler(acceptor->get_handle());
        else
            FReactor->suspend_handler(acceptor->get_handle());
    }
}

void TOmAceSocketServerReactor::PauseAccepting(int error)
{
    // Once for each shortage: it lasts until the ports have been found empty.
    if (!FShortOfDescriptors)
        OmLogLimited("ERROR", ServerCategory, OmOutOfDescriptorsText(error));
    FShortOfDescriptors = true;
    if (FReactor->schedule_timer(this, nullptr, AcceptRetry) == -1) {
        // Without a timer nothing would resume the ports: they keep accepting.
        OmLogError(ServerCategory, "Accepting could not pause: no timer.");
        return;
    }
    FAcceptPaused = true;
    SetAccepting(false);
}

std::size_t TOmAceSocketServerReactor::GetConnectionCount() const noexcept
{
    std::size_t count = 0;
    for (const auto& notifier : FNotifiers)
        count += notifier->GetConnectionCount();
    return count;
}

TOmReactorNotifier& TOmAceSocketServerReactor::LeastLoaded()
{
    TOmReactorNotifier* least = FNotifiers.front().get();
    std::size_t leastCount = least->GetConnectionCount();
    for (std::size_t i = 1; i < FNotifiers.size() && leastCount > 0; ++i) {
        const std::size_t count = FNotifiers[i]->GetConnectionCount();
        if (count < leastCount) {
            least = FNotifiers[i].get();
            leastCount = count;
        }
    }
    return *least;
}

bool TOmAceSocketServerReactor::Accept(ACE_SOCK_Acceptor& acceptor, bool secure)
{
    ACE_SOCK_Stream stream;
    ACE_INET_Addr remote;
    if (acceptor.accept(stream, &remote, nullptr, 1, FReactor->uses_event_associations()) == -1) {
        const int error = errno;
        if (WouldBlock(error)) {
            FShortOfDescriptors = false;
        } else if (error == EMFILE || error == ENFILE) {
            PauseAccepting(error);
        } else {
            OmLogError(ServerCategory, "Error accepting connection.");
        }
        return false;
    }
    // Replies are written in several sends: without this each later send waits
    // for the client's delayed acknowledgement.
    int noDelay = 1;
    ::setsockopt(stream.get_handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    ACE_INET_Addr local;
    stream.get_local_addr(local);
    Guarded(ServerCategory, "handle_input", [&] {
        TOmReactorNotifier& notifier = LeastLoaded();
        TOmAceAsynchConnectionReactor* transport = nullptr;
        try {
            transport = new TOmAceAsynchConnectionReactor(&notifier, stream, remote, local);
        } catch (...) {
            stream.close();
            // The stop has begun: the client is turned away, nothing failed.
            if (notifier.Closing())
                return;
            throw;
        }
        try {
            AdmitConnection(transport, secure ? 1 : 0, ServerCategory);
        } catch (...) {
            transport->Release();
            throw;
        }
        transport->Release();
    });
    return true;
}

int TOmAceSocketServerReactor::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask)
{
    // The reactor has let go of a port whose socket no longer listens (the
    // server's stop ends the listening as its first step; connects are
    // refused from then on). Its descriptor is closed with the server, on
    // the stop's thread once the loop has ended, as a listening one is: a
    // close here would be unordered with the other threads' uses of it.
    if ((FAcceptor && handle == FAcceptor->get_handle()) ||
        (FSecureAcceptor && handle == FSecureAcceptor->get_handle()))
        return 0;
    OmLogError("OmbrelServer", "TOmAceSocketServerReactor::handle_close -- Unknown reactor close handle");
    return -1;
}
