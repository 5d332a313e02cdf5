// A private folder with a registry file (system log under it, plus the test's
// own keys), the system log started there and the configuration singleton
// made from that file; everything is undone when the sandbox goes.
#pragma once

#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#include <test_sandbox.h>

#include <string>
#include <vector>

inline const std::string kServerKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer";

// With the default settings: the server's proof, and the client's encrypted
// password "s3cret" of user "alice".
inline const std::string kGoldenProof = "a3l8DYXcY/Q1HRwBLwk9fG1Ms1jQTx/bQXg=";
inline const std::string kGoldenPassword =
    "B0Er+rKa8Q1ATmZ+O/rqCrl+dP+c69qT+dcHQLOfRIn/u7JghPuJPzMaG5N+2ExRPe28C048XiQ=";

class TAuthSandbox : public om_test::TRegistrySandbox {
public:
    // `reg` adds keys below the server's root, written as kServerKey + "\\Apps\\Demo]\n...".
    explicit TAuthSandbox(const std::string& reg = "") : TRegistrySandbox("", "auth-test")
    {
        WriteRegistry(LogSettings() + reg);
        OmStartLogging("OmbrelServer", true);
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    ~TAuthSandbox()
    {
        OmPlatformStop();
        OmStopLogging();
    }

    // Every entry as "category|LEVEL|message".
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        for (const om_test::TLogEntry& entry : LogEntries())
            entries.push_back(entry.Category + "|" + entry.Level + "|" + entry.Message);
        return entries;
    }

private:
    static void CreateConfiguration(uint8_t)
    {
        TOmServerConfiguration* configuration = OmCreateServerConfiguration();
        TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
        configuration->Start();
    }
};
