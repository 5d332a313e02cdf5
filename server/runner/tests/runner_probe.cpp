// A small program on the runner, driven by the runner's tests as a child
// process: its callbacks print what happens on standard output.
#include "om/ServerRunner.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <compat/console.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

std::atomic<bool> theQuit{false};

void Startup()
{
    OmStartLogging("OmbrelServer", false);
    char cwd[PATH_MAX];
    std::printf("probe startup cwd=%s\n", ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
}

void Run()
{
    char line[1024];
    while (!theQuit.load()) {
        if (compat::console::ReadLine(line, sizeof line) != nullptr) {
            line[std::strcspn(line, "\r\n")] = '\0';
            std::printf("probe read: %s\n", line);
        } else {
            OmSleep(100);
        }
    }
    std::printf("probe run ended\n");
}

void Shutdown()
{
    std::printf("probe shutdown\n");
    theQuit.store(true);
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return OmRunServer(argc, argv, OmMakeDelegate(&Startup), OmMakeDelegate(&Run), OmMakeDelegate(&Shutdown));
}
