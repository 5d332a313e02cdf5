#include "om/UsageLog.h"

#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/Locks.h"
#include "om/SystemLog.h"
#include "om/WallClock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>


namespace {

constexpr char Category[] = "OmUsageLog";
constexpr char Header[] =
    "#Software: Microsoft Internet Information Server 4.0\n"
    "#Version: 1.0\n"
    "#Date: %s\n"
    "#Fields: date time c-ip s-ip cs-method cs-uri-stem sc-status sc-bytes cs-bytes cs(User-Agent) cs-username\n";

// Guards the creation of the process-wide log and every file operation.
TOmRecursiveLock& UsageLock()
{
    static TOmRecursiveLock lock;
    return lock;
}

std::atomic<TOmUsageLog*> TheLog{nullptr};

std::string TimeText(std::time_t time, const char* format, bool utc)
{
    std::tm tm{};
    if (utc)
        ::gmtime_r(&time, &tm);
    else
        ::localtime_r(&time, &tm);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, length);
}

// The format's times are UTC, the header's date as well as the entries'.
std::string UtcTime(std::time_t time)
{
    return TimeText(time, "%Y-%m-%d %H:%M:%S", true);
}

// A client's text inside a column: a blank becomes "+" and a control byte
// "%XX", so it can add neither columns nor lines.
void AppendValue(std::string& line, const std::string& value)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ') {
            line += '+';
        } else if (byte < 0x20 || byte == 0x7F) {
            line += '%';
            line += Hex[byte >> 4];
            line += Hex[byte & 0x0F];
        } else {
            line += c;
        }
    }
}

// A whole column: an empty one is "-", as readers of the format expect, so
// that the line keeps one value per field of the header.
void AppendField(std::string& line, const std::string& value)
{
    line += ' ';
    if (value.empty())
        line += '-';
    else
        AppendValue(line, value);
}

// Named by the local date: a new file at local midnight.
std::string FileNameFor(std::time_t now)
{
    return TimeText(now, "access%Y%m%d.log", false);
}

std::string HeaderAt(std::time_t now)
{
    char header[sizeof Header + 32];
    std::snprintf(header, sizeof header, Header, UtcTime(now).c_str());
    return header;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    return folder + "/" + name;
}

}  // namespace

void OmSplitUserAgent(const std::string& agent, std::string& browser, std::string& os)
{
    const size_t open = agent.find('(');
    const size_t close = open == std::string::npos ? std::string::npos : agent.find(')', open);
    if (close == std::string::npos) {
        browser = agent;
        os.clear();
        return;
    }
    const auto trimmed = [](std::string text) {
        const size_t first = text.find_first_not_of(' ');
        const size_t last = text.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    const std::string before = trimmed(agent.substr(0, open));
    const std::string after = trimmed(agent.substr(close + 1));
    browser = before + (before.empty() || after.empty() ? "" : " ") + after;
    os = trimmed(agent.substr(open + 1, close - open - 1));
}

TOmUsageLog* TOmUsageLog::Instance()
{
    if (TOmUsageLog* log = TheLog.load(std::memory_order_acquire))
        return log;
    TOmLockGuard guard(UsageLock());
    TOmUsageLog* log = TheLog.load(std::memory_order_relaxed);
    if (log == nullptr) {
        log = new TOmUsageLog();
        TheLog.store(log, std::memory_order_release);
    }
    return log;
}

TOmUsageLog::TOmUsageLog() : FDirectory(ConfiguredDirectory())
{
    if (!OmCreateDirectoryPath(FDirectory)) {
        const int error = errno;
        OmLogError(Category, "Unable to create access log directory:  " + FDirectory);
        ReportFailure(FDirectory, error);
    }
    TOmLockGuard guard(UsageLock());
    // Each start of the server begins with a header, in a day's file already
    // written to as well.
    const std::time_t now = OmWallClockNow().sec();
    if (Follow(now))
        Append(HeaderAt(now));
}

std::string TOmUsageLog::ConfiguredDirectory()
{
    return MakeDirectory(OmGetConfigValue("Logs", "LogDir", "..\\logs"),
                         OmGetConfigValue("Logs", "AccessLogDir", "access"));
}

std::string TOmUsageLog::PathFor(std::time_t now)
{
    return JoinPath(ConfiguredDirectory(), FileNameFor(now));
}

std::string TOmUsageLog::MakeDirectory(const std::string& logDir, const std::string& accessDir)
{
    std::string directory = OmIsRelativePath(accessDir) ? JoinPath(logDir, accessDir) : accessDir;
    for (char& c : directory)
        if (c == '\\')
            c = '/';
    return directory;
}

TOmUsageLog::~TOmUsageLog()
{
    TOmLockGuard guard(UsageLock());
    FFile.Close();
}

void TOmUsageLog::LogStart(const TOmUsageEntry& entry)
{
    WriteEntry(entry, "/Start");
}

void TOmUsageLog::LogEnd(const TOmUsageEntry& entry)
{
    WriteEntry(entry, "/End");
}

bool TOmUsageLog::Follow(std::time_t now)
{
    const std::string fileName = FileNameFor(now);
    const std::string path = JoinPath(FDirectory, fileName);
    bool opened = false;
    bool empty = false;
    if (!FFile.Follow(path, opened, empty)) {
        ReportFailure(path, errno);
        return false;
    }
    FFileName = fileName;
    // A new file (the next day's, or one made after a rotation) or one
    // emptied begins with the header; so does one whose header could not be
    // written (a full disk).
    if (opened || empty)
        FHeaderDue = true;
    return true;
}

void TOmUsageLog::Append(const std::string& text)
{
    int error = 0;
    if (FFile.Append(text, error)) {
        FFailing = false;
        FHeaderDue = false;
    } else {
        ReportFailure(JoinPath(FDirectory, FFileName), error);
    }
}

void TOmUsageLog::ReportFailure(const std::string& path, int error)
{
    // Said once: a full disk must not turn every entry into a message.
    if (FFailing)
        return;
    FFailing = true;
    // Never waits for a stalled console, as the system log's failures do not.
    OmConsoleWrite("!! Access log error: cannot write " + path + ": " + std::strerror(error) +
                       " (entries are lost without a further word until one is written)\n",
                   2);
}

void TOmUsageLog::LogRefused(const TOmUsageEntry& entry, const std::string& reason, int status)
{
    try {
        const std::string key = "LoginRefused " + entry.ClientIp;
        if (!FRefusals.Admit("WARNING", Category, key, &key))
            return;
    } catch (...) {
        return;
    }
    WriteEntry(entry, "/LoginRefused/" + reason, status);
}

void TOmUsageLog::LogFile(const TOmUsageEntry& entry, bool upload, const std::string& name, uint64_t bytes)
{
    TOmUsageEntry transfer = entry;
    transfer.BytesSent = upload ? 0 : bytes;
    transfer.BytesReceived = upload ? bytes : 0;
    WriteEntry(transfer, (upload ? "/Upload/" : "/Download/") + name, 200, upload ? "POST" : "GET");
}

void TOmUsageLog::WriteEntry(const TOmUsageEntry& entry, const std::string& action, int status, const char* method)
{
    try {
        const std::time_t now = OmWallClockNow().sec();
        std::string line = UtcTime(now);
        AppendField(line, entry.ClientIp);
        AppendField(line, entry.ServerIp);
        line += ' ';
        line += method;
        line += " /";
        AppendValue(line, entry.AppName);
        AppendValue(line, action);
        line += ' ' + std::to_string(status) + ' ' + std::to_string(entry.BytesSent) + ' ' +
                std::to_string(entry.BytesReceived) + ' ';
        AppendValue(line, entry.Browser);
        line += "+(";
        AppendValue(line, entry.Os);
        line += ')';
        AppendField(line, entry.UserName);
        line += '\n';

        TOmLockGuard guard(UsageLock());
        if (Follow(now))
            Append(FHeaderDue ? HeaderAt(now) + line : line);
    } catch (...) {
        // Logging never fails the caller (only memory can run out here).
    }
}
