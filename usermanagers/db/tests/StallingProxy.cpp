/*
 * An acceptor thread takes TCP clients on loopback and gives each a relay thread with its own
 * connection to the cluster's Unix socket. The relays copy client bytes to the server at once, but
 * collect the server's bytes in a buffer and release them as the mode allows. Callers steer the
 * threads through two atomics, the mode and the stop flag, which are read again in every round, so
 * a change also reaches connections already open. Destruction ends the acceptor first, then the
 * relays, and last restores the service file.
 */
#include "StallingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Each wait is short, so that a stop or a change of mode is seen soon.
constexpr int PollMs = 20;
constexpr auto TricklePace = std::chrono::milliseconds(100);

} // namespace

StallingProxy::StallingProxy(std::string socketPath) : FSocketPath(std::move(socketPath))
{
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left 0, so bind lets the kernel choose a free one; getsockname then reads it
    // back into `address`.
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, 64) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("proxy: ") + std::strerror(errno));
    FPort = ntohs(address.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
}

StallingProxy::~StallingProxy()
{
    FStopping.store(true);
    // Once the acceptor has ended, nothing can add to FThreads, so the loop below joins every
    // relay. Relays never take FLock, so holding it while joining them cannot deadlock.
    FAcceptor.join();
    ::close(FListener);
    std::lock_guard guard(FLock);
    for (std::thread& thread : FThreads)
        thread.join();
    if (!FServiceFile.empty())
        std::ofstream(FServiceFile, std::ios::trunc) << FServiceFileBefore;
}

void StallingProxy::AddService(const std::string& serviceFile, const std::string& name,
                               const std::string& database)
{
    // Only the first call saves the file's text; a later one would save the proxy's own section
    // with it.
    if (FServiceFile.empty()) {
        std::ifstream before(serviceFile);
        FServiceFileBefore.assign(std::istreambuf_iterator<char>(before), std::istreambuf_iterator<char>());
        FServiceFile = serviceFile;
    }
    std::ofstream(serviceFile, std::ios::app) << "[" << name << "]\nhost=127.0.0.1\nport=" << FPort
                                              << "\ndbname=" << database << "\nsslmode=disable\n\n";
}

void StallingProxy::Accept()
{
    while (!FStopping.load()) {
        pollfd ready{FListener, POLLIN, 0};
        if (::poll(&ready, 1, PollMs) <= 0)
            continue;
        const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard guard(FLock);
        FThreads.emplace_back([this, client] { Relay(client); });
    }
}

void StallingProxy::Relay(int client)
{
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, FSocketPath.c_str(), sizeof address.sun_path - 1);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    // The server's bytes not yet passed back.
    std::string held;
    auto lastTrickle = std::chrono::steady_clock::now();
    bool open = true;
    // The client's first message, its startup packet, has no type byte; a
    // password message ('p') follows the server's request for one.
    bool started = false;
    while (open && !FStopping.load()) {
        // Read once a round, so both directions and the release below follow the same mode.
        const Mode mode = FMode.load();
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, PollMs) < 0)
            break;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                open = false;
                break;
            }
            // The bytes are read even though they are dropped: left unread, they would make every
            // poll return at once. A peer's close is still noticed above.
            if (mode == Mode::CutOff)
                continue;  // lost on the way
            // The password itself is not forwarded. Lower-case 'p' matters, since a Parse message
            // begins with 'P'.
            if (i == 0 && (mode == Mode::EndsAtPassword || mode == Mode::TerminatesAtPassword) && started &&
                buffer[0] == 'p') {
                if (mode == Mode::TerminatesAtPassword) {
                    // ErrorResponse: its length, then fields each a type byte and a text.
                    static const char fields[] = "SFATAL\0VFATAL\0C57P01\0Mterminating connection due to administrator command\0";
                    // The length counts its own 4 bytes but not the type byte 'E'. `sizeof fields`
                    // is 75, including the literal's implicit NUL, which ends the field list; so
                    // the length is 79 and the whole message 80 bytes.
                    const uint32_t length = htonl(static_cast<uint32_t>(4 + sizeof fields));
                    std::string message = "E";
                    message.append(reinterpret_cast<const char*>(&length), 4).append(fields, sizeof fields);
                    (void)!::write(client, message.data(), message.size());
                }
                open = false;
                break;
            }
            started = started || i == 0;
            if (i == 0)
                open = ::write(server, buffer, static_cast<size_t>(got)) == got;
            else
                held.append(buffer, static_cast<size_t>(got));
        }
        const auto now = std::chrono::steady_clock::now();
        size_t pass = 0;
        // Until the password arrives, the two password modes pass everything, so that the server's
        // request for it reaches the client.
        if (mode == Mode::Open || mode == Mode::EndsAtPassword || mode == Mode::TerminatesAtPassword)
            pass = held.size();
        else if (mode == Mode::Trickle && !held.empty() && now - lastTrickle >= TricklePace)
            pass = 1;
        if (pass > 0) {
            lastTrickle = now;
            open = open && ::write(client, held.data(), pass) == static_cast<ssize_t>(pass);
            held.erase(0, pass);
        }
    }
    ::close(client);
    ::close(server);
}
