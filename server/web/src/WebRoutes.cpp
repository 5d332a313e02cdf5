// The HTTP routes of the web port: health, the page's files, its settings,
// the files and images (WebFiles), and the upgrade to a session (WebRoutes.h).
#include "WebRoutes.h"

#include "om/AuthSettings.h"
#include "om/Figures.h"
#include "om/TrustedProxies.h"
#include "om/WebHealth.h"
#include "om/WebRequest.h"

#include "WebTransport.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

namespace om_web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// How long a page file may take to reach the browser.
constexpr std::chrono::seconds FileWriteTime{30};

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

THttpConnection::THttpConnection(std::shared_ptr<TOmWebPort::TState> port, TWebLoop& loop, tcp::socket&& socket)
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

THttpConnection::~THttpConnection()
{
    std::lock_guard guard(FPort->LiveLock);
    FPort->Requests.erase(this);
}

void THttpConnection::Start()
{
    {
        std::lock_guard guard(FPort->LiveLock);
        FPort->Requests.emplace(this, weak_from_this());
    }
    Read();
}

void THttpConnection::Abort()
{
    net::post(FStream.get_executor(), [self = shared_from_this()] { self->FStream.close(); });
}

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
    response.prepare_payload();
    Send(std::move(response));
}

template <class TBody>
void THttpConnection::Send(http::response<TBody>&& response)
{
    auto message = std::make_shared<http::response<TBody>>(std::move(response));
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

bool THttpConnection::HostAllowed(const TRequest& request)
{
    TWebAsker asker = WebAsker(FPeer, request);
    FClient = std::move(asker.Client);
    FHost = std::move(asker.Host);
    if (FPort->Hosts.Allow(request, FHost, FLocal))
        return true;
    Refuse(http::status::forbidden, webPort::HostReason + OmClientText(FHost));
    return false;
}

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
        Prepare(response, "application/json");
        response.set(http::field::cache_control, "no-store");
        if (request.method() == http::verb::get)
            response.body() = health.Body;
        Write(std::move(response));
        return;
    }
    // A scraper too names the server by its address; the figures go to the
    // addresses that Network\MetricsFrom names alone, the connection's own
    // (a forwarded one would let anyone behind a balancer read them).
    if (path == webPort::MetricsPath && FParser->is_done() &&
        (request.method() == http::verb::get || request.method() == http::verb::head)) {
        if (!OmMetricsReaders().Trusts(FPeer)) {
            Refuse(http::status::forbidden, webPort::MetricsReason);
            return;
        }
        http::response<http::string_body> response{http::status::ok, request.version()};
        Prepare(response, "text/plain; version=0.0.4; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        if (request.method() == http::verb::get)
            response.body() = OmMetricsText();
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
        Send(std::move(response));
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

}  // namespace om_web
