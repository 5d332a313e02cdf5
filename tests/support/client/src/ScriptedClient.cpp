/*
 * Drives one blocking TCP socket and keeps the received bytes in FBuffer until a reader takes
 * them. Sending goes through SendRaw, whichever method starts it; receiving goes through Fill,
 * which appends one chunk to the buffer. ReadResponse and ReadUntil look in the buffer first and
 * call Fill only when it holds no complete answer, so bytes beyond one response wait for the next
 * call. FEnded records the end of the stream; buffered bytes can still be read after it.
 */
#include "omtest/ScriptedClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace omtest {

TScriptedClient::~TScriptedClient()
{
    Close();
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
TScriptedClient::TScriptedClient(TScriptedClient&& other) noexcept
    : FSocket(std::exchange(other.FSocket, -1)), FBuffer(std::move(other.FBuffer)), FEnded(other.FEnded)
{
}

TScriptedClient& TScriptedClient::operator=(TScriptedClient&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak.
        Close();
        FSocket = std::exchange(other.FSocket, -1);
        FBuffer = std::move(other.FBuffer);
        FEnded = other.FEnded;
    }
    return *this;
}

bool TScriptedClient::Connect(uint16_t port, const char* from)
{
    Close();
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        return false;
    if (from != nullptr) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // The source port stays 0, so bind fixes only the address and the system picks a free
        // port.
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
            ::bind(FSocket, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            Close();
            return false;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    // Without this, Nagle's algorithm could hold back small writes, such as those of Send with one
    // write per line, until earlier data is acknowledged.
    const int one = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FBuffer.clear();
    // Fill refuses to read once FEnded is set, so a reused object needs it cleared for the new
    // connection.
    FEnded = false;
    return true;
}

void TScriptedClient::Close()
{
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    FBuffer.clear();
}

void TScriptedClient::ShutdownSend()
{
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_WR);
}

bool TScriptedClient::SendRaw(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (FSocket < 0)
            return false;
        // send may accept only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a write to a closed connection into an error return instead of a SIGPIPE that
        // would end the test process.
        const ssize_t written = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool TScriptedClient::Send(const TLines& lines, bool oneWrite)
{
    if (!oneWrite) {
        for (const std::string& line : lines)
            if (!SendRaw(line + "\n"))
                return false;
        return true;
    }
    // The lines are joined first so that they reach SendRaw as one block; an empty list sends
    // nothing and succeeds.
    std::string text;
    for (const std::string& line : lines)
        text.append(line).push_back('\n');
    return SendRaw(text);
}

bool TScriptedClient::SendGroup(const TLines& lines)
{
    TLines group;
    group.reserve(lines.size() + 2);
    group.push_back("BG");
    group.insert(group.end(), lines.begin(), lines.end());
    group.push_back("EG");
    return Send(group);
}

// Makes at most one recv after a successful poll. A timeout returns false but leaves FEnded clear,
// so a later call may try again; end of stream or a receive error sets it for good until the next
// Connect.
bool TScriptedClient::Fill(int timeoutMs)
{
    if (FSocket < 0 || FEnded)
        return false;
    pollfd entry{FSocket, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    char chunk[65536];
    const ssize_t count = ::recv(FSocket, chunk, sizeof chunk, 0);
    if (count <= 0) {
        FEnded = true;
        return false;
    }
    FBuffer.append(chunk, static_cast<std::size_t>(count));
    return true;
}

// On failure the buffer keeps what has arrived, so a later call can complete the same response.
bool TScriptedClient::ReadResponse(TLines& lines, int timeoutMs)
{
    static constexpr std::string_view Marker = "::ENDRESPONSE\n";
    lines.clear();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t searched = 0;
    for (;;) {
        std::size_t end = FBuffer.find(Marker, searched);
        // The marker is a whole line.
        while (end != std::string::npos && end != 0 && FBuffer[end - 1] != '\n')
            end = FBuffer.find(Marker, end + 1);
        if (end != std::string::npos) {
            const std::size_t stop = end + Marker.size();
            std::size_t start = 0;
            // The marker ends in a newline, so each find up to stop succeeds. With
            // "A\n::ENDRESPONSE\n" the marker is at 2 and stop is 16, which gives the lines "A"
            // and "::ENDRESPONSE".
            while (start < stop) {
                const std::size_t newline = FBuffer.find('\n', start);
                lines.push_back(FBuffer.substr(start, newline - start));
                start = newline + 1;
            }
            FBuffer.erase(0, stop);
            return true;
        }
        // A marker may be split between two reads, so the next search starts 14 bytes, the
        // marker's length, before the present end: with 100 bytes buffered it resumes at 86.
        searched = FBuffer.size() >= Marker.size() ? FBuffer.size() - Marker.size() : 0;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
        // The time left is worked out anew from a fixed limit, so a server that trickles bytes
        // cannot stretch the wait. A timeout of 0 still returns a response that is already
        // buffered.
        if (left <= 0 || !Fill(static_cast<int>(left)))
            return false;
    }
}

TLines TScriptedClient::ReadResponse(int timeoutMs)
{
    TLines lines;
    // A failure becomes a line showing the unread bytes, so a failed comparison in a test tells
    // what had arrived.
    if (!ReadResponse(lines, timeoutMs))
        lines.push_back("<no response; pending: " + FBuffer + ">");
    return lines;
}

TLines TScriptedClient::Request(const TLines& lines, int timeoutMs)
{
    if (!Send(lines))
        return {"<send failed>"};
    return ReadResponse(timeoutMs);
}

TLines TScriptedClient::RequestGroup(const TLines& lines, int timeoutMs)
{
    if (!SendGroup(lines))
        return {"<send failed>"};
    return ReadResponse(timeoutMs);
}

bool TScriptedClient::ReadUntil(const std::string& last, TLines& lines, int timeoutMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines leave the buffer as they are appended, so they stay in `lines` even when the call
        // fails later. An unfinished line stays buffered, and so does whatever follows `last`.
        for (std::size_t newline; (newline = FBuffer.find('\n')) != std::string::npos;) {
            lines.push_back(FBuffer.substr(0, newline));
            FBuffer.erase(0, newline + 1);
            if (lines.back() == last)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !Fill(static_cast<int>(left)))
            return false;
    }
}

bool TScriptedClient::HasInput(int timeoutMs)
{
    // End of stream also makes the socket readable, but Fill returns false for it, so it does not
    // count as input.
    return !FBuffer.empty() || Fill(timeoutMs);
}

bool TScriptedClient::WaitClosed(int timeoutMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FEnded) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        // The result is not needed: the loop tests FEnded, and data arriving before the close is
        // kept in the buffer.
        Fill(static_cast<int>(left));
    }
    return true;
}

TLines HandshakeLines(const std::vector<std::pair<std::string, std::string>>& variables)
{
    TLines lines;
    // The pairs keep their order, and FPSHAKE must come after them; {"AppName", "Demo"} becomes
    // "CV|AppName|Demo".
    for (const auto& [name, value] : variables)
        lines.push_back("CV|" + name + "|" + value);
    lines.push_back("FPSHAKE");
    return lines;
}

TLines DemoHandshake(const std::string& application, const std::string& protocol, const std::string& forms)
{
    return HandshakeLines({{"ClientForms", forms}, {"ClientProtocol", protocol}, {"AppName", application}});
}

std::string FindValue(const TLines& lines, const std::string& name)
{
    // The colon is part of the prefix, so "Port" does not match "PortRange:5". The first matching
    // line wins, and its value may itself contain colons.
    const std::string prefix = name + ":";
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return "";
}

}  // namespace omtest
