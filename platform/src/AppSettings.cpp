/*
 * Looks up an application's text settings in the registry, under a key of its own, and falls back
 * to the shared "<default>" key when that gives no usable text. Each key is opened at the first
 * lookup that needs it and serves the later ones.
 */
#include "om/AppSettings.h"

#include <cstring>

namespace {

const char kAppsPath[] = "Software\\Ombrel\\OmbrelServer\\Apps\\";

std::string KeyPath(const std::string& name, const std::string& subKey)
{
    std::string path = kAppsPath + name;
    if (!subKey.empty())
        path += "\\" + subKey;
    return path;
}

// A name that would reach another key than its own is refused.
bool IsPlainKeyName(const std::string& name)
{
    if (name.empty())
        return false;
    // Read as unsigned, so bytes from 0x80 up (UTF-8 names) pass instead of counting as negative
    // and below 0x20.
    for (unsigned char c : name)
        if (c == '\\' || c == '/' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool ReadText(const TOmRegistryKey* key, const std::string& name, std::string& value)
{
    char buffer[1024];
    DWORD type = 0;
    DWORD length = 0;
    if (!key || !key->QueryValue(name, buffer, sizeof buffer, &type, &length))
        return false;
    // A string that fills the buffer has no room left for its terminator.
    if (length == sizeof buffer && ::memchr(buffer, 0, length) == nullptr)
        return false;
    return TOmRegistryKey::DataAsText(type, buffer, length, value);
}

}  // namespace

TOjAppSettings::TOjAppSettings(const std::string& appName, const std::string& subKey,
                               TOmRegistryKey::TMode mode)
    : FAppName(appName), FSubKey(subKey), FMode(mode) {}

TOjAppSettings::~TOjAppSettings() = default;

bool TOjAppSettings::GetValue(const std::string& name, std::string& value)
{
    // The flag is set before the attempt, so a key is tried only once. A refused name leaves
    // FAppKey null, which ReadText answers with false, and the lookup goes on to the defaults.
    if (!FAppKeyOpened) {
        FAppKeyOpened = true;
        if (IsPlainKeyName(FAppName))
            FAppKey = std::make_unique<TOmRegistryKey>(HKEY_LOCAL_MACHINE,
                                                        KeyPath(FAppName, FSubKey), FMode);
    }
    if (ReadText(FAppKey.get(), name, value))
        return true;
    if (!FDefaultKeyOpened) {
        FDefaultKeyOpened = true;
        FDefaultKey = std::make_unique<TOmRegistryKey>(HKEY_LOCAL_MACHINE,
                                                        KeyPath("<default>", FSubKey), FMode);
    }
    return ReadText(FDefaultKey.get(), name, value);
}
