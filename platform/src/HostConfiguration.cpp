/*
 * Loads the settings of a Java or COBOL host from registry keys under HKEY_LOCAL_MACHINE while the
 * object is constructed, then logs them as text. The key set picks both the keys and the steps:
 * application names and class path first, then for Java the JVM and its limits, then the output
 * files. Each step opens its key through a small owning wrapper, which expands variables in the
 * text it reads and closes the key at the scope's end. An absent boolean or number keeps its
 * default; a missing JVM value makes construction fail.
 */
#include "om/HostConfiguration.h"

#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/Expansion.h"
#include "om/RegistryKey.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

const char kJavaAppsKey[] = "SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps";
const char kJavaKey[] = "SOFTWARE\\Ombrel\\OmbrelServer\\Java";
const char kCobolAppsKey[] = "SOFTWARE\\Ombrel\\OmbrelServer\\CobolApps";
const char kCobolKey[] = "SOFTWARE\\Ombrel\\OmbrelServer\\Cobol";
// Value names that do not fit end the enumeration.
constexpr DWORD kValueNameSize = 512;

// One open key for a scope. The Java keys must exist (opening throws); the
// COBOL keys read as empty when missing: reading settings never writes them.
class TKey {
public:
    TKey(const char* path, TOjHostKeySet keySet)
        : FHandle(keySet == TOjHostKeySet::Java ? TOmRegistryKey::OpenKey(HKEY_LOCAL_MACHINE, path)
                                                : OpenIfThere(path)) {}
    ~TKey()
    {
        if (FHandle)
            RegCloseKey(FHandle);
    }
    // A copy would close the same handle a second time.
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;

    explicit operator bool() const { return FHandle != nullptr; }

    // The expanded text of a string value; false when it is absent or no text.
    bool Read(const std::string& name, std::string& text) const
    {
        DWORD type = 0;
        std::string data;
        // The null handle is tested first, so in a missing COBOL key each value counts as absent.
        if (!FHandle || !TOmRegistryKey::ReadData(FHandle, name, type, data) ||
            !TOmRegistryKey::DataAsText(type, data.data(), data.size(), text))
            return false;
        OmExpandVariablesInPlace(text);
        return true;
    }

    // A boolean keeps its default when the value is absent.
    void Read(const std::string& name, bool& flag) const
    {
        std::string text;
        // A value that is present but spelled otherwise, such as "yes" or "TrUe", turns the flag
        // off even when its default is true.
        if (Read(name, text))
            flag = text == "true" || text == "True" || text == "TRUE" || text == "1";
    }

    // Calls `found` with the expanded text of every value whose lower-cased name
    // begins with `prefix`, in enumeration order.
    void ForEachValue(const std::string& prefix, const std::function<void(std::string)>& found) const
    {
        for (DWORD index = 0; FHandle; ++index) {
            char name[kValueNameSize];
            // The call takes the buffer size here and puts the name's length, without its
            // terminator, in its place, so it is set again for each value.
            DWORD length = kValueNameSize;
            if (RegEnumValueA(FHandle, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                return;
            std::string lower(name, length);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string text;
            // The prefix is matched against the lower-cased copy, so "Server1" fits "server",
            // while the value is read by its name as enumerated. Values that are no text are
            // passed over.
            if (lower.compare(0, prefix.size(), prefix) == 0 && Read(std::string(name, length), text))
                found(std::move(text));
        }
    }

private:
    static HKEY OpenIfThere(const char* path)
    {
        try {
            return TOmRegistryKey::OpenKey(HKEY_LOCAL_MACHINE, path);
        } catch (const EExException&) {
            // Whatever made the open fail, the null handle stands for an empty key.
            return nullptr;
        }
    }

    HKEY FHandle;
};

// Doubles each backslash for the logged text: C:\jre becomes C:\\jre.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

const char* BoolText(bool flag)
{
    return flag ? "true" : "false";
}

}  // namespace

TOjHostConfiguration::TOjHostConfiguration() : TOjHostConfiguration("server") {}

TOjHostConfiguration::TOjHostConfiguration(const std::string& sectionName, TOjHostKeySet keySet)
    : FSectionName(sectionName), FKeySet(keySet)
{
    ReadConfiguration();
}

// Applications, class path and JVM options are appended to, so the method counts on those fields
// being empty when it starts.
void TOjHostConfiguration::ReadConfiguration()
{
    if (FKeySet == TOjHostKeySet::Java) {
        ReadApplications(kJavaAppsKey, "server", true);
        ReadMachineSettings();
        ReadOutputSettings(kJavaKey);
    } else {
        ReadApplications(kCobolAppsKey, "app", false);
        ReadOutputSettings(kCobolKey);
    }
    OmLogInfo("ReadConfiguration", GetConfigurationText());
}

void TOjHostConfiguration::ReadApplications(const char* keyPath, const char* prefix, bool classNames)
{
    {
        const TKey key(keyPath, FKeySet);
        key.ForEachValue(prefix, [&](std::string name) {
            // Class names turn into the slashed form JNI looks classes up by: app.Main becomes
            // app/Main.
            if (classNames)
                std::replace(name.begin(), name.end(), '.', '/');
            FApplications.push_back(std::move(name));
        });
    }
    const TKey key(keyPath, FKeySet);
    key.ForEachValue("classpath", [&](const std::string& entry) {
        // Entries join in enumeration order with a semicolon between them: a.jar and b.jar give
        // "a.jar;b.jar".
        if (!FClassPath.empty())
            FClassPath += ';';
        FClassPath += entry;
    });
}

void TOjHostConfiguration::ReadMachineSettings()
{
    const TKey key(kJavaKey, FKeySet);
    if (!key.Read("JVM", FJvm)) {
        char text[100];
        std::snprintf(text, sizeof text, "Could not get required configuration parameter: %s", "JVM");
        throw EExException(text);
    }
    key.Read("ignore-unrecognized-options", FIgnoreUnrecognizedOptions);
    key.Read("log-jvm-messages", FLogJvmMessages);
    // A value that is no whole number in its range leaves the default, as
    // the server's start says.
    const auto readNumber = [&key](const char* name, int maximum, int& value) {
        std::string text;
        int64_t number = 0;
        // For session-handle-share the bounds are 1 and 100, so "0" or "101" keeps the default. No
        // maximum exceeds an int, so the cast loses nothing.
        if (key.Read(name, text) && OmParseWholeNumber(text, 1, maximum, number))
            value = static_cast<int>(number);
    };
    readNumber("posted-work-limit", INT32_MAX, FPostedWorkLimit);
    readNumber("session-handle-share", 100, FSessionHandleShare);
    readNumber("application-handle-share", 100, FApplicationHandleShare);
    readNumber("output-file-limit", INT32_MAX, FOutputFileLimit);
    std::string options;
    key.Read("jvm-options", options);
    // Splits at spaces and tabs, with no quoting. In "-Xa  -Xb" the first round takes 0 to 3 and
    // goes on at 4, where the second space gives an empty piece that is skipped; the last piece
    // ends at the text's size.
    for (size_t start = 0; start < options.size();) {
        const size_t end = std::min(options.find_first_of(" \t", start), options.size());
        if (end > start)
            FJvmOptions.push_back(options.substr(start, end - start));
        start = end + 1;
    }
}

void TOjHostConfiguration::ReadOutputSettings(const char* keyPath)
{
    const TKey key(keyPath, FKeySet);
    key.Read("X-dump-config-params", FDumpConfigParams);
    key.Read("stdout-file", FStdoutFile);
    key.Read("stderr-file", FStderrFile);
}

std::string TOjHostConfiguration::GetConfigurationText() const
{
    // Only the Java side rotates its output files.
    const std::string outputLimit =
        FKeySet == TOjHostKeySet::Java ? "\noutput-file-limit=" + std::to_string(FOutputFileLimit) : "";
    std::string text = std::string("ignore-unrecognized-options=") + BoolText(FIgnoreUnrecognizedOptions) +
                       "\nlog-jvm-messages=" + BoolText(FLogJvmMessages) + "\njvm=" + Escaped(FJvm) +
                       "\nstdout-file=" + Escaped(FStdoutFile) + "\nstderr-file=" + Escaped(FStderrFile) +
                       outputLimit + "\nclasspath=" + Escaped(FClassPath) + "\njvm-options=";
    // A space follows each option, the last one too.
    for (const std::string& option : FJvmOptions)
        text += Escaped(option) + ' ';
    text += "\napplications=";
    for (const std::string& application : FApplications)
        text += Escaped(application) + ' ';
    return text + '\n';
}
