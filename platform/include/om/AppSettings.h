// Per-application settings: values of the application's key below
// "Software\Ombrel\OmbrelServer\Apps", else of the "<default>" key.
#pragma once

#include "om/RegistryKey.h"

#include <memory>
#include <string>

class TOjAppSettings {
public:
    // `subKey` may be empty. Opens nothing yet; each key is opened (in `mode`)
    // on its first use. Reading writes nothing: by default a missing key is not
    // made, so the settings file is saved only by an explicit write. An
    // application name that is empty, holds "\", "/" or a control character,
    // or makes the key path too long has no key of its own.
    TOjAppSettings(const std::string& appName, const std::string& subKey,
                   TOmRegistryKey::TMode mode = TOmRegistryKey::QueryOnly);
    ~TOjAppSettings();
    TOjAppSettings(const TOjAppSettings&) = delete;
    TOjAppSettings& operator=(const TOjAppSettings&) = delete;

    // The value from the application's key, else from the default key; `value`
    // is left alone when neither has it. Values are read into 1024 bytes: one
    // that does not fit with its terminator counts as absent. A string value
    // reads as its text, an integer value as its decimal text; other types
    // count as absent.
    bool GetValue(const std::string& name, std::string& value);

private:
    std::string FAppName;
    std::string FSubKey;
    bool FAppKeyOpened = false;
    bool FDefaultKeyOpened = false;
    std::unique_ptr<TOmRegistryKey> FAppKey;
    std::unique_ptr<TOmRegistryKey> FDefaultKey;
    TOmRegistryKey::TMode FMode;
};
