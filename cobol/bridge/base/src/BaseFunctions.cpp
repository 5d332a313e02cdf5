// The C functions that the COBOL classes call for logging, debug entries and texts.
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

// One line of the debug file: the text cut so that its newline stays.
void WriteDebugLine(std::string_view text)
{
    text = text.substr(0, kMaxDebugEntry - 1);
    std::string entry;
    entry.reserve(text.size() + 1);
    entry.append(text).push_back('\n');
    BaseWriteDebugEntry(entry);
}

} // namespace

void BaseReportException(const char* name)
{
    std::printf("Exception in %s()\n", name);
    std::fflush(stdout);
}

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
    BaseGuard("BaseLogMessage", [&] { OmLog(LevelText(level), source ? source : "", message ? message : ""); });
}

void BaseDebugMsg(const char* text) { WriteDebugLine(text ? text : ""); }

void BaseDebugMsgLen(const char* text, int32_t length)
{
    // "%.*s": a negative length writes the whole text, and the text ends at its NUL.
    if (!text)
        text = "";
    WriteDebugLine(length < 0 ? std::string_view(text) : std::string_view(text, ::strnlen(text, length)));
}

void BaseDebugFmtMsg(const char* format, const char* text)
{
    // The one argument is a text; only "%s" and "%%" are conversions, so no
    // other conversion can read what the caller did not pass.
    const std::string_view argument = text ? text : "";
    std::string entry;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            entry.append(argument);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            entry.push_back('%');
            ++p;
        } else {
            entry.push_back(*p);
        }
        if (entry.size() >= kMaxDebugEntry)
            break;
    }
    BaseWriteDebugEntry(entry);
}

void BasePrintMsg(const char* text)
{
    std::printf("%s\n", text ? text : "");
    std::fflush(stdout);
}

void BaseFormatDouble(char* area, const double* value)
{
    // to_chars with a precision writes what "%lf" writes in the C locale.
    const auto [end, ec] = std::to_chars(area, area + kBaseFormatDoubleSize - 1, *value, std::chars_format::fixed, 6);
    *(ec == std::errc() ? end : area) = '\0';
}

void BaseEscapeString(char* out, const char* text, int32_t size)
{
    if (!out || size <= 0)
        return;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t n = 0;
    auto put = [&](std::string_view piece) {
        if (room - n < piece.size())
            return false;
        std::memcpy(out + n, piece.data(), piece.size());
        n += piece.size();
        return true;
    };
    for (const char* p = text ? text : ""; *p; ++p) {
        std::string_view piece(p, 1);
        if (*p == '\r')
            continue;
        if (*p == '\n')
            piece = "\\n";
        else if (*p == '\\' && p[1] == 'n')
            piece = std::string_view(p++, 2);
        else if (*p == '\\')
            piece = "\\\\";
        if (!put(piece))
            break;
    }
    out[n] = '\0';
}

} // extern "C"
