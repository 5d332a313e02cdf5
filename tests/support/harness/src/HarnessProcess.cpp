/*
 * Runs the session harness as a child process and gives tests its results. Start fills the private
 * folder, writes the registry file, forks and then reads the child's first output line to learn
 * whether it came up. While it runs, the child shares only files with the test, and the reading
 * methods parse those afresh on each call, so a test can poll them with WaitFor. Stop or the
 * destructor ends and reaps the child, and the destructor then removes the folder.
 */
#include "omtest/HarnessProcess.h"

#include <test_port.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace omtest {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so the record and the logs can be asked for
// before the child has created them.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Reads the child's first line from the pipe; "" on timeout or end.
std::string FirstLine(int pipe, int timeoutMs)
{
    std::string line;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Poll gets only the time left until one fixed limit, so a child that writes slowly cannot
    // stretch the wait. Reading byte by byte stops exactly at the newline; text that ends without
    // one counts as no line.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
        pollfd entry{pipe, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0)
            return "";
        char c;
        if (::read(pipe, &c, 1) != 1)
            return "";
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it is tried at least once even with a timeout
    // of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

THarnessProcess::THarnessProcess(std::string program, std::string pluginDir)
    : FProgram(std::move(program)), FPluginDir(std::move(pluginDir))
{
    // mkdtemp replaces the X characters in place, hence the writable array. If it fails, FDir
    // stays empty and Start answers false.
    char pattern[] = "/tmp/ombrel-e2e.XXXXXX";
    if (const char* dir = ::mkdtemp(pattern))
        FDir = dir;
}

THarnessProcess::~THarnessProcess()
{
    // The child is killed and reaped before its folder goes, so it cannot write there during the
    // removal and leaves no zombie.
    if (FChild > 0) {
        ::kill(FChild, SIGKILL);
        ::waitpid(FChild, nullptr, 0);
    }
    std::error_code ignored;
    // OMBREL_KEEP_E2E set to any value, even an empty one, keeps the folder for inspection.
    if (!FDir.empty() && std::getenv("OMBREL_KEEP_E2E") == nullptr)
        fs::remove_all(FDir, ignored);
}

bool THarnessProcess::Start(const THarnessOptions& options)
{
    if (FDir.empty())
        return false;
    fs::create_directories(FDir + "/Apps");
    // Overwriting lets the same object be started again in its folder. A plug-in that cannot be
    // copied throws instead of answering false.
    for (const std::string& host : options.Hosts)
        fs::copy_file(FPluginDir + "/" + host, FDir + "/Apps/" + host, fs::copy_options::overwrite_existing);
    std::string userManager;
    if (!options.UserManager.empty()) {
        fs::copy_file(FPluginDir + "/" + options.UserManager, FDir + "/" + options.UserManager,
                      fs::copy_options::overwrite_existing);
        userManager = FDir + "/" + options.UserManager;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Chosen anew on each attempt: a start that finds a port taken says
        // "open failed".
        FPort = om_test::TestPort();
        FSecurePort = options.SecurePort ? om_test::TestPort() : 0;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child is forked to read it.
        std::ofstream(FDir + "/ombrel.reg", std::ios::trunc)
            << "Windows Registry Editor Version 5.00\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network]\n"
            << "\"Port\"=\"" << FPort << "\"\n\"SecurePort\"=\"" << FSecurePort << "\"\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
            << "\"ProcessingThreads\"=\"" << options.ProcessingThreads << "\"\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
            << "\"LogDir\"=\"" << FDir << "/logs\"\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\<default>]\n"
            << "\"UserManager\"=\"" << userManager << "\"\n\n"
            << options.Registry;
        int output[2];
        // Close-on-exec drops both original pipe ends in the harness, while the copy that dup2
        // makes on standard output stays open. Once the parent closes its writing end, a child
        // that dies early therefore shows as end of stream and not as a full timeout.
        if (::pipe2(output, O_CLOEXEC) != 0)
            return false;
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            // Append mode keeps the output of earlier attempts and lets the notes that Stop adds
            // follow the child's own text.
            const int errors = ::open((FDir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (errors >= 0)
                ::dup2(errors, STDERR_FILENO);
            // A failure in the child leaves through _exit, so the exit handlers and buffered
            // output inherited from the test program do not run a second time.
            if (::chdir(FDir.c_str()) != 0)
                ::_exit(126);
            ::setenv("OMBREL_REGISTRY", (FDir + "/ombrel.reg").c_str(), 1);
            ::setenv("OMBREL_HOST_RECORD", (FDir + "/record.txt").c_str(), 1);
            ::execl(FProgram.c_str(), FProgram.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(output[1]);
        // Stored before the wait, so that Stop and the destructor can reach a child that never
        // reports ready.
        FChild = child;
        const std::string first = FirstLine(output[0], 60000);
        ::close(output[0]);
        if (first == "ready")
            return true;
        // Reaps the failed child and resets FChild before another attempt overwrites it. Only
        // "open failed" is worth new ports; any other answer, a timeout included, ends the start.
        Stop();
        if (first != "open failed")
            return false;
    }
    return false;
}

int THarnessProcess::Stop(int timeoutMs)
{
    if (FChild <= 0)
        return -1;
    ::kill(FChild, SIGTERM);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pid_t done;
    // With WNOHANG, waitpid answers 0 while the child still runs, its pid once it has ended and -1
    // on an error, so the loop also ends at once when waiting fails.
    while ((done = ::waitpid(FChild, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Saved now because opening the stream below may change errno.
    const int waitError = errno;
    // Why the stop answers -1 is told where the tests print from (ErrorOutput).
    std::ofstream errors(FDir + "/stderr.txt", std::ios::app);
    // Reached on a timeout (done is 0) or a failed wait (done is -1). The second waitpid blocks
    // until the killed child is reaped.
    if (done != FChild) {
        ::kill(FChild, SIGKILL);
        ::waitpid(FChild, &status, 0);
        FChild = -1;
        if (done < 0)
            errors << "[test support] waiting for the harness failed: " << std::strerror(waitError) << "\n";
        else
            errors << "[test support] the harness had not ended " << timeoutMs << " ms after SIGTERM: killed\n";
        return -1;
    }
    FChild = -1;
    // Signal deaths also answer -1, so the note names the signal to tell them from a timeout.
    if (WIFSIGNALED(status))
        errors << "[test support] the harness ended by signal " << WTERMSIG(status) << " (" << ::strsignal(WTERMSIG(status))
               << ")\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> THarnessProcess::HostCalls() const
{
    return SplitLines(ReadFile(FDir + "/record.txt"));
}

std::vector<std::string> THarnessProcess::HostCalls(const std::string& prefix) const
{
    std::vector<std::string> calls;
    // An empty prefix matches every call.
    for (const std::string& call : HostCalls())
        if (call.compare(0, prefix.size(), prefix) == 0)
            calls.push_back(call);
    return calls;
}

std::vector<std::string> THarnessProcess::LogLines() const
{
    std::vector<std::string> lines;
    std::error_code ignored;
    // With the error code given, a missing log folder yields no entries instead of throwing. Files
    // come in no set order, so lines are in order only within one file.
    for (const auto& entry : fs::directory_iterator(FDir + "/logs/system", ignored)) {
        for (const std::string& line : SplitLines(ReadFile(entry.path().string()))) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            // Cuts at each tab; the text after the last tab is added below the loop. A line of a,
            // b, c, d and e separated by tabs becomes "d|c|e".
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            // A line with any other number of fields is left out, such as one the child has only
            // partly written.
            if (fields.size() == 5)
                lines.push_back(fields[3] + "|" + fields[2] + "|" + fields[4]);
        }
    }
    return lines;
}

std::vector<std::string> THarnessProcess::AccessLines() const
{
    std::vector<std::string> lines;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(FDir + "/logs", ignored)) {
        // The system log lies under the same logs folder but has its own format, which LogLines
        // reads.
        if (!entry.is_regular_file() || entry.path().parent_path().filename() == "system")
            continue;
        for (const std::string& line : SplitLines(ReadFile(entry.path().string())))
            if (!line.empty() && line[0] != '#')
                lines.push_back(line);
    }
    return lines;
}

std::string THarnessProcess::ErrorOutput() const
{
    return ReadFile(FDir + "/stderr.txt");
}

bool THarnessProcess::HasSanitizerReport() const
{
    const std::string errors = ErrorOutput();
    // "runtime error:" is how UndefinedBehaviorSanitizer words its findings; it prints no "ERROR:"
    // heading like the others.
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                               "runtime error:"})
        if (errors.find(marker) != std::string::npos)
            return true;
    return false;
}

}  // namespace omtest
