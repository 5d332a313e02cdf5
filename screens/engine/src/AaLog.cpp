// The engine's trace file: one open, write and close per line, so a line is
// never lost to a crash of the process that hosts the engine.
#include "adis/AaLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kBanner[] = "-------------- ADIS Adapter log - start --------------\n";
// Lines are formatted into 5,000 characters with the terminating zero.
constexpr std::size_t kMaxLine = 4999;

std::atomic<bool> gEnabled{true};
std::atomic<bool> gStarted{false};
// Keeps each line whole against the lines of other threads.
std::mutex gWriteLock;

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

void WriteLine(std::string_view line)
{
    std::lock_guard lock(gWriteLock);
    const bool first = !gStarted.exchange(true);
    // Private to the user, and a link planted under the name is never followed:
    // the line is then lost, as when the file cannot be opened.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (first ? O_TRUNC : O_APPEND);
    const int fd = ::open(AaLogPath().c_str(), flags, 0600);
    if (fd < 0)
        return;
    if (first) {
        // A file left by an earlier process is made private as well.
        (void)::fchmod(fd, 0600);
        WriteAll(fd, kBanner);
    }
    WriteAll(fd, line);
    ::close(fd);
}

} // namespace

void AaLog(const char* format, ...)
{
    if (!gEnabled.load())
        return;
    char buffer[kMaxLine + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    WriteLine({buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxLine)});
}

void AaLogDumpBytes(const char* title, const void* address, std::string_view bytes)
{
    if (!gEnabled.load())
        return;
    AaLog("Dumping: %s, %p, %d\n", title, address, static_cast<int>(bytes.size()));
    std::string hex = "Bytes:", chars = "Chars:";
    char two[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 4 == 0) {
            hex += ' ';
            chars += ' ';
        }
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
        hex += two;
        chars += bytes[i];
    }
    hex += '\n';
    chars += '\n';
    AaLog("%s", hex.c_str());
    // The character row may hold NUL bytes: written as they are, not as a C string.
    WriteLine(std::string_view(chars).substr(0, kMaxLine));
}

void AaLogDump(const char* title, const void* address, std::size_t length)
{
    AaLogDumpBytes(title, address, {static_cast<const char*>(address), length});
}

std::string AaLogPath() { return "adisout." + std::to_string(::getpid()) + ".log"; }

void AaLogSetEnabled(bool on) { gEnabled.store(on); }
bool AaLogIsEnabled() { return gEnabled.load(); }
void AaLogRestart() { gStarted.store(false); }

void AaAssertFailed(const TAaCheck& check)
{
    AaLog("ASSERT in %s at line %d\nExpression: %s\n", check.Source, check.Line, check.Expression);
    throw TAaAssertFailure();
}

std::string AaTrimText(const char* text, std::size_t max)
{
    if (!text)
        return {};
    const std::size_t length = strnlen(text, max);
    std::size_t first = 0;
    while (first < length && text[first] == ' ')
        ++first;
    std::size_t last = length;
    while (last > first && text[last - 1] == ' ')
        --last;
    return std::string(text + first, last - first);
}
