/*
 * Turns the first command-line argument into either a request to the service manager or a run of
 * the server. Requests go through a short-lived TOmNtService that carries just the service's
 * names, while both ways of running load the callbacks into the shared object from OmTheNtService
 * before anything starts. Without arguments the dispatcher is tried first, and a failed connection
 * to the manager falls back to the interactive run. In either mode svc stays inside the run
 * callback; a stop arrives through handle_control and runs the shutdown callback, which has to
 * make the run callback return.
 */
#include "om/ServerRunner.h"

#include "om/ConsoleOutput.h"
#include "om/Exceptions.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include <unistd.h>

using namespace compat::service;
using compat::console::BOOL;
using compat::console::CTRL_BREAK_EVENT;
using compat::console::CTRL_C_EVENT;

namespace {

const char kServiceName[] = "OmbrelsServer";
const char kDisplayName[] = "Ombrels Server";
const char kDispatchName[] = "TOmNtServiceSingleton";
const char kControlHandlerName[] = "Ombrels Service";

// Each line is a printf format that takes the program name, so it needs exactly one %s, and a
// literal percent sign would have to be doubled.
const char* const kUsageLines[] = {
    "%s -console                  to run as a console app\n",
    "%s -install                  to install the service\n",
    "%s -uninstall                to remove the service\n",
    "%s -reinstall                to remove then install the service\n",
    "%s -start                    to start the service\n",
    "%s -state                    to get current state of the service\n",
    "%s -stop                     to stop the service\n",
    "%s -debug                    to run as a console app for debugging\n",
    "%s -startup auto|manual      to set the startup option\n",
};

// Indexed by the state value itself, so the order is fixed: entry 4 is SERVICE_RUNNING, and entry
// 0 also serves a failed query.
const char* const kStateNames[] = {
    "UNKNOWN",
    "SERVICE_STOPPED",
    "SERVICE_START_PENDING",
    "SERVICE_STOP_PENDING",
    "SERVICE_RUNNING",
    "SERVICE_CONTINUE_PENDING",
    "SERVICE_PAUSE_PENDING",
    "SERVICE_PAUSED",
};

// Bound on the reinstall's wait for a stopping service (one query a second).
constexpr int kStopQueries = 60;
// Counts the queries after the first one, so a removal is waited for through at most ten pauses:
// one before the first query and nine in the loop.
constexpr int kRemoveQueries = 9;
constexpr uint32_t kPauseMs = 1000;

std::atomic<TOmRunnerSleep> theSleep{nullptr};
// The service object that OmServiceControlHandler forwards to.
std::atomic<TOmNtService*> theCurrentService{nullptr};
// Set by the first console stop; later control events change nothing.
std::atomic<uint8_t> theConsoleStopTaken{0};

// SIGUSR1 and SIGUSR2 stop nothing, and say so.
void LogIgnoredSignal(int signo)
{
    OmLogWarning(compat::console::SignalName(signo) + " received and ignored.");
}

void Pause(uint32_t milliseconds)
{
    // Loaded once, so the null test and the call use the same pointer even if OmSetRunnerSleep
    // changes it in between.
    const TOmRunnerSleep sleep = theSleep.load();
    if (sleep != nullptr)
        sleep(milliseconds);
    else
        OmSleep(milliseconds);
}

void InvokeCallback(const TOmDelegate& callback)
{
    OmInvokeDelegate<void()>(callback);
}

// The state as the manager reports it; 0 when the query fails.
DWORD QueryState()
{
    TOmNtService service;
    DWORD state = 0;
    service.state(&state);
    return state;
}

bool StartService()
{
    TOmNtService service;
    std::fputs("Attempting start\n", stdout);
    const bool ok = service.start_svc() == 0;
    std::fputs(ok ? "Start successful\n" : "Start unsuccessful\n", stdout);
    return ok;
}

bool ChangeStartup(DWORD startType, const char* text)
{
    TOmNtService service;
    const bool ok = service.startup(startType) == 0;
    std::printf(ok ? "Successfully changed startup to %s" : "Error changing startup to %s", text);
    return ok;
}

// True when the service ends up installed anew.
bool Reinstall()
{
    std::fputs("Attempting reinstall\n", stdout);
    DWORD state = QueryState();
    std::fputs("Initially ", stdout);
    OmPrintServiceState(state);
    // State 0 leaves nothing to stop or remove, so the install follows at once. States such as
    // paused or start pending are refused here, before anything has been changed.
    switch (state) {
    case 0:
        return OmInstallService(true);
    case SERVICE_STOPPED:
    case SERVICE_STOP_PENDING:
    case SERVICE_RUNNING:
        break;
    default:
        return false;
    }
    // A service that is already stopping gets no second stop request. The result is not checked,
    // because the loop below looks at the state itself.
    if (state == SERVICE_RUNNING)
        OmStopService(true);
    state = QueryState();
    // The query above counts as the first, so the loop adds at most 59, each after a one-second
    // pause. Running out of queries does not end the reinstall: the removal is attempted all the
    // same.
    for (int queries = 1; state != SERVICE_STOPPED && queries < kStopQueries; ++queries) {
        Pause(kPauseMs);
        state = QueryState();
    }
    std::fputs("Prior to uninstall ", stdout);
    OmPrintServiceState(state);
    OmUninstallService(true);
    Pause(kPauseMs);
    state = QueryState();
    // A removed service can stay known to the manager until the last handle to it is closed, and
    // its name cannot be used again before that. The loop therefore waits for the query to fail,
    // which gives state 0.
    for (int queries = 0; state != 0 && queries < kRemoveQueries; ++queries) {
        Pause(kPauseMs);
        state = QueryState();
        OmPrintServiceState(state);
    }
    std::fputs("Prior to install ", stdout);
    OmPrintServiceState(state);
    // The answer is that of the install alone; a failed stop or removal shows only in the printed
    // text.
    return OmInstallService(true);
}

// The service options need a service control manager; this system has none,
// so the default manager fails them all, and the program says how to run the
// server as a service here instead.
int ServiceOutcome(bool ok)
{
    if (ok)
        return 0;
    // Flushed first, so that the buffered result comes out ahead of the error text when both
    // streams end in the same place. The newline that opens the message ends result texts that
    // have none, such as "Error installing".
    std::fflush(stdout);
    std::fputs("\nThe service operation failed: there is no service control manager on this system. Run the server "
               "with -console under the system's service manager instead (docs/operations.md shows a systemd unit).\n",
               stderr);
    return 1;
}

// A mistyped option must not look like a run that ended well.
int Usage(const char* programName)
{
    OmPrintUsage(programName);
    return 1;
}

// Relative paths of the server are relative to the program's folder.
void ChangeToProgramFolder()
{
    const std::string path = ProgramPath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    // "/opt/app/server" gives "/opt/app". For "/server" the slash is at 0 and substr would give an
    // empty path, so the root is named explicitly.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // A failed change is tolerated: the program goes on in the directory it was started from.
    [[maybe_unused]] const int ignored = ::chdir(folder.c_str());
}

void RunInteractively(const TOmDelegate& startup, const TOmDelegate& run, const TOmDelegate& shutdown)
{
    // svc is called directly on this thread, so this returns only once the run callback has. The
    // callbacks must be set before that call.
    TOmNtService& service = OmTheNtService();
    service.SetCallbacks(startup, run, shutdown);
    service.svc();
}

void RunAsService(const TOmDelegate& startup, const TOmDelegate& run, const TOmDelegate& shutdown)
{
    std::fputs("Running Ombrels Server service...\n", stdout);
    TOmNtService& service = OmTheNtService();
    service.SetCallbacks(startup, run, shutdown);
    // Stored before the dispatcher runs, because OmServiceMain would otherwise make an object of
    // its own, without these callbacks.
    theCurrentService.store(&service);
    const DWORD error = CurrentManager().RunDispatcher(kDispatchName, &OmServiceMain);
    if (error == 0)
        return;
    // Only a failed connection to the manager leads to the interactive run; after another error
    // the callbacks are not run at all.
    if (error != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        std::fprintf(stderr, "Could not start the service dispatcher (error %u).\n", static_cast<unsigned>(error));
        return;
    }
    std::fputs("Could not connect to service control manager.\n", stdout);
    std::fputs("Running interactively, as with -console parameter.\n", stdout);
    RunInteractively(startup, run, shutdown);
}

}  // namespace

// The names are the same for each instance, so the temporary objects of the service options
// address the same service as the one that runs.
TOmNtService::TOmNtService() : NtService(kServiceName, kDisplayName) {}

TOmNtService::~TOmNtService() = default;

void TOmNtService::SetCallbacks(const TOmDelegate& startup, const TOmDelegate& run, const TOmDelegate& shutdown)
{
    FStartup = startup;
    FRun = run;
    FShutdown = shutdown;
}

int TOmNtService::svc()
{
    compat::console::SetSignalNotice(&LogIgnoredSignal);
    // Installed before start-up as well, so that a control event arriving during it already
    // reaches the runner's handler.
    compat::console::SetCtrlHandler(&OmConsoleCtrlHandler, true);
    // Start-up catches its own failures.
    InvokeCallback(FStartup);
    // After start-up, ours is the most recently installed handler.
    compat::console::SetCtrlHandler(&OmConsoleCtrlHandler, true);
    report_status(SERVICE_RUNNING);
    if (!FRun.IsSet())
        return 0;
    try {
        InvokeCallback(FRun);
    } catch (const EExException& e) {
        // An exception from the run callback is logged and goes no further, so svc ends as it does
        // after a normal return.
        OmLogError(std::string("Exception thrown: ") + e.Message());
    } catch (...) {
        OmLogError("Unexpected exception thrown");
    }
    OmLogInfo("Exiting Service");
    return 0;
}

void TOmNtService::handle_control(DWORD control)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        OmLogInfo(control == SERVICE_CONTROL_STOP ? "Received SERVICE_CONTROL_STOP"
                                                  : "Received SERVICE_CONTROL_SHUTDOWN");
        // The whole shutdown runs here, on the thread that delivered the control.
        InvokeCallback(FShutdown);
        report_status(SERVICE_STOP_PENDING);
        return;
    }
    OmLogInfo("Received Service Control: " + std::to_string(control));
    NtService::handle_control(control);
}

TOmNtService& OmTheNtService()
{
    // Only the pointer is static, so no destructor runs for the object at exit. The language makes
    // this first use safe from several threads at once.
    static TOmNtService* const service = new TOmNtService;
    return *service;
}

void OmSetRunnerSleep(TOmRunnerSleep sleep) { theSleep.store(sleep); }

int OmRunServer(int argc, char* argv[], TOmDelegate startup, TOmDelegate run, TOmDelegate shutdown)
{
    ChangeToProgramFolder();
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        RunAsService(startup, run, shutdown);
        return 0;
    }
    const char* option = argv[1];
    const char* value = argc > 2 ? argv[2] : nullptr;
    int status = 0;
    if (std::strcmp(option, "-install") == 0) {
        status = ServiceOutcome(OmInstallService(true));
    } else if (std::strcmp(option, "-uninstall") == 0) {
        status = ServiceOutcome(OmUninstallService(true));
    } else if (std::strcmp(option, "-debug") == 0 || std::strcmp(option, "-console") == 0) {
        RunInteractively(startup, run, shutdown);
    } else if (std::strcmp(option, "-start") == 0) {
        status = ServiceOutcome(StartService());
    } else if (std::strcmp(option, "-stop") == 0) {
        status = ServiceOutcome(OmStopService(true));
    } else if (std::strcmp(option, "-startup") == 0 && value != nullptr) {
        if (std::strcmp(value, "auto") == 0)
            status = ServiceOutcome(ChangeStartup(SERVICE_AUTO_START, value));
        else if (std::strcmp(value, "manual") == 0)
            status = ServiceOutcome(ChangeStartup(SERVICE_DEMAND_START, value));
        else
            status = Usage(argv[0]);
    } else if (std::strcmp(option, "-reinstall") == 0) {
        status = ServiceOutcome(Reinstall());
    } else if (std::strcmp(option, "-state") == 0) {
        const DWORD state = QueryState();
        OmPrintServiceState(state);
        status = ServiceOutcome(state != 0);  // 0: the query failed
    } else {
        // Also reached by -startup without a value, since its branch asks for one. Options are
        // compared case-sensitively, so "-Console" ends here too.
        status = Usage(argv[0]);
    }
    return status;
}

void OmServiceMain(DWORD argc, char** argv)
{
    TOmNtService* service = theCurrentService.load();
    TOmNtService* owned = nullptr;
    if (service == nullptr) {
        // Used when no object was stored beforehand. It has no callbacks set, and owned remembers
        // that it must be deleted here; otherwise owned stays null and the delete does nothing.
        owned = service = new TOmNtService;
        theCurrentService.store(service);
    }
    service->init(static_cast<int>(argc), argv);
    // The handler is registered before open, and the object is already in theCurrentService by
    // then, so a control that comes in early finds its target.
    service->svc_handle(CurrentManager().RegisterControlHandler(kControlHandlerName, &OmServiceControlHandler));
    service->open();
    service->wait();
    service->fini();
    // Cleared before the delete, so a control that arrives later finds null and is dropped.
    theCurrentService.store(nullptr);
    delete owned;
}

void OmServiceControlHandler(DWORD control)
{
    TOmNtService* service = theCurrentService.load();
    if (service != nullptr)
        service->handle_control(control);
}

BOOL OmConsoleCtrlHandler(compat::console::DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return 1;
    // A repeated Ctrl-C or signal must not run the shutdown again.
    if (theConsoleStopTaken.exchange(1) != 0)
        return 1;
    if (const int signo = compat::console::CurrentSignal(); signo != 0)
        OmLogInfo("Stopping: " + compat::console::SignalName(signo) + " received.");
    // Never waits for the console: a stalled one must not hold up the stop.
    OmConsoleWrite("Ctrl-C pressed\n");
    // Addressed to the shared object and not to theCurrentService, which stays null in a -console
    // run. The shutdown callback has finished by the time this call returns.
    OmTheNtService().handle_control(SERVICE_CONTROL_STOP);
    return 1;
}

bool OmInstallService(bool announce)
{
    TOmNtService service;
    if (announce)
        std::fputs("Attempting install\n", stdout);
    const std::string path = ProgramPath();
    // Installed for manual start; "-startup auto" changes that afterwards. The result is printed
    // even when announce is false, which silences only the line before it.
    const bool ok = service.insert(SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, path.c_str()) == 0;
    std::fputs(ok ? "Install successful" : "Error installing", stdout);
    return ok;
}

bool OmUninstallService(bool announce)
{
    TOmNtService service;
    if (announce)
        std::fputs("Attempting uninstall\n", stdout);
    const bool ok = service.remove() == 0;
    std::fputs(ok ? "Uninstall successful\n" : "Error uninstalling\n", stdout);
    return ok;
}

bool OmStopService(bool announce)
{
    TOmNtService service;
    if (announce)
        std::fputs("Attempting stop\n", stdout);
    const bool ok = service.stop_svc() == 0;
    std::fputs(ok ? "Stop successful\n" : "Stop unsuccessful\n", stdout);
    return ok;
}

void OmPrintUsage(const char* programName)
{
    const char* name = programName != nullptr ? programName : "";
    std::fputs("Ombrels Server service controller\n", stdout);
    for (const char* line : kUsageLines)
        std::printf(line, name);
}

void OmPrintServiceState(DWORD state)
{
    std::printf("Reported State <%i>: ", static_cast<int>(state));
    // Values past the table also print as UNKNOWN: the table has 8 entries, so 7 gives
    // SERVICE_PAUSED and 8 falls back to entry 0.
    std::printf("%s\n", state < std::size(kStateNames) ? kStateNames[state] : kStateNames[0]);
}
