#include "om/SystemLog.h"

#include "om/ConfigKey.h"
#include "om/ConsoleOutput.h"
#include "om/Expansion.h"
#include "om/Locks.h"
#include "om/LogLimit.h"
#include "om/Text.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <utility>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kNoCategory[] = "<none>";
const char kDefaultLogDir[] = "../logs";
const char kDefaultSystemLogDir[] = "system";
const char kUnexpectedError[] = "Unexpected error initializing logging";

std::atomic<TOmLogClock> gClock{nullptr};

std::time_t Now()
{
    const TOmLogClock clock = gClock.load();
    return clock ? clock() : std::time(nullptr);
}

std::tm LocalTime(std::time_t time)
{
    std::tm tm{};
    localtime_r(&time, &tm);
    return tm;
}

// "system%Y%m%d.log" for the local date.
std::string FileNameFor(const std::tm& tm)
{
    char name[40];
    std::snprintf(name, sizeof name, "system%04d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return name;
}

// "%d%b%Y %H:%M:%S" with English month names, whatever the locale.
std::string TimeStamp(const std::tm& tm)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%02d%s%04d %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Tab, LF, FF and CR as two characters each, so an entry stays one line.
std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// On standard error, which a supervisor keeps apart from the console's output.
void PrintFailure(bool quiet, const std::string& text)
{
    if (quiet)
        return;
    // Never waits for the console: a stalled one must not hold up the logging threads.
    OmConsoleWrite("!! OmbrelPlatform logging error: " + text + "\n", 2);
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// The log directory from the registry, read afresh each time.
std::string LogDirectory()
{
    std::string logDir = kDefaultLogDir;
    std::string systemLogDir = kDefaultSystemLogDir;
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    const TOmConfigKey logs = source.GetRootKey()
                                  .OpenSubKey("SOFTWARE")
                                  .OpenSubKey("Ombrel")
                                  .OpenSubKey("OmbrelServer")
                                  .OpenSubKey("Logs");
    logs.GetString("LogDir", logDir);
    logs.GetString("SystemLogDir", systemLogDir);
    // %NAME% as in every other setting, the access log's folder among them:
    // both logs go where one value says.
    logDir = OmExpandVariables(logDir);
    systemLogDir = OmExpandVariables(systemLogDir);
    // Never the root by accident: the server's start refuses such a value.
    if (OmIsRootLogDir(logDir))
        return std::string();
    std::string dir = OmIsRelativePath(systemLogDir) ? logDir + "/" + systemLogDir : systemLogDir;
    for (char& c : dir)
        if (c == '\\')
            c = '/';
    return dir;
}

int OpenForAppending(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

class TOmSystemLog {
public:
    // False with an error text when the log can't be used.
    bool Start(std::string_view name, bool quiet, std::string& error)
    {
        FQuiet = quiet;
        FName = Escape(name);
        if (!UpdatePath(LocalTime(Now()), error))
            return false;
        bool opened = false;
        bool empty = false;
        if (!FFile.Follow(FPath, opened, empty)) {
            error = "Failed to open \"" + FPath + "\" for appending: " + Reason(errno);
            return false;
        }
        return true;
    }

    // Level, category and message come escaped.
    void Write(const std::string& level, const std::string& category, const std::string& message)
    {
        const std::tm now = LocalTime(Now());
        const std::string line =
            TimeStamp(now) + '\t' + FName + '\t' + category + '\t' + level + '\t' + message;
        std::string error;
        int failure = 0;
        bool opened = false;
        bool empty = false;
        if (FileNameFor(now) != FFileName && !UpdatePath(now, error))
            failure = FDirectoryError;
        else if (!FFile.Follow(FPath, opened, empty))
            failure = errno;
        else
            FFile.Append(line + "\n", failure);
        if (failure == 0) {
            FFailing = false;
            return;
        }
        // Said once: a full disk must not turn every entry into a message.
        if (!FFailing)
            PrintFailure(FQuiet, "Unable to log entry:  " + line + " (" + FPath + ": " + Reason(failure) +
                                     "; entries are lost without a further word until one is written)");
        FFailing = true;
    }

    const std::string& Path() const { return FPath; }
    int Descriptor() const noexcept { return FFile.Descriptor(); }

private:
    // Finds the day's file; the file name is kept only once its directory
    // exists, so after a failure the next entry tries again.
    bool UpdatePath(const std::tm& now, std::string& error)
    {
        const std::string fileName = FileNameFor(now);
        const std::string dir = LogDirectory();
        if (dir.empty()) {
            FDirectoryError = EINVAL;
            FPath = fileName;
            error = "Logs\\LogDir names no folder: the system log is not written at the root of the file system";
            return false;
        }
        const std::string path = dir + "/" + fileName;
        if (!OmCreateDirectoryPath(dir)) {
            FDirectoryError = errno;
            FPath = path;
            error = "Failed to create the directory of \"" + path + "\": " + Reason(FDirectoryError);
            return false;
        }
        FFileName = fileName;
        FPath = path;
        return true;
    }

    TOmLogFile FFile;
    std::string FPath;
    std::string FFileName;
    std::string FName;
    bool FQuiet = false;
    // An entry failed since the last one written: the failure was said.
    bool FFailing = false;
    int FDirectoryError = 0;
};

TOmSystemLog* gLog = nullptr;
// gLog's descriptor, for OmSystemLogDescriptor, which may not take the lock.
std::atomic<int> gDescriptor{-1};

TOmRecursiveLock& LogLock()
{
    static TOmRecursiveLock* const lock = new TOmRecursiveLock;
    return *lock;
}
// Made during static initialisation, before any thread can log.
[[maybe_unused]] TOmRecursiveLock& gLogLockInit = LogLock();

}  // namespace

// The ERROR lines written by every copy of this library in the process: the
// program's counter, which the server exports, else this copy's own. A host
// or user manager logs through a copy of its own into the same file, and the
// errors figure counts what the file holds.
extern "C" {
__attribute__((visibility("default"))) std::atomic<uint64_t> om_errors_logged{0};
}

namespace {

std::atomic<uint64_t>& ErrorsLogged()
{
    static std::atomic<uint64_t>* const counter = [] {
        void* program = ::dlsym(RTLD_DEFAULT, "om_errors_logged");
        return program != nullptr ? static_cast<std::atomic<uint64_t>*>(program) : &om_errors_logged;
    }();
    return *counter;
}

void Entry(std::string_view level, std::string_view category, std::string_view message)
{
    try {
        const std::string escapedLevel = Escape(level);
        const std::string escapedCategory = Escape(category);
        const std::string escapedMessage = Escape(message);
        TOmLockGuard guard(LogLock());
        if (gLog) {
            gLog->Write(escapedLevel, escapedCategory, escapedMessage);
            if (level == "ERROR")
                ErrorsLogged().fetch_add(1, std::memory_order_relaxed);
        }
    } catch (...) {
        // The log never fails its caller.
    }
}

}  // namespace

void OmStartLogging(std::string_view name, bool quiet)
{
    try {
        TOmLockGuard guard(LogLock());
        if (gLog)
            return;
        auto log = std::make_unique<TOmSystemLog>();
        std::string error;
        if (log->Start(name, quiet, error)) {
            gLog = log.release();
            gDescriptor.store(gLog->Descriptor());
        }
        else
            PrintFailure(quiet, error);
    } catch (...) {
        PrintFailure(quiet, kUnexpectedError);
    }
}

void OmStopLogging()
{
    // Before the log's lock: the limit's thread may be writing.
    OmFlushLogLimits();
    try {
        TOmLockGuard guard(LogLock());
        gDescriptor.store(-1);
        delete gLog;
        gLog = nullptr;
    } catch (...) {
    }
}

std::string OmSystemLogPath()
{
    try {
        TOmLockGuard guard(LogLock());
        return gLog != nullptr ? gLog->Path() : std::string();
    } catch (...) {
        return std::string();
    }
}

int OmSystemLogDescriptor() noexcept
{
    return gDescriptor.load();
}

bool OmIsLogging()
{
    try {
        TOmLockGuard guard(LogLock());
        return gLog != nullptr;
    } catch (...) {
        return false;
    }
}

uint64_t OmLoggedErrorCount() noexcept { return ErrorsLogged().load(std::memory_order_relaxed); }

void OmLogError(std::string_view category, std::string_view message) { Entry("ERROR", category, message); }
void OmLogWarning(std::string_view category, std::string_view message) { Entry("WARNING", category, message); }
void OmLogInfo(std::string_view category, std::string_view message) { Entry("INFO", category, message); }
void OmLogDebug(std::string_view category, std::string_view message) { Entry("DEBUG", category, message); }
void OmLogError(std::string_view message) { Entry("ERROR", kNoCategory, message); }
void OmLogWarning(std::string_view message) { Entry("WARNING", kNoCategory, message); }
void OmLogInfo(std::string_view message) { Entry("INFO", kNoCategory, message); }

void OmLog(std::string_view level, std::string_view category, std::string_view message)
{
    Entry(level, category.empty() ? kNoCategory : category, message);
}

void OmLogAssertion(const char* text)
{
    Entry("ERROR", "Server Assertion Error", text ? text : "");
}

void OmSetLogClock(TOmLogClock clock)
{
    gClock.store(clock);
}

bool OmIsRelativePath(std::string_view path)
{
    if (path.empty())
        return true;
    if (path[0] == '\\' || path[0] == '/')
        return false;
    return !(path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

bool OmIsBlank(std::string_view text)
{
    for (unsigned char c : text)
        if (!std::isspace(c))
            return false;
    return true;
}

bool OmIsRootLogDir(std::string_view logDir)
{
    if (OmIsBlank(logDir))
        return true;
    std::string path(logDir);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // Resolved as the logs' folder is opened: from the working folder, through
    // ".", ".." and links ("/.", "/tmp/..", "//", a link to "/").
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::absolute(path, error);
    if (!error) {
        std::filesystem::path canonical = std::filesystem::weakly_canonical(resolved, error);
        resolved = error ? resolved.lexically_normal() : canonical;
    }
    return resolved == "/";
}

bool OmIsDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool OmCreateDirectoryPath(const std::string& path)
{
    if (path.empty())
        return true;
    TOmTextList pieces;
    OmSplitString(path, "\\/", &pieces);
    std::string built;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (OmIsBlank(piece))
            continue;
        if (i != 0)
            built += '/';
        built += piece;
        const bool drive = piece.size() == 2 &&
                           std::isalpha(static_cast<unsigned char>(piece[0])) && piece[1] == ':';
        if (piece == "." || piece == ".." || drive)
            continue;
        if (::mkdir(built.c_str(), 0777) != 0) {
            const int error = errno;
            if (!OmIsDirectory(built)) {
                // What exists there is not a directory.
                errno = error == EEXIST ? ENOTDIR : error;
                return false;
            }
        }
    }
    return true;
}

bool OmAppendWhole(int fd, std::string_view data, int& error)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        error = n < 0 ? errno : EIO;
        // The part that went out is taken back: after O_APPEND's write the
        // offset is the end of what this call wrote.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (done > 0 && end >= static_cast<off_t>(done)) {
            [[maybe_unused]] const int ignored = ::ftruncate(fd, end - static_cast<off_t>(done));
        }
        return false;
    }
    return true;
}

bool TOmLogFile::Follow(const std::string& path, bool& opened, bool& empty)
{
    opened = false;
    struct stat info {};
    if (FFd >= 0 && path == FPath && ::stat(path.c_str(), &info) == 0 && info.st_dev == FDevice &&
        info.st_ino == FInode) {
        empty = info.st_size == 0;
        return true;
    }
    int fd = OpenForAppending(path);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && FSpare >= 0) {
        ::close(std::exchange(FSpare, -1));
        fd = OpenForAppending(path);
    }
    int error = errno;
    if (fd >= 0 && ::fstat(fd, &info) != 0) {
        error = errno;
        ::close(std::exchange(fd, -1));
    }
    // The number stays the log's: a new file takes its place, never a new number.
    if (fd >= 0 && FFd >= 0 && ::dup3(fd, FFd, O_CLOEXEC) < 0) {
        error = errno;
        ::close(std::exchange(fd, -1));
    }
    if (FSpare < 0)
        FSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errno = error;
        return false;
    }
    if (FFd < 0)
        FFd = fd;
    else
        ::close(fd);
    FDevice = info.st_dev;
    FInode = info.st_ino;
    FPath = path;
    opened = true;
    empty = info.st_size == 0;
    return true;
}

bool TOmLogFile::Append(std::string_view data, int& error)
{
    if (FFd < 0) {
        error = EBADF;
        return false;
    }
    return OmAppendWhole(FFd, data, error);
}

void TOmLogFile::Close() noexcept
{
    if (FFd >= 0)
        ::close(std::exchange(FFd, -1));
    if (FSpare >= 0)
        ::close(std::exchange(FSpare, -1));
    FPath.clear();
}
