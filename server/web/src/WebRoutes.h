// A connection of page requests, each answered by its route: the health, the
// page's files, its settings, the files both ways and the images (handed to
// WebFiles), and the upgrade that turns the connection into a session. A
// refused request is answered whole before the connection closes.
#pragma once

#include "WebPortState.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace om_web {

class THttpConnection : public std::enable_shared_from_this<THttpConnection> {
public:
    THttpConnection(std::shared_ptr<TOmWebPort::TState> port, TWebLoop& loop, tcp::socket&& socket);
    ~THttpConnection();

    void Start();
    // Any thread: the connection ends at once.
    void Abort();

private:
    using TRequest = boost::beast::http::request<boost::beast::http::empty_body>;

    void Read();
    void OnRead(const error_code& error);
    void Answer();
    void Upgrade();
    void ServeFile(const std::string& target);
    void Refuse(boost::beast::http::status status, const std::string& reason);
    // The answer is sent; what the client sends meanwhile is dropped until
    // it closes too, so that no reset destroys the answer on its way.
    void LingerClose();
    void Drain();
    bool HostAllowed(const TRequest& request);
    template <class TBody>
    void Protect(boost::beast::http::response<TBody>& response);
    // Writes the response with its length set from its body; Send writes it
    // as it stands (a HEAD answer carries the length of a body it does not send).
    template <class TBody>
    void Write(boost::beast::http::response<TBody>&& response);
    template <class TBody>
    void Send(boost::beast::http::response<TBody>&& response);
    template <class TBody>
    void Prepare(boost::beast::http::response<TBody>& response, const char* type);

    std::shared_ptr<TOmWebPort::TState> FPort;
    TWebLoop& FLoop;
    boost::beast::tcp_stream FStream;
    boost::beast::flat_buffer FBuffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> FParser;
    std::string FPeer;
    // The browser's address and the Host it asked for: a trusted proxy's
    // forwarded ones, else the connection's and the request's.
    std::string FClient;
    std::string FHost;
    std::string FLocal;
    std::array<char, 4096> FDrain;
};

}  // namespace om_web
