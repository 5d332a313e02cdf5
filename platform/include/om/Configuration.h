// The server's registry configuration: string values under
// HKEY_LOCAL_MACHINE\Software\Ombrel\OmbrelServer, read with a caller's default.
// Section values are cached at their first read; per-application values are read
// at every call. The string forms replace %NAME% environment references in what
// they answer; the C-buffer forms do so when their expand flag is set.
#pragma once

#include "om/IOmAppConfiguration.h"
#include "om/IOmConfiguration.h"
#include "om/RefCount.h"
#include "om/RegistryKey.h"
#include "om/Singleton.h"

#include <chrono>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

inline constexpr char OmServerConfigurationName[] = "OmServerConfiguration";
inline constexpr const char* OmConfigurationRootPath = "Software\\Ombrel\\OmbrelServer";
inline constexpr const char* OmConfigurationNoRootText = "The OmbrelServer key in the registry does not exist.";

// The "OmServerConfiguration" singleton. Its last Release does not delete it: the
// singleton manager does, once no plug-in holds a reference.
class TOmServerConfiguration : public IOmConfiguration,
                               public IOmAppConfiguration,
                               public TOmRefCounted,
                               public IOmSingletonLifecycle {
public:
    TOmServerConfiguration();
    ~TOmServerConfiguration() override;

    int32_t AddRef() noexcept override { return TOmRefCounted::AddRef(); }
    int32_t Release() override { return TOmRefCounted::Release(); }
    void FinalRelease() override {}

    // Section\key: the cached value, else the registry's (then cached), else the
    // default (not cached: a value added later is found). Not expanded.
    std::string GetValue(const std::string& section, const std::string& key, const std::string& defaultValue);
    // Apps\<application>\key, else Apps\<default>\key, else the default. An empty
    // application name goes straight to <default>. Not expanded.
    std::string GetAppValue(const std::string& application, const std::string& key,
                            const std::string& defaultValue);

    int GetAppValueText(const char* application, const char* key, const char* defaultValue, uint8_t expand,
                        char* buffer, int bufferSize) override;
    int GetAppSectionValue(const char* section, const char* application, const char* key,
                           const char* defaultValue, uint8_t expand, char* buffer, int bufferSize) override;
    void OnStart() override {}

    // Opens the root key; without it every read answers its default (WARNING in "INIT").
    void Start() override;
    void Stop() override {}
    // True while the manager's reference is the only one.
    bool CanDestroy() override;

private:
    // Apps\<application>\<subPath> then Apps\<default>\<subPath>.
    bool ReadAppValue(const std::string& application, const std::string& subPath, const std::string& key,
                      std::string& value) const;
    bool ReadValue(const std::string& path, const std::string& key, std::string& value) const;
    friend bool OmIsConfigValueSet(const std::string& section, const std::string& key);

    // A value found missing: the registry's change count then, and when.
    struct TMiss {
        uint64_t Changes;
        std::chrono::steady_clock::time_point At;
    };

    std::map<std::pair<std::string, std::string>, std::string> FCache;
    std::map<std::pair<std::string, std::string>, TMiss> FMisses;
    mutable std::shared_mutex FCacheLock;
    std::unique_ptr<TOmRegistryKey> FRoot;
};

using TOmServerConfigurationSingleton = TOmSingleton<TOmServerConfiguration, OmServerConfigurationName>;

// The factory of the platform start, which registers the object under
// "OmServerConfiguration" and starts it.
TOmServerConfiguration* OmCreateServerConfiguration();

// The singleton, or null after the ERROR line of a missing singleton.
TOmServerConfiguration* OmGetServerConfiguration();
IOmAppConfiguration* OmGetServerAppConfiguration();

// GetValue / GetAppValue of the singleton, expanded. Without the singleton: the
// ERROR line, then the default, expanded.
std::string OmGetConfigValue(const std::string& section, const std::string& key, const std::string& defaultValue);
std::string OmGetAppConfigValue(const std::string& application, const std::string& key,
                                const std::string& defaultValue);
// Whether section\key has a value of its own (a string or a 32-bit integer).
bool OmIsConfigValueSet(const std::string& section, const std::string& key);

// True with the number when `text` is a whole number from `minimum` to
// `maximum`: decimal digits, with "-" before them only; nothing else, not even
// blanks, so a value is never cut, wrapped or partly read.
bool OmParseWholeNumber(std::string_view text, int64_t minimum, int64_t maximum, int64_t& number);
// A number setting read strictly (OmGetConfigValue, then OmParseWholeNumber).
// Throws EExData naming the setting, its value and the range when it is not
// one: "The setting Network\Port is "99999", which is not a whole number
// from 1 to 65535."
int64_t OmGetConfigNumber(const std::string& section, const std::string& key, const std::string& defaultValue,
                          int64_t minimum, int64_t maximum);
// An application's number setting (OmGetAppConfigValue): `defaultValue` in
// place of a value that is not a whole number from `minimum` to `maximum`,
// which the server's start has warned about.
int64_t OmGetAppConfigNumber(const std::string& application, const std::string& key, int64_t minimum,
                             int64_t maximum, int64_t defaultValue);
