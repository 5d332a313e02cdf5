#include "om/BinaryFileStream.h"
#include "om/ServerStartup.h"

#include "om/AppFactory.h"
#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/ControlSocket.h"
#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/FatalSignal.h"
#include "om/Figures.h"
#include "om/HostName.h"
#include "om/ListeningPorts.h"
#include "om/OpenSession.h"
#include "om/PlatformStart.h"
#include "om/ReactorSocketServer.h"
#include "om/ServerConsole.h"
#include "om/ServerDrain.h"
#include "om/ServerFigures.h"
#include "om/ServerRunner.h"
#include "om/ServerHealth.h"
#include "om/SessionManager.h"
#include "om/SharedLibrary.h"
#include "om/Singleton.h"
#include "om/SnmpAgent.h"
#include "om/StartSettings.h"
#include "om/StopGrace.h"
#include "om/SystemLog.h"
#include "om/Thread.h"
#include "om/UsageLog.h"
#include "om/UserManagerLoader.h"
#include "om/WebFiles.h"
#include "om/WebPort.h"
#include "om/WebRequest.h"

#include <ace/Object_Manager.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char InitCategory[] = "INIT";
constexpr char PortOid[] = "1.3.6.1.4.1.32473.3.1.1.1.1.0";
// How often the stop looks whether the network's event loop has ended.
constexpr uint32_t SocketServerWaitMs = 1;
// The process has ended this long after the stop's deadline (om/StopGrace.h),
// whatever a call, a host's hook or initialisation or finalisation is doing
// meanwhile: within a second of the stop's last progress.
constexpr std::chrono::milliseconds StopOverrun{350};
// A stop still running this long after its deadline ends the hosts' child
// programs itself (SIGTERM, a short wait, SIGKILL) before the process ends.
constexpr std::chrono::milliseconds ChildrenEndAfter{100};

std::atomic<bool> theStartFailed{false};
std::atomic<bool> theShutdownTaken{false};
// A second stop request (Quit, a signal) waits for the first to finish: the
// console's Quit must not let the program end under a stop still running.
// A flag and its wake-up. Never destroyed: a thread may still be waking from
// its wait on one while the main thread runs the exit.
struct TFlagWake {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Set = false;  // guarded by Lock
};
TFlagWake& ShutdownDone()
{
    static auto* done = new TFlagWake;
    return *done;
}
std::atomic<pid_t> theShutdownThread{0};
// The server's socket server: the reactor back-end on ACE's epoll reactor (the
// proactor back-end stops accepting once glibc's helper threads are all busy).
std::atomic<TOmAceSocketServerReactor*> theSocketServer{nullptr};
// The web port, when Network\WebPort names one.
std::atomic<TOmWebPort*> theWebPort{nullptr};
// The ports' listening sockets, whose listening the stop ends first.
TOmListeningPorts theListeningPorts;
std::atomic<bool> theSnmpStarted{false};
// The control command's socket, in the server's folder.
TOmControlSocket theControl;
// The step the stop is in, for the log of a stop that overruns.
std::atomic<const char*> theStopStep{"the network"};

IOmMibNode* HostManagementNode()
{
    return OmCreateMibLeaf("");
}

// Runs a step; what it throws is logged in "INIT" and printed. False when
// it threw.
bool RunCaught(void (*step)(), const char* unknownError)
{
    std::string logged;
    std::string printed;
    try {
        step();
        return true;
    } catch (const EExException& e) {
        logged = std::string("Initialization Error: ") + e.Message();
        printed = logged + "\n";
    } catch (...) {
        logged = "Unexpected exception";
        printed = unknownError;
    }
    OmLogError(InitCategory, logged);
    OmConsoleWrite(printed);
    return false;
}

void StartUserManager()
{
    // Without a user manager the server still serves the applications that
    // need no authentication, so a failure here does not end the start-up.
    // Not an error: a server may serve only applications that need no login.
    if (OmGetAppConfigValue("", "UserManager", "").empty()) {
        OmLogInfo(InitCategory, "UserManager unspecified in Registry: applications that ask for a login refuse "
                                "every login.");
        return;
    }
    try {
        TOmUserManagerLoader::Start();
    } catch (const EExException& e) {
        OmLogError(InitCategory, std::string("Initialization Error: ") + e.Message());
        OmConsoleWrite(std::string("Initialization Error: ") + e.Message() + "\n");
        return;
    }
    // Settings that cannot work are told now, not at the first login; the
    // start does not wait for the check (a database may answer nothing).
    if (TOmUserManagerLoader* loader = TOmUserManagerLoader::Instance())
        loader->StartCheckingSettings();
}

void StartupSteps()
{
    OmPlatformStart(0);
    OmLogInfo(InitCategory, "*** Server starting ************");
    OmLogInfo("Product", OmProductLine);
    OmConsolePrintf("%s\n", OmProductLine);
    OmSayWhereSettingsAndLogsAre();
    OmWarnAboutSettings();
    OmCheckNumberSettings();
    OmSayOpenFileLimit();
    // The session store is this server's alone: one it cannot have stops the
    // start before any client comes.
    TOmBinaryFileStream::Instance()->Open();

    const auto port = static_cast<int32_t>(OmReadNumberSetting(OmPortSetting));
    const auto securePort = static_cast<int32_t>(OmReadNumberSetting(OmSecurePortSetting));
    const auto backlog = static_cast<int32_t>(OmReadNumberSetting(OmBacklogSetting));

    OmWatchLongCalls(std::chrono::seconds(OmReadNumberSetting(OmLongCallSetting)));

    const uint32_t stackSize = OmStackSizeToUse();
    if (stackSize > 0) {
        OmLogInfo("Startup", "Overriding default stack size with " + std::to_string(stackSize));
        OmSetDefaultStackSize(stackSize);
    }

    // The threads that receive and send for the connections; 0 takes one per
    // core the process may run on, at most 8.
    auto networkThreads = static_cast<unsigned>(OmReadNumberSetting(OmNetworkThreadsSetting));
    if (networkThreads == 0) {
        cpu_set_t cpus;
        const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        networkThreads = static_cast<unsigned>(std::clamp(usable, 1, 8));
    }

    TOmReactorServerOptions options;
    options.NotificationThreads = networkThreads;
    auto* server = new TOmAceSocketServerReactor(std::move(options));
    theSocketServer.store(server);
    server->GetConnectionEvent().AddListener(OmOpenSessionListener());
    if (!server->Open(port, securePort, backlog))
        throw EExNetwork(OmSocketsError(server->GetOpenFailure()).c_str());
    OmSayStarted("Clients connect to port " + std::to_string(port) + " (Network\\Port).");
    if (securePort != 0)
        OmSayStarted("Secure clients connect to port " + std::to_string(securePort) + " (Network\\SecurePort).");
    if (const auto webPort = static_cast<int32_t>(OmReadNumberSetting(OmWebPortSetting)); webPort != 0) {
        TOmWebPortOptions web;
        // Beside the program, as Apps/ is: the working directory is its folder.
        web.Root = "Web";
        web.DefaultApp = OmGetConfigValue("Network", "WebDefaultApp", "");
        web.Origins = OmParseWebOrigins(OmGetConfigValue("Network", "WebOrigins", ""));
        web.Hosts = OmParseWebHosts(OmGetConfigValue("Network", "WebHosts", ""));
        web.Threads = networkThreads;
        TOmWebFilesOptions files;
        files.Files = OmGetConfigValue("Network", "WebFiles", "");
        files.UploadLimit = static_cast<uint64_t>(OmReadNumberSetting(OmWebUploadLimitSetting));
        files.Images = OmGetConfigValue("Network", "WebImages", "Apps\\<application>\\Images");
        files.ImageOrigins = OmParseWebOrigins(OmGetConfigValue("Network", "WebImageOrigins", ""));
        // The page's content policy lets it show images from exactly these.
        web.ImageOrigins = files.ImageOrigins;
        files.SessionLimit = static_cast<uint64_t>(OmReadNumberSetting(OmWebSessionUploadLimitSetting));
        files.FolderLimit = static_cast<uint64_t>(OmReadNumberSetting(OmWebFilesLimitSetting));
        // A file is logged with its session's user and application, as the
        // thread record names them (under a lock of its own, which no
        // application's call holds), and has its entry in the access log.
        files.Owner = [](const std::string& id) {
            TOmWebFileOwner owner;
            TOmSessionManager* manager = TOmSessionManagerSingleton::Instance(true);
            const TOmThreadRecordRef record = manager != nullptr ? manager->ThreadRecordById(id) : TOmThreadRecordRef();
            if (record) {
                // "<none>" and "<unknown>" name no one.
                const auto named = [](std::string name) { return name.starts_with('<') ? std::string() : name; };
                owner.User = named(record->UserName());
                owner.Application = named(record->ApplicationName());
            }
            return owner;
        };
        files.Transferred = [](const TOmWebFileTransfer& transfer) {
            TOmUsageEntry entry;
            entry.UserName = transfer.Owner.User;
            entry.AppName = transfer.Owner.Application;
            entry.ClientIp = transfer.Client;
            entry.ServerIp = transfer.Local;
            TOmUsageLog::Instance()->LogFile(entry, transfer.Upload, transfer.Name, transfer.Bytes);
        };
        OmConfigureWebFiles(std::move(files));
        auto* port = new TOmWebPort(std::move(web));
        theWebPort.store(port);
        port->GetConnectionEvent().AddListener(OmOpenSessionListener());
        if (!port->Open(webPort, 0, backlog))
            throw EExNetwork(OmWebPortError(webPort, port->GetOpenError()).c_str());
        OmSayStarted("Browsers connect to http://" + OmGetHostName() + ":" + std::to_string(webPort) +
                     "/ (Network\\WebPort).");
    }
    // What the stop's first step ends the listening of.
    {
        std::vector<int> listening = server->ListeningDescriptors();
        if (const TOmWebPort* web = theWebPort.load())
            listening.push_back(web->ListeningDescriptor());
        theListeningPorts.Keep(listening);
    }

    TOmAppFactory::SetManagementNodeSource(&HostManagementNode);
    OmCmdListApplications();
    {
        TOmAppFactory* factory = TOmAppFactory::Instance();
        std::vector<std::string> applications;
        for (int32_t index = 0; index < factory->GetAppCount(); ++index)
            applications.push_back(factory->GetAppName(index));
        // A host reads its own section, named as its file (Apps\process_host).
        TOmTextList hosts;
        OmListFiles(hosts, OmAppsFolder, "*.so", false);
        for (const std::string& host : hosts)
            applications.push_back(host.substr(0, host.size() - 3));
        OmWarnAboutAppSections(applications);
    }

    if (TOmSessionManager* manager = TOmSessionManagerSingleton::Instance(true))
        manager->SetAppFactory(TOmAppFactory::Instance());

    const auto snmpPort = static_cast<int>(OmReadNumberSetting(OmSnmpPortSetting));
    OmSnmpAgentStart(snmpPort);
    theSnmpStarted.store(true);
    OmSayStarted("The SNMP agent starts on UDP port " + std::to_string(snmpPort) + " (Network\\SnmpPort).");
    IOmMibNode* node = OmCreateMibLeaf(OmServerBaseNodeOid);
    if (node != nullptr)
        node->CreateIntegerLeaf(nullptr, PortOid, port, TOmDelegate{});

    StartUserManager();

    TOmAppFactory* factory = TOmAppFactory::Instance();
    try {
        OmStartEventQueue(node, OmMakeDelegate(factory, &TOmAppFactory::WorkerThreadInit),
                          OmMakeDelegate(factory, &TOmAppFactory::WorkerThreadFini));
    } catch (...) {
        OmReleaseMibNode(node);
        throw;
    }
    OmReleaseMibNode(node);
    OmStartServerFigures(std::chrono::seconds(OmReadNumberSetting(OmFiguresSetting)));
    OmSetMetricsText([] { return OmServerMetricsText(OmReadServerFigures()); });
    OmSetHealthApplications([] {
        std::vector<TOmApplicationHealth> applications;
        TOmAppFactory* factory = TOmAppFactory::Instance();
        for (const TOmApplicationFigures& app : OmReadServerFigures().Applications)
            applications.push_back({app.Name, factory->RequiresImmediateAuthentication(app.Name), app.Open, app.Parked});
        return applications;
    });
    OmSetDrainParking([](const std::string& told) {
        TOmSessionManager* sessions = TOmSessionManagerSingleton::Instance(false);
        return sessions != nullptr ? sessions->ParkAllThatCanPark(told) : size_t{0};
    });

    // Last: a control command finds a server that serves. The working
    // directory is the server's folder.
    theControl.Open(OmControlSocketName, OmGetConfigValue("Network", "ControlGroup", ""));
    theControl.Start();
    OmSayStarted(std::string("The control command (ombrelctl) reaches the server through ") + OmControlSocketName +
                 " in its folder.");
}

void StopStep(const char* step)
{
    theStopStep.store(step);
}

// The stop's watchdog ends the process once the stop has overrun its
// deadline, naming what was left; it is disarmed as the stop ends, so that
// the process's exit handlers then run to their end.
TFlagWake& WatchdogDisarmed()
{
    static auto* disarmed = new TFlagWake;
    return *disarmed;
}

void WatchTheStop()
{
    try {
        std::thread([] {
            OmMarkThreadOwn();
            TFlagWake& watchdog = WatchdogDisarmed();
            std::unique_lock lock(watchdog.Lock);
            // Until `after` past the stop's deadline, which moves on while the
            // stop's work returns; true once disarmed.
            const auto disarmedWithin = [&](std::chrono::milliseconds after) {
                const auto disarmed = [&watchdog] { return watchdog.Set; };
                while (!watchdog.Changed.wait_until(lock, OmStopGraceDeadline() + after, disarmed))
                    if (std::chrono::steady_clock::now() >= OmStopGraceDeadline() + after)
                        return false;
                return true;
            };
            if (disarmedWithin(ChildrenEndAfter))
                return;
            lock.unlock();
            TOmAppFactory::EndChildren();
            lock.lock();
            if (disarmedWithin(StopOverrun))
                return;
            // Only the log's own file writes from here: no stdio, which a
            // stuck thread may hold.
            OmLogWarning("SHUTDOWN", std::string("The stop did not end in time: it was still in ") +
                                         theStopStep.load() + "; what runs is left to the end of the process.");
            OmLogCallsStillRunning("SHUTDOWN");
            // The process may be past the stop already, in its exit: it ends
            // with the status it was ending with. No exit handler runs: the
            // hosts' private copies go here.
            OmRemoveLibraryCopies();
            std::_Exit(theStartFailed.load() ? 1 : 0);
        }).detach();
    } catch (...) {
        OmLogCurrentException("SHUTDOWN", "WatchTheStop");
    }
}

void DisarmTheWatchdog()
{
    TFlagWake& watchdog = WatchdogDisarmed();
    std::lock_guard guard(watchdog.Lock);
    watchdog.Set = true;
    watchdog.Changed.notify_all();
}

}  // namespace

void OmServerStartup()
{
    if (!RunCaught(&StartupSteps, "Error: Unknown initialization error\n"))
        theStartFailed.store(true);
}

void OmServerRun()
{
    // A server that could not start serves nothing: it stops at once, and the
    // program ends with status 1 so that whoever started it sees the failure.
    if (theStartFailed.load()) {
        OmServerShutdown();
        return;
    }
    RunCaught(&OmConsoleLoop, "Error: Unknown exit error\n");
}

void OmServerShutdown()
{
    if (theShutdownTaken.exchange(true)) {
        if (theShutdownThread.load() == gettid())
            return;
        TFlagWake& done = ShutdownDone();
        std::unique_lock lock(done.Lock);
        done.Changed.wait(lock, [&done] { return done.Set; });
        return;
    }
    theShutdownThread.store(gettid());
    // First of all, every new client is refused at its connect, which a
    // balancer retries at another server, while this one ends the sessions
    // it has.
    theListeningPorts.StopListening();
    OmHealthNoteStopping();
    // Calls still running get one short grace, shared by every step below.
    OmBeginStopGrace();
    // No step waits for the console from here on.
    OmConsoleStopWaiting();
    WatchTheStop();

    TOmAceSocketServerReactor* server = theSocketServer.load();
    if (server != nullptr)
        server->Stop();
    TOmWebPort* webPort = theWebPort.load();
    if (webPort != nullptr) {
        StopStep("the web port");
        webPort->StopBy(OmStopGraceDeadline());
    }
    StopStep("the event queue");
    OmWaitEventQueueTaken();
    OmStopEventQueue();
    if (server != nullptr) {
        StopStep("the network");
        while (server->IsStarted() && std::chrono::steady_clock::now() < OmStopGraceDeadline())
            OmSleep(SocketServerWaitMs);
        // One whose event loop did not end is left alone, and so is one with
        // connections still open: they use it to the end of the process.
        if (!server->IsStarted() && OmLiveOpenSessions() == 0) {
            theSocketServer.store(nullptr);
            delete server;
        }
    }
    if (webPort != nullptr && OmLiveOpenSessions() == 0) {
        theWebPort.store(nullptr);
        delete webPort;
    }

    StopStep("the user manager");
    TOmUserManagerLoader::Stop();
    StopStep("the control socket");
    theControl.Close();
    // The agent's thread ends before the platform stops.
    StopStep("the SNMP agent");
    OmStopServerFigures();
    if (theSnmpStarted.load())
        OmSnmpAgentStop();
    StopStep("the sessions and the hosts' finalisation");

    OmLogInfo("SHUTDOWN", "Shutting down Ombrels Server.  Goodbye.");
    // The session manager goes with the platform and releases the application
    // sessions of clients still connected; the platform's stop unloads the
    // hosts only then, so no host object is released after its library has gone.
    OmPlatformStop();
    StopStep("the process's end");
    DisarmTheWatchdog();
    {
        TFlagWake& done = ShutdownDone();
        std::lock_guard guard(done.Lock);
        done.Set = true;
        done.Changed.notify_all();
    }
    OmSetConsoleQuit();
}

int OmServerMain(int argc, char* argv[])
{
    // First of all: a Java machine that a host makes later keeps this
    // handler behind its own.
    OmCatchFatalSignals(OmServerLogName);
    // Line by line, as on a terminal, so that what the hosts print through
    // stdio and the console's own writes keep their order in a pipe too;
    // unless a thread of a preloaded library holds stdout already.
    if (::ftrylockfile(stdout) == 0) {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        ::funlockfile(stdout);
    }
    // ACE's object managers live for the whole run: made first, ended last.
    ACE_OS_Object_Manager osObjectManager;
    ACE_Object_Manager objectManager;
    OmSurviveFileSizeLimit();
    int status = OmRunServer(argc, argv, OmMakeDelegate(&OmServerStartup), OmMakeDelegate(&OmServerRun),
                             OmMakeDelegate(&OmServerShutdown));
    if (theStartFailed.load())
        status = 1;
    // The exit's flushes must not wait for a thread stuck in a write.
    OmConsoleReleaseForExit();
    // A call left running past the stop's grace kept the platform: it may
    // still use what static destructors and ACE's object managers would take
    // down, so the process ends here without running them.
    if (TOmSingletonManager::Instance() != nullptr) {
        OmRemoveLibraryCopies();
        std::_Exit(status);
    }
    return status;
}
