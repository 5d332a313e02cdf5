/*
 * Loads the user_db.so plug-in into the test process and gives it a registry file and a log folder
 * below one temporary folder. The first call of Plugin writes the default registry, names it in
 * OMBREL_REGISTRY and only then opens the library, which starts its logging while being loaded.
 * Tests change the settings by writing the registry anew with WriteRegistry, look passwords up
 * through UserManager::Get and read the outcome back with LogText and LogMessages.
 */
#include "PluginHarness.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The doubled backslashes are C++ spelling only: key names stand in the registry file with single
// ones, unlike quoted values, which need Escape.
const std::string AppsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\";

// Private folder of this binary for the registry and the logs; removed at exit.
const std::string& WorkDir()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string* const dir = [] {
        char path[] = "/tmp/userdb-test.XXXXXX";
        if (!mkdtemp(path))
            throw std::runtime_error("mkdtemp failed");
        auto* made = new std::string(path);
        // The error code keeps a failed removal from throwing out of an exit handler, which would
        // end the process with std::terminate.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(WorkDir(), ignored);
        });
        return made;
    }();
    return *dir;
}

std::string RegistryPath()
{
    return WorkDir() + "/ombrel.reg";
}

// Must agree with the LogDir and SystemLogDir values that WriteRegistry puts in the file.
std::string LogDir()
{
    return WorkDir() + "/logs/system";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// For text inside a quoted registry value, where a backslash or a quote needs a backslash before
// it.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// Values are in registry file syntax and bring their own quotes, so that a string and a dword can
// both be given: HexUpper and HexOne set the same value in these two forms.
RegistryApps DefaultApps()
{
    // User, password and service. The password itself contains a slash and an at sign, so the user
    // ends at the first slash and the service begins after the last at sign.
    const std::string cs = "\"ombrel_app/app-pw/with@signs@ombrel_test\"";
    return {
        {"<default>", {{"PWlookup_StoredProcName", "\"pw_lookup\""}}},
        {"Sales", {{"ConnectionString", cs}}},
        {"Hexy", {{"ConnectionString", cs}, {"PWlookup_ReturnsHexEncodedString", "\"true\""}}},
        {"HexUpper", {{"ConnectionString", cs}, {"PWlookup_ReturnsHexEncodedString", "\"TRUE\""}}},
        {"HexOne", {{"ConnectionString", cs}, {"PWlookup_ReturnsHexEncodedString", "dword:00000001"}}},
        {"Tiny", {{"ConnectionString", cs}, {"PWlookup_ArrayLength", "\"8\""}}},
        {"Huge", {{"ConnectionString", cs}, {"PWlookup_ArrayLength", "\"5000\""}}},
        {"Zero", {{"ConnectionString", cs}, {"PWlookup_ArrayLength", "\"0\""}}},
        {"Alnum", {{"ConnectionString", cs}, {"PWlookup_ArrayLength", "\"12a\""}}},
        {"Evil",
         {{"ConnectionString", cs}, {"PWlookup_StoredProcName", "\"pw_lookup(NULL,NULL);drop table app_users;--\""}}},
        {"Upper", {{"ConnectionString", cs}, {"PWlookup_StoredProcName", "\"PW_LOOKUP\""}}},
        {"Nosuch", {{"ConnectionString", cs}, {"PWlookup_StoredProcName", "\"nosuch\""}}},
        {"Other", {{"ConnectionString", "\"ombrel_app/app-pw/with@signs@ombrel_test2\""}}},
        {"Quick", {{"ConnectionString", cs}, {"TimeoutSeconds", "\"1\""}}},
        {"NoLimit", {{"ConnectionString", cs}, {"TimeoutSeconds", "\"0\""}}},
    };
}

std::string UserDbKeys(const RegistryApps& apps)
{
    std::string text;
    for (const auto& [app, values] : apps) {
        text += "[" + AppsKey + app + "\\user_db]\n";
        for (const auto& [name, value] : values)
            text += "\"" + name + "\"=" + value + "\n";
        text += "\n";
    }
    return text;
}

std::string RegistryText()
{
    return ReadFile(RegistryPath());
}

// Replaces the whole file: an application missing from the argument is gone afterwards.
void WriteRegistry(const RegistryApps& apps)
{
    std::ostringstream text;
    text << "Windows Registry Editor Version 5.00\n\n";
    text << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n";
    text << "\"LogDir\"=\"" << Escape(WorkDir() + "/logs") << "\"\n\"SystemLogDir\"=\"system\"\n\n";
    text << UserDbKeys(apps);
    // The new text is written beside the old file and renamed over it, so a reader finds either
    // the old registry or the new one, not half of one. The inner block closes the stream first,
    // which flushes it before the rename.
    const std::string temporary = RegistryPath() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
    }
    fs::rename(temporary, RegistryPath());
}

std::string PluginPath()
{
    return USER_DB_PLUGIN_PATH;
}

const UserDbPlugin& Plugin()
{
    // Runs once, on the first call; if it throws, the next call tries again. The library is not
    // closed, so the function pointers stay valid until the process ends.
    static const UserDbPlugin plugin = [] {
        WriteRegistry(DefaultApps());
        setenv("OMBREL_REGISTRY", RegistryPath().c_str(), 1);
        // RTLD_NOW resolves the functions the library needs right away, so a missing one fails
        // here with a message and not in the middle of a test.
        void* library = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        UserDbPlugin p;
        p.Create = reinterpret_cast<UserDbPlugin::CreateFn>(dlsym(library, "OmUmCreateUserManager"));
        p.Destroy = reinterpret_cast<UserDbPlugin::DestroyFn>(dlsym(library, "OmUmDestroyUserManager"));
        p.GetPassword = reinterpret_cast<UserDbPlugin::GetPasswordFn>(dlsym(library, "OmUmGetPassword"));
        p.LastError = reinterpret_cast<UserDbPlugin::LastErrorFn>(dlsym(library, "OmUmLastError"));
        if (!p.Create || !p.Destroy || !p.GetPassword || !p.LastError)
            throw std::runtime_error("user_db.so lacks an export");
        return p;
    }();
    return plugin;
}

std::string LogText()
{
    std::string text;
    // A log folder that does not exist yet gives an empty text instead of an exception.
    std::error_code ignored;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(LogDir(), ignored))
        files.push_back(entry.path());
    // A directory is listed in no fixed order; sorting by name makes the joined text the same from
    // call to call.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        text += ReadFile(file);
    return text;
}

std::vector<std::string> LogMessages()
{
    std::vector<std::string> messages;
    std::istringstream lines(LogText());
    std::string line;
    while (std::getline(lines, line)) {
        // time, log name, category, level, message
        size_t at = 0;
        std::vector<std::string> fields;
        // Only the first four tabs split the line, so tabs inside the message survive. An empty
        // line counts as malformed.
        for (int i = 0; i < 4; ++i) {
            const size_t tab = line.find('\t', at);
            if (tab == std::string::npos)
                throw std::runtime_error("malformed log line: " + line);
            fields.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        if (fields[1] != "user_db" || fields[2] != "<none>")
            throw std::runtime_error("unexpected log line: " + line);
        // Errors come back as the bare message, other levels with their name in front: level INFO
        // and message ready give "INFO: ready".
        messages.push_back(fields[3] == "ERROR" ? line.substr(at) : fields[3] + ": " + line.substr(at));
    }
    return messages;
}

int32_t UserManager::Get(const std::string& app, const std::string& user, std::string* out, int32_t size)
{
    // The # filling shows whether the plug-in wrote anything, and the extra byte gives a valid
    // pointer even for a size of 0 or less. For the password snail the result is 6: with size 6
    // out becomes snail, with size 5 nothing is copied and out is Untouched. An empty password
    // writes just the terminator and gives an empty string.
    std::string buffer(static_cast<size_t>(size > 0 ? size : 0) + 1, '#');
    const int32_t result = Plugin().GetPassword(FHandle, app.c_str(), user.c_str(), buffer.data(), size);
    if (out)
        *out = buffer.find_first_not_of('#') == std::string::npos ? Untouched : buffer.substr(0, buffer.find('\0'));
    return result;
}
