/*
 * Keeps the status of a service and passes its requests to one replaceable Manager. NtService
 * stores the last status under a lock and looks the manager up anew for each request, so
 * SetManager() takes effect at the next call. While no manager is set, a built-in one refuses
 * every operation, which NtService turns into -1. Status reports leave the object only after
 * svc_handle() has given it a nonzero handle. open() then runs svc() between a start-pending and a
 * stopped report.
 */
#include "compat/service.h"

#include <atomic>
#include <climits>
#include <utility>
#include <unistd.h>

namespace compat::service {
namespace {

// No service control manager on this system.
class NoManager final : public Manager {
public:
    DWORD RunDispatcher(const std::string&, ServiceMainFunction) override
    {
        return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    }
    StatusHandle RegisterControlHandler(const std::string&, ControlHandlerFunction) override { return 0; }
    bool SetStatus(StatusHandle, const ServiceStatus&) override { return false; }
    bool Install(const InstallRequest&) override { return false; }
    bool Remove(const std::string&) override { return false; }
    bool Start(const std::string&, DWORD, const char**) override { return false; }
    bool Stop(const std::string&) override { return false; }
    bool QueryState(const std::string&, DWORD&) override { return false; }
    bool ChangeStartType(const std::string&, DWORD) override { return false; }
};

NoManager theDefaultManager;
// Null selects theDefaultManager. The pointer is not owned, so a manager must stay alive until it
// is replaced and no call is using it.
std::atomic<Manager*> theManager{nullptr};

bool IsPending(DWORD state)
{
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
           state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

int Result(bool ok) { return ok ? 0 : -1; }

}  // namespace

Manager& CurrentManager()
{
    // Pairs with the release store in SetManager(): a thread that sees the pointer also sees the
    // manager as it was set up before.
    Manager* manager = theManager.load(std::memory_order_acquire);
    return manager != nullptr ? *manager : theDefaultManager;
}

void SetManager(Manager* manager) { theManager.store(manager, std::memory_order_release); }

std::string ProgramPath()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminator and cuts a long path without an error. A result that fills the
    // buffer may be cut, so it gives an empty string, as a failure does.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return {};
    return std::string(path, static_cast<size_t>(length));
}

NtService::NtService(std::string name, std::string displayName, DWORD startTimeoutMs, DWORD serviceType,
                     DWORD controlsAccepted)
    : FName(std::move(name)),
      FDisplayName(std::move(displayName)),
      FStartTimeout(startTimeoutMs),
      FControlsAccepted(controlsAccepted)
{
    FStatus.serviceType = serviceType;
}

NtService::~NtService() = default;

int NtService::svc() { return 0; }

void NtService::handle_control(DWORD control)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN)
        report_status(SERVICE_STOP_PENDING);
    else
        report_status(0);
}

int NtService::init(int, char**) { return 0; }

void NtService::svc_handle(StatusHandle handle)
{
    std::lock_guard guard(FStatusLock);
    FHandle = handle;
}

int NtService::open()
{
    report_status(SERVICE_START_PENDING, FStartTimeout);
    const int result = svc();
    {
        // The exit code must be stored before the stopped report, which carries it. The block ends
        // the lock first because report_status() takes it again.
        std::lock_guard guard(FStatusLock);
        FExitCode = static_cast<DWORD>(result);
    }
    report_status(SERVICE_STOPPED);
    return result;
}

int NtService::wait() { return 0; }

int NtService::fini() { return report_status(SERVICE_STOPPED); }

int NtService::report_status(DWORD state, DWORD waitHint)
{
    // Reports are made from the service thread and the control thread; the
    // lock keeps each one whole and in order.
    std::lock_guard guard(FStatusLock);
    // State 0 repeats the current state, which is how handle_control() answers anything but stop
    // and shutdown.
    if (state != 0)
        FStatus.currentState = state;
    const DWORD current = FStatus.currentState;
    FStatus.waitHint = waitHint;
    // Successive reports of pending states count up and any other state resets the count: start
    // pending gives 1, running 0, stop pending 1, and a repeat of it 2.
    FStatus.checkPoint = IsPending(current) ? FStatus.checkPoint + 1 : 0;
    FStatus.controlsAccepted = current == SERVICE_START_PENDING ? 0 : FControlsAccepted;
    FStatus.win32ExitCode = current == SERVICE_STOPPED ? FExitCode : 0;
    // Without a handle the status is still stored for status(), and the report counts as a
    // success.
    if (FHandle == 0)
        return 0;
    return Result(CurrentManager().SetStatus(FHandle, FStatus));
}

ServiceStatus NtService::status() const
{
    std::lock_guard guard(FStatusLock);
    return FStatus;
}

int NtService::insert(DWORD startType, DWORD errorControl, const char* binaryPath)
{
    InstallRequest request;
    request.name = FName;
    request.displayName = FDisplayName;
    request.serviceType = status().serviceType;
    request.startType = startType;
    request.errorControl = errorControl;
    request.binaryPath = binaryPath != nullptr ? binaryPath : ProgramPath();
    return Result(CurrentManager().Install(request));
}

int NtService::remove() { return Result(CurrentManager().Remove(FName)); }

int NtService::start_svc(DWORD argc, const char** argv)
{
    return Result(CurrentManager().Start(FName, argc, argv));
}

int NtService::stop_svc() { return Result(CurrentManager().Stop(FName)); }

int NtService::startup(DWORD startType) { return Result(CurrentManager().ChangeStartType(FName, startType)); }

int NtService::state(DWORD* state)
{
    // The query works on a copy, so a manager that fails after writing to it cannot change the
    // caller's value.
    DWORD value = *state;
    if (!CurrentManager().QueryState(FName, value))
        return -1;
    *state = value;
    return 0;
}

}  // namespace compat::service
