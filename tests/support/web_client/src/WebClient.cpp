/*
 * Plays the browser's side of a WebSocket with Boost.Beast and makes plain HTTP exchanges over
 * POSIX sockets. The handshake and the reads run as asynchronous operations under a time limit,
 * while writes and pings block. Each text read is recorded and, when a response is wanted, also
 * joined to a pending buffer that is cut into lines. Once a read fails or runs out of time, the
 * client counts as closed and reads no more. HTTP requests are composed as text, exchanged as raw
 * bytes on a connection of their own, then parsed.
 */
#include <omtest/WebClient.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace omtest {

struct TWebClient::TImpl {
    // Declared before Socket, which is built on it and so must be destroyed first.
    net::io_context Io;
    websocket::stream<tcp::socket> Socket{Io};
    beast::flat_buffer Buffer;

    // Runs one asynchronous operation to its end or the time; false (with
    // the socket closed) when the time passed first.
    template <class TStart>
    bool Run(TStart start, beast::error_code& error, int timeoutMs)
    {
        bool done = false;
        // A context that ran out of work stays stopped, and the next run would return at once
        // without this.
        Io.restart();
        // The defaulted size lets one handler serve both the handshake, which reports only an
        // error, and a read, which also reports a byte count.
        start([&](const beast::error_code& result, std::size_t = 0) {
            error = result;
            done = true;
        });
        Io.run_for(std::chrono::milliseconds(timeoutMs));
        // Saved now because the aborted handler below sets `done` as well.
        const bool finished = done;
        if (!finished) {
            // The operation ends, aborted, as the socket closes.
            beast::error_code ignored;
            Socket.next_layer().close(ignored);
            Io.restart();
            // The handler refers to this call's locals, so it must have run before they go; the
            // time-out then replaces the abort error it stored.
            Io.run();
            error = net::error::timed_out;
        }
        return finished;
    }
};

TWebClient::TWebClient() : FImpl(std::make_unique<TImpl>()) {}

// Defined here because the unique_ptr's deleter needs the complete TImpl.
TWebClient::~TWebClient() = default;

bool TWebClient::Connect(uint16_t port, const TWebUpgrade& upgrade)
{
    beast::error_code error;
    // Close-on-exec from the start: a server that the test starts meanwhile
    // from another thread must not inherit the browser's connection and hold
    // it open after the browser has gone.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A connection tried before is left for this one.
    FImpl->Socket.next_layer().close(error);
    // From here the socket owns the descriptor; only when this fails must it be closed by hand.
    FImpl->Socket.next_layer().assign(tcp::v4(), fd, error);
    if (error) {
        ::close(fd);
        return false;
    }
    FImpl->Socket.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), error);
    if (error)
        return false;
    FImpl->Socket.next_layer().set_option(tcp::no_delay(true), error);
    // The decorator is kept in the stream and called during the handshake, so it holds its own
    // copy of `upgrade`.
    FImpl->Socket.set_option(websocket::stream_base::decorator([upgrade](websocket::request_type& request) {
        if (!upgrade.Origin.empty())
            request.set(http::field::origin, upgrade.Origin);
        // A header named replaces the library's own (its User-Agent).
        for (const auto& header : upgrade.Headers)
            request.erase(header.first);
        // A second loop, so that a name given twice is sent twice; erasing and inserting in one
        // pass would drop the first value.
        for (const auto& [name, value] : upgrade.Headers)
            request.insert(name, value);
    }));
    websocket::response_type response;
    const std::string host = upgrade.Host.empty() ? "127.0.0.1:" + std::to_string(port) : upgrade.Host;
    FImpl->Run(
        [&](auto handler) {
            FImpl->Socket.async_handshake(response, host, "/ws", handler);
        },
        error, 10000);
    // A refusal also fills the response, so a 403 can be read here although the result is false;
    // an accepted upgrade gives 101.
    FUpgradeStatus = static_cast<int>(response.result_int());
    return !error;
}

bool TWebClient::SendText(std::string_view text)
{
    beast::error_code error;
    // The message type stays set on the stream, so each send chooses its own.
    FImpl->Socket.text(true);
    FImpl->Socket.write(net::buffer(text.data(), text.size()), error);
    return !error;
}

bool TWebClient::SendBinary(std::string_view bytes)
{
    beast::error_code error;
    FImpl->Socket.binary(true);
    FImpl->Socket.write(net::buffer(bytes.data(), bytes.size()), error);
    return !error;
}

bool TWebClient::Ping()
{
    beast::error_code error;
    FImpl->Socket.ping({}, error);
    return !error;
}

bool TWebClient::Send(const TLines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return SendText(text);
}

bool TWebClient::SendGroup(const TLines& lines)
{
    TLines group{"BG"};
    group.insert(group.end(), lines.begin(), lines.end());
    group.push_back("EG");
    return Send(group);
}

bool TWebClient::ReadMessage(std::string& text, int timeoutMs)
{
    if (FClosed)
        return false;
    beast::error_code error;
    // Reads append to the buffer, so the previous message must go first.
    FImpl->Buffer.clear();
    const bool done = FImpl->Run(
        [&](auto handler) { FImpl->Socket.async_read(FImpl->Buffer, handler); }, error, timeoutMs);
    if (!done) {
        // The stream is unusable after a cancelled read.
        FTimedOut = FClosed = true;
        return false;
    }
    if (error) {
        FClosed = true;
        // Stays 0 when the connection ended without a close frame.
        FCloseCode = FImpl->Socket.reason().code;
        return false;
    }
    text = beast::buffers_to_string(FImpl->Buffer.data());
    FMessages.push_back(text);
    return true;
}

// Lines left from earlier messages are used before anything is read. If "a\n::END" comes and then
// "RESPONSE\nb\n", the first gives "a" and leaves "::END" pending; the second completes the end
// line, and "b\n" waits for the next call. The end line is part of the answer. On failure `lines`
// keeps the whole lines cut so far, which are no longer pending.
bool TWebClient::ReadResponse(TLines& lines, int timeoutMs)
{
    lines.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t end;
        while ((end = FPending.find('\n')) != std::string::npos) {
            std::string line = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            const bool last = line == EndResponse;
            lines.push_back(std::move(line));
            if (last)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::string text;
        if (left.count() <= 0 || !ReadMessage(text, static_cast<int>(left.count())))
            return false;
        FPending += text;
    }
}

// An answer whose last line is not the end line is incomplete; an empty one may also mean that the
// send failed.
TLines TWebClient::Request(const TLines& lines, int timeoutMs)
{
    TLines response;
    if (Send(lines))
        ReadResponse(response, timeoutMs);
    return response;
}

TLines TWebClient::RequestGroup(const TLines& lines, int timeoutMs)
{
    TLines response;
    if (SendGroup(lines))
        ReadResponse(response, timeoutMs);
    return response;
}

// Messages that arrive while waiting are recorded in FMessages but not added to FPending, so
// ReadResponse won't see them.
bool TWebClient::WaitClosed(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    while (!FClosed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        ReadMessage(text, static_cast<int>(left.count()));
    }
    // A read that timed out also sets FClosed and so ends the loop, but that was not the server
    // closing.
    return !FTimedOut;
}

int TWebClient::Handle() const
{
    const auto& socket = FImpl->Socket.next_layer();
    return socket.is_open() ? static_cast<int>(const_cast<tcp::socket&>(socket).native_handle()) : -1;
}

void TWebClient::Drop()
{
    beast::error_code ignored;
    auto& socket = FImpl->Socket.next_layer();
    // Lingering for zero seconds makes the close send a reset and discard unsent data.
    const linger abrupt{1, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    socket.close(ignored);
    FClosed = true;
}

int ConnectTo(uint16_t port, const std::string& source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (!source.empty()) {
        // The port stays 0, so the system picks one and only the address is fixed.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

std::string RawExchange(uint16_t port, std::string_view bytes, int timeoutMs, bool& closed, bool* reset,
                        const std::string& source)
{
    closed = false;
    if (reset != nullptr)
        *reset = false;
    std::string received;
    const int fd = ConnectTo(port, source);
    if (fd < 0)
        return received;
    for (std::size_t sent = 0; sent < bytes.size();) {
        // May take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
        // an error instead of a SIGPIPE that would end the test. After a failure the reading still
        // starts, as an answer may already have come.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // The time counts from the end of sending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero is an orderly end and a negative value an error; both count as closed, but only
        // ECONNRESET as a reset.
        if (n <= 0) {
            closed = true;
            if (reset != nullptr)
                *reset = n < 0 && errno == ECONNRESET;
            break;
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received;
}

THttpReply HttpRequest(uint16_t port, const std::string& target, const std::string& method,
                       const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body,
                       const std::string& source)
{
    // A "Host" among the headers replaces the own one ("" sends none).
    std::string host = "127.0.0.1:" + std::to_string(port);
    // Asking the server to close lets RawExchange end with the answer instead of waiting out its
    // time.
    std::string request = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) {
        if (name == "Host")
            host = value;
        else
            request += name + ": " + value + "\r\n";
    }
    if (!host.empty())
        request += "Host: " + host + "\r\n";
    if (!body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    bool closed = false;
    const std::string raw = RawExchange(port, request, 10000, closed, nullptr, source);
    THttpReply reply;
    http::response_parser<http::string_body> parser;
    // An answer to HEAD may state a Content-Length with no body following; the parser would
    // otherwise wait for it.
    parser.skip(method == "HEAD");
    // Without this, one put would stop after the header and leave the body unparsed.
    parser.eager(true);
    beast::error_code error;
    parser.put(net::buffer(raw), error);
    // A body without a stated length ends with the connection, which the parser has to be told.
    if (!error && !parser.is_done())
        parser.put_eof(error);
    // Status stays 0 here. Once the header is whole, a body cut short still yields the status, the
    // headers and the part received.
    if (!parser.is_header_done())
        return reply;
    const auto& message = parser.get();
    reply.Status = static_cast<int>(message.result_int());
    for (const auto& field : message) {
        std::string name(field.name_string().data(), field.name_string().size());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // When a name repeats, the last value stays.
        reply.Headers[name] = std::string(field.value().data(), field.value().size());
    }
    reply.Body = message.body();
    return reply;
}

}  // namespace omtest
