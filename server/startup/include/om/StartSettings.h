// What the server's start checks and says before it serves: the number
// settings, each read strictly within its range; where the settings were read
// from and where the logs go; the text of a port that cannot be opened.
#pragma once

#include "om/ReactorSocketServer.h"
#include "om/ServerStartup.h"

#include <cstdint>
#include <string>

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
inline constexpr TOmNumberSetting OmSnmpPortSetting{"Network", "SnmpPort", "7777", 1, 65535};
// Bytes; 0 keeps the system's.
inline constexpr TOmNumberSetting OmStackSizeSetting{"EventQueue", "StackSize", "0", 0, 1 << 30};

// Throws EExData naming the setting, its value and the range when the value
// is not a whole number in the range.
int64_t OmReadNumberSetting(const TOmNumberSetting& setting);
// Reads every number setting of the server, those read later included, so
// that a bad one ends the start before anything is served.
void OmCheckNumberSettings();

// Prints and logs the settings file, the two logs' files and, without
// Logs\LogDir, that its default puts them in the parent of the server's folder.
void OmSayWhereSettingsAndLogsAre();

// "Network error initializing sockets." with the port that could not be
// opened, its setting and the system's reason.
std::string OmSocketsError(const TOmAceSocketServerReactor::TOpenFailure& failure);

// A log at the file size limit (ulimit -f) must not end the process with
// SIGXFSZ: its write fails with EFBIG, which the log reports.
void OmSurviveFileSizeLimit();
