/*
 * Takes text commands for the running server over a Unix socket, one line for each connection, and
 * answers "OK" or "ERROR" followed by text. Open checks the path and group and makes the socket,
 * Start hands it to one thread, and Close wakes and joins that thread before it removes the
 * socket. The thread's loop admits peers by user or group, gathers bytes until a newline or a
 * limit is reached, runs the command and closes the connection. Commands run one after another on
 * that thread, so a long one holds up the other clients.
 */
#include "om/ControlSocket.h"

#include "om/Exceptions.h"
#include "om/Figures.h"
#include "om/LogLimit.h"
#include "om/ServerConsole.h"
#include "om/ServerStartup.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

// A connection whose line is not complete yet. Fd becomes -1 once the connection has been closed,
// which marks the entry for removal at the end of the pass.
struct TClient {
    int Fd;
    // Fixed when the connection is accepted and not moved by later bytes, so sending a byte now
    // and then does not keep a place.
    std::chrono::steady_clock::time_point Deadline;
    std::string Bytes;
};

std::string Reason(int error)
{
    return std::strerror(error);
}

sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path's closing NUL must fit too: where sun_path has 108 bytes, as on Linux, a path of
    // 107 passes and one of 108 throws.
    if (path.size() >= sizeof address.sun_path)
        throw EExException(("The control socket's path " + path + " is too long for a Unix socket (at most " +
                            std::to_string(sizeof address.sun_path - 1) + " bytes).")
                               .c_str());
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether something answers at `path` now.
bool Answers(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file left behind with no listener refuses the connection, which tells it from one
    // that a running server holds.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

// Closes fd, so the caller must not use it afterwards. The send does not wait: a client that reads
// nothing cannot hold up the control thread, at the price of perhaps missing the reason.
void Refuse(int fd, const std::string& why)
{
    OmFigure(TOmFigure::ControlRefused).Add();
    OmLogLimitedAs("WARNING", OmControlCategory, "control refused", "A control connection was closed: " + why + ".");
    const std::string answer = "ERROR\n" + why + "\n";
    [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

// Writes it all, or as much as the client takes within the socket's time.
void SendAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        // Also reached when the send timeout runs out or the client has gone; the rest of the text
        // is dropped.
        if (sent <= 0)
            return;
        done += static_cast<std::size_t>(sent);
    }
}

}  // namespace

TOmControlSocket::~TOmControlSocket() { Close(); }

// Throws EExException when the socket cannot be made ready, and leaves nothing listening then.
// Must come before Start, whose thread reads the limits and the group set here.
void TOmControlSocket::Open(const std::string& path, const std::string& group, const TOmControlLimits& limits)
{
    FLimits = limits;
    if (!group.empty()) {
        std::vector<char> buffer(16384);
        struct group* found = nullptr;
        struct group entry {};
        if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
            throw EExException(("The group " + group +
                                " (Network\\ControlGroup) does not exist: name a group of this system, or none.")
                                   .c_str());
        FGroup = found->gr_gid;
    }
    const sockaddr_un address = AddressOf(path);
    struct stat info {};
    // lstat does not follow links, so a symbolic link at the path counts as a file that is not a
    // socket and is left alone.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            throw EExException(("The control socket's path " + path +
                                " is taken by a file that is not a socket: move it away.")
                                   .c_str());
        if (Answers(address))
            throw EExException(("The control socket " + path +
                                " answers: another server runs in this folder.")
                                   .c_str());
        // Left by a server that ended without its stop.
        ::unlink(path.c_str());
    }
    // Non-blocking, because Run accepts until accept4 fails; a blocking socket would hold the
    // thread there once the queue is empty.
    FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FListen < 0)
        throw EExException(("The control socket cannot be made: " + Reason(errno)).c_str());
    // The socket is made with no right for anyone but its owner; the group's
    // comes once the group is set.
    ::fchmod(FListen, 0600);
    if (::bind(FListen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListen, 16) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(FListen);
        FListen = -1;
        throw EExException(("The control socket " + path + " cannot be made: " + Reason(error)).c_str());
    }
    // Set only once the socket is bound here, so that Close unlinks a path this object made and
    // not another server's.
    FPath = path;
    if (::chmod(path.c_str(), 0600) != 0 ||
        (FGroup != static_cast<gid_t>(-1) &&
         (::chown(path.c_str(), static_cast<uid_t>(-1), FGroup) != 0 || ::chmod(path.c_str(), 0660) != 0))) {
        const int error = errno;
        Close();
        throw EExException(("The control socket " + path + " cannot be given its rights: " + Reason(error)).c_str());
    }
}

void TOmControlSocket::Start()
{
    // Does nothing without an open socket or when the thread already runs.
    if (FListen < 0 || FThread.joinable() || ::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FThread = OmStartServerThread("om-control", [this] { Run(); });
}

// May be called again, as the destructor does. It must not run on the control thread, which cannot
// join itself.
void TOmControlSocket::Close()
{
    if (FThread.joinable()) {
        const char wake = 1;
        // Run looks at no stop flag, only at this pipe: without the byte the join would wait for
        // ever.
        [[maybe_unused]] const ssize_t written = ::write(FWake[1], &wake, 1);
        FThread.join();
    }
    if (FListen >= 0) {
        ::close(FListen);
        FListen = -1;
        ::unlink(FPath.c_str());
    }
}

// Judges the peer by the credentials the kernel holds for the connection, not by anything it
// sends. The server's own user and root pass; others need the configured group, as their current
// group or through the group database.
bool TOmControlSocket::Allowed(int fd) const
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    if (credentials.uid == ::geteuid() || credentials.uid == 0)
        return true;
    if (FGroup == static_cast<gid_t>(-1))
        return false;
    if (credentials.gid == FGroup)
        return true;
    // The peer's credentials carry just one group, so the user's further groups are looked up by
    // name.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(credentials.uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small, the call fails and puts the number needed in count: for a user
    // in 70 groups the first try with 64 fails, and the second has room for 70.
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // Cuts off the unused entries, which are zero and would otherwise match a group with the id 0.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), FGroup) != groups.end();
}

void TOmControlSocket::Run()
{
    const int wake = FWake[0];
    const int listen = FListen;
    std::vector<TClient> clients;
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({wake, POLLIN, 0});
        polled.push_back({listen, POLLIN, 0});
        for (const TClient& client : clients)
            polled.push_back({client.Fd, POLLIN, 0});
        auto wait = std::chrono::milliseconds(1000);
        const auto now = std::chrono::steady_clock::now();
        // Sleeps no longer than the nearest deadline. Rounding up matters: 0.4 ms left gives 1 ms,
        // where rounding down would give 0 and make the loop spin.
        for (const TClient& client : clients)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                      std::max(client.Deadline - now, std::chrono::steady_clock::duration::zero())));
        if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
            break;
        if (polled[0].revents != 0)
            break;
        if (polled[1].revents != 0) {
            for (;;) {
                const int fd = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                if (!Allowed(fd)) {
                    Refuse(fd, "its user may not use the control socket");
                    continue;
                }
                if (clients.size() >= FLimits.MaxWaiting) {
                    Refuse(fd, std::to_string(FLimits.MaxWaiting) + " others wait already");
                    continue;
                }
                clients.push_back({fd, std::chrono::steady_clock::now() + FLimits.LineTime, {}});
            }
        }
        bool quit = false;
        // Client i belongs to polled[2 + i], after the pipe and the listening socket. Closed
        // clients therefore stay in the list until the pass is over.
        for (std::size_t i = 0; i < clients.size(); ++i) {
            TClient& client = clients[i];
            std::string why;
            std::string line;
            // A client accepted after this poll is polled at the next.
            if (2 + i < polled.size() && polled[2 + i].revents != 0) {
                char buffer[1024];
                const ssize_t got = ::recv(client.Fd, buffer, sizeof buffer, 0);
                if (got > 0)
                    client.Bytes.append(buffer, static_cast<std::size_t>(got));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    why = "it ended before its command's end";
            }
            // A complete line is looked for before the deadline is tested, so one read in this
            // pass counts even if its time has just run out.
            const std::size_t end = client.Bytes.find('\n');
            if (why.empty() && end != std::string::npos) {
                // With "stats\nquit\n" read together, end is 5 and the size 11, so the client is
                // refused and neither command runs.
                if (end + 1 != client.Bytes.size())
                    why = "it sent more than one line";
                else
                    line = client.Bytes.substr(0, end);
            } else if (why.empty() && client.Bytes.size() > FLimits.MaxLine) {
                why = "its line is longer than " + std::to_string(FLimits.MaxLine) + " bytes";
            } else if (why.empty() && std::chrono::steady_clock::now() >= client.Deadline) {
                why = "it sent no whole line within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(FLimits.LineTime).count()) + " s";
            }
            if (!why.empty()) {
                Refuse(client.Fd, why);
                client.Fd = -1;
                continue;
            }
            // Both tests are needed: an empty line with its newline is a command to be answered,
            // while no newline yet means waiting on.
            if (line.empty() && end == std::string::npos)
                continue;
            // Lets a client end its line with CR LF; a CR elsewhere is refused below.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The unsigned type keeps bytes from 0x80 up, as in UTF-8 text, from turning negative
            // and counting as control characters.
            if (std::any_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 && c != '\t'; })) {
                Refuse(client.Fd, "its line holds control characters");
                client.Fd = -1;
                continue;
            }
            // Blocking from here: the answer is written within the socket's time.
            ::fcntl(client.Fd, F_SETFL, ::fcntl(client.Fd, F_GETFL) & ~O_NONBLOCK);
            // Bounds each send, not the whole answer: a client that takes nothing for 2 s makes
            // SendAll give up.
            const timeval sendTime{2, 0};
            ::setsockopt(client.Fd, SOL_SOCKET, SO_SNDTIMEO, &sendTime, sizeof sendTime);
            const std::string command = line.substr(0, line.find_first_of(" \t"));
            const bool quitting = OmIsQuitCommand(command);
            TOmCommandAnswer answer;
            if (quitting) {
                answer.Text = "The server stops.\n";
                quit = true;
            } else {
                answer = OmRunCommand(line, true);
            }
            OmLogInfo(OmControlCategory, "Control command: " + OmClientText(line));
            SendAll(client.Fd, std::string(answer.Failed ? "ERROR\n" : "OK\n") + answer.Text);
            ::close(client.Fd);
            client.Fd = -1;
        }
        std::erase_if(clients, [](const TClient& client) { return client.Fd < 0; });
        // Raised after the pass, when the quitting client already has its answer and the others
        // that were ready have been dealt with.
        if (quit) {
            // The stop runs as a service manager's SIGTERM runs it, on the
            // signal thread, which also wakes the console's read; it closes
            // this socket, and this thread leaves then.
            ::kill(::getpid(), SIGTERM);
        }
    }
    for (TClient& client : clients)
        ::close(client.Fd);
}
