// The client-session bring-up of the server as a program of its own: serves
// the registry named by OMBREL_REGISTRY from the directory it is started in,
// prints "ready" once it listens and stops at SIGTERM or SIGINT. Exits 0, or
// 3 when a port cannot be opened.
#include "omtest/SessionBringUp.h"

#include "om/Singleton.h"

#include <compat/registry.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

int main()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (const char* registry = std::getenv("OMBREL_REGISTRY"))
        compat::registry::UseFile(registry);
    omtest::TSessionBringUp bringUp;
    bringUp.StartPlatform();
    if (!bringUp.OpenSockets()) {
        std::puts("open failed");
        std::fflush(stdout);
        bringUp.Stop(0);
        return 3;
    }
    std::puts("ready");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    bringUp.Stop();
    // A call still running at the stop, such as a lookup in a frozen
    // database, is left to the end of the process, as the server leaves it.
    // The exit's leak check would scan its thread, and Debian 12's
    // LeakSanitizer misreads a plug-in's thread-local block there and crashes
    // ("Tracer caught signal 11"): such a harness ends without the exit's
    // handlers.
    if (TOmSingletonManager* manager = TOmSingletonManager::Instance(); manager != nullptr && manager->KeptToTheEnd()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
