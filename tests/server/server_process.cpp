/*
 * Runs the real server as a child process in a throwaway directory of its own and gives tests the
 * means to drive and observe it. The constructor lays out the directory and the registry file,
 * hosts are added next, and Start then forks the program with its input and output tied to pipes.
 * Output collects in one buffer, of which ReadUntil hands out successive pieces, and Wait reaps
 * the program and picks up the rest. If a chosen port turns out to be taken before the test has
 * seen or sent anything, ReadUntil quietly starts the program again on another. The free functions
 * look from outside: through SNMP tools, /proc, log files and scripted clients.
 */
#include "server_process.h"

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace server_test {

// Keeps the name as a pointer, not a copy, so the caller's string must outlive this object; a
// literal does.
TScopedEnvironment::TScopedEnvironment(const char* name, const std::string& value) : FName(name)
{
    // Copied before the setenv below, which may invalidate the text that getenv points to.
    if (const char* saved = std::getenv(name)) {
        FWasSet = true;
        FSaved = saved;
    }
    ::setenv(name, value.c_str(), 1);
}

// A variable that was set but empty comes back as empty; one that was not set is removed again.
// The flag is what tells the two apart.
TScopedEnvironment::~TScopedEnvironment()
{
    if (FWasSet)
        ::setenv(FName, FSaved.c_str(), 1);
    else
        ::unsetenv(FName);
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both ports are chosen in either case, but they reach the registry file only with the network
// defaults. The test's settings follow as they are, so they bring their own section headings.
TServerProcess::TServerProcess(const std::string& settings, bool withNetworkDefaults)
{
    // An array and not a pointer to a literal: mkdtemp writes the name it made over the six X's.
    char pattern[] = "/tmp/ombrel-server.XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FDir = pattern;
    const fs::path program(OMBREL_SERVER_PATH);
    fs::create_directories(FDir + "/Apps");
    fs::copy_file(program, FDir + "/ombrel_server");
    fs::copy_file(program.parent_path() / "libticket_crypto.so", FDir + "/libticket_crypto.so");
    fs::copy_file(program.parent_path() / "Apps/hello.so", FDir + "/Apps/hello.so");
    // ClientPortTaken offers a new port only if this is set, as the setting to replace is then
    // known to be in the registry file.
    FOwnPorts = withNetworkDefaults;
    FPort = om_test::TestPort();
    FSnmpPort = om_test::TestPort();
    std::ofstream registry(FDir + "/ombrel.reg");
    registry << "Windows Registry Editor Version 5.00\n\n"
             << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n\"LogDir\"=\"logs\"\n\n";
    if (withNetworkDefaults)
        registry << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network]\n"
                 << "\"Port\"=\"" << FPort << "\"\n\"SnmpPort\"=\"" << FSnmpPort << "\"\n\n";
    registry << settings;
}

// The program is killed and reaped first, so that it no longer writes into the directory while
// that is being removed.
TServerProcess::~TServerProcess()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    if (FIn >= 0)
        ::close(FIn);
    if (FOut >= 0)
        ::close(FOut);
    if (FProgramOut >= 0)
        ::close(FProgramOut);
    if (FStalledErrors >= 0)
        ::close(FStalledErrors);
    std::error_code ignored;
    // Entries cannot be deleted from a folder without write permission, so Start's read-only
    // folders get theirs back before the removal.
    for (const std::string& folder : FReadOnly)
        fs::permissions(FDir + "/" + folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(FDir, ignored);
}

// A second host with the same file name throws, since copy_file does not overwrite by default.
void TServerProcess::AddHost(const std::string& path)
{
    fs::copy_file(path, FDir + "/Apps/" + fs::path(path).filename().string());
}

// Appends to the registry file, so it belongs before Start. The name and port of just one host are
// remembered: after a second call, HostPortTaken recognises the later host alone.
void TServerProcess::AddHostPort(const std::string& host)
{
    FHost = host;
    FHostPort = om_test::TestPort();
    std::ofstream(FDir + "/ombrel.reg", std::ios::app)
        << kSettingsRoot << "Apps\\" << host << "]\n\"Port\"=\"" << FHostPort << "\"\n\n";
}

void TServerProcess::Start(const std::vector<std::string>& arguments)
{
    int input[2];
    int output[2];
    // Close-on-exec keeps the test's own ends out of the program. If the program inherited the
    // writing end of its input, it would never see end of file after CloseInput. The copies that
    // dup2 makes in the child do not carry the flag.
    if (::pipe2(input, O_CLOEXEC) != 0 ||
        (FSocketOutput ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) : ::pipe2(output, O_CLOEXEC)) != 0)
        throw std::runtime_error("pipe failed");
    // Kept for StartAgainWithout, which passes this very member back in; assigning the vector to
    // itself leaves it unchanged.
    FArguments = arguments;
    const std::string program = FDir + "/ombrel_server";
    // The pointers refer to the strings in program and arguments, which both live until the child
    // has called execv.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int errors = FCaptureErrors ? ::open((FDir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                      : -1;
    int stalled[2] = {-1, -1};
    if (FStallErrors) {
        // Non-blocking at first, so that the filling loop ends with an error once the pipe is full
        // instead of hanging.
        if (::pipe2(stalled, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("pipe failed");
        // On Linux a pipe takes a write of up to 4096 bytes whole or not at all. With the usual
        // capacity of 65536 bytes, sixteen writes fit and the seventeenth fails, which ends the
        // loop.
        const std::string filler(4096, 'x');
        while (::write(stalled[1], filler.data(), filler.size()) > 0) {
        }
        // Full; the program's writes are to wait, as on a blocking pipe.
        ::fcntl(stalled[1], F_SETFL, 0);
    }
    // The user "nobody" of Debian; a test that does not run as root is
    // unprivileged already.
    constexpr uid_t Nobody = 65534;
    // Changing owners and users takes root; without it the steps that depend on this flag are left
    // out and the permissions alone are set.
    const bool dropRoot = FUnprivileged && ::geteuid() == 0;
    if (FUnprivileged) {
        if (dropRoot) {
            for (const auto& entry : fs::recursive_directory_iterator(FDir))
                (void)::lchown(entry.path().c_str(), Nobody, Nobody);
            (void)::chown(FDir.c_str(), Nobody, Nobody);
        }
        // Comes after the recursive change of owner, which would otherwise hand these folders to
        // the unprivileged user. An owner could simply make a folder writable again.
        for (const std::string& folder : FReadOnly) {
            const std::string path = FDir + "/" + folder;
            if (dropRoot)
                (void)::chown(path.c_str(), 0, 0);
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        }
    }
    // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit. Zero
    // stands for leaving the limit as inherited.
    const rlimit fileSize{FFileSizeLimit, FFileSizeLimit};
    const rlimit openFiles{FOpenFileLimit, FOpenFileLimit};
    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        if (errors >= 0)
            ::dup2(errors, 2);
        if (stalled[1] >= 0)
            ::dup2(stalled[1], 2);
        // The last redirection of stderr wins: merging it into the output overrides both the
        // capture file and the stalled pipe.
        if (FMergeError)
            ::dup2(output[1], 2);
        // The limits are set before root is given up, because raising a hard limit needs
        // privilege.
        if (FFileSizeLimit != 0)
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        if (FOpenFileLimit != 0)
            ::setrlimit(RLIMIT_NOFILE, &openFiles);
        ::unsetenv("OMBREL_REGISTRY");
        // Groups go first and the user last: after setuid the process may no longer change its
        // groups. Wait reports 126 if this step fails and 127 if the program could not be
        // executed.
        if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    // While the test holds this end, the output has no end of file even after the program is gone,
    // so ReadUntil then runs to its deadline.
    if (FKeepProgramOutput)
        FProgramOut = output[1];
    else
        ::close(output[1]);
    if (errors >= 0)
        ::close(errors);
    // The reading end stays open but is not read. Were it closed, the program's writes would fail
    // at once instead of waiting.
    if (stalled[1] >= 0) {
        ::close(stalled[1]);
        FStalledErrors = stalled[0];
    }
    FIn = input[1];
    FOut = output[0];
}

// Returns the output from the last match up to and including the text. With "abc> def" and "> " it
// returns "abc> " and moves FConsumed to 5, so the next search starts at "def". At the deadline or
// the end of output it returns what is there without consuming it, and the next call sees it
// again.
std::string TServerProcess::ReadUntil(const std::string& text, std::chrono::milliseconds limit)
{
    // Set once: starting the program again uses up the same limit.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Looks before reading, as earlier reads, Wait's included, may already have brought the
        // text.
        const size_t found = FOutput.find(text, FConsumed);
        if (found != std::string::npos) {
            // The server serves on without the host, which says why before
            // the prompt.
            if (MayStartAgain() && HostPortTaken()) {
                // The program still runs in this case, so it is asked to stop here;
                // StartAgainWithout then waits for its end.
                Signal(SIGTERM);
                FHostPort = StartAgainWithout(FHostPort);
                continue;
            }
            std::string seen = FOutput.substr(FConsumed, found + text.size() - FConsumed);
            FConsumed = found + text.size();
            return seen;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{FOut, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
            return FOutput.substr(FConsumed);
        std::array<char, 4096> buffer;
        const ssize_t n = ::read(FOut, buffer.data(), buffer.size());
        if (n > 0) {
            // Nothing is returned yet: the text may have come in two reads, so the whole
            // unconsumed output is searched again.
            FOutput.append(buffer.data(), static_cast<size_t>(n));
        } else if (MayStartAgain() && ClientPortTaken()) {
            // Reached when the output has ended. A program that could not open its client port is
            // ending by itself and needs no signal.
            FPort = StartAgainWithout(FPort);
        } else {
            return FOutput.substr(FConsumed);
        }
    }
}

// Starting again must go unnoticed by the test, so it is allowed only while no output has been
// handed out and no input sent. Four repeats make at most five starts.
bool TServerProcess::MayStartAgain() const
{
    return FRestarts < 4 && FConsumed == 0 && !FSent;
}

bool TServerProcess::ClientPortTaken() const
{
    // The start ends saying so.
    return FOwnPorts && FOutput.find("Port " + std::to_string(FPort) +
                                     " (Network\\Port) cannot be opened: Address already in use") != std::string::npos;
}

// Zero means that no host port was added, so there is nothing to look for.
bool TServerProcess::HostPortTaken() const
{
    return FHostPort != 0 && FOutput.find("port " + std::to_string(FHostPort) + " (Apps\\" + FHost +
                                          "\\Port): Address already in use") != std::string::npos;
}

// Swaps the port in the registry file and starts the program anew with the same arguments. The old
// setting must be in the file, as replace throws if the search finds nothing.
int TServerProcess::StartAgainWithout(int port)
{
    ++FRestarts;
    // Before anything is closed or started: it reaps the old process, whose pid Start overwrites.
    Wait();
    const int replacement = om_test::TestPort();
    std::string registry = ReadFile(FDir + "/ombrel.reg");
    // The quote before Port matters: it keeps the search from matching the end of "SnmpPort" with
    // the same number.
    const std::string setting = "\"Port\"=\"" + std::to_string(port) + "\"";
    registry.replace(registry.find(setting), setting.size(), "\"Port\"=\"" + std::to_string(replacement) + "\"");
    std::ofstream(FDir + "/ombrel.reg", std::ios::trunc) << registry;
    // Reset to -1 because Start sets the last two only in some configurations; a stale number
    // could later close an unrelated descriptor.
    for (int* fd : {&FIn, &FOut, &FProgramOut, &FStalledErrors}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // Otherwise the next search would find the old complaint or prompt again. FConsumed is still
    // 0, as MayStartAgain requires.
    FOutput.clear();
    // The logs tell of the start that the test goes on with.
    std::error_code ignored;
    fs::remove_all(FDir + "/logs", ignored);
    Start(FArguments);
    return replacement;
}

// True only if one write took the whole text; a partial write counts as a failure and is not
// continued.
bool TServerProcess::Send(const std::string& text)
{
    // A pipe has no MSG_NOSIGNAL: SIGPIPE is held back in this thread while
    // it writes, and one it raised is taken before it is let through again.
    sigset_t pipe, kept;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &kept);
    // Set whatever the write brings: a program started anew would lack this input, so from here on
    // ReadUntil no longer replaces it.
    FSent = true;
    ssize_t written;
    do {
        written = FIn < 0 ? -1 : ::write(FIn, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE) {
        // A zero timeout takes a pending signal or returns at once, so this does not hang where
        // SIGPIPE is ignored and none is pending.
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return written == static_cast<ssize_t>(text.size());
}

// Gives the program end of file on its input. The -1 keeps the destructor from closing the same
// number twice.
void TServerProcess::CloseInput()
{
    if (FIn >= 0)
        ::close(FIn);
    FIn = -1;
}

void TServerProcess::Signal(int signal)
{
    // Never -1: that would signal every process the test may signal.
    if (FPid > 0)
        ::kill(FPid, signal);
}

// Works only if Start kept the program's end. That descriptor shares its open file with the
// program's stdout, so flags the program sets there, such as O_NONBLOCK, show up here.
int TServerProcess::ProgramOutputFlags() const
{
    return ::fcntl(FProgramOut, F_GETFL);
}

// The result says whether another call may be worthwhile. A quiet spell counts as yes with a real
// timeout and as no with zero, which lets Wait empty the pipe in a loop that ends.
bool TServerProcess::Drain(int milliseconds)
{
    pollfd fd{FOut, POLLIN, 0};
    if (::poll(&fd, 1, milliseconds) <= 0)
        // Nothing came; at the end, what the program wrote has been read
        // (the test may hold the program's end open: no end of file then).
        return milliseconds != 0;
    std::array<char, 4096> buffer;
    const ssize_t n = ::read(FOut, buffer.data(), buffer.size());
    if (n > 0)
        FOutput.append(buffer.data(), static_cast<size_t>(n));
    return n > 0;
}

// Returns the exit code, or -1 if the program was ended by a signal, overran the limit or was not
// running; FEndSignal names the signal if it ended by itself. Without drain the output stays in
// the pipe until the program is gone, so a program that fills it blocks.
int TServerProcess::Wait(std::chrono::milliseconds limit, bool drain)
{
    // Once waited for, the program is gone: a pid of -1 would wait for, and
    // at the deadline kill, every other process the test may kill.
    if (FPid <= 0)
        return -1;
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(FPid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
            return -1;
        }
        // Keep the pipe drained so the program never blocks on its output.
        if (drain)
            Drain(50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FPid = -1;
    FEndSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Picks up what was written between the last read and the end, so that Output is complete.
    while (Drain(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts bytes waiting in the pipe without taking them, so the program's view of a full or empty
// pipe does not change.
size_t TServerProcess::Unread() const
{
    int count = 0;
    return ::ioctl(FOut, FIONREAD, &count) == 0 ? static_cast<size_t>(count) : 0;
}

// Joins the files in directory order, which is unspecified: look for text in it, but do not rely
// on the order between files. A missing folder gives an empty string.
std::string TServerProcess::Log() const
{
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(FDir + "/logs/system", error)) {
        text += ReadFile(entry.path());
    }
    return text;
}

std::string TServerProcess::Errors() const
{
    return ReadFile(FDir + "/stderr.txt");
}

// A file that cannot be opened reads as empty, the same as one without content.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Matches do not overlap: "aa" is counted twice in "aaaa", at 0 and at 2. The part must not be
// empty, as its length moves the search on.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

namespace {

// The output of a net-snmp tool, asked a few times: the agent's thread may
// still be starting.
std::string AskAgent(const std::string& command)
{
    // There is no pause between attempts; the tool's own timeout of one second sets the pace, so a
    // silent agent costs about twenty seconds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return "";
        std::string value;
        std::array<char, 256> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
            value += buffer.data();
        // Output counts only if the tool succeeded; what a failed attempt printed is dropped with
        // its value. Only line ends at the very end are trimmed, so a walk keeps its separate
        // lines.
        if (::pclose(pipe) == 0) {
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            return value;
        }
    }
    return "";
}

}  // namespace

// Returns the bare value without name or type, or an empty string if no attempt succeeded.
std::string SnmpGet(int port, const std::string& oid)
{
    return AskAgent("snmpget -v2c -c public -Oqv -t 1 -r 0 127.0.0.1:" + std::to_string(port) + " " + oid +
                    " 2>/dev/null");
}

std::string SnmpWalk(int port, const std::string& oid)
{
    return AskAgent("snmpwalk -v2c -c public -On -Oq -t 1 -r 0 127.0.0.1:" + std::to_string(port) + " " + oid +
                    " 2>/dev/null");
}

// Compares the resolved path of each executable, so the program must be given as an absolute path
// without symbolic links. A process that is gone or may not be inspected yields an empty path and
// is passed over.
std::vector<int> Running(const std::string& program)
{
    std::vector<int> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == program)
            pids.push_back(std::stoi(entry.path().filename()));
    }
    return pids;
}

std::vector<std::map<std::string, std::string>> AccessLogEntries(const std::string& path)
{
    std::vector<std::map<std::string, std::string>> entries;
    std::string fields;
    const std::string text = ReadFile(path);
    size_t start = 0;
    // Only lines with their line end are taken, so an entry still being written is left out. Each
    // entry is split by the nearest "#Fields: " line above it, which lets the columns change
    // within a file.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.starts_with("#Fields: "))
            fields = line;
        else if (!line.starts_with("#"))
            entries.push_back(om_test::AccessLogColumns(fields, line));
    }
    return entries;
}

std::vector<std::map<std::string, std::string>> AccessLogEntriesIn(const std::string& dir)
{
    std::vector<std::map<std::string, std::string>> entries;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(dir + "/logs/access", error)) {
        auto more = AccessLogEntries(file.path().string());
        entries.insert(entries.end(), more.begin(), more.end());
    }
    return entries;
}

// The condition is tried before the clock is looked at, so it runs at least once and once more
// after the last sleep.
bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

double CpuSeconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The name in parentheses may hold blanks: the fields count from its end.
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    // Skips the parenthesis and the blank after it, so that reading starts at the state.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    // utime and stime are fields 14 and 15; the state (field 3) comes first here.
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    // The loop has taken eleven fields, 3 to 13, so the next two are 14 and 15. They count clock
    // ticks: at 100 a second, 250 and 50 make 3.0 seconds.
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system))
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int ThreadCount(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The 8 is the length of "Threads:"; atoi skips the blank space that follows.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

namespace {

// Voluntary context switches of each thread of the process: one each time
// the thread goes to sleep. Involuntary ones are other programs taking the
// processor from a thread that runs, which a loaded machine adds to any count.
std::map<std::string, long> Switches(int pid)
{
    std::map<std::string, long> switches;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        long total = 0;
        // The match must be at the start of the line, which leaves out
        // "nonvoluntary_ctxt_switches:".
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::strtol(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
        switches[task.path().filename()] = total;
    }
    return switches;
}

}  // namespace

// Takes the difference of two samples. A thread that appeared in between counts from zero, and one
// that is gone by the second sample adds nothing.
TWakes CountWakes(int pid, std::chrono::milliseconds during)
{
    const auto before = Switches(pid);
    std::this_thread::sleep_for(during);
    TWakes wakes;
    for (const auto& [task, count] : Switches(pid)) {
        const auto earlier = before.find(task);
        const long woken = count - (earlier != before.end() ? earlier->second : 0);
        wakes.All += woken;
        if (woken > wakes.Most) {
            wakes.Most = woken;
            wakes.Busiest = task;
        }
    }
    return wakes;
}

// A failed ASSERT leaves this function only; the calling test goes on unless it checks for the
// failure itself.
void OpenDemo(omtest::TScriptedClient& client, int port, const char* application)
{
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    ASSERT_EQ(omtest::FindValue(client.RequestGroup(omtest::DemoHandshake(application)), "Compat"), "ok");
    const omtest::TLines window = client.Request({"Start"});
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(window.back(), "::ENDRESPONSE");
}

// Logs in with two groups: the first names the user and brings a ticket, the second returns the
// answer worked out from ticket and password. It returns a value, so it can use only EXPECT and
// carries on after a failure.
omtest::TLines LogInAndStart(omtest::TScriptedClient& client, int port, const std::string& application,
                             const std::string& user, const std::string& password, const char* from,
                             const std::string& protocol)
{
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(port), from));
    omtest::TLines handshake = omtest::DemoHandshake(application, protocol);
    // Inserted before the last line, so that the line closing the handshake stays last.
    handshake.insert(handshake.end() - 1, "CV|AuthUserName|" + user);
    const std::string ticket = omtest::FindValue(client.RequestGroup(handshake), "ATKT");
    EXPECT_NE(ticket, "");
    const std::string answer = omtest::TClientTickets::AnswerTicket(ticket, password);
    EXPECT_EQ(omtest::FindValue(client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"}), "Compat"), "ok");
    return client.Request({"Start"});
}

void RefusedLogin(int port, const char* from)
{
    omtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port), from));
    const omtest::TLines reply = client.RequestGroup(omtest::HandshakeLines(
        {{"ClientForms", "UTF-8,ASCII"}, {"ClientProtocol", "10007"}, {"AppName", "Hello"}, {"AuthUserName", "nobody"}}));
    ASSERT_EQ(omtest::FindValue(reply, "AREQ"), ":\"nobody\" is not registered");
}

// Waiting until the server closes the connection makes the answer complete. The marker for a
// failure differs from an answer that is empty.
std::string HealthOf(int port, const char* from)
{
    omtest::TScriptedClient check;
    if (!check.Connect(static_cast<uint16_t>(port), from) || !check.SendRaw("HEALTH\r\n") || !check.WaitClosed())
        return "(no answer)";
    return check.Pending();
}

// The request goes out as given, so it needs its own line ends and must be one after which the
// server closes the connection.
std::string HttpAnswer(int port, const std::string& request)
{
    omtest::TScriptedClient client;
    if (!client.Connect(static_cast<uint16_t>(port)) || !client.SendRaw(request) || !client.WaitClosed())
        return "(no answer)";
    return client.Pending();
}

// The complete response to a click, end lines included, so comparing with it also catches surplus
// lines.
omtest::TLines DemoLabel(const std::string& text)
{
    return {"Y:MainWindow:message:1:" + text, "::END", "::ENDRESPONSE"};
}

}  // namespace server_test
