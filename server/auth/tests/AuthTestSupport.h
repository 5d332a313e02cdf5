// A private folder with a registry file (system log under it, plus the test's
// own keys), the system log started there and the configuration singleton
// made from that file; everything is undone when the sandbox goes.
#pragma once

#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#include <compat/registry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kServerKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer";

// With the default settings: the server's proof, and the client's encrypted
// password "s3cret" of user "alice".
inline const std::string kGoldenProof = "a3l8DYXcY/Q1HRwBLwk9fG1Ms1jQTx/bQXg=";
inline const std::string kGoldenPassword =
    "B0Er+rKa8Q1ATmZ+O/rqCrl+dP+c69qT+dcHQLOfRIn/u7JghPuJPzMaG5N+2ExRPe28C048XiQ=";

class TAuthSandbox {
public:
    // `reg` adds keys below the server's root, written as kServerKey + "\\Apps\\Demo]\n...".
    explicit TAuthSandbox(const std::string& reg = "")
    {
        char pattern[] = "/tmp/auth-test.XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        FDir = dir ? dir : "";
        std::ofstream(RegFile()) << "Windows Registry Editor Version 5.00\n\n"
                                 << kServerKey << "\\Logs]\n\"LogDir\"=\"" << FDir
                                 << "\"\n\"SystemLogDir\"=\"system\"\n\n"
                                 << reg;
        compat::registry::UseFile(RegFile());
        OmStartLogging("OmbrelServer", true);
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    ~TAuthSandbox()
    {
        OmPlatformStop();
        OmStopLogging();
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    TAuthSandbox(const TAuthSandbox&) = delete;
    TAuthSandbox& operator=(const TAuthSandbox&) = delete;

    const std::string& Dir() const { return FDir; }
    std::string RegFile() const { return FDir + "/ombrel.reg"; }

    // The whole text of every log file written so far.
    std::string LogText() const
    {
        std::string text;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(FDir + "/system", error)) {
            std::ifstream in(file.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }
    // Every entry as "category|LEVEL|message".
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream stream(line);
            for (std::string field; std::getline(stream, field, '\t');)
                fields.push_back(field);
            if (fields.size() >= 5)
                entries.push_back(fields[2] + "|" + fields[3] + "|" + fields[4]);
        }
        return entries;
    }

private:
    static void CreateConfiguration(uint8_t)
    {
        TOmServerConfiguration* configuration = OmCreateServerConfiguration();
        TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
        configuration->Start();
    }

    std::string FDir;
};
