#include "om/ServerConsole.h"

#include "om/AppFactory.h"
#include "om/CallScope.h"
#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/ServerFigures.h"
#include "om/ControlSocket.h"
#include "om/ServerDrain.h"
#include "om/ServerStartup.h"
#include "om/SessionManager.h"
#include "om/SystemLog.h"

#include <compat/console.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

// A command's text goes to the console or to a control client.
using TOut = std::string;

void Printf(TOut& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Printf(TOut& out, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0)
        out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

void ListApplications(TOut& out)
{
    // The first call loads the hosts, whose start-up may write to the
    // console: before the list, not inside it.
    TOmAppFactory* factory = TOmAppFactory::Instance();
    out += "Loaded Ombrels:\n";
    const int32_t count = factory->GetAppCount();
    for (int32_t i = 0; i < count; ++i)
        out += "\t" + factory->GetAppName(i) + "\n";
    out += "\n";
}

void Port(TOut& out)
{
    out += "Port: " + OmGetConfigValue("Network", "Port", OmDefaultPort) + "\n";
}

void UserCount(TOut& out)
{
    // The users connected: the application sessions attached to a client.
    TOmSessionManager* manager = TOmSessionManagerSingleton::Instance(false);
    const size_t users = manager != nullptr ? manager->GetTables().InUse.size() : 0;
    Printf(out, "%d users connected\n", static_cast<int>(users));
    // A session whose client has gone still counts while its line runs.
    for (const std::string& line : OmLongCallsRunning())
        out += line + "\n";
    // Their clients have left; each waits for its user to come back.
    if (const int64_t parked = OmReadServerFigures().SessionsParked; parked > 0)
        Printf(out, "%d sessions parked\n", static_cast<int>(parked));
}

void Stats(TOut& out)
{
    Port(out);
    UserCount(out);
    out += OmServerStatsText();
    out += OmServerDrainState() + "\n";
}

struct TCommand {
    const char* Name;
    const char* Description;
    // Writes the answer; true ends the console loop.
    bool (*Run)(TOut& out, const std::string& arguments);
    // Only on the control socket.
    bool ControlOnly = false;
    // Words after the name: any other command's line is the name alone.
    bool TakesArguments = false;
};

bool Help(TOut& out, bool control);

bool Quit(TOut&, const std::string&)
{
    OmServerShutdown();
    return true;
}

const TCommand Commands[] = {
    {"Ombrels", "Lists the loaded Ombrels", [](TOut& out, const std::string&) { ListApplications(out); return false; }},
    {"Help", "Displays available commands", [](TOut& out, const std::string&) { return Help(out, false); }},
    {"Port", "Displays the server port", [](TOut& out, const std::string&) { Port(out); return false; }},
    {"UserCount", "Displays the current number of users", [](TOut& out, const std::string&) { UserCount(out); return false; }},
    {"Stats", "Displays all server statistics available here", [](TOut& out, const std::string&) { Stats(out); return false; }},
    {"Drain", "Sends no new client here and stops once the sessions have ended (or parks them at Network\\DrainSeconds)",
     [](TOut& out, const std::string&) { out += OmServerDrain() + "\n"; return false; }},
    {"Sessions", "Lists the sessions: identifier, user, application, client, since, idle",
     [](TOut& out, const std::string&) { out += OmSessionListText(); return false; }, true},
    {"End", "End <identifier>: ends that session as if its client had left",
     [](TOut& out, const std::string& arguments) { return OmEndSessionCommand(out, arguments); }, true, true},
    {"Message", "Message <identifier> <text>: shows that session's user the text in a message box",
     [](TOut& out, const std::string& arguments) { return OmMessageSessionCommand(out, arguments); }, true, true},
    {"MessageAll", "MessageAll <text>: shows every session's user the text in a message box",
     [](TOut& out, const std::string& arguments) { return OmMessageAllCommand(out, arguments); }, true, true},
    {"Quit", "Exits the Ombrel Server", &Quit},
    {"Exit", "Exits the Ombrel Server", &Quit},
};

bool Help(TOut& out, bool control)
{
    for (const TCommand& row : Commands)
        if (control || !row.ControlOnly)
            Printf(out, "%s: %s\n", row.Name, row.Description);
    return false;
}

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
        const TOmCommandAnswer answer = OmRunCommand(line, false);
        if (!answer.Text.empty())
            OmConsoleWrite(answer.Text);
        if (answer.Quit)
            return;
    }
}

bool OmIsQuitCommand(const std::string& name)
{
    const std::string lower = Lower(name);
    return lower == "quit" || lower == "exit";
}

TOmCommandAnswer OmRunCommand(const std::string& line, bool control)
{
    TOmCommandAnswer answer;
    const std::string command = CommandOf(line.c_str());
    const std::size_t space = command.find_first_of(" \t");
    const std::string name = command.substr(0, space);
    std::string arguments;
    if (space != std::string::npos) {
        // The arguments keep their letter case.
        arguments = line.substr(line.find_first_not_of(" \t", line.find_first_of(" \t")));
        while (!arguments.empty() && std::isspace(static_cast<unsigned char>(arguments.back())))
            arguments.pop_back();
    }
    if (command.empty())
        return answer;
    for (const TCommand& row : Commands) {
        if (Lower(row.Name) != name || (row.ControlOnly && !control) || (!arguments.empty() && !row.TakesArguments))
            continue;
        if (Lower(row.Name) == "help")
            Help(answer.Text, control);
        else
            answer.Quit = row.Run(answer.Text, arguments);
        answer.Failed = answer.Text.rfind("Error: ", 0) == 0;
        return answer;
    }
    answer.Known = false;
    answer.Failed = true;
    answer.Text = "Unknown command: " + line + "\n";
    return answer;
}

namespace {

bool Print(void (*write)(TOut&))
{
    TOut out;
    write(out);
    OmConsoleWrite(out);
    return false;
}

}  // namespace

bool OmCmdListApplications() { return Print(&ListApplications); }

bool OmCmdHelp()
{
    TOut out;
    Help(out, false);
    OmConsoleWrite(out);
    return false;
}

bool OmCmdPort() { return Print(&Port); }

bool OmCmdUserCount() { return Print(&UserCount); }

bool OmCmdStats() { return Print(&Stats); }

bool OmCmdQuit()
{
    OmServerShutdown();
    return true;
}
