#include "om/ListeningPorts.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

TOmListeningPorts::~TOmListeningPorts()
{
    for (const int fd : FSockets)
        ::close(fd);
}

void TOmListeningPorts::Keep(const std::vector<int>& sockets)
{
    std::lock_guard guard(FLock);
    for (const int fd : sockets) {
        const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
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
