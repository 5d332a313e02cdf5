// Preloaded into a program under test; what it does is chosen by environment
// variables read as the program loads:
// - OMBREL_SHIM_HOLD_STDOUT=1: a thread takes stdout's stdio lock and keeps
//   it for good, as a thread stuck in a write to a stalled console does;
// - OMBREL_SHIM_EXIT_PAUSE_MS=<ms>: an exit handler that takes that long,
//   then creates the file OMBREL_SHIM_EXIT_DONE names: a slow step of the
//   exit that must run to its end;
// - OMBREL_SHIM_EXIT_PRINT=<text>: an exit handler that prints the text and
//   a line feed on stdout through stdio, as a host's last words may.
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

void SlowExitStep()
{
    const long ms = std::strtol(std::getenv("OMBREL_SHIM_EXIT_PAUSE_MS"), nullptr, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (const char* done = std::getenv("OMBREL_SHIM_EXIT_DONE")) {
        const int fd = ::open(done, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

void PrintAtExit()
{
    std::printf("%s\n", std::getenv("OMBREL_SHIM_EXIT_PRINT"));
    std::fflush(stdout);
}

__attribute__((constructor)) void Install()
{
    if (const char* hold = std::getenv("OMBREL_SHIM_HOLD_STDOUT"); hold != nullptr && *hold == '1') {
        // Held before main runs, by a thread that never lets go of it.
        std::binary_semaphore held{0};
        std::thread([&held] {
            // Signals are the program's: its threads block them, and so does this one.
            sigset_t all;
            sigfillset(&all);
            ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
            ::flockfile(stdout);
            held.release();
            for (;;)
                ::pause();
        }).detach();
        held.acquire();
    }
    if (std::getenv("OMBREL_SHIM_EXIT_PAUSE_MS") != nullptr)
        std::atexit(&SlowExitStep);
    if (std::getenv("OMBREL_SHIM_EXIT_PRINT") != nullptr)
        std::atexit(&PrintAtExit);
}

}  // namespace
