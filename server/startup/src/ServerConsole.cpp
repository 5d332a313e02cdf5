#include "om/ServerConsole.h"

#include "om/AppFactory.h"
#include "om/CallScope.h"
#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/ServerFigures.h"
#include "om/ServerStartup.h"
#include "om/SessionManager.h"
#include "om/SystemLog.h"

#include <compat/console.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

struct TCommand {
    const char* Name;
    const char* Description;
    bool (*Handler)();
};

const TCommand Commands[] = {
    {"Ombrels", "Lists the loaded Ombrels", &OmCmdListApplications},
    {"Help", "Displays available commands", &OmCmdHelp},
    {"Port", "Displays the server port", &OmCmdPort},
    {"UserCount", "Displays the current number of users", &OmCmdUserCount},
    {"Stats", "Displays all server statistics available here", &OmCmdStats},
    {"Quit", "Exits the Ombrel Server", &OmCmdQuit},
    {"Exit", "Exits the Ombrel Server", &OmCmdQuit},
};

constexpr int LineSize = 1024;
constexpr char ClosedText[] =
    "Console input closed: no more commands are read. The server serves on until a signal stops it "
    "(SIGTERM, SIGINT, SIGQUIT or SIGHUP).";
constexpr uint32_t IdleWaitMs = 1000;

std::atomic<bool> theQuit{false};
// The idle wait ends as soon as the quit flag is set.
struct TQuitWake {
    std::mutex Lock;
    std::condition_variable Set;
};

// Never destroyed: the thread that sets the flag (a signal's) may still be
// waking the loop while the main thread, which saw the flag, runs the exit.
TQuitWake& QuitWake()
{
    static auto* wake = new TQuitWake;
    return *wake;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The line without trailing white space, in lower case.
std::string CommandOf(const char* line)
{
    std::string command(line);
    while (!command.empty() && std::isspace(static_cast<unsigned char>(command.back())))
        command.pop_back();
    return Lower(std::move(command));
}

// Standard input has ended (a supervisor's /dev/null, a closed pipe): said
// once, then the server serves on until a stop sets the quit flag.
void WaitWithoutInput()
{
    // The prompt before it stays on its own line.
    OmConsolePrintf("\n%s\n", ClosedText);
    OmLogInfo("Console", ClosedText);
    TQuitWake& wake = QuitWake();
    std::unique_lock lock(wake.Lock);
    wake.Set.wait(lock, [] { return theQuit.load(); });
}

}  // namespace

void OmSetConsoleQuit()
{
    TQuitWake& wake = QuitWake();
    std::lock_guard guard(wake.Lock);
    theQuit.store(true);
    wake.Set.notify_all();
}

void OmConsoleLoop()
{
    char line[LineSize];
    while (!theQuit.load()) {
        OmConsolePrintf("Ombrel> ");
        if (compat::console::ReadLine(line, LineSize) == nullptr) {
            if (compat::console::InputEnded()) {
                WaitWithoutInput();
                return;
            }
            // A control event that may have set the quit flag.
            TQuitWake& wake = QuitWake();
            std::unique_lock lock(wake.Lock);
            wake.Set.wait_for(lock, std::chrono::milliseconds(IdleWaitMs), [] { return theQuit.load(); });
            continue;
        }
        const std::string command = CommandOf(line);
        bool matched = false;
        for (const TCommand& row : Commands) {
            if (Lower(row.Name) == command) {
                matched = true;
                if (row.Handler())
                    return;
                break;
            }
        }
        if (!matched && !command.empty())
            OmConsolePrintf("Unknown command: %s\n", line);
    }
}

bool OmCmdListApplications()
{
    // The first call loads the hosts, whose start-up may write to the
    // console: before the list, not inside it.
    TOmAppFactory* factory = TOmAppFactory::Instance();
    OmConsolePrintf("Loaded Ombrels:\n");
    const int32_t count = factory->GetAppCount();
    for (int32_t i = 0; i < count; ++i)
        OmConsolePrintf("\t%s\n", factory->GetAppName(i).c_str());
    OmConsolePrintf("\n");
    return false;
}

bool OmCmdHelp()
{
    for (const TCommand& row : Commands)
        OmConsolePrintf("%s: %s\n", row.Name, row.Description);
    return false;
}

bool OmCmdPort()
{
    OmConsolePrintf("Port: %s\n", OmGetConfigValue("Network", "Port", OmDefaultPort).c_str());
    return false;
}

bool OmCmdUserCount()
{
    // The users connected: the application sessions attached to a client.
    TOmSessionManager* manager = TOmSessionManagerSingleton::Instance(false);
    const size_t users = manager != nullptr ? manager->GetTables().InUse.size() : 0;
    OmConsolePrintf("%d users connected\n", static_cast<int>(users));
    // A session whose client has gone still counts while its line runs.
    for (const std::string& line : OmLongCallsRunning())
        OmConsolePrintf("%s\n", line.c_str());
    // Their clients have left; each waits for its user to come back.
    if (const int64_t parked = OmReadServerFigures().SessionsParked; parked > 0)
        OmConsolePrintf("%d sessions parked\n", static_cast<int>(parked));
    return false;
}

bool OmCmdStats()
{
    OmCmdPort();
    OmCmdUserCount();
    OmPrintServerStats();
    return false;
}

bool OmCmdQuit()
{
    OmServerShutdown();
    return true;
}
