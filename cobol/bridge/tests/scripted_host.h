// The process host's side of the stand-alone process's connection, played by
// a test: a listener on 127.0.0.1, the one connection it accepts, and lines
// and raw bytes both ways.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge_test {

class TScriptedHost {
public:
    TScriptedHost()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which lets the system choose a free one. Tests
        // can then run side by side without agreeing on a port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(FListener, 4);
        // getsockname writes the chosen port back into the address, in network byte order, so
        // ntohs turns it round for Port().
        socklen_t size = sizeof address;
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size);
        FPort = ntohs(address.sin_port);
    }
    ~TScriptedHost()
    {
        Close();
        ::close(FListener);
    }
    // The object owns two descriptors, and a copy would close them a second time.
    TScriptedHost(const TScriptedHost&) = delete;
    TScriptedHost& operator=(const TScriptedHost&) = delete;

    int Port() const { return FPort; }
    // Waits for the process to connect.
    bool Accept(int timeoutMs = 10000)
    {
        pollfd p{FListener, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        FSocket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        return FSocket >= 0;
    }
    bool SendRaw(std::string_view bytes)
    {
        // send may take only part of the bytes, so the rest is offered again until none is left.
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error and so into false.
            // Without it SIGPIPE would end the whole test program.
            const ssize_t n = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Send(const std::string& line) { return SendRaw(line + "\n"); }
    // The next line without its "\n"; false when none comes in time.
    bool ReadLine(std::string& line, int timeoutMs = 10000)
    {
        // One deadline covers the whole line, so bytes that trickle in do not extend the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before the socket is read. One receive can bring several
            // lines, and those already buffered can still be read after the connection has ended.
            const std::size_t feed = FBuffer.find('\n');
            if (feed != std::string::npos) {
                line = FBuffer.substr(0, feed);
                FBuffer.erase(0, feed + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // A partial line stays in FBuffer when the time runs out, and a later call can
            // complete it.
            if (left.count() <= 0 || !Fill(static_cast<int>(left.count())))
                return false;
        }
    }
    std::string ReadLine(int timeoutMs = 10000)
    {
        std::string line;
        // The marker makes a failed comparison in a test show that no line came, as distinct from
        // an empty line.
        return ReadLine(line, timeoutMs) ? line : "<nothing>";
    }
    // Lines up to and including `last`.
    std::vector<std::string> ReadUntil(const std::string& last, int timeoutMs = 10000)
    {
        std::vector<std::string> lines;
        std::string line;
        // The time applies to each line, not to the whole sequence. When `last` does not come, the
        // lines read so far are returned without it.
        while (ReadLine(line, timeoutMs)) {
            lines.push_back(line);
            if (line == last)
                break;
        }
        return lines;
    }
    // Whether the process closes the connection within the time.
    bool WaitClosed(int timeoutMs = 10000)
    {
        // Each chunk received starts the time anew. What arrives is kept in FBuffer, and a plain
        // timeout leaves FEnded false.
        while (Fill(timeoutMs))
            ;
        return FEnded;
    }
    bool HasInput(int timeoutMs)
    {
        if (FBuffer.find('\n') != std::string::npos)
            return true;
        pollfd p{FSocket, POLLIN, 0};
        // End of file also makes the socket readable, so true can mean a closed connection or part
        // of a line as well as a whole line.
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    // An abortive close: the process sees a reset.
    void Reset()
    {
        // Lingering switched on with a time of zero makes the close send a reset instead of an
        // orderly end.
        linger hard{1, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }
    void Close()
    {
        if (FSocket >= 0)
            ::close(FSocket);
        // The -1 makes a second Close do nothing and makes Fill return false at once.
        FSocket = -1;
    }

private:
    bool Fill(int timeoutMs)
    {
        pollfd p{FSocket, POLLIN, 0};
        if (FSocket < 0 || ::poll(&p, 1, timeoutMs) != 1)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
        // End of file and a receive error, such as a reset, both count as the end of the
        // connection.
        if (n <= 0) {
            FEnded = true;
            return false;
        }
        FBuffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int FListener = -1;
    int FSocket = -1;
    int FPort = 0;
    bool FEnded = false;
    std::string FBuffer;
};

} // namespace bridge_test
