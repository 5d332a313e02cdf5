// Start-up failures that come before any machine exists: they are retried.
#include "oj/Jvm.h"

#include "om/SystemLog.h"

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The jvm text goes into the quoted value as it is, so a path with backslashes has to pass through
// Escaped first.
std::string Registry(const om_test::TRegistrySandbox& sandbox, const std::string& jvm, bool dump)
{
    return sandbox.LogSettings() +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps]\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Java]\n\"JVM\"=\"" + jvm + "\"\n" +
           (dump ? "\"X-dump-config-params\"=\"true\"\n" : "");
}

// Doubles each backslash, since registry text reads a pair inside quotes as one: a\b becomes a\\b.
std::string Escaped(std::string path)
{
    std::string out;
    for (char c : path)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// Only an EExException is turned into text; another type passes through and fails the test. The
// fixed text for a normal return makes a missing exception show up as a plain mismatch.
std::string ThrownBy(void (*call)())
{
    try {
        call();
    } catch (const EExException& e) {
        return e.Message();
    }
    return "nothing thrown";
}

}  // namespace

TEST(JvmStartupFailure, LibraryThatCannotBeOpenedIsLoggedThrownAndRetried)
{
    om_test::TRegistrySandbox sandbox;
    const std::string path = sandbox.Dir() + "/not-a-library.so";
    // The file exists but holds plain text, so the load fails on its content and not on a missing
    // path.
    om_test::WriteFile(path, "text\n");
    sandbox.WriteRegistry(Registry(sandbox, path, true));
    OmStartLogging("java_host", true);
    const std::string expected = "Failed to load JVM from " + path;
    EXPECT_EQ(ThrownBy([] { TOjJvm::Get(); }), expected);
    // A holder kept from the first failure would give "nothing thrown" here.
    EXPECT_EQ(ThrownBy([] { TOjJvm::Get(); }), expected);
    OmStopLogging();
    const auto entries = sandbox.LogEntries();
    // One error per attempt: a remembered failure would give 1, double logging more than 2.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), om_test::TLogEntry{"java_host", "JVM", "ERROR", expected}), 2);
    const auto dump = std::find_if(entries.begin(), entries.end(),
                                   [](const om_test::TLogEntry& e) { return e.Category == "ConfigurationDump"; });
    // An ASSERT, because the lines below dereference the iterator.
    ASSERT_NE(dump, entries.end());
    EXPECT_EQ(dump->Level, "DEBUG");
    // rfind from position 0 gives 0 only when the message starts with this text. The line breaks
    // are matched as a backslash and an n, and the prefix stops before the path, which depends on
    // the sandbox.
    EXPECT_EQ(dump->Message.rfind("ignore-unrecognized-options=true\\nlog-jvm-messages=true\\njvm=", 0), 0u);
}

TEST(JvmStartupFailure, LibraryWithoutTheCreationFunctionIsRefused)
{
    om_test::TRegistrySandbox sandbox;
    // Backslashes are read as slashes.
    std::string path = OJ_NOT_A_JVM_PATH;
    std::replace(path.begin(), path.end(), '/', '\\');
    sandbox.WriteRegistry(Registry(sandbox, Escaped(path), false));
    OmStartLogging("java_host", true);
    EXPECT_EQ(ThrownBy([] { TOjJvm::Get(); }), "Could not locate function JNI_CreateJavaVM in JVM DLL.");
    OmStopLogging();
    const auto entries = sandbox.LogEntries();
    // The path is expected with its slashes although the setting held backslashes, which proves
    // the conversion.
    const om_test::TLogEntry loaded{"java_host", "Initialization", "INFO",
                                    std::string("Loaded JVM: ") + OJ_NOT_A_JVM_PATH};
    EXPECT_NE(std::find(entries.begin(), entries.end(), loaded), entries.end());
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(),
                             [](const om_test::TLogEntry& e) { return e.Category == "ConfigurationDump"; }));
}

TEST(JvmStartupFailure, MissingSettingLeavesNoHolder)
{
    // The Java key is present but has no JVM value, so the call fails on the setting, before there
    // is a path to load.
    om_test::TRegistrySandbox sandbox("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps]\n\n"
                                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Java]\n");
    EXPECT_EQ(ThrownBy([] { TOjJvm::Get(); }), "Could not get required configuration parameter: JVM");
}
