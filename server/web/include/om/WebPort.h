// The web port: serves the browser client's page files from one folder and
// carries the client protocol over a WebSocket at "/ws". Each accepted
// WebSocket becomes a TOmNetworkConnection handed to the connection event,
// as the client ports' sockets are, so its session is the same as a TCP
// client's. Every text message holds whole protocol lines, each with its
// line end as the TCP stream carries it; output goes out the same way, cut
// only at line ends. Nothing a client sends costs more than the bounds below.
#pragma once

#include "om/SocketServer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webPort {
inline constexpr char Category[] = "WebPort";
inline constexpr char WebSocketPath[] = "/ws";
inline constexpr char SettingsPath[] = "/settings.json";
// The figures in Prometheus's text format, for the addresses of Network\MetricsFrom.
inline constexpr char MetricsPath[] = "/metrics";
// A request line and headers of a browser's request take about 2 KB.
inline constexpr std::size_t MaxHeaderBytes = 8 * 1024;
// A request must arrive whole this soon after the connection (or the
// previous answer); so must a WebSocket's opening and closing handshake.
inline constexpr std::chrono::seconds RequestTime{5};
// The longest message: a whole line as long as the TCP stream takes one,
// with room for the lines sent with it.
inline constexpr std::size_t MaxMessageBytes = 2 * 1024 * 1024;
// A long message is read in pieces of this size, and goes to the session
// once it has come whole: none of its lines is acted on before it is known
// to be UTF-8 to its end. Meanwhile it takes room of its size, at most
// MaxMessageBytes, as a TCP client's line takes room of its own until its end.
inline constexpr std::size_t InputPiece = 16 * 1024;
// The room a session keeps for the next message while it waits for one.
inline constexpr std::size_t FirstPiece = 512;
// Output sent in one message at most when more waits: a browser starts
// drawing the first part meanwhile.
inline constexpr std::size_t MaxOutputMessage = 64 * 1024;
// How long a session cut off by the server may take to see its last output
// and the close: a browser that reads nothing is then dropped.
inline constexpr std::chrono::seconds CloseTime{5};
// What every page file answers: the browser asks again each time (a 304
// when unchanged), so a server upgraded under an open page serves it anew.
inline constexpr char CacheControl[] = "no-cache";

// Logged, through the limiter keyed by the address, for each refusal: the
// text, the address, then the reason.
inline constexpr char RefusedLog[] = "Web port: refused ";
inline constexpr char TooLongReason[] = ": request line or headers longer than 8192 bytes.";
inline constexpr char NotHttpReason[] = ": not an HTTP request.";
inline constexpr char UnfinishedReason[] = ": request not finished within 5 seconds.";
inline constexpr char NotUpgradeReason[] = ": not a WebSocket upgrade.";
inline constexpr char OriginReason[] = ": Origin not allowed: ";
inline constexpr char BinaryReason[] = ": binary message (the protocol is text).";
inline constexpr char TooBigReason[] = ": message longer than 2097152 bytes.";
inline constexpr char NotUtf8Reason[] = ": text that is not UTF-8.";
inline constexpr char BadFrameReason[] = ": not WebSocket framing.";
inline constexpr char HostReason[] = ": Host not one of the server's names: ";
inline constexpr char MetricsReason[] = ": /metrics from an address that Network\\MetricsFrom does not name.";
// The address of a client that left before it could be read.
inline constexpr char LeftAddress[] = "left";
// A refused connection is closed only once the client has read the answer:
// what it still sends meanwhile is read and dropped, this long at most.
inline constexpr std::chrono::seconds LingerTime{2};
}  // namespace webPort

struct TOmWebPortOptions {
    // The page's folder: nothing outside it is ever served.
    std::string Root;
    // Network\WebDefaultApp, for the page's settings.
    std::string DefaultApp;
    // Network\WebOrigins, as OmParseWebOrigins answers it: they may open
    // sessions and frame the page.
    std::vector<std::string> Origins;
    // Network\WebHosts, as OmParseWebHosts answers it: names a request's
    // Host may give besides the machine's own names and addresses.
    std::vector<std::string> Hosts;
    // Origins the page's images may come from besides its own.
    std::vector<std::string> ImageOrigins;
    // Dotted IPv4 address the port is bound to; empty binds every interface.
    std::string BindAddress;
    // Threads that run the port's connections; 0 is taken as 1.
    unsigned Threads = 1;
    // For tests that force an interleaving: run by a thread added for a call
    // that did not return as it leaves its loop, before it stops counting as
    // one of it. Given before the port opens, so that no test changes it
    // while a thread of the port reads it.
    std::function<void()> ExtraThreadLeaving;
    // For tests that force an interleaving: run on a session's strand as it
    // turns to its socket (given): `waiting` as it waits for the browser's
    // next bytes (a receive that waits starts, or one goes on), else as a
    // read of the session's stream finds no bytes waiting in the port.
    // Given before the port opens.
    std::function<void(int socket, bool waiting)> SessionReceiving;
};

class TOmWebPort final : public TOmSocketServerBase {
public:
    explicit TOmWebPort(TOmWebPortOptions options);
    // Stops first when still open.
    ~TOmWebPort() override;

    // Listens on `port` (`securePort` is not used: TLS is a proxy's) and
    // starts the threads; false, with the reason in GetOpenError, when the
    // port cannot be opened.
    bool Open(int32_t port, int32_t securePort, int32_t backlog) override;
    // Stops accepting, cuts every connection off (their sessions see their
    // input end) and waits for the threads until `deadline`; a thread still
    // in a call then is left to the end of the process.
    void Stop() override;
    void StopBy(std::chrono::steady_clock::time_point deadline);
    void RunEventLoop() override {}
    void EndEventLoop() override {}

    // The port listened on (the one the system chose for 0).
    uint16_t GetPort() const noexcept { return FPort; }
    // errno of the failed Open.
    int GetOpenError() const noexcept { return FOpenError; }
    // The listening socket's descriptor, -1 before Open.
    int ListeningDescriptor() const noexcept { return FListening; }
    // WebSocket sessions open now.
    std::size_t GetSessionCount() const;

    struct TState;

private:
    friend struct TState;
    void Deliver(TOmNetworkConnection* connection) { NotifyConnection(connection, webPort::Category); }

    std::shared_ptr<TState> FState;
    uint16_t FPort = 0;
    int FOpenError = 0;
    int FListening = -1;
};
