#include "om/WebPort.h"

#include "om/AsynchConnection.h"
#include "om/AuthSettings.h"
#include "om/Binders.h"
#include "om/FreedMemory.h"
#include "om/HostName.h"
#include "om/LogLimit.h"
#include "om/NetworkConnection.h"
#include "om/ReactorSocketServer.h"
#include "om/TrustedProxies.h"
#include "om/WebFiles.h"
#include "om/WebHealth.h"
#include "om/WebRequest.h"

#include "WebFileSession.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using beast::error_code;

namespace {

class THttpConnection;
class TWebTransport;

// How long a page file may take to reach the browser.
constexpr std::chrono::seconds FileWriteTime{30};
// How often a thread added for a call that does not return looks whether
// it is still needed.
constexpr std::chrono::milliseconds ExtraThreadCheck{50};
// After the system refused an accept for lack of descriptors: the next try.
constexpr std::chrono::milliseconds AcceptPause{100};

void Refused(const std::string& address, const std::string& reason)
{
    OmLogLimitedAs("WARNING", webPort::Category, std::string("web port refusal from ") + address,
                   webPort::RefusedLog + address + reason);
}

std::string AddressOf(const tcp::endpoint& endpoint)
{
    net::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

// The peer's address; a peer already gone has none.
std::string PeerOf(const tcp::socket& socket)
{
    error_code failed;
    const tcp::endpoint endpoint = socket.remote_endpoint(failed);
    return failed ? webPort::LeftAddress : AddressOf(endpoint);
}

// The addresses of the machine's interfaces now: they may change while the
// server runs (a lease, an interface brought up).
std::vector<std::string> InterfaceAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (entry->ifa_addr->sa_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        else if (entry->ifa_addr->sa_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text,
                        sizeof text);
        if (text[0] != '\0')
            addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

// The values of every header of the name, joined as one list.
std::string Joined(const http::request<http::empty_body>& request, const char* name)
{
    std::string joined;
    for (auto [field, end] = request.equal_range(name); field != end; ++field) {
        if (!joined.empty())
            joined += ',';
        joined.append(field->value().data(), field->value().size());
    }
    return joined;
}

}  // namespace

// One event loop with the connections it was given: run by one thread, and
// by one more for each of its calls that has not returned (below).
struct TWebLoop {
    net::io_context Io;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> Work;
    std::atomic<std::size_t> Threads{0};
    std::atomic<std::size_t> InCalls{0};
    std::atomic<uint64_t> CallsDone{0};
    // The monitor's: the calls it last saw done.
    uint64_t Seen = 0;
    // Guarded by Lock: the threads that still run the loop. Once the stop has
    // let the last one go, none ever runs it again, and the work brought to
    // its connections runs on the threads that bring it (Late), one piece at
    // a time in order, as the loop ran it.
    std::mutex Lock;
    std::size_t Live = 0;
    std::vector<std::function<void()>> Late;
    bool RunningLate = false;
    // Work posted and not yet done: the last thread to leave does it first.
    std::atomic<std::size_t> Posted{0};
};

// What the port, its HTTP connections and its WebSocket sessions share; the
// last of them to go takes it, and with it the event loops.
struct TOmWebPort::TState : std::enable_shared_from_this<TOmWebPort::TState> {
    TOmWebPortOptions Options;
    std::filesystem::path Root;
    // One loop per thread, as the client ports keep one poll set per
    // thread: a connection's work never waits for another thread's wake-up.
    std::vector<std::unique_ptr<TWebLoop>> Loops;
    std::atomic<std::size_t> NextLoop{0};
    std::optional<tcp::acceptor> Acceptor;
    std::optional<net::steady_timer> AcceptTimer;
    std::atomic<TOmWebPort*> Server{nullptr};
    // What every answer carries.
    TOmWebSecurityHeaders Security;
    // The names a Host may give: the operator's, "localhost", the machine's
    // names; addresses are compared as they are now.
    std::vector<std::string> Names;
    // No new connection or operation once stopped.
    std::atomic<bool> Stopped{false};
    // Guarded by ThreadsLock: the threads, the added one that left last (not
    // yet joined), and those not yet returned.
    std::vector<std::thread> Threads;
    std::thread Left;
    std::mutex ThreadsLock;
    std::condition_variable ThreadsDone;
    std::size_t Running = 0;

    // A session's lines run the application's code in place, which may not
    // return for long: once a loop's every thread has been in such a call
    // for a while with none returning, the monitor gives the loop a thread
    // more, so that a call holds up only its own session (as on the client
    // ports). The monitor sleeps while no loop is so busy.
    std::thread Monitor;
    std::mutex MonitorLock;
    std::condition_variable MonitorWake;
    bool MonitorStop = false;  // guarded by MonitorLock
    std::atomic<bool> MonitorAsleep{false};

    void StartThread(TWebLoop& loop, bool extra);
    void WatchCalls();
    bool AnyLoopBusy() const
    {
        return std::any_of(Loops.begin(), Loops.end(),
                           [](const auto& loop) { return loop->InCalls.load() >= loop->Threads.load(); });
    }
    void CallBegins(TWebLoop& loop)
    {
        if (loop.InCalls.fetch_add(1) + 1 >= loop.Threads.load() && MonitorAsleep.load()) {
            std::lock_guard guard(MonitorLock);
            MonitorWake.notify_one();
        }
    }
    void WakeMonitor()
    {
        std::lock_guard guard(MonitorLock);
        MonitorWake.notify_one();
    }
    static void CallEnds(TWebLoop& loop)
    {
        loop.CallsDone.fetch_add(1);
        loop.InCalls.fetch_sub(1);
    }
    TWebLoop& PickLoop() { return *Loops[NextLoop.fetch_add(1) % Loops.size()]; }
    // Whether a request's Host (a name as OmWebHostName gives it) is one of
    // the server's: no other site's name that resolves to it (rebinding) may
    // reach its sessions.
    bool IsOwnName(const std::string& name, const std::string& local) const
    {
        if (name == local || std::find(Names.begin(), Names.end(), name) != Names.end())
            return true;
        const std::vector<std::string> addresses = InterfaceAddresses();
        return std::find(addresses.begin(), addresses.end(), name) != addresses.end();
    }

    std::mutex LiveLock;
    std::unordered_map<THttpConnection*, std::weak_ptr<THttpConnection>> Requests;
    std::unordered_set<TWebTransport*> Sessions;

    void Accept();
    void Accepted(const error_code& error, TWebLoop& loop, tcp::socket socket);
    void Deliver(TOmNetworkConnection* connection)
    {
        if (TOmWebPort* server = Server.load())
            server->Deliver(connection);
    }
    // Runs a connection's work on its executor. Once no thread runs the
    // loop, the thread that brings the work runs it, unless another thread
    // is running the loop's late work already: it then waits its turn there,
    // so that it never runs beside another piece of the same connection, and
    // no thread waits for another's work.
    template <class TExecutor, class TWork>
    static void Run(TWebLoop& loop, const TExecutor& executor, TWork&& work)
    {
        std::unique_lock lock(loop.Lock);
        if (loop.Live > 0) {
            loop.Posted.fetch_add(1);
            net::post(executor, [&loop, work = std::forward<TWork>(work)]() mutable {
                struct TDone {
                    TWebLoop& Loop;
                    ~TDone() { Loop.Posted.fetch_sub(1); }
                } done{loop};
                work();
            });
            return;
        }
        loop.Late.emplace_back([held = std::make_shared<std::decay_t<TWork>>(std::forward<TWork>(work))] { (*held)(); });
        if (loop.RunningLate)
            return;
        loop.RunningLate = true;
        while (!loop.Late.empty()) {
            std::vector<std::function<void()>> pieces;
            pieces.swap(loop.Late);
            lock.unlock();
            for (auto& piece : pieces) {
                try {
                    piece();
                } catch (...) {
                    OmLogCurrentException(webPort::Category, "a connection's work after the stop");
                }
            }
            pieces.clear();
            lock.lock();
        }
        loop.RunningLate = false;
    }
    // A thread leaves its loop: the last one first does the work brought
    // since the loop ran out of it.
    static void Leave(TWebLoop& loop)
    {
        std::unique_lock lock(loop.Lock);
        while (loop.Live == 1 && loop.Posted.load() > 0) {
            lock.unlock();
            loop.Io.restart();
            try {
                loop.Io.run();
            } catch (...) {
                OmLogCurrentException(webPort::Category, "the web port's thread");
            }
            lock.lock();
        }
        --loop.Live;
    }
};

namespace {

std::string Text(beast::string_view text)
{
    return std::string(text.data(), text.size());
}

// A page request, or the upgrade that turns the connection into a session.
class THttpConnection : public std::enable_shared_from_this<THttpConnection> {
public:
    THttpConnection(std::shared_ptr<TOmWebPort::TState> port, TWebLoop& loop, tcp::socket&& socket)
        : FPort(std::move(port)), FLoop(loop), FStream(std::move(socket))
    {
        error_code ignored;
        // Answers are whole messages written at once: none waits for an
        // acknowledgement of the one before, as on the client ports.
        FStream.socket().set_option(tcp::no_delay(true), ignored);
        FPeer = PeerOf(FStream.socket());
        FClient = FPeer;
        FLocal = AddressOf(FStream.socket().local_endpoint(ignored));
    }
    ~THttpConnection()
    {
        std::lock_guard guard(FPort->LiveLock);
        FPort->Requests.erase(this);
    }

    void Start()
    {
        {
            std::lock_guard guard(FPort->LiveLock);
            FPort->Requests.emplace(this, weak_from_this());
        }
        Read();
    }
    // Any thread: the connection ends at once.
    void Abort()
    {
        net::post(FStream.get_executor(), [self = shared_from_this()] { self->FStream.close(); });
    }

private:
    void Read();
    void OnRead(const error_code& error);
    void Answer();
    void Upgrade();
    void ServeFile(const std::string& target);
    void Refuse(http::status status, const std::string& reason);
    // The answer is sent; what the client sends meanwhile is dropped until
    // it closes too, so that no reset destroys the answer on its way.
    void LingerClose();
    void Drain();
    bool HostAllowed(const http::request<http::empty_body>& request);
    template <class TBody>
    void Protect(http::response<TBody>& response);
    template <class TBody>
    void Write(http::response<TBody>&& response);
    template <class TBody>
    void Prepare(http::response<TBody>& response, const char* type);

    std::shared_ptr<TOmWebPort::TState> FPort;
    TWebLoop& FLoop;
    beast::tcp_stream FStream;
    beast::flat_buffer FBuffer;
    std::optional<http::request_parser<http::empty_body>> FParser;
    std::string FPeer;
    // The browser's address and the Host it asked for: a trusted proxy's
    // forwarded ones, else the connection's and the request's.
    std::string FClient;
    std::string FHost;
    std::string FLocal;
    std::array<char, 4096> FDrain;
};

// A session's work runs on its strand, named by its type: no handler pays
// for an executor of any type (a copy of one that holds a strand allocates).
using TStrand = net::strand<net::io_context::executor_type>;
using TSessionSocket = net::basic_stream_socket<tcp, TStrand>;

// A session's socket as the WebSocket stream reads and writes it.
//
// Between messages a session keeps no read of the stream's and no input
// buffer of its own size: one receive of the layer's waits, into a small
// buffer of fixed size. A waiting receive, not a wait for readability: the
// reactor re-registers the socket with the system for every wait it starts,
// and not for a receive. The reactor tries each receive at once as it
// starts it, so the waiting receive starts once the work already queued on
// the loop has run: under load the next message has come by then and that
// try takes it, and a message costs one receive, as on the client ports.
//
// Most messages are plain text in one frame: they go to the session from
// the waiting receive's buffer as they are, and the answers go out as text
// frames written here, most of them in one send. The stream reads all else
// (and checks it), and writes its control frames, which wait for the end of
// a text frame partly out. So that nothing waits unseen in the stream's own
// buffer between messages, the stream is given the bytes of one frame at a
// time; those of the frames after it wait here. Everything here runs on the
// session's strand.
class TWebLayer {
public:
    using executor_type = TStrand;
    using next_layer_type = TSessionSocket;

    TWebLayer(TSessionSocket&& socket, TWebTransport* owner) : FSocket(std::move(socket)), FOwner(owner)
    {
        error_code ignored;
        // A receive answers at once, with would_block when nothing is there.
        FSocket.non_blocking(true, ignored);
    }

    executor_type get_executor() noexcept { return FSocket.get_executor(); }
    TSessionSocket& next_layer() noexcept { return FSocket; }
    const TSessionSocket& next_layer() const noexcept { return FSocket; }

    template <class TBuffers, class THandler>
    auto async_read_some(const TBuffers& buffers, THandler&& handler)
    {
        // The stream's buffer is a ring, prepared as two pieces: the first
        // that has room is filled.
        net::mutable_buffer first;
        for (auto each = net::buffer_sequence_begin(buffers); each != net::buffer_sequence_end(buffers); ++each)
            if (net::mutable_buffer piece(*each); piece.size() > 0) {
                first = piece;
                break;
            }
        return net::async_initiate<THandler, void(error_code, std::size_t)>(
            [this](auto&& completion, net::mutable_buffer buffer) {
                StartRead(buffer, std::forward<decltype(completion)>(completion));
            },
            handler, first);
    }
    // The stream writes only its control frames (a pong, a close): they
    // wait for the end of a text frame that is partly out.
    template <class TBuffers, class THandler>
    auto async_write_some(const TBuffers& buffers, THandler&& handler)
    {
        return net::async_initiate<THandler, void(error_code, std::size_t)>(
            [this](auto&& completion, const TBuffers& pieces) {
                StartStreamWrite(pieces, std::forward<decltype(completion)>(completion));
            },
            handler, buffers);
    }

    // The code of the server's close when the stream chose another for the
    // browser's fault (none: the stream's own).
    websocket::close_code CloseCode() const noexcept { return FCloseCode; }
    // Before the first read: bytes that came with the upgrade request.
    void Prefill(std::string bytes) { FAhead = std::move(bytes); }

    // Between messages: true when nothing waits here and the socket was
    // drained by the last receive, and then the owner's InputReady follows
    // once it turns readable (or fails); false when a read may go at once.
    bool AwaitInput()
    {
        if (FWaitingFirst < FWaitingEnd || !FAhead.empty() || FFrameLeft > 0 || FHeadSize > 0 || FReadable)
            return false;
        FAwaiting = true;
        WatchLater();
        return true;
    }

    // Between messages: a whole text message in one frame, of plain ASCII,
    // that waits here, unmasked in place, for the session to take as it is;
    // empty when what waits is anything else, which the stream reads (and
    // checks) as it would. Most messages are such: they cost no read of the
    // stream's and no copy.
    std::string_view TakeText()
    {
        if (FFrameLeft > 0 || FHeadSize > 0 || !FAhead.empty())
            return {};
        unsigned char* const bytes = FWaiting.data() + FWaitingFirst;
        const std::size_t count = FWaitingEnd - FWaitingFirst;
        // Final, text, no reserved bit; masked, as a browser's frame must
        // be; not empty, and with no length of 64 bits.
        if (count < 2 || bytes[0] != 0x81u || (bytes[1] & 0x80u) == 0 || (bytes[1] & 0x7fu) == 0 ||
            (bytes[1] & 0x7fu) == 127)
            return {};
        const std::size_t head = HeaderLength(bytes);
        if (count < head)
            return {};
        const auto size = static_cast<std::size_t>(PayloadLength(bytes));
        // A length in more bytes than it needs is the stream's to refuse.
        if ((size < 126 && head > 6) || count < head + size)
            return {};
        const unsigned char* const key = bytes + head - 4;
        unsigned char* const payload = bytes + head;
        unsigned char high = 0;
        for (std::size_t i = 0; i < size; ++i)
            high |= payload[i] ^= key[i & 3];
        if ((high & 0x80u) != 0) {
            // Beyond ASCII: the stream checks the UTF-8.
            for (std::size_t i = 0; i < size; ++i)
                payload[i] ^= key[i & 3];
            return {};
        }
        FWaitingFirst += head + size;
        return {reinterpret_cast<const char*>(payload), size};
    }

    // Writes a text frame of `payload`, which stays as it is until written:
    // true when the socket took it all at once; otherwise the owner's
    // Written follows once it has gone, or failed.
    bool WriteText(const std::string& payload)
    {
        const uint64_t size = payload.size();
        FOutHead[0] = 0x81u;
        std::size_t head = 2;
        if (size < 126) {
            FOutHead[1] = static_cast<unsigned char>(size);
        } else {
            const std::size_t extended = size < 65536 ? 2 : 8;
            FOutHead[1] = extended == 2 ? 126 : 127;
            for (std::size_t i = 0; i < extended; ++i)
                FOutHead[2 + i] = static_cast<unsigned char>(size >> (8 * (extended - 1 - i)));
            head += extended;
        }
        FOutHeadSize = head;
        FOutPayload = &payload;
        // A control frame of the stream's is on its way: this one follows.
        if (FStreamWrites > 0) {
            FTextWaiting = true;
            return false;
        }
        return SendText();
    }

private:
    // A read that waits for the socket to turn readable, or a write of the
    // stream's that waits for a text frame's end.
    struct TParked {
        virtual ~TParked() = default;
        virtual void Resume() = 0;
    };
    template <class TWork>
    struct TParkedWork final : TParked {
        explicit TParkedWork(TWork&& work) : Work(std::move(work)) {}
        void Resume() override { Work(); }
        TWork Work;
    };
    template <class TWork>
    static std::unique_ptr<TParked> Park(TWork&& work)
    {
        return std::make_unique<TParkedWork<std::decay_t<TWork>>>(std::forward<TWork>(work));
    }

    template <class TBuffers, class THandler>
    void StartStreamWrite(const TBuffers& buffers, THandler&& handler);
    // Sends the text frame: as much as the socket takes at once, and the
    // rest as it turns writable. True when all went at once.
    bool SendText();

    template <class THandler>
    void StartRead(net::mutable_buffer buffer, THandler&& handler)
    {
        error_code error;
        std::size_t count = 0;
        if (FWaitingFirst < FWaitingEnd) {
            count = FrameBytes(FWaiting.data() + FWaitingFirst, std::min(FWaitingEnd - FWaitingFirst, buffer.size()));
            std::memcpy(buffer.data(), FWaiting.data() + FWaitingFirst, count);
            FWaitingFirst += count;
        } else if (!FAhead.empty()) {
            count = FrameBytes(reinterpret_cast<const unsigned char*>(FAhead.data()),
                               std::min(FAhead.size(), buffer.size()));
            std::memcpy(buffer.data(), FAhead.data(), count);
            FAhead.erase(0, count);
            if (FAhead.empty())
                std::string().swap(FAhead);
        } else if (FFailure) {
            error = FFailure;
        } else {
            count = FSocket.receive(buffer, 0, error);
            if (error == net::error::would_block || error == net::error::try_again) {
                FReadable = false;
                FParked = Park([this, buffer, handler = std::move(handler)]() mutable {
                    StartRead(buffer, std::move(handler));
                });
                Watch();
                return;
            }
            // A receive that filled the buffer may have left more behind.
            FReadable = error || count == buffer.size();
            if (!error) {
                const auto* bytes = static_cast<const unsigned char*>(buffer.data());
                const std::size_t own = FrameBytes(bytes, count);
                FAhead.append(reinterpret_cast<const char*>(bytes) + own, count - own);
                count = own;
            }
        }
        // Never within the call that asked: next on this thread, as the
        // handler that asked goes on (no other thread is woken for it).
        net::defer(FSocket.get_executor(), [handler = std::move(handler), error, count]() mutable {
            handler(error, count);
        });
    }

    // Starts the waiting receive unless one is pending: at once, or after
    // the work queued on the loop.
    void Watch();
    void WatchLater();

    // From a frame header's first two bytes: how many bytes its extended
    // payload length takes (0, 2 or 8), and its whole length.
    static std::size_t ExtendedLengthBytes(const unsigned char* head)
    {
        const unsigned short7 = head[1] & 0x7fu;
        return short7 == 126 ? 2 : short7 == 127 ? 8 : 0;
    }
    static std::size_t HeaderLength(const unsigned char* head)
    {
        return 2 + ExtendedLengthBytes(head) + ((head[1] & 0x80u) != 0 ? 4 : 0);
    }
    // The payload's length, from a whole header.
    static uint64_t PayloadLength(const unsigned char* head)
    {
        const std::size_t extended = ExtendedLengthBytes(head);
        uint64_t length = extended == 0 ? head[1] & 0x7fu : 0;
        for (std::size_t i = 0; i < extended; ++i)
            length = length << 8 | head[2 + i];
        return length;
    }

    // Advances over the bytes of the current frame among the first `count`
    // and stops at its end: answers how many were its.
    std::size_t FrameBytes(const unsigned char* bytes, std::size_t count)
    {
        std::size_t used = 0;
        while (used < count) {
            if (FFrameLeft > 0) {
                const auto take = static_cast<std::size_t>(std::min<uint64_t>(FFrameLeft, count - used));
                if (FClosing)
                    KeepClosePayload(bytes + used, take);
                used += take;
                FFrameLeft -= take;
                if (FFrameLeft == 0) {
                    if (FClosing)
                        CheckCloseReason();
                    break;
                }
                continue;
            }
            // A header: its second byte tells its length. The stream checks
            // everything else.
            FHead[FHeadSize++] = bytes[used++];
            if (FHeadSize < 2 || FHeadSize < HeaderLength(FHead.data()))
                continue;
            FHeadSize = 0;
            FFrameLeft = PayloadLength(FHead.data());
            // The stream takes a length of 2^63 or more for a message too big;
            // it is no length at all.
            if (ExtendedLengthBytes(FHead.data()) == 8 && (FHead[2] & 0x80u) != 0)
                FCloseCode = websocket::close_code::protocol_error;
            FClosing = (FHead[0] & 0x0fu) == 0x8u && (FHead[1] & 0x80u) != 0 && FFrameLeft <= MaxCloseFrame - 2;
            FClosePayloadSize = 0;
            if (FClosing && !FClose)
                FClose = std::make_unique<std::array<unsigned char, MaxCloseFrame>>();
            if (FFrameLeft == 0)
                break;
        }
        return used;
    }

    // A browser's close frame, unmasked as it passes to the stream: the
    // stream takes a reason that is not UTF-8 for bad framing (1002), where
    // it is bad data (1007).
    void KeepClosePayload(const unsigned char* bytes, std::size_t count)
    {
        const unsigned char* key = FHead.data() + HeaderLength(FHead.data()) - 4;
        for (std::size_t i = 0; i < count; ++i, ++FClosePayloadSize)
            (*FClose)[FClosePayloadSize] = bytes[i] ^ key[FClosePayloadSize & 3];
    }
    void CheckCloseReason()
    {
        FClosing = false;
        if (FClosePayloadSize > 2 &&
            !websocket::detail::check_utf8(reinterpret_cast<const char*>(FClose->data()) + 2, FClosePayloadSize - 2))
            FCloseCode = websocket::close_code::bad_payload;
    }

    TSessionSocket FSocket;
    TWebTransport* FOwner;
    // The waiting receive's bytes, from FWaitingFirst to FWaitingEnd not yet
    // given to the stream.
    std::array<unsigned char, webPort::FirstPiece> FWaiting{};
    std::size_t FWaitingFirst = 0;
    std::size_t FWaitingEnd = 0;
    // How the waiting receive failed: the next read meets it.
    error_code FFailure;
    // Bytes received after the current frame's end, for the next reads.
    std::string FAhead;
    // What is left of the current frame, or the part of its header so far.
    uint64_t FFrameLeft = 0;
    std::array<unsigned char, 14> FHead{};
    std::size_t FHeadSize = 0;
    // The code the server's close is to carry in place of the stream's
    // (none: the stream's own). A close frame, the browser's payload as it
    // comes and then the server's frame, is kept only once there is one.
    static constexpr std::size_t MaxCloseFrame = 127;
    websocket::close_code FCloseCode = websocket::close_code::none;
    bool FClosing = false;
    std::size_t FClosePayloadSize = 0;
    std::unique_ptr<std::array<unsigned char, MaxCloseFrame>> FClose;
    // Whether bytes may be waiting: false from a receive that drained the
    // socket until the wait sees it readable.
    bool FReadable = true;
    bool FWatching = false;
    bool FAwaiting = false;
    std::unique_ptr<TParked> FParked;
    // The text frame being written: its header here, its payload the
    // owner's. Writes of the stream's under way, and one waiting.
    std::array<unsigned char, 10> FOutHead{};
    std::size_t FOutHeadSize = 0;
    const std::string* FOutPayload = nullptr;
    bool FTextWriting = false;
    bool FTextWaiting = false;
    int FStreamWrites = 0;
    std::unique_ptr<TParked> FParkedWrite;
};

template <class THandler>
void async_teardown(beast::role_type role, TWebLayer& layer, THandler&& handler)
{
    websocket::async_teardown(role, layer.next_layer(), std::forward<THandler>(handler));
}

// One WebSocket session: the transport of a client session's connection.
// Reads, writes and the close run on the connection's strand; Read, Send
// and Shutdown bring their work there from any thread.
class TWebTransport final : public TOmAceAsynchConnection {
public:
    TWebTransport(std::shared_ptr<TOmWebPort::TState> port, TWebLoop& loop, TSessionSocket&& socket,
                  std::string client, std::string local)
        : TOmAceAsynchConnection(ACE_INET_Addr(), ACE_INET_Addr()), FPort(std::move(port)), FLoop(loop),
          FSocket(std::move(socket), this), FClient(std::move(client)), FLocal(std::move(local))
    {
    }
    ~TWebTransport() override
    {
        {
            std::lock_guard guard(FPort->LiveLock);
            FPort->Sessions.erase(this);
        }
        // A session's connection may go after the session's end: what it
        // held goes back to the system as the session's own memory does.
        OmSessionEnded();
    }

    bool Hold() noexcept { return TryAddRef(); }
    void Accept(http::request<http::empty_body>&& request, std::string ahead);

    void Read(uint32_t size, const TOmDelegate& delegate) override;
    std::string GetPeerAddress() override { return FClient; }
    std::string GetLocalAddress() override { return FLocal; }
    void Send(const char* data, std::size_t length, const TOmDelegate& delegate) override;
    bool ReplaceLine(const char* line, std::string& replacement) override
    {
        auto replaced = FFileLines.Input(line);
        if (replaced)
            replacement = std::move(*replaced);
        return replaced.has_value();
    }
    std::vector<std::string> LinesAtEnd() override { return FFileLines.End(); }
    void Shutdown() override;
    bool PeerClosed() override;
    // Any thread: the socket closes; pending operations end.
    void Kill()
    {
        OnStrand([](TWebTransport* self) { self->Abort(); });
    }

private:
    friend class TWebLayer;

    // A reference held by a handler, let go with it.
    class TRef {
    public:
        explicit TRef(TWebTransport* transport) : P(transport) { P->AddRef(); }
        TRef(TRef&& other) noexcept : P(std::exchange(other.P, nullptr)) {}
        TRef(const TRef&) = delete;
        TRef& operator=(const TRef&) = delete;
        ~TRef()
        {
            if (P != nullptr)
                P->Release();
        }
        TWebTransport* P;
    };

    template <class TWork>
    void OnStrand(TWork work)
    {
        TOmWebPort::TState::Run(FLoop, FSocket.get_executor(),
                                [ref = TRef(this), work = std::move(work)]() mutable { work(ref.P); });
    }
    // The session's code, which may run an application's call in place.
    template <class TWork>
    void Call(TWork work)
    {
        FPort->CallBegins(FLoop);
        struct TEnd {
            TWebLoop& Loop;
            ~TEnd() { TOmWebPort::TState::CallEnds(Loop); }
        } end{FLoop};
        work();
    }
    void Accepted(const error_code& error);
    void Pump();
    void MessageRead(const error_code& error, std::size_t count);
    // Gives the session a message's text; then true when it asked for the
    // next read meanwhile, which is then asked.
    bool Deliver(const char* data, std::size_t size);
    void WriteNext();
    void Written(const error_code& error);
    // The end of a text frame's write: true when the next may follow.
    bool Wrote(const error_code& error);
    void CutOff(websocket::close_code code);
    // Under FLock: the lines waiting go unsent.
    void DropLines()
    {
        for (std::size_t i = FFirstLines; i < FLines.size(); ++i)
            FQueued -= FLines[i].size();
        std::vector<std::string>().swap(FLines);
        FFirstLines = 0;
    }
    // On the strand: the socket closes now; pending operations end.
    void Abort();
    void StartClose();

    std::shared_ptr<TOmWebPort::TState> FPort;
    TWebLoop& FLoop;
    websocket::stream<TWebLayer> FSocket;
    // Made at the close only: a held session keeps none.
    std::optional<net::steady_timer> FCloseTimer;
    const std::string FClient;
    const std::string FLocal;
    // What the session's lines say of its files.
    TOmWebFileLines FFileLines{FClient, FLocal};

    // The strand's.
    beast::flat_buffer FInput;
    TOmDelegate FReadDelegate;
    bool FReadAsked = false;
    bool FReading = false;
    // While the session takes input: a read it asks for meanwhile.
    bool FDelivering = false;
    bool FNextAsked = false;
    TOmDelegate FNextDelegate;
    bool FEnded = false;
    int32_t FEndError = 0;
    bool FWriting = false;
    std::string FOutput;
    bool FClosing = false;
    bool FCloseStarted = false;
    websocket::close_code FCloseCode = websocket::close_code::normal;

    // Any thread's, under FLock: output after its last line end; the whole
    // lines waiting (from FFirstLines on), each send's in a buffer of its
    // size, as the client ports keep them; the bytes of all and of the
    // message being written. A held session keeps no buffer.
    std::mutex FLock;
    std::string FPartial;
    std::vector<std::string> FLines;
    std::size_t FFirstLines = 0;
    uint64_t FQueued = 0;
    bool FWriteScheduled = false;
    bool FFailed = false;
    bool FClosed = false;
    std::atomic<bool> FPeerGone{false};
};

template <class TBuffers, class THandler>
void TWebLayer::StartStreamWrite(const TBuffers& buffers, THandler&& handler)
{
    if (FTextWriting) {
        FParkedWrite = Park([this, buffers, handler = std::move(handler)]() mutable {
            StartStreamWrite(buffers, std::move(handler));
        });
        return;
    }
    ++FStreamWrites;
    auto done = [this, ref = TWebTransport::TRef(FOwner), handler = std::move(handler)](const error_code& error,
                                                                                       std::size_t count) mutable {
        --FStreamWrites;
        // The stream goes on at once with the rest of its frame, if any.
        handler(error, count);
        if (FStreamWrites == 0 && FTextWaiting) {
            FTextWaiting = false;
            if (SendText())
                FOwner->Written(error_code());
        }
    };
    // The server's close frame (unmasked, its code first) carries the code
    // the stream should have chosen; it goes whole.
    const std::size_t size = net::buffer_size(buffers);
    if (FCloseCode != websocket::close_code::none && size >= 4 && size <= MaxCloseFrame) {
        if (!FClose)
            FClose = std::make_unique<std::array<unsigned char, MaxCloseFrame>>();
        auto& frame = *FClose;
        net::buffer_copy(net::buffer(frame), buffers);
        if (frame[0] == 0x88u && (frame[1] & 0x7fu) + 2u == size) {
            frame[2] = static_cast<unsigned char>(static_cast<unsigned>(FCloseCode) >> 8);
            frame[3] = static_cast<unsigned char>(static_cast<unsigned>(FCloseCode) & 0xffu);
            net::async_write(FSocket, net::buffer(frame.data(), size), std::move(done));
            return;
        }
    }
    FSocket.async_write_some(buffers, std::move(done));
}

bool TWebLayer::SendText()
{
    const std::string& payload = *FOutPayload;
    std::array<net::const_buffer, 2> pieces{net::buffer(FOutHead.data(), FOutHeadSize), net::buffer(payload)};
    error_code error;
    std::size_t sent = FSocket.send(pieces, 0, error);
    if (!error && sent == FOutHeadSize + payload.size())
        return true;
    // A socket that failed fails the write below, as it would any.
    if (error)
        sent = 0;
    if (sent < FOutHeadSize) {
        pieces[0] = net::buffer(FOutHead.data() + sent, FOutHeadSize - sent);
    } else {
        pieces[0] = net::const_buffer();
        pieces[1] = net::buffer(payload.data() + (sent - FOutHeadSize), payload.size() - (sent - FOutHeadSize));
    }
    FTextWriting = true;
    net::async_write(FSocket, pieces, [this, ref = TWebTransport::TRef(FOwner)](const error_code& failed, std::size_t) {
        FTextWriting = false;
        // A control frame that waited for this one goes first.
        if (auto parked = std::move(FParkedWrite))
            parked->Resume();
        FOwner->Written(failed);
    });
    return false;
}

void TWebLayer::WatchLater()
{
    net::post(FSocket.get_executor(), [this, ref = TWebTransport::TRef(FOwner)] { Watch(); });
}

void TWebLayer::Watch()
{
    if (FWatching)
        return;
    FWatching = true;
    FSocket.async_receive(net::buffer(FWaiting), [this, ref = TWebTransport::TRef(FOwner)](const error_code& error,
                                                                                          std::size_t count) {
        FWatching = false;
        FWaitingFirst = 0;
        FWaitingEnd = count;
        // A socket closed here is met by the next receive, as before a wait.
        if (error && error != net::error::operation_aborted)
            FFailure = error;
        // A receive that filled the buffer may have left more behind.
        FReadable = error || count == FWaiting.size();
        // A read waiting for bytes tries again (and meets the failure, if
        // the socket failed); a session between messages reads.
        if (auto parked = std::move(FParked)) {
            parked->Resume();
        } else if (FAwaiting) {
            FAwaiting = false;
            FOwner->Pump();
        }
    });
}

// --- Page requests ------------------------------------------------------------------

void THttpConnection::Read()
{
    FParser.emplace();
    FParser->header_limit(webPort::MaxHeaderBytes);
    // No body is read here: an upload's size is its route's to judge, up to
    // Network\WebUploadLimit, and any other request with a body is refused.
    FParser->body_limit(std::numeric_limits<std::uint64_t>::max());
    FStream.expires_after(webPort::RequestTime);
    // The header only: an upload's body is read by its own handler.
    http::async_read_header(FStream, FBuffer, *FParser,
                            [self = shared_from_this()](const error_code& error, std::size_t) { self->OnRead(error); });
}

void THttpConnection::OnRead(const error_code& error)
{
    if (!error) {
        Answer();
        return;
    }
    const bool begun = FBuffer.size() > 0 || FParser->got_some();
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        Refuse(http::status::request_header_fields_too_large, webPort::TooLongReason);
    } else if (error == beast::error::timeout) {
        // A connection the browser keeps open for its next request is no fault.
        if (begun)
            Refused(FClient, webPort::UnfinishedReason);
        FStream.close();
    } else if (error.category() == make_error_code(http::error::end_of_stream).category() &&
               error != http::error::end_of_stream && error != http::error::partial_message) {
        Refuse(http::status::bad_request, webPort::NotHttpReason);
    } else {
        // The client left, or the socket failed: no one to answer.
        FStream.close();
    }
}

template <class TBody>
void THttpConnection::Protect(http::response<TBody>& response)
{
    FPort->Security.Apply(response);
}

template <class TBody>
void THttpConnection::Prepare(http::response<TBody>& response, const char* type)
{
    if (type != nullptr)
        response.set(http::field::content_type, type);
    Protect(response);
    response.keep_alive(FParser->get().keep_alive());
}

void THttpConnection::LingerClose()
{
    error_code ignored;
    FStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    FStream.expires_after(webPort::LingerTime);
    Drain();
}

void THttpConnection::Drain()
{
    FStream.async_read_some(net::buffer(FDrain), [self = shared_from_this()](const error_code& error, std::size_t) {
        if (error)
            self->FStream.close();
        else
            self->Drain();
    });
}

template <class TBody>
void THttpConnection::Write(http::response<TBody>&& response)
{
    auto message = std::make_shared<http::response<TBody>>(std::move(response));
    message->prepare_payload();
    FStream.expires_after(FileWriteTime);
    http::async_write(FStream, *message, [self = shared_from_this(), message](const error_code& error, std::size_t) {
        if (error)
            self->FStream.close();
        else if (!message->keep_alive())
            self->LingerClose();
        else
            self->Read();
    });
}

void THttpConnection::Refuse(http::status status, const std::string& reason)
{
    Refused(FClient, reason);
    http::response<http::string_body> response{status, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    Protect(response);
    response.body() = Text(http::obsolete_reason(status)) + "\n";
    response.keep_alive(false);
    Write(std::move(response));
}

bool THttpConnection::HostAllowed(const http::request<http::empty_body>& request)
{
    // A forwarded address and host count only from a proxy the operator
    // named: anyone else could name any, and escape its limits so.
    bool trusted = false;
    try {
        trusted = OmTrustedProxies().Trusts(FPeer);
    } catch (...) {
        // A setting that the start refused: no proxy is trusted.
    }
    std::string& host = FHost;
    host = Text(request[http::field::host]);
    if (trusted) {
        const std::string forwarded = OmForwardedClient(Joined(request, "X-Forwarded-For"), Joined(request, "Forwarded"));
        if (!forwarded.empty())
            FClient = forwarded;
        const std::string forwardedHost =
            OmForwardedHost(Joined(request, "X-Forwarded-Host"), Joined(request, "Forwarded"));
        if (!forwardedHost.empty())
            host = forwardedHost;
    }
    // Browsers always send a Host, so a request without one is no browser
    // sent by another site's page (an HTTP/1.0 health check).
    if (request.find(http::field::host) == request.end() && host.empty())
        return true;
    const std::string name = OmWebHostName(host);
    if (!name.empty() && FPort->IsOwnName(name, FLocal))
        return true;
    Refuse(http::status::forbidden, webPort::HostReason + OmClientText(host));
    return false;
}

namespace {

// What a client needs to send a password to a user manager that checks it
// itself (docs/protocol.md#logging-in): values that every client holds, not
// secrets of the server's as the ticket password is. TLS protects the
// password on its way.
std::string ClientPasswordJson()
{
    const auto member = [](const char* name, const std::string& value) {
        return std::string("\"") + name + "\":\"" + OmJsonEscape(value) + "\"";
    };
    return ",\"clientPassword\":{" + member("key", OmGetClientPasswordKey()) + "," +
           member("proof", OmGetServerProofText()) + "," + member("prefix", OmGetPasswordPrefix()) + "," +
           member("suffix", OmGetPasswordSuffix()) + "}";
}

}  // namespace

void THttpConnection::Answer()
{
    const auto& request = FParser->get();
    FClient = FPeer;
    const std::string target = Text(request.target());
    const std::string path = target.substr(0, target.find_first_of("?#"));
    // A balancer names the server by whatever Host its configuration says,
    // and the answer drives nothing: the health answer comes before the
    // Host check.
    if (path == OmWebHealthPath && FParser->is_done() &&
        (request.method() == http::verb::get || request.method() == http::verb::head)) {
        const TOmWebHealthAnswer health = OmWebHealthAnswer();
        http::response<http::string_body> response{static_cast<http::status>(health.Status), request.version()};
        Prepare(response, "text/plain; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        if (request.method() == http::verb::get)
            response.body() = health.Body;
        Write(std::move(response));
        return;
    }
    if (!HostAllowed(request))
        return;
    if (OmWebFilesTakes(path)) {
        OmWebFilesAnswer(std::move(FStream), std::move(FBuffer), std::move(*FParser), FPeer, FPort->Security);
        return;
    }
    if (!FParser->is_done()) {
        Refuse(http::status::bad_request, webPort::NotHttpReason);
        return;
    }
    if (path == webPort::WebSocketPath) {
        Upgrade();
        return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        http::response<http::string_body> response{http::status::method_not_allowed, request.version()};
        Prepare(response, "text/plain; charset=utf-8");
        response.set(http::field::allow, "GET, HEAD");
        response.body() = "Method Not Allowed\n";
        Write(std::move(response));
        return;
    }
    if (path == webPort::SettingsPath) {
        http::response<http::string_body> response{http::status::ok, request.version()};
        Prepare(response, "application/json");
        response.set(http::field::cache_control, "no-store");
        if (request.method() == http::verb::get)
            response.body() = "{\"defaultApp\":\"" + OmJsonEscape(FPort->Options.DefaultApp) + "\"" +
                              OmWebFilesSettingsJson() + ClientPasswordJson() + "}";
        Write(std::move(response));
        return;
    }
    ServeFile(target);
}

void THttpConnection::ServeFile(const std::string& target)
{
    const auto& request = FParser->get();
    const auto notFound = [&] {
        http::response<http::string_body> response{http::status::not_found, request.version()};
        Prepare(response, "text/plain; charset=utf-8");
        response.body() = "Not Found\n";
        Write(std::move(response));
    };
    const std::optional<std::string> relative = OmWebFilePath(target);
    if (!relative) {
        Refused(FClient, ": path outside the page: " + OmClientText(target));
        notFound();
        return;
    }
    // Symbolic links are followed, and then what they name must still lie
    // inside the page's folder.
    std::error_code failed;
    const std::filesystem::path file = std::filesystem::canonical(FPort->Root / *relative, failed);
    const std::string root = FPort->Root.string() + "/";
    struct stat status{};
    if (failed || file.string().compare(0, root.size(), root) != 0 || ::stat(file.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        if (!failed && file.string().compare(0, root.size(), root) != 0)
            Refused(FClient, ": path outside the page: " + OmClientText(target));
        notFound();
        return;
    }
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(status.st_size),
                  static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(status.st_mtim.tv_nsec));
    const char* type = OmWebContentType(*relative);
    if (request[http::field::if_none_match] == tag) {
        http::response<http::empty_body> response{http::status::not_modified, request.version()};
        Prepare(response, nullptr);
        response.set(http::field::cache_control, webPort::CacheControl);
        response.set(http::field::etag, tag);
        Write(std::move(response));
        return;
    }
    http::file_body::value_type body;
    beast::error_code opened;
    body.open(file.c_str(), beast::file_mode::scan, opened);
    if (opened) {
        notFound();
        return;
    }
    const auto size = body.size();
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        Prepare(response, type);
        response.set(http::field::cache_control, webPort::CacheControl);
        response.set(http::field::etag, tag);
        response.content_length(size);
        auto message = std::make_shared<http::response<http::empty_body>>(std::move(response));
        FStream.expires_after(FileWriteTime);
        http::async_write(FStream, *message, [self = shared_from_this(), message](const error_code& error, std::size_t) {
            if (error)
                self->FStream.close();
            else if (!message->keep_alive())
                self->LingerClose();
            else
                self->Read();
        });
        return;
    }
    http::response<http::file_body> response{std::piecewise_construct, std::make_tuple(std::move(body)),
                                             std::make_tuple(http::status::ok, request.version())};
    Prepare(response, type);
    response.set(http::field::cache_control, webPort::CacheControl);
    response.set(http::field::etag, tag);
    Write(std::move(response));
}

void THttpConnection::Upgrade()
{
    const auto& request = FParser->get();
    // What the WebSocket's own handshake would refuse is refused here, so
    // that the answer is sent whole before the close, as every refusal is.
    const auto key = request[http::field::sec_websocket_key];
    if (!websocket::is_upgrade(request) || key.empty() || key.size() > 24 ||
        request[http::field::sec_websocket_version] != "13") {
        Refuse(http::status::bad_request, webPort::NotUpgradeReason);
        return;
    }
    const std::string origin = Text(request[http::field::origin]);
    if (!OmWebOriginAllowed(origin, FHost, FPort->Options.Origins)) {
        Refuse(http::status::forbidden, webPort::OriginReason + OmClientText(origin));
        return;
    }
    // The session takes the socket alone, on the connection's strand: the
    // request's timers stay here.
    tcp::socket socket = FStream.release_socket();
    error_code failed;
    const auto protocol = socket.local_endpoint(failed).protocol();
    const auto* strand = socket.get_executor().target<TStrand>();
    if (failed || strand == nullptr)
        return;
    const TStrand executor = *strand;
    const auto handle = socket.release(failed);
    if (failed)
        return;
    TSessionSocket own(executor);
    own.assign(protocol, handle, failed);
    if (failed) {
        ::close(handle);
        return;
    }
    auto* transport = new TWebTransport(FPort, FLoop, std::move(own), FClient, FLocal);
    // What the client sent after the request, not waiting for the answer,
    // is its first frames.
    transport->Accept(FParser->release(), beast::buffers_to_string(FBuffer.data()));
    transport->Release();
}

// --- WebSocket sessions ---------------------------------------------------------------

void TWebTransport::Accept(http::request<http::empty_body>&& request, std::string ahead)
{
    FSocket.next_layer().Prefill(std::move(ahead));
    // The 101 carries what every answer carries.
    FSocket.set_option(websocket::stream_base::decorator(
        [security = &FPort->Security](websocket::response_type& response) { security->Apply(response); }));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = webPort::RequestTime;
    // An idle session is no fault: a user may leave a window open for hours,
    // as a TCP client may.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    FSocket.set_option(timeouts);
    FSocket.read_message_max(webPort::MaxMessageBytes);
    // The answer is made from the request at once: the request need not stay.
    FSocket.async_accept(request, [ref = TRef(this)](const error_code& error) { ref.P->Accepted(error); });
}

void TWebTransport::Accepted(const error_code& error)
{
    if (error) {
        // The upgrade was checked and answered: only a client that left
        // before its answer was written ends here, and that is no refusal.
        return;
    }
    {
        std::lock_guard guard(FPort->LiveLock);
        if (FPort->Stopped.load())
            return;
        FPort->Sessions.insert(this);
    }
    TOmNetworkConnection* connection = nullptr;
    try {
        connection = OmCreateNetworkConnection(0, this);
    } catch (...) {
        OmLogCurrentException(webPort::Category, "accept");
        Abort();
        return;
    }
    Call([&] { FPort->Deliver(connection); });
    connection->Release();
}

void TWebTransport::Read(uint32_t, const TOmDelegate& delegate)
{
    // Asked for by the session as it takes the input just read: the read
    // follows once it has, with no trip through the loop.
    if (FDelivering && FSocket.get_executor().running_in_this_thread()) {
        FNextDelegate = delegate;
        FNextAsked = true;
        return;
    }
    OnStrand([delegate](TWebTransport* self) {
        self->FReadDelegate = delegate;
        self->FReadAsked = true;
        self->Pump();
    });
}

void TWebTransport::Pump()
{
    if (!FReadAsked)
        return;
    if (FEnded || FPort->Stopped.load()) {
        FEnded = true;
        FReadAsked = false;
        Call([&] { OmInvokeDelegate<TOmReadSignature>(FReadDelegate, FEndError, nullptr, 0); });
        return;
    }
    if (FReading)
        return;
    if (FSocket.is_message_done()) {
        // Plain messages that wait go to the session as they are.
        if (!FClosing)
            for (std::string_view text; !(text = FSocket.next_layer().TakeText()).empty();)
                if (!Deliver(text.data(), text.size()))
                    return;
        // Between messages nothing is read until bytes are there.
        if (FSocket.next_layer().AwaitInput())
            return;
    }
    FReading = true;
    // Between messages only a little room waits for the next; within a long
    // one, pieces of InputPiece.
    const std::size_t room = FSocket.is_message_done() ? webPort::FirstPiece : webPort::InputPiece;
    FSocket.async_read_some(FInput, room, [ref = TRef(this)](const error_code& error, std::size_t count) {
        ref.P->MessageRead(error, count);
    });
}

void TWebTransport::MessageRead(const error_code& error, std::size_t)
{
    FReading = false;
    if (error) {
        FEnded = true;
        FPeerGone.store(true);
        if (error != websocket::error::closed && error != net::error::eof)
            FEndError = error.value() != 0 ? error.value() : 1;
        const auto corrected = FSocket.next_layer().CloseCode();
        if (corrected == websocket::close_code::protocol_error)
            Refused(FClient, webPort::BadFrameReason);
        else if (error == websocket::error::message_too_big)
            Refused(FClient, webPort::TooBigReason);
        else if (error == websocket::error::bad_frame_payload || corrected == websocket::close_code::bad_payload)
            Refused(FClient, webPort::NotUtf8Reason);
        else if (error.category() == websocket::make_error_code(websocket::error::closed).category() &&
                 error != websocket::error::closed)
            Refused(FClient, webPort::BadFrameReason);
    } else if (!FSocket.got_text()) {
        Refused(FClient, webPort::BinaryReason);
        FEnded = true;
        CutOff(websocket::close_code::unknown_data);
    }
    if (FEnded || FInput.size() == 0) {
        // An empty message (or frame) holds no line: the next one is read.
        FInput.clear();
        Pump();
        return;
    }
    // A message goes to the session once it has come whole, and so is known
    // to be UTF-8: none of its lines is acted on when its end is not.
    if (!FSocket.is_message_done()) {
        Pump();
        return;
    }
    const auto data = FInput.cdata();
    const bool next = Deliver(static_cast<const char*>(data.data()), data.size());
    // The room goes once a message is read: a held session keeps none.
    FInput = beast::flat_buffer();
    if (next)
        Pump();
}

bool TWebTransport::Deliver(const char* data, std::size_t size)
{
    FReadAsked = false;
    FDelivering = true;
    Call([&] { OmInvokeDelegate<TOmReadSignature>(FReadDelegate, 0, data, static_cast<int32_t>(size)); });
    FDelivering = false;
    if (!FNextAsked)
        return false;
    FNextAsked = false;
    FReadDelegate = std::move(FNextDelegate);
    FNextDelegate = TOmDelegate();
    FReadAsked = true;
    return true;
}

void TWebTransport::Send(const char* data, std::size_t length, const TOmDelegate& delegate)
{
    // Each send in turn, as the connection makes them.
    FFileLines.Output({data, length});
    bool accepted = true;
    bool post = false;
    bool overflow = false;
    {
        std::lock_guard guard(FLock);
        if (FFailed) {
            accepted = false;
        } else if (FQueued + length > OmMaxQueuedOutput) {
            FFailed = true;
            accepted = false;
            overflow = true;
        } else {
            // Messages end at line ends only: what follows the last one
            // waits for the rest of its line.
            FQueued += length;
            const auto* last = static_cast<const char*>(length > 0 ? ::memrchr(data, '\n', length) : nullptr);
            if (last == nullptr) {
                FPartial.append(data, length);
            } else {
                const auto whole = static_cast<std::size_t>(last + 1 - data);
                if (FPartial.empty()) {
                    FLines.emplace_back(data, whole);
                } else {
                    FPartial.append(data, whole);
                    FLines.push_back(std::move(FPartial));
                    FPartial = std::string();
                }
                FPartial.append(data + whole, length - whole);
                post = !FWriteScheduled;
                FWriteScheduled = true;
            }
        }
    }
    if (overflow) {
        OmLogLimited("ERROR", OmConnectionCategory, OmOutputLimitText(FClient));
        OnStrand([](TWebTransport* self) { self->Abort(); });
    }
    // Output of a line run in place is written at once, as on the client
    // ports; from another thread it goes to the strand.
    if (post) {
        if (FSocket.get_executor().running_in_this_thread())
            WriteNext();
        else
            OnStrand([](TWebTransport* self) { self->WriteNext(); });
    }
    OmInvokeDelegate<TOmWriteSignature>(delegate, accepted ? 0 : EPIPE);
}

void TWebTransport::WriteNext()
{
    while (!FWriting) {
        std::unique_lock lock(FLock);
        // Nothing goes after the close, the browser's or the server's.
        if (FFailed || FFirstLines == FLines.size() || FCloseStarted || !FSocket.is_open() || FPort->Stopped.load()) {
            FWriteScheduled = false;
            DropLines();
        } else {
            // One send's lines go as they are; several short ones go in one
            // message of at most MaxOutputMessage.
            FOutput.swap(FLines[FFirstLines++]);
            if (FFirstLines < FLines.size() && FOutput.size() + FLines[FFirstLines].size() <= webPort::MaxOutputMessage) {
                std::size_t size = FOutput.size();
                std::size_t end = FFirstLines;
                for (; end < FLines.size() && size + FLines[end].size() <= webPort::MaxOutputMessage; ++end)
                    size += FLines[end].size();
                FOutput.reserve(size);
                for (; FFirstLines < end; ++FFirstLines) {
                    FOutput += FLines[FFirstLines];
                    std::string().swap(FLines[FFirstLines]);
                }
            }
            if (FFirstLines == FLines.size()) {
                FLines.clear();
                FFirstLines = 0;
            } else if (FFirstLines >= FLines.size() / 2) {
                FLines.erase(FLines.begin(), FLines.begin() + static_cast<std::ptrdiff_t>(FFirstLines));
                FFirstLines = 0;
            }
        }
        lock.unlock();
        if (FOutput.empty()) {
            if (FClosing)
                StartClose();
            return;
        }
        FWriting = true;
        // Most messages go at once, whole; the others end in Written.
        if (!FSocket.next_layer().WriteText(FOutput) || !Wrote(error_code()))
            return;
    }
}

void TWebTransport::Written(const error_code& error)
{
    if (Wrote(error))
        WriteNext();
}

bool TWebTransport::Wrote(const error_code& error)
{
    FWriting = false;
    {
        std::lock_guard guard(FLock);
        FQueued -= FOutput.size();
        if (error)
            FFailed = true;
    }
    // The buffer goes with its message: the next has its own.
    std::string().swap(FOutput);
    if (error) {
        Abort();
        return false;
    }
    return true;
}

void TWebTransport::Shutdown()
{
    OnStrand([](TWebTransport* self) { self->CutOff(websocket::close_code::normal); });
}

void TWebTransport::CutOff(websocket::close_code code)
{
    if (FClosing || FPort->Stopped.load()) {
        if (FPort->Stopped.load())
            Abort();
        return;
    }
    FClosing = true;
    FCloseCode = code;
    {
        // A connection already gone needs no close, nor a timer that would
        // keep it a while longer.
        std::lock_guard guard(FLock);
        if (FClosed)
            return;
    }
    // A browser that reads nothing never lets the last output or the close
    // through: it is dropped after a while.
    FCloseTimer.emplace(FSocket.get_executor());
    FCloseTimer->expires_after(webPort::CloseTime);
    FCloseTimer->async_wait([ref = TRef(this)](const error_code& error) {
        if (!error)
            ref.P->Abort();
    });
    bool idle;
    {
        std::lock_guard guard(FLock);
        idle = !FWriteScheduled;
    }
    // The output already sent goes first; the close follows it.
    if (idle && !FWriting)
        StartClose();
}

void TWebTransport::StartClose()
{
    if (FCloseStarted)
        return;
    FCloseStarted = true;
    FSocket.async_close(FCloseCode, [ref = TRef(this)](const error_code&) { ref.P->Abort(); });
}

void TWebTransport::Abort()
{
    if (FCloseTimer)
        FCloseTimer->cancel();
    std::lock_guard guard(FLock);
    if (FClosed)
        return;
    FClosed = true;
    FFailed = true;
    // Output that can no longer go is let go now, not with the session,
    // which may outlive its connection.
    DropLines();
    FQueued -= FPartial.size();
    std::string().swap(FPartial);
    error_code ignored;
    auto& socket = beast::get_lowest_layer(FSocket);
    socket.shutdown(TSessionSocket::shutdown_both, ignored);
    socket.close(ignored);
}

bool TWebTransport::PeerClosed()
{
    if (FPeerGone.load())
        return true;
    std::lock_guard guard(FLock);
    return FClosed || OmSocketPeerClosed(beast::get_lowest_layer(FSocket).native_handle());
}

}  // namespace

// --- The port ---------------------------------------------------------------------------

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
    if (Stopped.load() || error == net::error::operation_aborted)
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

void TOmWebPort::TState::StartThread(TWebLoop& loop, bool extra)
{
    {
        // A loop that no thread runs any more stays so: its work runs where
        // it is brought.
        std::lock_guard guard(loop.Lock);
        if (extra && loop.Live == 0)
            return;
        ++loop.Live;
    }
    std::lock_guard guard(ThreadsLock);
    struct TStarting {
        TWebLoop& Loop;
        bool Started = false;
        ~TStarting()
        {
            if (!Started) {
                std::lock_guard guard(Loop.Lock);
                --Loop.Live;
            }
        }
    } starting{loop};
    Threads.emplace_back([state = shared_from_this(), &loop, extra] {
        for (;;) {
            try {
                if (!extra) {
                    loop.Io.run();
                    break;
                }
                // A thread added for a call that does not return leaves once
                // another thread of its loop is free again: one thread per
                // loop keeps its work on one core.
                while (!loop.Io.stopped() &&
                       static_cast<long>(loop.Threads.load()) - static_cast<long>(loop.InCalls.load()) < 2)
                    loop.Io.run_one_for(ExtraThreadCheck);
                break;
            } catch (...) {
                OmLogCurrentException(webPort::Category, "the web port's thread");
            }
        }
        if (extra && state->Options.ExtraThreadLeaving)
            state->Options.ExtraThreadLeaving();
        Leave(loop);
        // A call that began while this thread was leaving counted it as free
        // and woke no one: whichever of the two changes its count last sees
        // the other's change (both are sequentially consistent), so here the
        // leaving thread looks, and a loop left with every thread in a call
        // gets its monitor's attention.
        if (loop.Threads.fetch_sub(1) - 1 <= loop.InCalls.load() && !state->Stopped.load())
            state->WakeMonitor();
        std::thread previous;
        {
            std::lock_guard guard(state->ThreadsLock);
            --state->Running;
            // An added thread comes and goes for as long as the server runs:
            // the next one to leave (or the stop) joins it, so that no more
            // than one stack of a thread gone is ever kept.
            const auto own = std::find_if(state->Threads.begin(), state->Threads.end(), [](const std::thread& thread) {
                return thread.get_id() == std::this_thread::get_id();
            });
            if (extra && own != state->Threads.end()) {
                previous = std::exchange(state->Left, std::move(*own));
                state->Threads.erase(own);
            }
            state->ThreadsDone.notify_all();
        }
        if (previous.joinable())
            previous.join();
    });
    starting.Started = true;
    ++Running;
    ++loop.Threads;
}

void TOmWebPort::TState::WatchCalls()
{
    std::unique_lock lock(MonitorLock);
    while (!MonitorStop) {
        if (!AnyLoopBusy()) {
            MonitorAsleep.store(true);
            MonitorWake.wait(lock, [this] { return MonitorStop || AnyLoopBusy(); });
            MonitorAsleep.store(false);
            for (auto& loop : Loops)
                loop->Seen = loop->CallsDone.load();
            continue;
        }
        MonitorWake.wait_for(lock, StuckCallLimit);
        for (auto& loop : Loops) {
            const uint64_t done = loop->CallsDone.load();
            if (!MonitorStop && loop->InCalls.load() >= loop->Threads.load() && done == loop->Seen) {
                lock.unlock();
                try {
                    StartThread(*loop, true);
                } catch (...) {
                    OmLogCurrentException(webPort::Category, "the web port's thread");
                }
                lock.lock();
            }
            loop->Seen = done;
        }
    }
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
    FState->Security.Policy = OmWebSecurityPolicy(FState->Options.Origins, FState->Options.ImageOrigins);
    // X-Frame-Options names no list: it says the same only when the page's
    // own origin alone may frame it.
    FState->Security.FrameOptions = FState->Options.Origins.empty();
    FState->Names = FState->Options.Hosts;
    for (const std::string& own : {std::string("localhost"), std::string("127.0.0.1"), std::string("::1"),
                                   OmWebHostName(OmGetHostName())})
        if (!own.empty())
            FState->Names.push_back(own);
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

std::string TOmWebPort::SecurityHeaderLines() const
{
    http::fields fields;
    FState->Security.Apply(fields);
    std::string lines;
    for (const auto& field : fields)
        lines += Text(field.name_string()) + ": " + Text(field.value()) + "\r\n";
    return lines;
}
