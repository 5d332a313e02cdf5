// Drives the real user_db.so as the server's loader does: dlopen, symbols by
// name. Owns the binary's registry file and log folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct UserDbPlugin {
    using CreateFn = void* (*)();
    using DestroyFn = void (*)(void*);
    using GetPasswordFn = int32_t (*)(void*, const char*, const char*, char*, int32_t);
    using LastErrorFn = const char* (*)();

    CreateFn Create = nullptr;
    DestroyFn Destroy = nullptr;
    GetPasswordFn GetPassword = nullptr;
    LastErrorFn LastError = nullptr;
};

// The registry: application name -> its user_db values as .reg value text
// (e.g. "\"pw_lookup\"" or "dword:00000001").
using AppValues = std::vector<std::pair<std::string, std::string>>;
using RegistryApps = std::vector<std::pair<std::string, AppValues>>;

// The registry every test starts from.
RegistryApps DefaultApps();
// The applications' user_db keys (Apps\<app>\user_db) as .reg text.
std::string UserDbKeys(const RegistryApps& apps);
// Writes the registry file (atomically); the plug-in sees it at its next key open.
void WriteRegistry(const RegistryApps& apps);
std::string RegistryText();

// Loads the plug-in on first use (after writing the default registry).
const UserDbPlugin& Plugin();
std::string PluginPath();

// The messages of the log lines written by user_db so far, in order, those
// of other levels than ERROR as "<level>: <message>". Every line must have
// the form "<time>\tuser_db\t<none>\t<level>\t<message>".
std::vector<std::string> LogMessages();
std::string LogText();

inline const std::string Untouched = "<untouched>";

// One user manager for the length of a scope.
class UserManager {
public:
    UserManager() : FHandle(Plugin().Create()) {}
    ~UserManager() { Plugin().Destroy(FHandle); }
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;
    void* Handle() const { return FHandle; }

    // Result of the lookup with a buffer of `size` bytes prefilled with '#';
    // `out` gets the buffer up to its first NUL, or Untouched.
    int32_t Get(const std::string& app, const std::string& user, std::string* out = nullptr, int32_t size = 1024);
    // Why this thread's last Get answered -1, as the plug-in tells the server.
    static std::string LastError() { return Plugin().LastError(); }

private:
    void* FHandle;
};
