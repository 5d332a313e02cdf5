/*
 * Checks the server's settings at its start and reports on them, on the console and in the system
 * log. Two walks meet the settings from opposite sides: OmCheckNumberSettings goes from the
 * settings table to the values stored, while OmWarnAboutSettings goes from the stored keys to the
 * table and names what the table does not know. A problem that must end the start is thrown as
 * EExData with a line that names the setting; a lesser one goes through Warn and the code carries
 * on. The rest chooses the stack size of threads, reports the open-file limit, handles the
 * file-size signal and words the port errors.
 */
#include "om/StartSettings.h"

#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/Exceptions.h"
#include "om/SystemLog.h"
#include "om/TrustedProxies.h"
#include "om/UsageLog.h"

#include <compat/registry.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace {

// The build fails unless the trusted proxies setting has its place inside the table.
static_assert(OmSettingIndex(OmTrustedProxiesSection, OmTrustedProxiesValue) < std::size(OmSettings));

// The sections of the table: a checked one's values are checked by name.
const TOmSettingsSection* KnownSection(const std::string& name)
{
    // The pointer returned is into the table itself, so callers neither own nor free it; null is
    // their sign of an unknown section.
    for (const TOmSettingsSection& section : OmSettingsSections)
        if (omsettings::Same(name, section.Name))
            return &section;
    return nullptr;
}

// The table's names of values directly under `section`.
std::vector<std::string> ValueNames(const char* section)
{
    std::vector<std::string> names;
    for (const TOmSetting& setting : OmSettings)
        if (omsettings::Same(setting.Section, section))
            names.emplace_back(setting.Name);
    return names;
}

// " The nearest known setting is "Network\Port"." or nothing.
std::string Nearest(const std::string& name, const std::vector<std::string>& known, const std::string& prefix,
                    const char* what)
{
    // OmNearestName gives an empty string only when it has no name to offer, as for a section
    // without values; the sentence is then left out whole.
    const std::string nearest = OmNearestName(name, known);
    return nearest.empty() ? std::string() : " The nearest known " + std::string(what) + " is \"" + prefix + nearest + "\".";
}

bool SameName(const std::string& a, const char* b)
{
    return ::strcasecmp(a.c_str(), b) == 0;
}

// The names of the key's sub-keys (or values), in their order.
std::vector<std::string> Names(HKEY key, bool values)
{
    std::vector<std::string> names;
    // The index moves on even past a name that is too long, so one such name does not end the
    // list. Any other failure does, the usual one being that no items are left.
    for (DWORD index = 0;; ++index) {
        char name[1024];
        // Set anew on each turn: the call takes the buffer's size in it and puts the name's length
        // there, without the closing zero.
        DWORD length = sizeof name;
        const LONG result = values ? RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr)
                                   : RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA)
            continue;  // no setting of ours has so long a name: skipped
        if (result != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

// An absolute path without "." and ".." in it.
std::string Absolute(const std::string& path)
{
    // With an error code the call does not throw. The tidying is by text alone, without a look at
    // the disk: "/srv/bin/../logs" becomes "/srv/logs", even where bin is a symbolic link.
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

void Say(const std::string& line)
{
    OmConsoleWrite(line + "\n");
    OmLogInfo("Startup", line);
}

void Warn(const std::string& line)
{
    OmConsoleWrite(line + "\n");
    OmLogWarning("Startup", line);
}

// Nothing to do: the write fails with EFBIG.
void OnFileSizeLimit(int) {}

}  // namespace

int64_t OmReadNumberSetting(const TOmNumberSetting& setting)
{
    try {
        return OmGetConfigNumber(setting.Section, setting.Key, setting.Default, setting.Minimum, setting.Maximum);
    } catch (const EExData& error) {
        // The error already says what is wrong with the value; the table adds what the setting
        // does. A setting without an entry has nothing to add, so its first exception goes on
        // unchanged.
        const TOmSetting* entry = OmFindSetting(setting.Section, setting.Key);
        if (entry == nullptr)
            throw;
        // What the setting is for, so that the one line says how to mend it.
        throw EExData((std::string(error.Message()) + " " + setting.Section + "\\" + setting.Key + ": " + entry->Does +
                       ".")
                          .c_str());
    }
}

namespace {

// The keys that a table entry's section stands for: "Apps\<application>"
// is each application's key under Apps, "<default>" among them.
std::vector<std::string> KeysOf(const TOmSetting& setting)
{
    // The placeholder is matched as a prefix and what follows it is kept: for an application Shop,
    // "Apps\<application>\Db" gives "Apps\Shop\Db". A section without the prefix stands for
    // itself.
    const std::string section = setting.Section;
    const std::string any = "Apps\\<application>";
    if (section.compare(0, any.size(), any) != 0)
        return {section};
    std::vector<std::string> keys;
    HKEY apps = nullptr;
    // Without an Apps key the list is empty, and the caller has nothing to check.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(OmConfigurationRootPath) + "\\Apps").c_str(), 0, KEY_READ,
                      &apps) != ERROR_SUCCESS)
        return keys;
    for (const std::string& application : Names(apps, false))
        keys.push_back("Apps\\" + application + section.substr(any.size()));
    RegCloseKey(apps);
    return keys;
}

// A number setting that the hosts or the applications read, in one key.
void CheckOpenNumber(const TOmSetting& setting, const std::string& key)
{
    if (!OmIsConfigValueSet(key, setting.Name))
        return;
    try {
        // Called only for the exception it may throw: the number itself is dropped, since its
        // readers fetch it themselves.
        OmGetConfigNumber(key, setting.Name, "", setting.Minimum, setting.Maximum);
    } catch (const EExData& error) {
        // "The setting ... is "...", which is not a whole number from 1 to 100."
        std::string bad = error.Message();
        const std::string does = std::string(setting.Section) + "\\" + setting.Name + ": " + setting.Does + ".";
        // DefaultStands decides how grave a bad value is: without it the exception leaves
        // OmCheckNumberSettings and the settings after this one are not checked; with it a warning
        // is enough.
        if (!setting.DefaultStands)
            throw EExData((bad + " " + does).c_str());
        // Takes off the closing full stop so that the sentence can go on: "... from 1 to 100."
        // becomes "... from 1 to 100: its default 10 stands." The message must therefore end in a
        // single full stop.
        bad.pop_back();
        Warn(bad + (*setting.Default != '\0' ? ": its default " + std::string(setting.Default) + " stands. "
                                              : ": it counts as not set. ") +
             does);
    }
}

}  // namespace

void OmCheckNumberSettings()
{
    for (const TOmSetting& setting : OmSettings) {
        if (setting.Type != TOmSettingType::Number)
            continue;
        // A checked setting is read with its own default and limits, and a bad value throws
        // straight out of the loop.
        if (OmSettingIsChecked(setting)) {
            OmReadNumberSetting({setting.Section, setting.Name, setting.Default, setting.Minimum, setting.Maximum});
            continue;
        }
        // A plug-in's own key under an application's (the database user
        // manager's) is checked by that plug-in as it loads: one ERROR line,
        // and the server serves on.
        if (std::count(setting.Section, setting.Section + std::strlen(setting.Section), '\\') > 1)
            continue;
        // "Apps\<application>" holds one backslash, so it passes the count above and is checked
        // once for each application's key.
        for (const std::string& key : KeysOf(setting))
            CheckOpenNumber(setting, key);
    }
    OmTrustedProxies();
    OmMetricsReaders();
}

std::string OmNearestName(std::string_view name, const std::vector<std::string>& known)
{
    // Folds only A to Z, whatever the locale, so a difference in case costs nothing in the
    // distance.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string best;
    // Any real distance is below this, so the first candidate is always taken. There is no upper
    // limit: a name far from all of them still gets a nearest one, and only an empty list gives an
    // empty answer.
    std::size_t bestDistance = SIZE_MAX;
    std::vector<std::size_t> row;
    for (const std::string& candidate : known) {
        // Levenshtein distance, one row at a time.
        row.resize(candidate.size() + 1);
        // The row for an empty name: reaching the first j characters of the candidate takes j
        // insertions.
        for (std::size_t j = 0; j <= candidate.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= name.size(); ++i) {
            // The one row holds both the old and the new values, so the old value up and to the
            // left is kept here before it is overwritten. "Prot" against "Port" ends at 2, for two
            // replaced letters.
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= candidate.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                                   diagonal + (lower(name[i - 1]) == lower(candidate[j - 1]) ? 0 : 1)});
                diagonal = above;
            }
        }
        // Strictly less, so that of equally near names the first in the list wins.
        if (row[candidate.size()] < bestDistance) {
            bestDistance = row[candidate.size()];
            best = candidate;
        }
    }
    return best;
}

void OmSayWhereSettingsAndLogsAre()
{
    // Defaults in place of settings that exist would serve without the logs,
    // the user manager or the ports they name.
    if (const std::string unreadable = compat::registry::UnreadableReason(); !unreadable.empty())
        throw EExData(("The settings file " + compat::registry::FilePath() + " cannot be read (" + unreadable +
                       "): let the server's user read it, or remove it to start with every setting at its default.")
                          .c_str());
    // Checked before the first Say below, because Say writes to the system log as well as to the
    // console.
    if (OmIsConfigValueSet("Logs", "LogDir") && OmIsRootLogDir(OmGetConfigValue("Logs", "LogDir", "")))
        throw EExData(("The setting Logs\\LogDir is \"" + OmGetConfigValue("Logs", "LogDir", "") +
                       "\", which would put the logs at the root of the file system: name a folder, or remove the "
                       "setting to take its default \"../logs\".")
                          .c_str());
    const std::string registry = compat::registry::FilePath();
    // With an error code the look-up does not throw; a file that cannot be looked up is reported
    // as not found.
    std::error_code ignored;
    Say("Settings: " + registry +
        (std::filesystem::exists(registry, ignored) ? "" : " (not found: every setting takes its default)"));
    const std::string systemLog = OmSystemLogPath();
    Say("System log: " +
        (systemLog.empty() ? std::string("not written (the reason is on standard error)") : Absolute(systemLog)));
    // Opened now, while descriptors are free: it keeps its file from here on.
    TOmUsageLog::Instance();
    Say("Access log: " + Absolute(TOmUsageLog::PathFor(std::time(nullptr))));
    if (!OmIsConfigValueSet("Logs", "LogDir"))
        Say("Logs\\LogDir is not set: the logs go to its default \"../logs\", in the parent of the server's folder.");
}

std::string OmSocketsError(const TOmAceSocketServerReactor::TOpenFailure& failure)
{
    std::string text = "Network error initializing sockets.";
    // An Error of 0 means that no port is to blame, and the general sentence stands alone.
    // Otherwise a failed secure port 443 adds "Port 443 (Network\SecurePort) cannot be opened:"
    // and the system's reason.
    if (failure.Error != 0)
        text += " Port " + std::to_string(failure.Port) + " (Network\\" + (failure.Secure ? "SecurePort" : "Port") +
                ") cannot be opened: " + std::strerror(failure.Error);
    return text;
}

std::string OmWebPortError(int32_t port, int error)
{
    return "Network error initializing sockets. Port " + std::to_string(port) +
           " (Network\\WebPort) cannot be opened: " + std::strerror(error);
}

// By default SIGXFSZ ends the process when a write passes the file-size limit. The handler set
// here holds for the whole process, so one call covers all its threads.
void OmSurviveFileSizeLimit()
{
    // A handler, not SIG_IGN: the programs that hosts start get the default
    // action back.
    struct sigaction action{};
    action.sa_handler = &OnFileSizeLimit;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls that the signal interrupts carry on rather than fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

void OmWarnAboutSettings()
{
    // The registry said these on standard error as it read the file.
    std::istringstream problems(compat::registry::LastLoadError());
    // Logged without Warn, which would put them on the console a second time.
    for (std::string line; std::getline(problems, line);)
        if (!line.empty())
            OmLogWarning("Startup", line);

    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, OmConfigurationRootPath, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return;
    std::vector<std::string> sections;
    for (const TOmSettingsSection& section : OmSettingsSections)
        sections.emplace_back(section.Name);
    // Settings live in sections, so a value directly under the root is unknown whatever its name.
    for (const std::string& value : Names(root, true))
        Warn("Unknown setting \"" + value + "\" under OmbrelServer: nothing reads it.");
    for (const std::string& section : Names(root, false)) {
        const TOmSettingsSection* known = KnownSection(section);
        if (known == nullptr) {
            Warn("Unknown settings section \"" + section + "\" under OmbrelServer: nothing reads it." +
                 Nearest(section, sections, "", "section"));
            continue;
        }
        // The names in an unchecked section are left alone. Leaving here, before the key is
        // opened, also means there is nothing to close.
        if (!known->Checked)
            continue;
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, section.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        for (const std::string& sub : Names(key, false))
            Warn("Unknown settings section \"" + section + "\\" + sub + "\" under OmbrelServer: nothing reads it.");
        // The table's spelling of the section is used for the look-up and the suggestion, the
        // stored spelling for the complaint. "Network\Prot" is reported as written, with
        // "Network\Port" suggested if that is the nearest name.
        const std::vector<std::string> values = ValueNames(known->Name);
        for (const std::string& value : Names(key, true))
            if (std::none_of(values.begin(), values.end(), [&](const std::string& name) { return SameName(value, name.c_str()); }))
                Warn("Unknown setting \"" + section + "\\" + value + "\" under OmbrelServer: nothing reads it." +
                     Nearest(value, values, std::string(known->Name) + "\\", "setting"));
        RegCloseKey(key);
    }
    RegCloseKey(root);
}

void OmWarnAboutAppSections(const std::vector<std::string>& applications)
{
    HKEY apps = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(OmConfigurationRootPath) + "\\Apps").c_str(), 0, KEY_READ,
                      &apps) != ERROR_SUCCESS)
        return;
    // "<default>" is not an application's name but a section of its own, so it is passed over. The
    // others are compared with the loaded applications without regard to case.
    for (const std::string& section : Names(apps, false))
        if (!SameName(section, "<default>") &&
            std::none_of(applications.begin(), applications.end(),
                         [&](const std::string& application) { return SameName(section, application.c_str()); }))
            Warn("Unknown settings section \"Apps\\" + section +
                 "\" under OmbrelServer: no loaded application has that name.");
    RegCloseKey(apps);
}

uint32_t OmStackSizeToUse()
{
    auto size = static_cast<uint32_t>(OmReadNumberSetting(OmStackSizeSetting));
    // 0 is handed back as it is: it is neither raised to the minimum nor tried out on a thread.
    if (size == 0)
        return 0;
    if (size < OmMinimumStackSize) {
        Say("EventQueue\\StackSize " + std::to_string(size) + " is below the " + std::to_string(OmMinimumStackSize) +
            " bytes that the server's threads need (the SNMP agent's, the Java machine's): threads get " +
            std::to_string(OmMinimumStackSize) + ".");
        size = OmMinimumStackSize;
    }
    // One thread made with it now, so that a size the system cannot give
    // ends the start by name rather than a later thread's creation.
    pthread_attr_t attributes;
    // The pthread calls return their error rather than set errno, so one variable carries the
    // first failure through to the message. Each step runs only if those before it succeeded, and
    // the attributes are destroyed only once they were made.
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, size);
        pthread_t probe;
        if (error == 0)
            error = ::pthread_create(&probe, &attributes, [](void*) -> void* { return nullptr; }, nullptr);
        // Waits for the probe to end, which also frees its stack.
        if (error == 0)
            ::pthread_join(probe, nullptr);
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0)
        throw EExData(("The setting EventQueue\\StackSize is \"" + std::to_string(size) +
                       "\": no thread can be made with a stack of that size (" + std::strerror(error) + ").")
                          .c_str());
    return size;
}

void OmSayOpenFileLimit()
{
    // The limit is raised first, so the hard limit read next is the one in force afterwards.
    const std::size_t limit = OmRaiseOpenFileLimit();
    rlimit hard{};
    ::getrlimit(RLIMIT_NOFILE, &hard);
    Say("Open files: the server runs with a limit of " + std::to_string(limit) + " (hard limit " +
        (hard.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(hard.rlim_max)) + ").");
    // A low limit only warns; the start goes on with it.
    if (limit < OmLowOpenFileLimit)
        Warn("The open-file limit " + std::to_string(limit) +
             " is low for a server: each session holds a descriptor, besides the logs, the hosts and their "
             "programs' connections. Raise it to at least " +
             std::to_string(OmLowOpenFileLimit) + " (LimitNOFILE= in the systemd unit, ulimit -n before the start).");
}

void OmSayStarted(const std::string& line)
{
    Say(line);
}
