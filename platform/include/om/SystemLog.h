// The process-wide system log: a daily file "system%Y%m%d.log" with one
// tab-separated line per entry (time stamp, log name, category, level,
// message). Tab, LF, FF and CR inside the texts are written as \t, \n, \f, \r.
// The directory comes from the registry: Logs\LogDir (default "../logs") and
// Logs\SystemLogDir (default "system", placed under LogDir when relative).
//
// Every function takes the log's lock for its whole duration and never
// throws; entries made while no log is started are dropped. A failure of the
// log itself is printed on standard error with the system's reason unless the
// log was started quiet; entries that fail after it are not, until one is
// written again. An entry is written whole or not at all.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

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
