#include "om/ConsoleOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where one standard descriptor's text goes. The description that the
// process was given (a shell's terminal or pipe, a journal's socket) is
// shared with whoever started it: its flags are never changed.
struct TTarget {
    int Fd = -1;
    // A private description of a pipe or terminal, opened without blocking.
    bool Private = false;
    // A descriptor of its own for a socket, written with sends that do not
    // wait: it stays the socket when the standard descriptor no longer is.
    bool Socket = false;
};

struct TConsole {
    std::once_flag Opened[2];
    TTarget Targets[2];
    std::atomic<bool> Stopped{false};
};

// Never destroyed: threads write to the console until the process ends.
TConsole& Console()
{
    static auto* console = new TConsole;
    return *console;
}

TTarget& Target(int fd)
{
    TConsole& console = Console();
    const int index = fd == 2 ? 1 : 0;
    std::call_once(console.Opened[index], [&console, index, fd] {
        TTarget& target = console.Targets[index];
        target.Fd = fd;
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return;
        if (S_ISSOCK(status.st_mode)) {
            const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (own >= 0) {
                target.Fd = own;
                target.Socket = true;
            }
        } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
            // Opening the descriptor's path gives a new description of the
            // same pipe or terminal. Without /proc the shared one is used,
            // and a stalled reader may then block a write after all.
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (own >= 0) {
                target.Fd = own;
                target.Private = true;
            }
        }
    });
    return console.Targets[index];
}

ssize_t WriteSome(const TTarget& target, const char* data, size_t size)
{
    if (target.Socket)
        return ::send(target.Fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(target.Fd, data, size);
}

// Pipes that stand for a socket as standard output or error from the stop
// on: what other writers put in them (stdio, a host's own writes) goes on to
// the socket with sends that do not wait, and what the socket cannot take at
// once is dropped.
struct TRelay {
    int From[2] = {-1, -1};
    int To[2] = {-1, -1};
};

void* Relay(void* argument)
{
    TRelay& relay = *static_cast<TRelay*>(argument);
    pollfd fds[2];
    nfds_t count = 0;
    int to[2];
    for (int i = 0; i < 2; ++i)
        if (relay.From[i] >= 0) {
            fds[count] = {relay.From[i], POLLIN, 0};
            to[count++] = relay.To[i];
        }
    while (count > 0) {
        if (::poll(fds, count, -1) < 0)
            continue;  // EINTR
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                [[maybe_unused]] const ssize_t sent =
                    ::send(to[i], buffer, static_cast<size_t>(got), MSG_DONTWAIT | MSG_NOSIGNAL);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // Nobody writes to it any more.
                fds[i] = fds[count - 1];
                to[i] = to[count - 1];
                --count;
                break;
            }
        }
    }
    return nullptr;
}

// Puts a pipe in place of each socket standard descriptor: the socket's
// description is the starting process's too, so it is never made
// non-blocking; the pipe is the process's own.
void RelaySockets()
{
    static TRelay relay;
    bool any = false;
    for (const int fd : {1, 2}) {
        const TTarget& target = Target(fd);
        int ends[2];
        if (!target.Socket || ::pipe2(ends, O_CLOEXEC) != 0)
            continue;
        const int flags = ::fcntl(ends[1], F_GETFL);
        if (flags < 0 || ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0 || ::dup2(ends[1], fd) < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            continue;
        }
        ::close(ends[1]);
        relay.From[fd - 1] = ends[0];
        relay.To[fd - 1] = target.Fd;
        any = true;
    }
    if (!any)
        return;
    // The relay takes no signal: they are the signal thread's.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &Relay, &relay) != 0) {
        // Without a relay the pipes would fill: nothing reads them. What is
        // written to them from now on is dropped instead.
        for (const int from : relay.From)
            if (from >= 0)
                ::close(from);
    }
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Flushes the stdio stream unless another thread holds it; then the C++
// streams over it let go of it, so that their flush at exit cannot wait.
template <typename... TStreams>
void ReleaseForExit(FILE* file, TStreams&... streams)
{
    if (::ftrylockfile(file) == 0) {
        ::fflush_unlocked(file);
        ::funlockfile(file);
        return;
    }
    (streams.rdbuf(nullptr), ...);
}

void WriteAll(const TTarget& target, std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = WriteSome(target, text.data() + done, text.size() - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return;  // stalled or failed: the rest is dropped
    }
}

}  // namespace

void OmConsoleWrite(std::string_view text, int fd)
{
    const TTarget& target = Target(fd);
    if (target.Fd >= 0)
        WriteAll(target, text);
}

void OmConsoleWriteUnkept(std::string_view text, int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return;
    if (S_ISSOCK(status.st_mode)) {
        WriteAll(TTarget{fd, false, true}, text);
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // Without a description of its own a stalled reader could block the
        // write: the text is dropped instead.
        if (own < 0)
            return;
        WriteAll(TTarget{own}, text);
        ::close(own);
    } else {
        WriteAll(TTarget{fd}, text);
    }
}

void OmConsolePrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    OmConsoleVPrintf(format, arguments);
    va_end(arguments);
}

void OmConsoleVPrintf(const char* format, va_list arguments)
{
    char buffer[1024];
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
        OmConsoleWrite(std::string_view(buffer, static_cast<size_t>(length)));
    } else if (length >= 0) {
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        OmConsoleWrite(text);
    }
    va_end(again);
}

void OmConsoleStopWaiting()
{
    if (Console().Stopped.exchange(true))
        return;
    // From now on no write to the standard descriptors blocks: a thread
    // already blocked in one stays so, on the description it started with.
    for (const int fd : {1, 2}) {
        const TTarget& target = Target(fd);
        if (target.Private)
            ::dup2(target.Fd, fd);
    }
    // A socket cannot be opened anew as a pipe or terminal can.
    RelaySockets();
}

void OmConsoleReleaseForExit()
{
    ReleaseForExit(stdout, std::cout, std::wcout);
    ReleaseForExit(stderr, std::cerr, std::clog, std::wcerr, std::wclog);
}
