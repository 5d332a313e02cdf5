// The baseline: a minimal single-threaded epoll line-echo server.
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <unordered_map>

// Multiplexes the listener and its clients on one thread and never returns, so it ends only with
// its process. Epoll is level-triggered: each wakeup does one accept or one recv, and what is left
// over is reported again by the next wait. An unfinished line waits in a string kept per
// descriptor.
void RunBaselineServer(int listener)
{
    const int poll = epoll_create1(0);
    epoll_event event{EPOLLIN, {.fd = listener}};
    epoll_ctl(poll, EPOLL_CTL_ADD, listener, &event);
    std::unordered_map<int, std::string> pending;  // partial line per client
    epoll_event ready[256];
    char buffer[4096];
    for (;;) {
        const int count = epoll_wait(poll, ready, 256, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                if (client < 0)
                    continue;
                epoll_event added{EPOLLIN, {.fd = client}};
                epoll_ctl(poll, EPOLL_CTL_ADD, client, &added);
                continue;
            }
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // The kernel reuses descriptor numbers, so a leftover entry would hand its partial
                // line to a later client.
                pending.erase(fd);
                close(fd);
                continue;
            }
            std::string& data = pending[fd];
            data.append(buffer, static_cast<size_t>(n));
            // With "ab\ncd" buffered, end is 2: three bytes go back and "cd" stays.
            const size_t end = data.rfind('\n');
            if (end == std::string::npos)
                continue;
            send(fd, data.data(), end + 1, MSG_NOSIGNAL);  // lines are short: no partial sends here
            data.erase(0, end + 1);
        }
    }
}
