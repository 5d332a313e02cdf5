#include "om/ListeningPorts.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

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

}  // namespace

TOmListeningPorts::~TOmListeningPorts()
{
    for (const int fd : FSockets)
        ::close(fd);
}

void TOmListeningPorts::Keep(const std::vector<uint16_t>& ports)
{
    std::lock_guard guard(FLock);
    for (const int fd : OpenDescriptors()) {
        const uint16_t port = ListeningPort(fd);
        if (port == 0 || std::find(ports.begin(), ports.end(), port) == ports.end())
            continue;
        // A duplicate: its number stays the socket's whatever the port's own
        // descriptor becomes.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0)
            FSockets.push_back(copy);
    }
}

void TOmListeningPorts::StopListening()
{
    std::lock_guard guard(FLock);
    for (const int fd : FSockets) {
        // On a listening socket, shutdown ends the listening itself, for
        // every descriptor of it: a new connect is refused from here on.
        // Connections that the system has completed but that no accept has
        // taken yet are reset with it. They came before the stop, as logins
        // in flight do, and they lose least so: their clients (and a
        // balancer) learn at once, where an accept would only open sessions
        // for the stop to end, and keeping the socket listening until its
        // queue is empty would take the new connects that must go elsewhere.
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    FSockets.clear();
}
