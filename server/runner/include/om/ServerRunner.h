// The server's runner: reads the command line, installs and controls the
// service, and runs the program's three callbacks (start-up, run, shutdown)
// either as a service or interactively on the console. The callbacks are
// delegates without arguments.
#pragma once

#include "om/Delegate.h"

#include <compat/console.h>
#include <compat/service.h>

#include <cstdint>

// The service object: runs start-up, reports running, runs the run callback;
// a stop or shutdown control runs the shutdown callback.
class TOmNtService : public compat::service::NtService {
public:
    TOmNtService();
    ~TOmNtService() override;

    void SetCallbacks(const TOmDelegate& startup, const TOmDelegate& run, const TOmDelegate& shutdown);

    int svc() override;
    void handle_control(compat::service::DWORD control) override;

private:
    TOmDelegate FStartup;
    TOmDelegate FRun;
    TOmDelegate FShutdown;
};

// The process's service object, made on first use and kept for the life of
// the process (the console's control thread may use it while the process ends).
TOmNtService& OmTheNtService();

// Makes the program's folder the current directory, then acts on the first
// argument. Outcomes are reported on standard output; answers 0, or 1 when a
// service option failed (said on standard error too) or the option is not
// one (after the usage text).
int OmRunServer(int argc, char* argv[], TOmDelegate startup, TOmDelegate run, TOmDelegate shutdown);

// Service main handed to the service control manager.
void OmServiceMain(compat::service::DWORD argc, char** argv);
// Control handler registered with the service control manager.
void OmServiceControlHandler(compat::service::DWORD control);
// Console control handler: Ctrl-C and Ctrl-Break stop the service object
// (its shutdown runs at most once); answers TRUE for every event.
compat::console::BOOL OmConsoleCtrlHandler(compat::console::DWORD event);

// True on success.
bool OmInstallService(bool announce);
bool OmUninstallService(bool announce);
bool OmStopService(bool announce);
void OmPrintUsage(const char* programName);
void OmPrintServiceState(compat::service::DWORD state);

// Every pause of the runner goes through this function; null restores OmSleep.
using TOmRunnerSleep = void (*)(uint32_t milliseconds);
void OmSetRunnerSleep(TOmRunnerSleep sleep);
