/*
 * Tests how application settings are read from the registry, with a fallback to the <default>
 * application for each value. Each test loads a registry text into its own sandbox, builds a
 * settings object for an application and sub-key, and compares what GetValue answers. The later
 * tests also check which keys and file contents remain after reading.
 */
#include "om/AppSettings.h"

#include "fixtures/registry_sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// The bracket is left open so that each use can append the rest of the key path and close it.
const std::string kApps = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps";

// Sales and <default> overlap on purpose: "Shared" exists only in the default, "Own" in both, and
// "Long" and "Binary" have a Sales value that is expected to be passed over. The default texts
// differ from the Sales ones, so a result shows which key answered.
std::string Reg()
{
    return kApps + "\\<default>\\user_db]\n"
                   "\"Shared\"=\"from default\"\n"
                   "\"Own\"=\"default own\"\n"
                   "\"Long\"=\"default long\"\n"
                   "\"Binary\"=\"default binary\"\n" +
           kApps + "\\Sales\\user_db]\n"
                   "\"Own\"=\"sales own\"\n"
                   "\"Long\"=\"" + std::string(1024, 'L') + "\"\n"
                   "\"Fits\"=\"" + std::string(1023, 'F') + "\"\n"
                   "\"Size\"=dword:00000080\n"
                   "\"Binary\"=hex:41,42\n" +
           kApps + "\\a\\b\\user_db]\n\"Own\"=\"nested\"\n" +
           kApps + "\\<default>]\n\"Top\"=\"top default\"\n";
}

}  // namespace

TEST(AppSettings, ApplicationValuesWinAndEachValueFallsBackAlone)
{
    TRegistrySandbox sandbox(Reg());
    for (auto mode : {TOmRegistryKey::OpenOrCreate, TOmRegistryKey::QueryOnly}) {
        TOjAppSettings settings("Sales", "user_db", mode);
        const std::pair<std::string, std::string> cases[] = {
            {"Own", "sales own"},
            {"Shared", "from default"},
            {"Fits", std::string(1023, 'F')},
            {"Long", "default long"},      // 1024 characters leave no room for the NUL
            {"Size", "128"},               // an integer reads as its decimal text
            {"Binary", "default binary"},  // other types are absent
        };
        for (const auto& [name, expected] : cases) {
            std::string value;
            EXPECT_TRUE(settings.GetValue(name, value)) << name;
            EXPECT_EQ(value, expected) << name;
        }
        // A value found in neither key must leave the caller's string untouched.
        std::string value = "kept";
        EXPECT_FALSE(settings.GetValue("Nowhere", value));
        EXPECT_EQ(value, "kept");
    }
}

// "Top" lies directly under <default>, while "Own" exists only under the user_db sub-keys, so
// finding "Own" here would mean the wrong level was read.
TEST(AppSettings, EmptySubKeyReadsTheApplicationKeyItself)
{
    TRegistrySandbox sandbox(Reg());
    TOjAppSettings settings("Sales", "", TOmRegistryKey::QueryOnly);
    std::string value;
    EXPECT_TRUE(settings.GetValue("Top", value));
    EXPECT_EQ(value, "top default");
    EXPECT_FALSE(settings.GetValue("Own", value));
}

TEST(AppSettings, NamesThatWouldReachAnotherKeyReadTheDefaultOnly)
{
    TRegistrySandbox sandbox(Reg());
    for (const std::string& name : {std::string("a\\b"), std::string("a/b"), std::string(),
                                   std::string("Sa\x01les"), std::string("Sa\x7fles"),
                                   std::string(600, 'n')}) {
        TOjAppSettings settings(name, "user_db");
        std::string value;
        EXPECT_TRUE(settings.GetValue("Own", value));
        EXPECT_EQ(value, "default own");
    }
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\a/b"));
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\" + std::string(600, 'n')));
}

TEST(AppSettings, ReadingLeavesTheSettingsFileAsItWas)
{
    // An operator's file: comments, blank lines, a mode of their own.
    TRegistrySandbox sandbox("; the operator's settings\n\n" + Reg() + "\n; keep this\n");
    ::chmod(sandbox.RegFile().c_str(), 0644);
    // Taken after the chmod and before any settings object exists, so the later comparison covers
    // opening as well as reading.
    const std::string before = om_test::ReadFile(sandbox.RegFile());
    // Only Sales has a key of its own; the other two must be served from <default> without one
    // being created for them.
    for (const char* application : {"Sales", "Lab", "Nowhere"}) {
        TOjAppSettings settings(application, "user_db");
        std::string value;
        EXPECT_TRUE(settings.GetValue("Shared", value)) << application;
        EXPECT_FALSE(settings.GetValue("Missing", value)) << application;
    }
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\Lab"));
    EXPECT_EQ(om_test::ReadFile(sandbox.RegFile()), before);
    struct stat st{};
    ASSERT_EQ(::stat(sandbox.RegFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AppSettings, OnlyTheCreatingModeLeavesKeysBehind)
{
    TRegistrySandbox sandbox(Reg());
    // The missing application's key and its user_db sub-key are both created, and they outlive the
    // settings object, which is gone before the check.
    const std::string nowhere = "SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\Nowhere\\user_db";
    {
        TOjAppSettings settings("Nowhere", "user_db", TOmRegistryKey::OpenOrCreate);
        std::string value;
        EXPECT_TRUE(settings.GetValue("Shared", value));
    }
    EXPECT_TRUE(TRegistrySandbox::KeyExists(nowhere));
}
