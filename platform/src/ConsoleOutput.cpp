#include "om/ConsoleOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where one standard descriptor's text goes.
struct TTarget {
    int Fd = -1;
    // A private description of a pipe or terminal, opened without blocking:
    // the shared one (a shell's terminal) keeps its own flags.
    bool Private = false;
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
            target.Socket = true;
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

}  // namespace

void OmConsoleWrite(std::string_view text, int fd)
{
    const TTarget& target = Target(fd);
    if (target.Fd < 0)
        return;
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
        if (target.Private) {
            ::dup2(target.Fd, fd);
        } else if (target.Socket) {
            // A socket (a journal's stream) cannot be opened anew: its one
            // description stops blocking, for whoever shares it, as the
            // process is ending.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

void OmConsoleReleaseForExit()
{
    ReleaseForExit(stdout, std::cout, std::wcout);
    ReleaseForExit(stderr, std::cerr, std::clog, std::wcerr, std::wclog);
}
