// The web port itself: opens the listener and the loops, accepts each
// connection as a page request on a loop of its own turn, and stops: no new
// connection, every one cut off (the sessions see their input end), the
// threads waited for until the deadline.
#include "om/WebPort.h"

#include "om/AsynchConnection.h"
#include "om/ReactorSocketServer.h"
#include "om/WebRequest.h"

#include "WebPortState.h"
#include "WebRoutes.h"
#include "WebTransport.h"

using namespace om_web;

namespace {

// After the system refused an accept for lack of descriptors: the next try.
constexpr std::chrono::milliseconds AcceptPause{100};

}  // namespace

void TOmWebPort::TState::Accept()
{
    TWebLoop& loop = PickLoop();
    Acceptor->async_accept(net::make_strand(loop.Io),
                           [self = shared_from_this(), &loop](const error_code& error, tcp::socket socket) {
                               self->Accepted(error, loop, std::move(socket));
                           });
}

void TOmWebPort::TState::Accepted(const error_code& error, TWebLoop& loop, tcp::socket socket)
{
    // invalid_argument: the server's stop has ended the socket's listening
    // as its first step; there is nothing more to accept.
    if (Stopped.load() || error == net::error::operation_aborted || error == net::error::invalid_argument)
        return;
    if (error == net::error::no_descriptors || error.value() == ENFILE) {
        // Out of descriptors: waiting connections stay queued meanwhile.
        OmLogLimited("ERROR", webPort::Category, OmOutOfDescriptorsText(error.value()));
        AcceptTimer->expires_after(AcceptPause);
        AcceptTimer->async_wait([self = shared_from_this()](const error_code& waited) {
            if (!waited && !self->Stopped.load())
                self->Accept();
        });
        return;
    }
    if (!error) {
        try {
            std::make_shared<THttpConnection>(shared_from_this(), loop, std::move(socket))->Start();
        } catch (...) {
            OmLogCurrentException(webPort::Category, "accept");
        }
    }
    Accept();
}

TOmWebPort::TOmWebPort(TOmWebPortOptions options) : FState(std::make_shared<TState>())
{
    FState->Options = std::move(options);
    std::error_code failed;
    FState->Root = std::filesystem::weakly_canonical(std::filesystem::absolute(FState->Options.Root, failed), failed);
}

TOmWebPort::~TOmWebPort()
{
    Stop();
}

bool TOmWebPort::Open(int32_t port, int32_t, int32_t backlog)
{
    OmRaiseOpenFileLimit();
    error_code error;
    const auto address = FState->Options.BindAddress.empty() ? net::ip::address(net::ip::address_v4::any())
                                                             : net::ip::make_address(FState->Options.BindAddress, error);
    const unsigned threads = std::max(1u, FState->Options.Threads);
    for (unsigned i = 0; i < threads; ++i)
        FState->Loops.push_back(std::make_unique<TWebLoop>());
    auto& acceptor = FState->Acceptor.emplace(net::make_strand(FState->Loops.front()->Io));
    const tcp::endpoint endpoint(address, static_cast<uint16_t>(port));
    if (!error)
        acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(backlog, error);
    if (error) {
        FOpenError = error.value();
        FState->Acceptor.reset();
        FState->Loops.clear();
        return false;
    }
    FPort = acceptor.local_endpoint(error).port();
    FListening = acceptor.native_handle();
    FState->Security.Policy = OmWebSecurityPolicy(FState->Options.Origins, FState->Options.ImageOrigins);
    // X-Frame-Options names no list: it says the same only when the page's
    // own origin alone may frame it.
    FState->Security.FrameOptions = FState->Options.Origins.empty();
    FState->Hosts.Set(FState->Options.Hosts);
    FState->AcceptTimer.emplace(acceptor.get_executor());
    FState->Server.store(this);
    for (auto& loop : FState->Loops)
        loop->Work.emplace(loop->Io.get_executor());
    FState->Accept();
    for (auto& loop : FState->Loops)
        FState->StartThread(*loop, false);
    FState->Monitor = std::thread([state = FState.get()] { state->WatchCalls(); });
    SetStarted(true);
    return true;
}

void TOmWebPort::Stop()
{
    StopBy(std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

void TOmWebPort::StopBy(std::chrono::steady_clock::time_point deadline)
{
    if (!IsStarted() || FState->Stopped.exchange(true))
        return;
    net::post(FState->Acceptor->get_executor(), [state = FState] {
        error_code ignored;
        state->Acceptor->close(ignored);
        state->AcceptTimer->cancel();
    });
    // Every connection ends; the sessions see their input end.
    std::vector<std::shared_ptr<THttpConnection>> requests;
    std::vector<TWebTransport*> sessions;
    {
        std::lock_guard guard(FState->LiveLock);
        for (auto& [connection, weak] : FState->Requests)
            if (auto held = weak.lock())
                requests.push_back(std::move(held));
        for (TWebTransport* session : FState->Sessions)
            if (session->Hold())
                sessions.push_back(session);
    }
    for (auto& request : requests)
        request->Abort();
    requests.clear();
    for (TWebTransport* session : sessions) {
        session->Kill();
        session->Release();
    }
    for (auto& loop : FState->Loops)
        loop->Work.reset();
    FState->Server.store(nullptr);
    {
        std::lock_guard guard(FState->MonitorLock);
        FState->MonitorStop = true;
        FState->MonitorWake.notify_one();
    }
    FState->Monitor.join();
    std::unique_lock lock(FState->ThreadsLock);
    FState->ThreadsDone.wait_until(lock, deadline, [this] { return FState->Running == 0; });
    const bool ended = FState->Running == 0;
    std::vector<std::thread> threads = std::move(FState->Threads);
    if (FState->Left.joinable())
        threads.push_back(std::move(FState->Left));
    lock.unlock();
    for (std::thread& thread : threads) {
        if (ended)
            thread.join();
        else
            thread.detach();  // a thread left in a call keeps the state
    }
    SetStarted(false);
}

std::size_t TOmWebPort::GetSessionCount() const
{
    std::lock_guard guard(FState->LiveLock);
    return FState->Sessions.size();
}
