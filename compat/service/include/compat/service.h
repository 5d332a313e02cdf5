// Service control manager stand-in. Linux has no service control manager: the
// default manager answers the dispatcher with 1063 (no connection to the
// manager), so a program started without arguments runs interactively, and
// fails every other operation. Tests install a manager of their own.
//
// NtService is the base of a program's service object: it holds the service's
// names and status and performs the manager operations for that service.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace compat::service {

using DWORD = uint32_t;

// Service states.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

// Control codes.
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

// Start types and error control.
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;

constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;

struct ServiceStatus {
    DWORD serviceType = 0;
    DWORD currentState = 0;
    DWORD controlsAccepted = 0;
    DWORD win32ExitCode = 0;
    DWORD serviceSpecificExitCode = 0;
    DWORD checkPoint = 0;
    DWORD waitHint = 0;
};

using ServiceMainFunction = void (*)(DWORD argc, char** argv);
using ControlHandlerFunction = void (*)(DWORD control);
// Names a registered control handler; 0 is none.
using StatusHandle = uintptr_t;

struct InstallRequest {
    std::string name;
    std::string displayName;
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::string binaryPath;
};

class Manager {
public:
    virtual ~Manager() = default;

    // Connects the process to the manager and serves one service entry: the
    // manager runs `main` on a service thread of its own and delivers the
    // controls of the service on the calling thread, returning when the service
    // has stopped. Answers 0 then, else the error code.
    virtual DWORD RunDispatcher(const std::string& serviceName, ServiceMainFunction main) = 0;
    // Called by a service main; answers 0 on failure.
    virtual StatusHandle RegisterControlHandler(const std::string& serviceName,
                                                ControlHandlerFunction handler) = 0;
    virtual bool SetStatus(StatusHandle handle, const ServiceStatus& status) = 0;

    virtual bool Install(const InstallRequest& request) = 0;
    virtual bool Remove(const std::string& serviceName) = 0;
    virtual bool Start(const std::string& serviceName, DWORD argc, const char** argv) = 0;
    // Sends the stop control.
    virtual bool Stop(const std::string& serviceName) = 0;
    // Leaves `state` as it is on failure (for example a service not installed).
    virtual bool QueryState(const std::string& serviceName, DWORD& state) = 0;
    virtual bool ChangeStartType(const std::string& serviceName, DWORD startType) = 0;
};

// The manager in use: the one installed by SetManager, else the default.
Manager& CurrentManager();
// Installs a manager (tests); null restores the default. The caller keeps it
// alive while it is installed.
void SetManager(Manager* manager);

class NtService {
public:
    NtService(std::string name, std::string displayName, DWORD startTimeoutMs = 5000,
              DWORD serviceType = SERVICE_WIN32_OWN_PROCESS, DWORD controlsAccepted = SERVICE_ACCEPT_STOP);
    virtual ~NtService();
    NtService(const NtService&) = delete;
    NtService& operator=(const NtService&) = delete;

    const std::string& name() const { return FName; }
    const std::string& desc() const { return FDisplayName; }

    // The service's work; the default does nothing and answers 0.
    virtual int svc();
    // Stop and shutdown report stop pending; any other control reports the
    // current status again.
    virtual void handle_control(DWORD control);

    // Takes the service main's arguments; nothing to keep here.
    int init(int argc, char** argv);
    // The handle from RegisterControlHandler; status reports go through it.
    void svc_handle(StatusHandle handle);
    // Reports start pending, runs svc on the calling thread, then reports
    // stopped with svc's result as exit code. Answers svc's result.
    int open();
    // svc runs on the thread that called open: nothing to wait for.
    int wait();
    // Reports stopped again.
    int fini();
    // Reports `state` (0 keeps the current state) with the wait hint; without a
    // status handle only the status kept here changes. 0 on success, else -1.
    int report_status(DWORD state, DWORD waitHint = 0);
    ServiceStatus status() const;

    // Manager operations on this service; 0 on success, else -1.
    // A null path installs the running program.
    int insert(DWORD startType, DWORD errorControl, const char* binaryPath = nullptr);
    int remove();
    int start_svc(DWORD argc = 0, const char** argv = nullptr);
    int stop_svc();
    int startup(DWORD startType);
    // Stores the state in *state on success and leaves it as it is on failure.
    int state(DWORD* state);

private:
    const std::string FName;
    const std::string FDisplayName;
    const DWORD FStartTimeout;
    const DWORD FControlsAccepted;
    mutable std::mutex FStatusLock;
    ServiceStatus FStatus;
    DWORD FExitCode = 0;
    StatusHandle FHandle = 0;
};

// The full path of the running program (empty if it cannot be read).
std::string ProgramPath();

}  // namespace compat::service
