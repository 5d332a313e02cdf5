// The real ombrel_server in a private folder: a copy of the program with its
// library, the sample host in Apps/, its own ombrel.reg on free ports and a
// logs/ folder. The test talks to its console through pipes.
#pragma once

#include <omtest/ScriptedClient.h>
#include <test_port.h>
#include <test_slowdown.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace server_test {

// The console's prompt.
inline constexpr char kPrompt[] = "Ombrel> ";
using om_test::kSlowdown;
// How soon a stop must have ended the server: the grace (0.5 s) plus 0.5 s,
// and a second for the console's line and the exit on a loaded machine (a
// stop of thousands of connections exceeded the first second at load 25).
inline constexpr auto kStopBound = std::chrono::seconds(2) * kSlowdown;
// The start of a section of the server's settings in a registry file.
inline const std::string kSettingsRoot = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

// Sets an environment variable for the servers started while it lives, and
// restores it after.
class TScopedEnvironment {
public:
    TScopedEnvironment(const char* name, const std::string& value);
    ~TScopedEnvironment();
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    const char* FName;
    bool FWasSet = false;
    std::string FSaved;
};

class TServerProcess {
public:
    // `settings` holds further registry lines; Port and SnmpPort are free
    // ports unless `settings` sets them in a [...\Network] section of its own.
    explicit TServerProcess(const std::string& settings = "", bool withNetworkDefaults = true);
    ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    // Copies a further host library into Apps/.
    void AddHost(const std::string& path);
    // Gives the host's own listener (its setting Apps\<host>\Port) a free
    // port, which HostPort tells. A start that says the port is taken (a
    // program outside the tests took it after it was chosen) starts again on
    // another (see ReadUntil).
    void AddHostPort(const std::string& host);
    // For the next Start: standard error goes to a file (see Errors), and the
    // program may write files of at most `bytes` (RLIMIT_FSIZE; 0: no limit).
    void CaptureErrors() { FCaptureErrors = true; }
    // For the next Start: the program runs as an unprivileged user (as root,
    // as "nobody", its folder given to that user), and the folders named
    // (relative to Dir) are read-only for it.
    void RunUnprivileged(std::vector<std::string> readOnly)
    {
        FReadOnly = std::move(readOnly);
        FUnprivileged = true;
    }
    // For the next Start: standard error is a full pipe that nobody reads,
    // so that every write to it would wait for ever.
    void StallErrors() { FStallErrors = true; }
    void LimitFileSize(size_t bytes) { FFileSizeLimit = bytes; }
    // For the next Start: the program's soft and hard limit of open files
    // (RLIMIT_NOFILE; 0: the test's own).
    void LimitOpenFiles(size_t files) { FOpenFileLimit = files; }
    void Start(const std::vector<std::string>& arguments = {"-console"});
    // Standard output until `text` has appeared (after what earlier waits
    // consumed); everything read so far when it does not within `limit`. A
    // start that says the client port or the host port it was given has been
    // taken meanwhile starts again on another (Port() and HostPort() tell
    // which), with the logs of that start alone.
    std::string ReadUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Everything the program wrote to standard output.
    const std::string& Output() const { return FOutput; }
    // Writes to the console's input; false when the program no longer reads
    // it (the test goes on: no SIGPIPE).
    bool Send(const std::string& text);
    // Ends the console's input: the program reads the end of it.
    void CloseInput();
    void Signal(int signal);
    // The exit code, or -1 when the program did not end within the limit (it
    // is killed then) or ended by a signal. Standard output is read meanwhile
    // unless `drain` is false (a test of a console nobody reads).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(30), bool drain = true);
    // The signal that ended the program in the last Wait, 0 when none did.
    int EndSignal() const { return FEndSignal; }
    // Sends the program's standard error to the same pipe as its output
    // (before Start).
    void MergeErrorIntoOutput() { FMergeError = true; }
    // Standard output is a stream socket (as a journal's), not a pipe
    // (before Start).
    void OutputToSocket() { FSocketOutput = true; }
    // The test keeps the program's end of its standard output open (before
    // Start): ProgramOutputFlags then tells its file status flags, also after
    // the program has ended, as the shell that started it would see them.
    void KeepProgramOutput() { FKeepProgramOutput = true; }
    int ProgramOutputFlags() const;
    // The bytes the program has written to standard output that nobody read.
    size_t Unread() const;
    // The system log's lines.
    std::string Log() const;
    // What the program wrote to standard error, when captured.
    std::string Errors() const;

    int Pid() const { return FPid; }
    int Port() const { return FPort; }
    int SnmpPort() const { return FSnmpPort; }
    int HostPort() const { return FHostPort; }
    const std::string& Dir() const { return FDir; }

private:
    // Reads what is there within the wait; false at the end of the output.
    bool Drain(int milliseconds);
    // Whether a start that says a port the test chose for it is taken may
    // start again: the test has neither seen nor sent anything yet.
    bool MayStartAgain() const;
    // A program outside the tests took the port after it was chosen.
    bool ClientPortTaken() const;
    bool HostPortTaken() const;
    // Waits for the program's end, then starts it again with another port in
    // place of `port` in the settings; the new port.
    int StartAgainWithout(int port);

    std::string FDir;
    int FPort = 0;
    int FSnmpPort = 0;
    std::string FHost;
    int FHostPort = 0;
    bool FOwnPorts = false;
    int FRestarts = 0;
    bool FSent = false;
    std::vector<std::string> FArguments;
    int FPid = -1;
    int FEndSignal = 0;
    int FIn = -1;
    int FOut = -1;
    bool FMergeError = false;
    bool FSocketOutput = false;
    bool FKeepProgramOutput = false;
    int FProgramOut = -1;
    std::string FOutput;
    size_t FConsumed = 0;
    bool FCaptureErrors = false;
    bool FStallErrors = false;
    bool FUnprivileged = false;
    std::vector<std::string> FReadOnly;
    int FStalledErrors = -1;  // the read end, kept open and never read
    size_t FFileSizeLimit = 0;
    size_t FOpenFileLimit = 0;
};

// The processor time (user and system) a process has used, in seconds, from
// /proc; -1 when it cannot be read.
double CpuSeconds(int pid);

// The whole text of a file, "" when it cannot be read.
std::string ReadFile(const std::string& path);

// An access log file's entries, each read against the "#Fields:" line above
// it (om_test::AccessLogColumns).
std::vector<std::map<std::string, std::string>> AccessLogEntries(const std::string& path);
// The entries of every access log file of a server's folder.
std::vector<std::map<std::string, std::string>> AccessLogEntriesIn(const std::string& dir);

// How often `part` occurs in the text, without overlaps.
size_t CountOf(const std::string& text, const std::string& part);

// The value of one OID from the server's agent, "" when there is no answer.
std::string SnmpGet(int port, const std::string& oid);

// The agent's answers under an OID, one "dotted-OID value" line each (texts
// in quotes); "" when there is no answer.
std::string SnmpWalk(int port, const std::string& oid);

// A process's threads, from /proc; -1 when it cannot be read.
int ThreadCount(int pid);
// How often a process's threads woke (their voluntary context switches, from
// /proc) over a while: in all, and its busiest thread.
struct TWakes {
    long All = 0;
    long Most = 0;
    std::string Busiest;
};
TWakes CountWakes(int pid, std::chrono::milliseconds during);
// The pids of the running processes of the program.
std::vector<int> Running(const std::string& program);
// Connects the client, hands the application's handshake and starts the
// application (test assertions on each step).
void OpenDemo(omtest::TScriptedClient& client, int port, const char* application);
// Connects (from `from` when it names a loopback address), logs `user` in
// to the application with the ticket that `password` opens, at the protocol
// given, and answers the response to Start (test assertions on each step).
omtest::TLines LogInAndStart(omtest::TScriptedClient& client, int port, const std::string& application,
                             const std::string& user, const std::string& password, const char* from = nullptr,
                             const std::string& protocol = "10005");
// A handshake to Hello naming the user "nobody", whom the lookup fixture
// user manager does not know: the login is refused (test assertions).
void RefusedLogin(int port, const char* from = nullptr);
// The sample application Hello's window, as Start answers it.
inline const omtest::TLines kHelloWindow = {
    "CreateWindowType:HelloWindow",
    ":message:Label:Type your name and press the button.:10,10:300,20:L",
    ":name:TextField::10,40:200,24:L",
    ":greet:Button:Greet:220,40:90,24:L",
    "END_OF_FIELDS",
    "CreateWindow:HelloWindow:MainWindow:C,C:320,80:Hello",
    "::END",
    "::ENDRESPONSE",
};
// The response that shows `text` in the demo window's label.
omtest::TLines DemoLabel(const std::string& text);

// Whether the condition holds within the limit, asked every 50 ms.
bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10));

// What a health check on the client port is told: the one line, then the
// end ("(no answer)" without it).
std::string HealthOf(int port, const char* from = nullptr);
// An HTTP request's whole answer, the connection closed after it.
std::string HttpAnswer(int port, const std::string& request);

}  // namespace server_test
