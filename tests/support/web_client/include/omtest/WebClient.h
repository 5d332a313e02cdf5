// A scripted browser for tests: one WebSocket to the web port's "/ws" that
// carries protocol lines as a browser page does (whole lines with their "\n"
// in text messages), the server's output cut into responses at
// "::ENDRESPONSE"; and plain HTTP requests and raw bytes on the same port.
#pragma once

#include <omtest/ScriptedClient.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omtest {

// What the upgrade request carries beyond the usual.
struct TWebUpgrade {
    std::string Origin;                                         // none when empty
    std::string Host;                                           // "127.0.0.1:<port>" when empty
    std::vector<std::pair<std::string, std::string>> Headers;  // further headers; each replaces the library's own
};

class TWebClient {
public:
    TWebClient();
    ~TWebClient();
    TWebClient(const TWebClient&) = delete;
    TWebClient& operator=(const TWebClient&) = delete;

    // Upgrades a connection to 127.0.0.1 at "/ws"; false when the server
    // refused (its status in UpgradeStatus) or did not answer.
    bool Connect(uint16_t port, const TWebUpgrade& upgrade = {});
    int UpgradeStatus() const noexcept { return FUpgradeStatus; }

    bool SendText(std::string_view text);
    bool SendBinary(std::string_view bytes);
    bool Ping();
    // The lines, each followed by "\n", in one message.
    bool Send(const TLines& lines);
    // The lines as one "BG" ... "EG" group in one message.
    bool SendGroup(const TLines& lines);

    // The next text message; false when none comes in time or the server
    // closes first.
    bool ReadMessage(std::string& text, int timeoutMs = 10000);
    // As TScriptedClient's.
    bool ReadResponse(TLines& lines, int timeoutMs = 10000);
    TLines Request(const TLines& lines, int timeoutMs = 10000);
    TLines RequestGroup(const TLines& lines, int timeoutMs = 10000);
    // Every message received so far, as it came.
    const std::vector<std::string>& Messages() const noexcept { return FMessages; }

    // True once the server has closed the WebSocket (or the connection)
    // within the time; its close code then in CloseCode (0: none sent).
    bool WaitClosed(int timeoutMs = 10000);
    int CloseCode() const noexcept { return FCloseCode; }
    // The browser vanishes: the connection closes without a close frame.
    void Drop();
    // The connection's socket (-1 once closed).
    int Handle() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FUpgradeStatus = 0;
    int FCloseCode = 0;
    bool FClosed = false;
    bool FTimedOut = false;
    std::string FPending;
    std::vector<std::string> FMessages;
};

struct THttpReply {
    int Status = 0;  // 0: no answer
    std::map<std::string, std::string> Headers;  // names in lower case
    std::string Body;
};

// One request on a new connection to 127.0.0.1, from `source` (an address
// of the loopback network; empty: the system's choice).
// A "Host" among `headers` replaces 127.0.0.1:<port>; an empty one sends none.
// A body goes with its Content-Length.
THttpReply HttpRequest(uint16_t port, const std::string& target, const std::string& method = "GET",
                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                       std::string_view body = {}, const std::string& source = {});

// Sends the bytes on a new connection and answers what the server writes
// until it closes or the time passes (`closed` tells which).
// `reset`, when given, tells whether the server's end came as a reset.
std::string RawExchange(uint16_t port, std::string_view bytes, int timeoutMs, bool& closed, bool* reset = nullptr,
                        const std::string& source = {});
// A socket connected to 127.0.0.1 from `source` (empty: the system's
// choice); -1 when none.
int ConnectTo(uint16_t port, const std::string& source = {});

}  // namespace omtest
