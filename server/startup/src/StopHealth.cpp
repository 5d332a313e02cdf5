#include "om/StopHealth.h"
#include "om/Thread.h"

#include "om/ProxyHeader.h"
#include "om/ServerHealth.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// What one connection may send before it is answered, and how long it may
// take: a balancer's check sends its few bytes at once.
constexpr std::size_t MaxRequest = 2048;
constexpr auto RequestTime = std::chrono::seconds(2);
// Connections waiting for their request at once, from one address and from
// all: more from one address are closed at once, so that a flood from one
// address leaves the balancers' checks their answers; past the limit for all,
// one that has sent nothing is closed to make room, from the address with the
// most waiting.
constexpr std::size_t MaxPendingPerAddress = 8;
constexpr std::size_t MaxPending = 64;

// The port of a listening TCP socket, or 0 for any other descriptor.
uint16_t ListeningPort(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value == 0)
        return 0;
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM)
        return 0;
    sockaddr_storage address {};
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

// The process's open descriptors.
std::vector<int> OpenDescriptors()
{
    std::vector<int> fds;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return fds;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own)
            fds.push_back(static_cast<int>(fd));
    }
    ::closedir(folder);
    return fds;
}

// The peer's address (without its port), or empty.
std::string PeerOf(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    return text;
}

struct TPending {
    int Fd;
    bool Http;
    std::string Peer;
    std::chrono::steady_clock::time_point Deadline;
    std::string Bytes;
};

// The answer, once the bytes hold a whole request; empty while more may come.
// `done` says that nothing more is waited for (answered or not).
std::string AnswerFor(const TPending& pending, const std::string& webHeaders, bool& done)
{
    done = false;
    if (pending.Http) {
        if (pending.Bytes.find("\r\n\r\n") == std::string::npos && pending.Bytes.size() < MaxRequest)
            return {};
        done = true;
        const std::string body = std::string(OmHealthText(TOmHealth::Stopping)) + "\n";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
               "Cache-Control: no-store\r\n" +
               webHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    std::string_view rest = pending.Bytes;
    const TOmProxyHeader header = OmParseProxyHeader(rest);
    if (header.Kind == TOmProxyHeader::TKind::Incomplete && rest.size() < MaxRequest)
        return {};
    if (header.Kind == TOmProxyHeader::TKind::Header)
        rest.remove_prefix(header.Length);
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos && pending.Bytes.size() < MaxRequest &&
        header.Kind != TOmProxyHeader::TKind::Malformed)
        return {};
    done = true;
    if (end == std::string_view::npos)
        return {};
    const std::string line(rest.substr(0, end));
    return OmIsHealthRequest(line.c_str()) ? OmHealthAnswerLine(TOmHealth::Stopping) : std::string();
}

void Close(TPending& pending)
{
    ::close(pending.Fd);
    pending.Fd = -1;
}

}  // namespace

TOmStopHealth::~TOmStopHealth() { Stop(); }

void TOmStopHealth::Keep(const std::vector<uint16_t>& clientPorts, uint16_t webPort, std::string webHeaders)
{
    FWebHeaders = std::move(webHeaders);
    for (const int fd : OpenDescriptors()) {
        const uint16_t port = ListeningPort(fd);
        const bool client = port != 0 && std::find(clientPorts.begin(), clientPorts.end(), port) != clientPorts.end();
        if (!client && (port == 0 || port != webPort))
            continue;
        // The duplicate keeps the socket listening once the port's own
        // descriptor closes.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        ::fcntl(copy, F_SETFL, ::fcntl(copy, F_GETFL) | O_NONBLOCK);
        FListeners.push_back({copy, !client});
    }
}

void TOmStopHealth::Start()
{
    if (FThread.joinable())
        return;
    if (FListeners.empty() || ::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        Stop();
        return;
    }
    FThread = OmStartServerThread("om-stop-health", [this] { Run(); });
}

void TOmStopHealth::Stop()
{
    if (FThread.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWake[1], &wake, 1);
        FThread.join();
    }
    for (const TListener& listener : FListeners)
        ::close(listener.Fd);
    FListeners.clear();
    for (int& fd : FWake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TOmStopHealth::Run()
{
    std::vector<TPending> pending;
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({FWake[0], POLLIN, 0});
        for (const TListener& listener : FListeners)
            polled.push_back({listener.Fd, POLLIN, 0});
        for (const TPending& connection : pending)
            polled.push_back({connection.Fd, POLLIN, 0});
        const auto now = std::chrono::steady_clock::now();
        auto wait = std::chrono::milliseconds(1000);
        for (const TPending& connection : pending)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(
                                      connection.Deadline - now, std::chrono::steady_clock::duration::zero())));
        if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
            break;
        if (polled[0].revents != 0)
            break;
        const std::size_t first = 1 + FListeners.size();
        for (std::size_t i = 0; first + i < polled.size(); ++i) {
            TPending& connection = pending[i];
            bool done = false;
            std::string answer;
            if (polled[first + i].revents != 0) {
                char buffer[512];
                const ssize_t got = ::recv(connection.Fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    connection.Bytes.append(buffer, static_cast<std::size_t>(got));
                    answer = AnswerFor(connection, FWebHeaders, done);
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    done = true;
                }
            }
            if (!done && std::chrono::steady_clock::now() >= connection.Deadline)
                done = true;
            if (!done)
                continue;
            // A short answer to a socket that has just been accepted: it fits.
            if (!answer.empty()) {
                [[maybe_unused]] const ssize_t sent = ::send(connection.Fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            Close(connection);
        }
        std::erase_if(pending, [](const TPending& connection) { return connection.Fd < 0; });
        for (std::size_t i = 0; i < FListeners.size(); ++i) {
            if (polled[1 + i].revents == 0)
                continue;
            for (;;) {
                sockaddr_storage address {};
                socklen_t length = sizeof address;
                const int fd = ::accept4(FListeners[i].Fd, reinterpret_cast<sockaddr*>(&address), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                std::string peer = PeerOf(address);
                if (static_cast<std::size_t>(std::count_if(pending.begin(), pending.end(), [&](const TPending& other) {
                        return other.Peer == peer;
                    })) >= MaxPendingPerAddress) {
                    ::close(fd);
                    continue;
                }
                if (pending.size() >= MaxPending) {
                    // A balancer's check sends its request at once: a
                    // connection that has sent nothing makes room, from the
                    // address with the most waiting, the oldest of them, so
                    // that idle connections, from however many addresses,
                    // never keep a check out, even one accepted just before
                    // a burst of them whose request is not read yet.
                    auto silent = pending.end();
                    std::size_t most = 0;
                    for (auto other = pending.begin(); other != pending.end(); ++other) {
                        if (!other->Bytes.empty())
                            continue;
                        const auto waiting = static_cast<std::size_t>(std::count_if(
                            pending.begin(), pending.end(), [&](const TPending& p) { return p.Peer == other->Peer; }));
                        if (waiting > most) {
                            most = waiting;
                            silent = other;
                        }
                    }
                    if (silent == pending.end()) {
                        ::close(fd);
                        continue;
                    }
                    Close(*silent);
                    pending.erase(silent);
                }
                pending.push_back(
                    {fd, FListeners[i].Http, std::move(peer), std::chrono::steady_clock::now() + RequestTime, {}});
            }
        }
    }
    for (TPending& connection : pending)
        Close(connection);
}
