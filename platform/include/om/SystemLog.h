// The process-wide system log: a daily file "system%Y%m%d.log" with one
// tab-separated line per entry (time stamp, log name, category, level,
// message). The file stays open from the start to the stop; one renamed or
// removed meanwhile (log rotation) is followed at the next entry. Tab, LF, FF and CR inside the texts are written as \t, \n, \f, \r.
// The directory comes from the registry: Logs\LogDir (default "../logs") and
// Logs\SystemLogDir (default "system", placed under LogDir when relative).
//
// Every function takes the log's lock for its whole duration and never
// throws; entries made while no log is started are dropped. A failure of the
// log itself is printed on standard error with the system's reason unless the
// log was started quiet; entries that fail after it are not, until one is
// written again. An entry is written whole or not at all.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <sys/types.h>

// Starts the log under `name` unless one is started (then the first one stays).
void OmStartLogging(std::string_view name, bool quiet);
void OmStopLogging();
bool OmIsLogging();
// The file the log writes to now; empty while no log is started.
std::string OmSystemLogPath();
// A descriptor open for appending on that file, -1 while no log is started:
// for a fatal signal's handler, which may not take the log's lock. Its number
// stays the same while the log runs (a new day's file takes its place).
int OmSystemLogDescriptor() noexcept;

// An empty category is written as an empty field.
void OmLogError(std::string_view category, std::string_view message);
void OmLogWarning(std::string_view category, std::string_view message);
void OmLogInfo(std::string_view category, std::string_view message);
void OmLogDebug(std::string_view category, std::string_view message);
// The category "<none>".
void OmLogError(std::string_view message);
void OmLogWarning(std::string_view message);
void OmLogInfo(std::string_view message);
// The ERROR lines written to the system log since the process began.
uint64_t OmLoggedErrorCount() noexcept;
// The caller's level text; an empty category is written as "<none>".
void OmLog(std::string_view level, std::string_view category, std::string_view message);
// Level "ERROR", category "Server Assertion Error".
void OmLogAssertion(const char* text);

// Where the log takes the time from (tests); null restores the system clock.
using TOmLogClock = std::time_t (*)();
void OmSetLogClock(TOmLogClock clock);

// Path helpers; both "\" and "/" separate.
// False for "\\...", "X:...", "\..." and "/..."; true otherwise (also for "").
bool OmIsRelativePath(std::string_view path);
// True when every character is white space (also for "").
bool OmIsBlank(std::string_view text);
// Whether Logs\LogDir as written would put the logs at the root of the file
// system: empty, blank, or a path that resolves to the root ("/", "/.",
// "/tmp/..", a link to it).
bool OmIsRootLogDir(std::string_view logDir);
bool OmIsDirectory(const std::string& path);
// Creates every missing directory of the path; true when it exists at the end
// (errno tells why not).
bool OmCreateDirectoryPath(const std::string& path);

// Appends `data` to a file opened with O_APPEND in one go, or not at all: a
// write cut short (a full disk, a file size limit) is taken back. False with
// the errno in `error` when it failed.
bool OmAppendWhole(int fd, std::string_view data, int& error);

// A log's file, open for appending on one descriptor number from its first
// opening to Close: when the file at the path is no longer the one open
// (renamed or removed by log rotation, or the path changed), the path is
// opened again onto the same number, so whoever writes through the number
// alone always reaches the current file. A spare descriptor is held so that
// the opening still succeeds when the process is out of descriptors. Not
// thread-safe: the log's lock guards it.
class TOmLogFile {
public:
    TOmLogFile() = default;
    ~TOmLogFile() { Close(); }
    TOmLogFile(const TOmLogFile&) = delete;
    TOmLogFile& operator=(const TOmLogFile&) = delete;

    // Makes the file at `path` the open one unless it already is: one stat
    // of the path when it is. `opened` tells that a file was opened now,
    // `empty` that the file holds nothing. False with errno when the path
    // cannot be opened (the file open before stays open).
    bool Follow(const std::string& path, bool& opened, bool& empty);
    // OmAppendWhole on the open file.
    bool Append(std::string_view data, int& error);
    // -1 before the first opening and after Close.
    int Descriptor() const noexcept { return FFd; }
    void Close() noexcept;

private:
    int FFd = -1;
    int FSpare = -1;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    std::string FPath;
};
