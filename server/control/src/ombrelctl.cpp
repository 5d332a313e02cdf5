// ombrelctl: the operator's handle on a running server. Sends one command
// to the server's control socket (control.sock in the server's folder) and
// prints the answer.
//
//   ombrelctl [-C folder] [--wait] command [arguments...]
//
// The folder is the one named by -C, else the one this program lies in
// (it is installed beside ombrel_server). With --wait, after Drain or Quit,
// it returns once the server has ended. Exit status: 0 done, 1 the server
// refused the command, 2 the server could not be reached.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char SocketName[] = "control.sock";

void Usage()
{
    std::fputs("Usage: ombrelctl [-C folder] [--wait] command [arguments...]\n"
               "Commands: Help, Ombrels, Port, UserCount, Stats, Sessions, Drain, End <identifier>,\n"
               "Message <identifier> <text>, MessageAll <text>, Quit. The folder is the server's\n"
               "(default: this program's).\n",
               stderr);
}

std::string OwnFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string text(path, static_cast<std::size_t>(length));
    return text.substr(0, text.rfind('/'));
}

// A connected socket, or -1 with errno set.
int Connect(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string folder = OwnFolder();
    bool wait = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const std::string option = argv[first];
        if (option == "-C" && first + 1 < argc) {
            folder = argv[++first];
        } else if (option == "--wait") {
            wait = true;
        } else {
            Usage();
            return 2;
        }
    }
    if (first >= argc) {
        Usage();
        return 2;
    }
    std::string line;
    for (int i = first; i < argc; ++i)
        line += (i > first ? " " : "") + std::string(argv[i]);
    if (line.find('\n') != std::string::npos) {
        std::fputs("ombrelctl: a command is one line.\n", stderr);
        return 2;
    }
    const std::string path = folder + "/" + SocketName;
    const int fd = Connect(path);
    if (fd < 0) {
        const int error = errno;
        std::fprintf(stderr, "ombrelctl: cannot reach the server at %s: %s%s\n", path.c_str(), std::strerror(error),
                     error == EACCES ? " (only the server's user and the members of Network\\ControlGroup may use it)"
                     : error == ENOENT || error == ECONNREFUSED ? " (is the server running in that folder?)"
                                                                 : "");
        return 2;
    }
    line += "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "ombrelctl: the server at %s did not take the command: %s\n", path.c_str(),
                     std::strerror(errno));
        ::close(fd);
        return 2;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fd);
    const std::size_t end = answer.find('\n');
    const std::string status = answer.substr(0, end);
    const std::string text = end == std::string::npos ? "" : answer.substr(end + 1);
    if (status != "OK") {
        std::fputs(status == "ERROR" ? text.c_str() : "ombrelctl: the server's answer was cut short.\n", stderr);
        return status == "ERROR" ? 1 : 2;
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (wait) {
        // Until the socket answers no more: its server has ended.
        for (;;) {
            const int probe = Connect(path);
            if (probe < 0)
                break;
            ::close(probe);
            ::poll(nullptr, 0, 200);
        }
    }
    return 0;
}
