// The C functions that the COBOL classes call for logging and number texts.
#include "cobol/BaseFunctions.h"

#include <om/SystemLog.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char kDebugFile[] = "mfcobolout.log";
const char kDebugStartLine[] = "-------------- MF COBOL API log - start --------------\n";
// The entry area of the debug file holds 5,000 bytes with its NUL.
constexpr std::size_t kMaxDebugEntry = 4999;

std::mutex gDebugLock;
bool gDebugStarted = false;  // under gDebugLock

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

const char* LevelText(int32_t level)
{
    switch (level) {
    case 0: return "DEBUG";
    case 1: return "ERROR";
    case 3: return "WARNING";
    default: return "INFO";
    }
}

} // namespace

void BaseWriteDebugEntry(std::string_view entry)
{
    entry = entry.substr(0, kMaxDebugEntry);
    std::lock_guard lock(gDebugLock);
    // A link planted under the file's name is never followed: the entry is lost,
    // as it is when the file cannot be opened.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (gDebugStarted ? O_APPEND : O_TRUNC);
    const bool first = !gDebugStarted;
    gDebugStarted = true;
    const int fd = ::open(kDebugFile, flags, 0644);
    if (fd < 0)
        return;
    if (first)
        WriteAll(fd, kDebugStartLine);
    WriteAll(fd, entry);
    ::close(fd);
}

extern "C" {

void BaseLogMessage(int32_t level, const char* source, const char* message)
{
    try {
        OmLog(LevelText(level), source ? source : "", message ? message : "");
    } catch (...) {
        std::printf("Exception in %s()\n", "BaseLogMessage");
        std::fflush(stdout);
    }
}

void BaseDebugMsg(const char* text)
{
    std::string_view t = text ? text : "";
    // The newline stays when a long text is cut, so the file keeps one entry per line.
    t = t.substr(0, kMaxDebugEntry - 1);
    std::string entry;
    entry.reserve(t.size() + 1);
    entry.append(t).push_back('\n');
    BaseWriteDebugEntry(entry);
}

void BaseFormatDouble(char* area, const double* value)
{
    // to_chars with a precision writes what "%lf" writes in the C locale.
    const auto [end, ec] = std::to_chars(area, area + kBaseFormatDoubleSize - 1, *value, std::chars_format::fixed, 6);
    *(ec == std::errc() ? end : area) = '\0';
}

} // extern "C"
