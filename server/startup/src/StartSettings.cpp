#include "om/StartSettings.h"

#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/SystemLog.h"
#include "om/UsageLog.h"

#include <compat/registry.h>

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

constexpr TOmNumberSetting NumberSettings[] = {
    OmPortSetting,
    OmSecurePortSetting,
    OmBacklogSetting,
    OmNetworkThreadsSetting,
    OmSnmpPortSetting,
    OmStackSizeSetting,
    {"EventQueue", "ProcessingThreads", "1", 1, 1024},
    {"EventQueue", "MaximumThreads", "1", 1, 1024},
    {"EventQueue", "QueueThreshold", "-1", -1, 1000000},  // -1: none
    {"SessionManager", "MaxTimeToSerialize", "10", 0, 1000000},  // minutes
    {"SessionManager", "MaxPollSeconds", "0", 0, 21474836},  // x 100 stays within 32 bits
    {"SessionManager", "EnforceThreadingModel", "0", 0, 1},
};

// An absolute path without "." and ".." in it.
std::string Absolute(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

void Say(const std::string& line)
{
    OmConsoleWrite(line + "\n");
    OmLogInfo("Startup", line);
}

// Nothing to do: the write fails with EFBIG.
void OnFileSizeLimit(int) {}

}  // namespace

int64_t OmReadNumberSetting(const TOmNumberSetting& setting)
{
    return OmGetConfigNumber(setting.Section, setting.Key, setting.Default, setting.Minimum, setting.Maximum);
}

void OmCheckNumberSettings()
{
    for (const TOmNumberSetting& setting : NumberSettings)
        OmReadNumberSetting(setting);
}

void OmSayWhereSettingsAndLogsAre()
{
    const std::string registry = compat::registry::FilePath();
    std::error_code ignored;
    Say("Settings: " + registry +
        (std::filesystem::exists(registry, ignored) ? "" : " (not found: every setting takes its default)"));
    const std::string systemLog = OmSystemLogPath();
    Say("System log: " +
        (systemLog.empty() ? std::string("not written (the reason is on standard error)") : Absolute(systemLog)));
    Say("Access log: " + Absolute(TOmUsageLog::PathFor(std::time(nullptr))));
    if (!OmIsConfigValueSet("Logs", "LogDir"))
        Say("Logs\\LogDir is not set: the logs go to its default \"../logs\", in the parent of the server's folder.");
}

std::string OmSocketsError(const TOmAceSocketServerReactor::TOpenFailure& failure)
{
    std::string text = "Network error initializing sockets.";
    if (failure.Error != 0)
        text += " Port " + std::to_string(failure.Port) + " (Network\\" + (failure.Secure ? "SecurePort" : "Port") +
                ") cannot be opened: " + std::strerror(failure.Error);
    return text;
}

void OmSurviveFileSizeLimit()
{
    // A handler, not SIG_IGN: the programs that hosts start get the default
    // action back.
    struct sigaction action{};
    action.sa_handler = &OnFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}
