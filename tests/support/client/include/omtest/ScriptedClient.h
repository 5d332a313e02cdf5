// A scripted thin client: one TCP connection to the server, lines out, and
// the server's output cut into responses at "::ENDRESPONSE\n".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace omtest {

inline constexpr char EndResponse[] = "::ENDRESPONSE";

using TLines = std::vector<std::string>;

class TScriptedClient {
public:
    TScriptedClient() = default;
    ~TScriptedClient();
    TScriptedClient(const TScriptedClient&) = delete;
    TScriptedClient& operator=(const TScriptedClient&) = delete;
    TScriptedClient(TScriptedClient&& other) noexcept;
    TScriptedClient& operator=(TScriptedClient&& other) noexcept;

    // Connects to 127.0.0.1 (the plain or the secure port alike), from a
    // loopback address of its own (127.0.0.x) when `from` names one: a
    // distinct client to the server.
    bool Connect(uint16_t port, const char* from = nullptr);
    bool IsConnected() const noexcept { return FSocket >= 0; }
    // Closes the connection; buffered input is dropped.
    void Close();
    // Shuts down the sending side only: the server sees the end of the stream.
    void ShutdownSend();

    // Each line followed by "\n", in one write or one write per line.
    bool Send(const TLines& lines, bool oneWrite = true);
    bool SendLine(std::string_view line) { return Send({std::string(line)}); }
    bool SendRaw(std::string_view bytes);
    // The lines as one "BG" ... "EG" group in one write.
    bool SendGroup(const TLines& lines);

    // The next response, its lines without their "\n", the closing
    // "::ENDRESPONSE" included; false when none arrives in time or the
    // server closes first.
    bool ReadResponse(TLines& lines, int timeoutMs = 10000);
    TLines ReadResponse(int timeoutMs = 10000);
    // Sends the lines in one write and reads one response.
    TLines Request(const TLines& lines, int timeoutMs = 10000);
    // Sends them as one group and reads one response.
    TLines RequestGroup(const TLines& lines, int timeoutMs = 10000);
    // Appends the whole lines that arrive to `lines` up to and including the
    // first one equal to `last`; false when it does not come in time.
    bool ReadUntil(const std::string& last, TLines& lines, int timeoutMs = 10000);
    // Whether bytes arrive (or are buffered) within the time.
    bool HasInput(int timeoutMs);
    // True once the server has closed the connection within the time.
    bool WaitClosed(int timeoutMs = 10000);
    // Bytes read but not yet returned as a response.
    const std::string& Pending() const noexcept { return FBuffer; }
    // The socket, for a caller that waits on many clients at once.
    int Handle() const noexcept { return FSocket; }

private:
    // Reads what is there, waiting up to the time; false at end or error.
    bool Fill(int timeoutMs);

    int FSocket = -1;
    std::string FBuffer;
    bool FEnded = false;
};

// The handshake request: client variables (name, value) then FPSHAKE.
TLines HandshakeLines(const std::vector<std::pair<std::string, std::string>>& variables);
// The usual handshake for an application at a protocol (hexadecimal text).
TLines DemoHandshake(const std::string& application = "Demo", const std::string& protocol = "10007",
                     const std::string& forms = "UTF-8,ASCII");
// The value of a "Name:value" line of a response, "" when absent.
std::string FindValue(const TLines& lines, const std::string& name);

// The client's side of the ticket exchange over libticket_crypto.so.
class TClientTickets {
public:
    // The session ticket the client returns for the server's "ATKT" text,
    // which is encrypted under the user's password; "" when it does not decrypt.
    static std::string AnswerTicket(const std::string& ticketText, const std::string& password);
    // The client's encrypted password for an authenticating user manager.
    static std::string EncryptPassword(const std::string& user, const std::string& password, const std::string& key,
                                       const std::string& prefix, const std::string& suffix);
    static std::string Base64Encode(const std::string& bytes);
    static std::string Base64Decode(const std::string& text);
};

}  // namespace omtest
