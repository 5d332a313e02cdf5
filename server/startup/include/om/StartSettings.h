// What the server's start checks and says before it serves: the number
// settings, each read strictly within its range; where the settings were read
// from and where the logs go; the text of a port that cannot be opened.
#pragma once

#include "om/ReactorSocketServer.h"
#include "om/ServerStartup.h"
#include "om/SettingsTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TOmNumberSetting {
    const char* Section;
    const char* Key;
    const char* Default;
    int64_t Minimum;
    int64_t Maximum;
};

// The number setting section\name of OmSettings; a name the table lacks does
// not compile.
consteval TOmNumberSetting OmNumberSetting(std::string_view section, std::string_view name)
{
    const std::size_t index = OmSettingIndex(section, name);
    if (index >= std::size(OmSettings) || OmSettings[index].Type != TOmSettingType::Number)
        throw "not a number setting of OmSettings";
    const TOmSetting& setting = OmSettings[index];
    return {setting.Section, setting.Name, setting.Default, setting.Minimum, setting.Maximum};
}

inline constexpr TOmNumberSetting OmPortSetting = OmNumberSetting("Network", "Port");
inline constexpr TOmNumberSetting OmSecurePortSetting = OmNumberSetting("Network", "SecurePort");
inline constexpr TOmNumberSetting OmBacklogSetting = OmNumberSetting("Network", "Backlog");
inline constexpr TOmNumberSetting OmNetworkThreadsSetting = OmNumberSetting("Network", "NetworkThreads");
inline constexpr TOmNumberSetting OmWebPortSetting = OmNumberSetting("Network", "WebPort");
inline constexpr TOmNumberSetting OmWebUploadLimitSetting = OmNumberSetting("Network", "WebUploadLimit");
inline constexpr TOmNumberSetting OmWebSessionUploadLimitSetting = OmNumberSetting("Network", "WebSessionUploadLimit");
inline constexpr TOmNumberSetting OmWebFilesLimitSetting = OmNumberSetting("Network", "WebFilesLimit");
inline constexpr TOmNumberSetting OmSnmpPortSetting = OmNumberSetting("Network", "SnmpPort");
inline constexpr TOmNumberSetting OmStackSizeSetting = OmNumberSetting("EventQueue", "StackSize");
inline constexpr TOmNumberSetting OmLongCallSetting = OmNumberSetting("EventQueue", "LongCallSeconds");
inline constexpr TOmNumberSetting OmFiguresSetting = OmNumberSetting("Logs", "FiguresSeconds");
inline constexpr TOmNumberSetting OmDrainSetting = OmNumberSetting("Network", "DrainSeconds");
inline constexpr TOmNumberSetting OmDrainQuietSetting = OmNumberSetting("Network", "DrainQuietSeconds");
// The SNMP agent's start overflows 32 KiB and the JVM cannot attach a thread
// of 64 KiB; 1 MiB leaves both room, under the sanitizers too.
inline constexpr uint32_t OmMinimumStackSize = 1 << 20;
// About one descriptor a session, plus the logs, the hosts and their
// programs' connections: below this a server runs out early.
inline constexpr std::size_t OmLowOpenFileLimit = 4096;

// Throws EExData naming the setting, its value, the range and what the
// setting does when the value is not a whole number in the range.
int64_t OmReadNumberSetting(const TOmNumberSetting& setting);
// Reads every number setting of the table's checked sections, those read
// later included, and the trusted proxies, so that a bad one ends the start
// before anything is served.
void OmCheckNumberSettings();

// Prints and logs the settings file, the two logs' files and, without
// Logs\LogDir, that its default puts them in the parent of the server's folder.
// Throws EExData naming the settings file when it exists but cannot be read,
// and naming Logs\LogDir when it would put the logs at the root.
void OmSayWhereSettingsAndLogsAre();

// Logs at WARNING each line of the settings file that could not be read (said
// on standard error as it was read), and once each section and value under
// the server's key that the table does not name, with the nearest name that it
// does.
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

// The name among `known` nearest to `name` (fewest letters added, removed or
// changed, case aside), or "" when `known` is empty.
std::string OmNearestName(std::string_view name, const std::vector<std::string>& known);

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
