// What the server's start checks and says before it serves: the number
// settings, each read strictly within its range; where the settings were read
// from and where the logs go; the text of a port that cannot be opened.
#pragma once

#include "om/ReactorSocketServer.h"
#include "om/ServerStartup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TOmNumberSetting {
    const char* Section;
    const char* Key;
    const char* Default;
    int64_t Minimum;
    int64_t Maximum;
};

inline constexpr TOmNumberSetting OmPortSetting{"Network", "Port", OmDefaultPort, 1, 65535};
inline constexpr TOmNumberSetting OmSecurePortSetting{"Network", "SecurePort", "0", 0, 65535};  // 0: none
inline constexpr TOmNumberSetting OmBacklogSetting{"Network", "Backlog", "100", 1, 65535};
// 0: one per core, at most 8.
inline constexpr TOmNumberSetting OmNetworkThreadsSetting{"Network", "NetworkThreads", "0", 0, 256};
// 0: no web port.
inline constexpr TOmNumberSetting OmWebPortSetting{"Network", "WebPort", "0", 0, 65535};
// Bytes: the largest file a browser may send to Network\WebFiles (2 GiB at most).
inline constexpr TOmNumberSetting OmWebUploadLimitSetting{"Network", "WebUploadLimit", "10485760", 0, 2147483647};
inline constexpr TOmNumberSetting OmSnmpPortSetting{"Network", "SnmpPort", "7777", 1, 65535};
// Bytes; 0 keeps the system's. A value below the minimum is raised to it.
inline constexpr TOmNumberSetting OmStackSizeSetting{"EventQueue", "StackSize", "0", 0, 1 << 30};
// Seconds after which an application's call is logged as long (a day at most).
inline constexpr TOmNumberSetting OmLongCallSetting{"EventQueue", "LongCallSeconds", "60", 1, 86400};
// Seconds between two lines of the server's figures in the system log (a day at most).
inline constexpr TOmNumberSetting OmFiguresSetting{"Logs", "FiguresSeconds", "3600", 1, 86400};
// The SNMP agent's start overflows 32 KiB and the JVM cannot attach a thread
// of 64 KiB; 1 MiB leaves both room, under the sanitizers too.
inline constexpr uint32_t OmMinimumStackSize = 1 << 20;
// About one descriptor a session, plus the logs, the hosts and their
// programs' connections: below this a server runs out early.
inline constexpr std::size_t OmLowOpenFileLimit = 4096;

// Throws EExData naming the setting, its value and the range when the value
// is not a whole number in the range.
int64_t OmReadNumberSetting(const TOmNumberSetting& setting);
// Reads every number setting of the server, those read later included, and
// the trusted proxies, so that a bad one ends the start before anything is
// served.
void OmCheckNumberSettings();

// Prints and logs the settings file, the two logs' files and, without
// Logs\LogDir, that its default puts them in the parent of the server's folder.
// Throws EExData naming the settings file when it exists but cannot be read,
// and naming Logs\LogDir when it would put the logs at the root.
void OmSayWhereSettingsAndLogsAre();

// Logs at WARNING each line of the settings file that could not be read (said
// on standard error as it was read), and once each section and value under
// the server's key that neither the server nor its hosts read.
void OmWarnAboutSettings();
// Once at start, after the hosts are loaded: logs at WARNING each section
// under Apps that names no loaded application (a misspelt name reads as empty).
void OmWarnAboutAppSections(const std::vector<std::string>& applications);

// The stack size for new threads from EventQueue\StackSize (0: the system's),
// raised to the minimum with a line that says so. Throws EExData naming the
// setting when no thread can be made with it.
uint32_t OmStackSizeToUse();

// Prints and logs the open-file limit the server runs with, and a warning
// when it is low for a server.
void OmSayOpenFileLimit();

// Prints and logs a line at INFO.
void OmSayStarted(const std::string& line);

// "Network error initializing sockets." with the port that could not be
// opened, its setting and the system's reason.
std::string OmSocketsError(const TOmAceSocketServerReactor::TOpenFailure& failure);
// The same for the web port, with errno.
std::string OmWebPortError(int32_t port, int error);

// A log at the file size limit (ulimit -f) must not end the process with
// SIGXFSZ: its write fails with EFBIG, which the log reports.
void OmSurviveFileSizeLimit();
