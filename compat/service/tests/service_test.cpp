/*
 * Checks NtService against the built-in manager, which refuses everything, and against a recording
 * one, which accepts everything. The recording manager keeps each status report in order, so the
 * tests can compare whole sequences of states, check points and exit codes. The manager in use is
 * global to the process: tests on the fixture set their own first, and the fixture takes it away
 * again afterwards.
 */
#include "compat/service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace compat::service;

namespace {

// Answers every operation with success and records the status reports.
class TRecordingManager : public Manager {
public:
    DWORD RunDispatcher(const std::string&, ServiceMainFunction) override { return 0; }
    // The same handle is expected in SetStatus(), which shows that the service passes on what
    // svc_handle() gave it.
    StatusHandle RegisterControlHandler(const std::string&, ControlHandlerFunction) override { return 7; }
    bool SetStatus(StatusHandle handle, const ServiceStatus& status) override
    {
        EXPECT_EQ(handle, 7u);
        Reports.push_back(status);
        return true;
    }
    bool Install(const InstallRequest& request) override
    {
        Installed = request;
        return true;
    }
    bool Remove(const std::string&) override { return true; }
    bool Start(const std::string&, DWORD, const char**) override { return true; }
    bool Stop(const std::string&) override { return true; }
    bool QueryState(const std::string&, DWORD& state) override
    {
        // Differs from the 0 the caller starts with, so the test can tell that the answer was
        // copied back.
        state = SERVICE_PAUSED;
        return true;
    }
    bool ChangeStartType(const std::string&, DWORD) override { return true; }

    std::vector<ServiceStatus> Reports;
    InstallRequest Installed;
};

class TExitingService : public NtService {
public:
    TExitingService() : NtService("Probe", "Probe Service") {}
    // A nonzero result can be told apart from the exit code 0 reported in states other than
    // stopped.
    int svc() override { return 3; }
};

class ServiceTest : public testing::Test {
protected:
    // FManager dies with the fixture, so the global pointer must be cleared or later tests would
    // call a destroyed object.
    void TearDown() override { SetManager(nullptr); }
    TRecordingManager FManager;
};

}  // namespace

// Uses no fixture and sets no manager, so it depends on the other tests having restored the
// default.
TEST(DefaultManagerTest, HasNoServiceControlManager)
{
    Manager& manager = CurrentManager();
    EXPECT_EQ(manager.RunDispatcher("x", nullptr), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_EQ(manager.RegisterControlHandler("x", nullptr), 0u);

    TExitingService service;
    EXPECT_EQ(service.insert(SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE), -1);
    EXPECT_EQ(service.remove(), -1);
    EXPECT_EQ(service.start_svc(), -1);
    EXPECT_EQ(service.stop_svc(), -1);
    EXPECT_EQ(service.startup(SERVICE_AUTO_START), -1);
    DWORD state = 0;
    EXPECT_EQ(service.state(&state), -1);
    EXPECT_EQ(state, 0u);
    // The earlier check started from 0 and could not tell an untouched value from one that was
    // cleared; a nonzero start can.
    state = SERVICE_RUNNING;
    service.state(&state);
    EXPECT_EQ(state, SERVICE_RUNNING) << "a failed query leaves the value";
}

TEST_F(ServiceTest, OpenReportsStartPendingThenStoppedWithExitCode)
{
    SetManager(&FManager);
    TExitingService service;
    service.svc_handle(CurrentManager().RegisterControlHandler("Probe", nullptr));
    EXPECT_EQ(service.open(), 3);
    EXPECT_EQ(service.fini(), 0);

    // open() reports twice, before and after svc(), and fini() adds a second stopped report. The
    // assertion stops the test here if one is missing, before the indexing below.
    ASSERT_EQ(FManager.Reports.size(), 3u);
    const ServiceStatus& pending = FManager.Reports[0];
    EXPECT_EQ(pending.currentState, SERVICE_START_PENDING);
    EXPECT_EQ(pending.serviceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(pending.controlsAccepted, 0u);
    // TExitingService passes no timeout, so this is the constructor's default, handed on by open()
    // as the wait hint.
    EXPECT_EQ(pending.waitHint, 5000u);
    EXPECT_EQ(pending.checkPoint, 1u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(FManager.Reports[i].currentState, SERVICE_STOPPED);
        // The 3 returned by svc() is kept in the service, so the report from fini() carries it as
        // well.
        EXPECT_EQ(FManager.Reports[i].win32ExitCode, 3u);
        EXPECT_EQ(FManager.Reports[i].controlsAccepted, SERVICE_ACCEPT_STOP);
        EXPECT_EQ(FManager.Reports[i].checkPoint, 0u);
    }
}

TEST_F(ServiceTest, ControlsReportStatus)
{
    SetManager(&FManager);
    TExitingService service;
    // Set directly instead of through RegisterControlHandler(), but it must still be the 7 that
    // SetStatus() expects.
    service.svc_handle(7);
    service.report_status(SERVICE_RUNNING);
    service.handle_control(SERVICE_CONTROL_INTERROGATE);
    service.handle_control(SERVICE_CONTROL_STOP);
    service.handle_control(SERVICE_CONTROL_INTERROGATE);

    std::vector<DWORD> states;
    for (const ServiceStatus& status : FManager.Reports)
        states.push_back(status.currentState);
    // Interrogate repeats whatever state is current: running before the stop control, stop pending
    // after it.
    EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_STOP_PENDING,
                                          SERVICE_STOP_PENDING}));
    // The stop control gives check point 1 and the interrogation after it 2, since both reports
    // are in a pending state.
    EXPECT_EQ(FManager.Reports[2].checkPoint + 1, FManager.Reports[3].checkPoint);
}

TEST_F(ServiceTest, ReportsWithoutHandleStayLocal)
{
    SetManager(&FManager);
    TExitingService service;
    // svc_handle() was not called, so the report succeeds without reaching the manager and shows
    // only in status().
    EXPECT_EQ(service.report_status(SERVICE_RUNNING), 0);
    EXPECT_TRUE(FManager.Reports.empty());
    EXPECT_EQ(service.status().currentState, SERVICE_RUNNING);
}

TEST_F(ServiceTest, OperationsReachTheManager)
{
    SetManager(&FManager);
    TExitingService service;
    EXPECT_EQ(service.insert(SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE), 0);
    EXPECT_EQ(FManager.Installed.name, "Probe");
    EXPECT_EQ(FManager.Installed.displayName, "Probe Service");
    EXPECT_EQ(FManager.Installed.serviceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(FManager.Installed.startType, SERVICE_DEMAND_START);
    EXPECT_EQ(FManager.Installed.binaryPath, ProgramPath()) << "a null path installs the running program";
    EXPECT_EQ(FManager.Installed.binaryPath.front(), '/');
    DWORD state = 0;
    EXPECT_EQ(service.state(&state), 0);
    EXPECT_EQ(state, SERVICE_PAUSED);
}
