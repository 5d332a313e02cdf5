// The runner's service path and command line through an in-process fake
// service control manager.
#include "om/ServerRunner.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <compat/registry.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace compat::service;

namespace {

namespace fs = std::filesystem;

// What the callbacks, the fake manager and the sleep function saw, in order.
std::mutex theJournalLock;
std::vector<std::string> theJournal;

// The service thread and the dispatcher's thread both write here, so the lock keeps entries whole.
// The order of entries means something only where the two threads wait for each other.
void Note(const std::string& text)
{
    std::lock_guard guard(theJournalLock);
    theJournal.push_back(text);
}

// Hands over the entries and leaves the journal empty under one lock, so the next call sees just
// what was noted after this one. A test that needs the entries twice must keep the result.
std::vector<std::string> TakeJournal()
{
    std::lock_guard guard(theJournalLock);
    return std::exchange(theJournal, {});
}

// Records every call; answers as configured. The dispatcher runs the service
// main on a thread of its own and delivers the scripted controls on the
// calling thread once the service reports running.
class TFakeManager : public Manager {
public:
    // Takes the part of the system's dispatcher: starts `main` on a new thread, feeds FControls
    // one by one to the registered handler on the caller's thread, and returns 0 once `main` has
    // returned. Controls still in the script at that moment are dropped.
    DWORD RunDispatcher(const std::string& name, ServiceMainFunction main) override
    {
        Note("dispatcher " + name);
        // A scripted error returns before any thread is started, so the journal then holds the
        // dispatcher entry alone.
        if (FDispatcherError != 0)
            return FDispatcherError;
        // Stored before the service thread exists, so that Where can compare against it from
        // either thread without a lock.
        FDispatcherThread = std::this_thread::get_id();
        bool finished = false;
        // The lambda captures `finished` and `main` by reference; the join below keeps these
        // locals alive until the thread is done.
        std::thread service([&] {
            FServiceThread = std::this_thread::get_id();
            // A writable array, because the service main takes its arguments as non-const char
            // pointers; the list ends with a null pointer that argc does not count.
            char name0[] = "OmbrelsServer";
            char* argv[] = {name0, nullptr};
            main(1, argv);
            // `finished` changes under the lock that the waiting loop holds when it tests its
            // condition, so the wake-up cannot be lost between test and wait.
            std::lock_guard guard(FLock);
            finished = true;
            FChanged.notify_all();
        });
        std::unique_lock lock(FLock);
        for (;;) {
            // A control waits until the service has reported running. By then the handler is
            // registered, and taking FLock after SetStatus released it makes FHandler visible on
            // this thread.
            FChanged.wait(lock, [&] { return finished || (FRunning && !FControls.empty()); });
            if (finished)
                break;
            const DWORD control = FControls.front();
            FControls.erase(FControls.begin());
            // The lock must be open while the handler runs: the handler reports its status through
            // SetStatus, which takes the same non-recursive mutex and would block for good.
            lock.unlock();
            Note("control " + std::to_string(control));
            FHandler(control);
            lock.lock();
        }
        lock.unlock();
        service.join();
        return 0;
    }
    // Keeps the handler for RunDispatcher. 42 is an arbitrary handle that SetStatus compares with,
    // to show that the runner passes back what it was given.
    StatusHandle RegisterControlHandler(const std::string& name, ControlHandlerFunction handler) override
    {
        Note("register " + name);
        FHandler = handler;
        return 42;
    }
    // Turns a status report into a journal entry and into the two flags that other threads wait
    // on. A wrong handle does not fail the call; it changes the text, so that the comparison of
    // the journal fails.
    bool SetStatus(StatusHandle handle, const ServiceStatus& status) override
    {
        // Noted before the flags are set: whoever is woken by them writes later. So "status 4"
        // stands before the first "control" entry, and "status 3" before "run ends".
        Note("status " + std::to_string(status.currentState) + " exit " + std::to_string(status.win32ExitCode) +
             (handle == 42 ? "" : " on a wrong handle"));
        std::lock_guard guard(FLock);
        // Both flags stay set once they are set. A later stop pending or stopped status does not
        // take FRunning back, so one fake serves a single dispatcher run.
        FRunning = FRunning || status.currentState == SERVICE_RUNNING;
        FStopPending = FStopPending || status.currentState == SERVICE_STOP_PENDING;
        FChanged.notify_all();
        return true;
    }
    // Joins the fields with "|" in the order name, display name, service type, start type, error
    // control, path, as in "install OmbrelsServer|Ombrels Server|16|3|0|" and the program's path.
    bool Install(const InstallRequest& r) override
    {
        Note("install " + r.name + "|" + r.displayName + "|" + std::to_string(r.serviceType) + "|" +
             std::to_string(r.startType) + "|" + std::to_string(r.errorControl) + "|" + r.binaryPath);
        return FSucceed;
    }
    bool Remove(const std::string& name) override
    {
        Note("remove " + name);
        return FSucceed;
    }
    bool Start(const std::string& name, DWORD argc, const char**) override
    {
        Note("start " + name + " " + std::to_string(argc));
        return FSucceed;
    }
    bool Stop(const std::string& name) override
    {
        Note("stop " + name);
        return FSucceed;
    }
    // Answers the scripted states in turn, the last one again and again; 0
    // stands for a service that is not installed (the query fails).
    bool QueryState(const std::string&, DWORD& state) override
    {
        // Queries leave no journal entry, so the expected call lists do not mention them. An empty
        // script fails like a 0.
        if (FStates.empty())
            return false;
        // The script {1, 1, 0} answers 1, then 1, then fails on the third query and on each one
        // after it, since the last entry is not removed.
        const DWORD next = FStates.front();
        if (FStates.size() > 1)
            FStates.erase(FStates.begin());
        // On failure `state` keeps the value the caller gave it.
        if (next == 0)
            return false;
        state = next;
        return true;
    }
    bool ChangeStartType(const std::string& name, DWORD startType) override
    {
        Note("startup " + name + " " + std::to_string(startType));
        return FSucceed;
    }

    // Blocks until a stop pending status has been reported, and returns at once if that has
    // already happened. There is no timeout: a test that uses ServiceRun has to script a control
    // that leads to this status.
    void WaitForStopPending()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FStopPending; });
    }

    // The answer of the install, remove, start, stop and start type calls; they are journalled
    // whatever it is.
    bool FSucceed = true;
    DWORD FDispatcherError = 0;
    // Filled by a test before the run and then taken from the front by RunDispatcher, under FLock.
    std::vector<DWORD> FControls;
    std::vector<DWORD> FStates;
    // Until they are set, both ids are the default one, which equals no running thread; Where then
    // answers "another thread".
    std::thread::id FDispatcherThread;
    std::thread::id FServiceThread;

private:
    // Guards the two flags, the controls during a dispatcher run, and RunDispatcher's local
    // `finished`; FChanged is notified when a flag or `finished` may have changed.
    std::mutex FLock;
    std::condition_variable FChanged;
    ControlHandlerFunction FHandler = nullptr;
    bool FRunning = false;
    bool FStopPending = false;
};

// The callbacks are plain functions without an object, so they reach the current test's fake
// through this pointer. It is valid from SetUp to TearDown.
TFakeManager* theFake = nullptr;
// Makes ServiceRun throw at its end; TearDown clears it so that the next test starts with a normal
// run.
bool theRunThrows = false;

// Names the calling thread's role by comparing its id with those RunDispatcher recorded; theFake
// must be set.
std::string Where()
{
    const std::thread::id self = std::this_thread::get_id();
    return self == theFake->FDispatcherThread ? "dispatcher thread"
           : self == theFake->FServiceThread  ? "service thread"
                                              : "another thread";
}

void ServiceStartup() { Note("startup on " + Where()); }

// Ends once the shutdown has run and stop pending has been reported, so the
// journal has one order.
void ServiceRun()
{
    // Stop pending is reported after the shutdown callback, so both entries are in the journal
    // before this thread adds its own.
    theFake->WaitForStopPending();
    Note("run ends on " + Where());
    if (theRunThrows)
        throw EExLogic("run failed");
}

void ServiceShutdown() { Note("shutdown on " + Where()); }

// Stands in for the real sleep and returns at once, so the long waits of the reinstall test take
// no time and can be counted.
void RecordSleep(uint32_t milliseconds) { Note("sleep " + std::to_string(milliseconds)); }

// Gives each test its own directory, registry file, log and fake manager, and installs the fake
// and the sleep function in the runner's global hooks.
class RunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, which needs a writable array; FDir keeps a
        // copy, since the array ends with this function.
        char pattern[] = "/tmp/runner-test.XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        FDir = dir;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written out and closed before UseFile names it.
        std::ofstream(FDir + "/ombrel.reg") << "Windows Registry Editor Version 5.00\n\n"
                                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
                                               "\"LogDir\"=\""
                                            << FDir << "/logs\"\n";
        compat::registry::UseFile(FDir + "/ombrel.reg");
        // Started after the registry file is in use, because the log directory is set there;
        // LogMessages reads below that directory.
        OmStartLogging("OmbrelServer", true);
        theFake = &FFake;
        SetManager(&FFake);
        OmSetRunnerSleep(&RecordSleep);
        // The journal is global: this throws away whatever an earlier test left in it.
        TakeJournal();
    }
    void TearDown() override
    {
        // The hooks are reset while FFake still exists, so the runner keeps no pointer to a
        // destroyed fixture. Logging stops before its directory is removed.
        OmSetRunnerSleep(nullptr);
        SetManager(nullptr);
        theFake = nullptr;
        theRunThrows = false;
        OmStopLogging();
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
    }

    // Runs the runner with the arguments, which must answer `status`;
    // answers its standard output.
    std::string Run(std::vector<std::string> arguments, int status = 0)
    {
        // The program name goes in first, as argv[0]. The pointers are taken after this insertion,
        // which may move the strings, and the vector must not change again until the run is over.
        arguments.insert(arguments.begin(), "ombrel_server");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        // The closing null is not part of argc: {"-startup", "auto"} gives argc 3 and four
        // pointers.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        // EXPECT lets the function go on after a wrong status, so that the capture of standard
        // output is ended and the text is returned.
        EXPECT_EQ(OmRunServer(static_cast<int>(arguments.size()), argv.data(), OmMakeDelegate(&ServiceStartup),
                              OmMakeDelegate(&ServiceRun), OmMakeDelegate(&ServiceShutdown)),
                  status);
        return testing::internal::GetCapturedStdout();
    }

    // "LEVEL message" of each log line of the category "<none>", in order.
    std::vector<std::string> LogMessages() const
    {
        // A line counts when it has exactly five fields separated by tabs; the second is the
        // program, the third the category, the fourth the level and the fifth the message.
        std::vector<std::string> messages;
        // If the directory cannot be opened, the iterator is at its end and the answer is an empty
        // list, not an exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(FDir + "/logs/system", error)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                std::vector<std::string> fields;
                std::stringstream split(line);
                for (std::string field; std::getline(split, field, '\t');)
                    fields.push_back(field);
                if (fields.size() == 5 && fields[1] == "OmbrelServer" && fields[2] == "<none>")
                    messages.push_back(fields[3] + " " + fields[4]);
            }
        }
        return messages;
    }

    std::string FDir;
    TFakeManager FFake;
};

}  // namespace

// The stop control arrives on the dispatcher's thread and runs the shutdown
// there, while start-up and the run callback are on the service thread.
TEST_F(RunnerTest, ServiceRunsUnderTheDispatcher)
{
    // Interrogate makes the service report its current status again, hence the second "status 4".
    // Stop runs the shutdown, and the stop pending status after it lets ServiceRun end.
    FFake.FControls = {SERVICE_CONTROL_INTERROGATE, SERVICE_CONTROL_STOP};
    EXPECT_EQ(Run({}), "Running Ombrels Server service...\n");
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                                 "dispatcher TOmNtServiceSingleton",
                                 "register Ombrels Service",
                                 "status 2 exit 0",
                                 "startup on service thread",
                                 "status 4 exit 0",
                                 "control 4",
                                 "status 4 exit 0",
                                 "control 1",
                                 "shutdown on dispatcher thread",
                                 "status 3 exit 0",
                                 "run ends on service thread",
                                 "status 1 exit 0",
                                 "status 1 exit 0",
                             }));
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"INFO Received Service Control: 4",
                                                       "INFO Received SERVICE_CONTROL_STOP",
                                                       "INFO Exiting Service"}));
}

TEST_F(RunnerTest, ShutdownControlAndFailingRun)
{
    // The shutdown control takes the same way as stop: it runs the shutdown callback on the
    // dispatcher's thread and releases the run, which then throws.
    FFake.FControls = {SERVICE_CONTROL_SHUTDOWN};
    theRunThrows = true;
    Run({});
    const std::vector<std::string> journal = TakeJournal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "shutdown on dispatcher thread"), journal.end());
    EXPECT_EQ(journal.back(), "status 1 exit 0") << "a failing run ends as a normal one";
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"INFO Received SERVICE_CONTROL_SHUTDOWN",
                                                       "ERROR Exception thrown: run failed",
                                                       "INFO Exiting Service"}));
}

// A service main started without the runner makes its own service object,
// whose callbacks are unset.
TEST_F(RunnerTest, ServiceMainWithoutRunner)
{
    // Calls the fake directly, with no runner around it. No control is scripted and no run
    // callback waits, so the service goes from running to stopped without a stop pending status.
    EXPECT_EQ(FFake.RunDispatcher("other", &OmServiceMain), 0u);
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"dispatcher other", "register Ombrels Service",
                                                       "status 2 exit 0", "status 4 exit 0", "status 1 exit 0",
                                                       "status 1 exit 0"}));
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(RunnerTest, DispatcherFailureOtherThanNoManagerEndsTheRun)
{
    // Any nonzero value makes the fake refuse; this one has to come back in the message on
    // standard error, while the run still answers 0.
    FFake.FDispatcherError = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({}), "Running Ombrels Server service...\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not start the service dispatcher (error 5).\n");
    EXPECT_EQ(TakeJournal(), std::vector<std::string>{"dispatcher TOmNtServiceSingleton"});
}

TEST_F(RunnerTest, CommandLineWithSucceedingManager)
{
    const std::string self = ProgramPath();
    // An empty output stands for the usage text, with status 1 and no call to the manager. The
    // last two rows show that options and their values are matched with regard to case.
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        std::vector<std::string> calls;
    } cases[] = {
        {{"-install"}, "Attempting install\nInstall successful", {"install OmbrelsServer|Ombrels Server|16|3|0|" + self}},
        {{"-uninstall"}, "Attempting uninstall\nUninstall successful\n", {"remove OmbrelsServer"}},
        {{"-start"}, "Attempting start\nStart successful\n", {"start OmbrelsServer 0"}},
        {{"-stop"}, "Attempting stop\nStop successful\n", {"stop OmbrelsServer"}},
        {{"-startup", "auto"}, "Successfully changed startup to auto", {"startup OmbrelsServer 2"}},
        {{"-startup", "manual"}, "Successfully changed startup to manual", {"startup OmbrelsServer 3"}},
        {{"-startup", "Manual"}, "", {}},
        {{"-Install"}, "", {}},
    };
    for (const auto& c : cases) {
        // The usage text answers 1: what was asked for was not done.
        const std::string output = Run(c.arguments, c.output.empty() ? 1 : 0);
        // rfind from position 0 finds a match at the very start or none, so this tests the first
        // line of the usage text and leaves the rest open.
        if (c.output.empty())
            EXPECT_EQ(output.rfind("Ombrels Server service controller\n", 0), 0u) << c.arguments.back();
        else
            EXPECT_EQ(output, c.output);
        EXPECT_EQ(TakeJournal(), c.calls) << c.arguments[0];
    }
    // One entry is enough, as the last state is repeated. The query is not journalled, so only the
    // output is compared.
    FFake.FStates = {SERVICE_RUNNING};
    EXPECT_EQ(Run({"-state"}), "Reported State <4>: SERVICE_RUNNING\n");
}

TEST_F(RunnerTest, ReinstallFollowsTheServiceState)
{
    const std::string install = "Attempting install\nInstall successful";
    const std::string uninstall = "Attempting uninstall\nUninstall successful\n";
    const std::string stopped = "Reported State <1>: SERVICE_STOPPED\n";
    const std::string unknown = "Reported State <0>: UNKNOWN\n";
    const std::string running = "Reported State <4>: SERVICE_RUNNING\n";
    const std::string installCall = "install OmbrelsServer|Ombrels Server|16|3|0|" + ProgramPath();
    const std::vector<std::string> reinstallCalls{"remove OmbrelsServer", installCall};
    const std::vector<std::string> stopAndReinstallCalls{"stop OmbrelsServer", "remove OmbrelsServer", installCall};
    // A service still present after its removal is reported 9 times; these lines go with the last
    // 9 sleeps of the final case.
    std::string neverGone;
    for (int i = 0; i < 9; ++i)
        neverGone += running;
    // Each row has the states QueryState will answer, the output after "Attempting reinstall", the
    // number of sleeps and the manager calls. With {1, 1, 0} the service is stopped at first and
    // before the uninstall, and gone after one sleep, so the install follows.
    const struct {
        std::vector<DWORD> states;
        std::string output;
        int sleeps;
        std::vector<std::string> calls;
    } cases[] = {
        {{0}, "Initially " + unknown + install, 0, {installCall}},
        {{2}, "Initially Reported State <2>: SERVICE_START_PENDING\n", 0, {}},
        {{5}, "Initially Reported State <5>: SERVICE_CONTINUE_PENDING\n", 0, {}},
        {{6}, "Initially Reported State <6>: SERVICE_PAUSE_PENDING\n", 0, {}},
        {{7}, "Initially Reported State <7>: SERVICE_PAUSED\n", 0, {}},
        {{1, 1, 0},
         "Initially " + stopped + "Prior to uninstall " + stopped + uninstall + "Prior to install " + unknown + install,
         1, reinstallCalls},
        {{3, 3, 1, 0},
         "Initially Reported State <3>: SERVICE_STOP_PENDING\n"
         "Prior to uninstall " + stopped + uninstall + "Prior to install " + unknown + install,
         2, reinstallCalls},
        {{4, 3, 3, 1, 1, 1, 0},
         "Initially " + running + "Attempting stop\nStop successful\n" + "Prior to uninstall " + stopped + uninstall +
             stopped + unknown + "Prior to install " + unknown + install,
         5, stopAndReinstallCalls},
        // A service that never stops: 60 queries, then on; its removal is
        // watched 9 more times.
        {{4},
         "Initially " + running + "Attempting stop\nStop successful\n" + "Prior to uninstall " + running + uninstall +
             neverGone + "Prior to install " + running + install,
         59 + 1 + 9, stopAndReinstallCalls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("initial state " + std::to_string(c.states[0]));
        // Replaces what is left of the previous script, whose last state would otherwise be
        // answered again.
        FFake.FStates = c.states;
        // A service in a pending state is left as it is: not reinstalled.
        EXPECT_EQ(Run({"-reinstall"}, c.calls.empty() ? 1 : 0), "Attempting reinstall\n" + c.output);
        std::vector<std::string> calls;
        int sleeps = 0;
        // Splits the journal in two: one-second sleeps are counted, the rest keeps its order. A
        // sleep of another length stays among the calls and fails the comparison.
        for (const std::string& entry : TakeJournal()) {
            if (entry == "sleep 1000")
                ++sleeps;
            else
                calls.push_back(entry);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST(RunnerStateTest, PrintsEveryState)
{
    // The index is the state number. 0 and 8 lie just outside the known states 1 to 7 and both
    // print UNKNOWN; the loop's bound must match the length of this array.
    const char* const names[] = {"UNKNOWN",
                                 "SERVICE_STOPPED",
                                 "SERVICE_START_PENDING",
                                 "SERVICE_STOP_PENDING",
                                 "SERVICE_RUNNING",
                                 "SERVICE_CONTINUE_PENDING",
                                 "SERVICE_PAUSE_PENDING",
                                 "SERVICE_PAUSED",
                                 "UNKNOWN"};
    for (DWORD state = 0; state <= 8; ++state) {
        testing::internal::CaptureStdout();
        OmPrintServiceState(state);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Reported State <" + std::to_string(state) + ">: " + names[state] + "\n");
    }
}
