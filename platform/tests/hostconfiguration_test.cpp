/*
 * Writes registry text into a sandbox, builds a host configuration from it and checks the getters
 * and the generated configuration text. The sandbox must be filled before the configuration is
 * constructed, because the constructor does the reading and reports missing Java settings by
 * throwing. The Java key set needs both of its keys and the JVM value, while the Cobol set falls
 * back to defaults. Two tests also compare the registry file before and after, to show that
 * reading leaves it unchanged.
 */
#include "om/Exceptions.h"
#include "om/HostConfiguration.h"
#include "om/SystemLog.h"

#include "fixtures/registry_sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The key header is left open here: each user appends the last part of the name and the closing
// bracket.
const std::string kRoot = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

// `values` holds whole registry lines, each with its own line feed. The JVM value is always
// included, so a test for its absence has to write the key by hand.
std::string JavaKey(const std::string& values)
{
    return kRoot + "Java]\n\"JVM\"=\"/usr/lib/jvm/lib/server/libjvm.so\"\n" + values + "\n";
}

std::string JavaApps(const std::string& values)
{
    return kRoot + "JavaApps]\n" + values + "\n";
}

// The configuration made from these keys, with the system log in the sandbox.
struct TLoggedSandbox {
    // The registry is written twice because LogSettings() is asked of a sandbox that already
    // exists. Logging starts only after those settings are in place.
    explicit TLoggedSandbox(const std::string& reg) : Sandbox(reg)
    {
        Sandbox.WriteRegistry(Sandbox.LogSettings() + reg);
        OmStartLogging("java_host", true);
    }
    // The body runs before the Sandbox member is destroyed, so logging ends while the sandbox
    // still exists.
    ~TLoggedSandbox() { OmStopLogging(); }
    TRegistrySandbox Sandbox;
};

}  // namespace

TEST(HostConfiguration, JavaKeysGiveTheGoldenText)
{
    ::setenv("APPS", "/srv/apps", 1);
    TLoggedSandbox logged(JavaApps("\"Server2\"=\"shop.ShopFactory\"\n"
                                   "\"MyApp\"=\"not.An.App\"\n"
                                   "\"classpath\"=\"a.jar\"\n"
                                   "\"SERVERx\"=\"b.Other\"\n"
                                   "\"ClassPath2\"=\"%APPS%\\\\shop.jar\"\n") +
                          JavaKey("\"stdout-file\"=\"C:\\\\out\\\\o.txt\"\n"
                                  "\"jvm-options\"=\"-Xmx128m  -verbose\"\n"));
    const TOjHostConfiguration config;
    // Value names count when they begin with "server", whatever the letter case, so Server2 and
    // SERVERx are taken and MyApp is not. The dot in a class name becomes a slash.
    EXPECT_EQ(config.GetApplications(), (std::vector<std::string>{"shop/ShopFactory", "b/Other"}));
    // Both class path values are joined with a semicolon in registry order, and %APPS% is replaced
    // from the environment.
    EXPECT_EQ(config.GetClassPath(), "a.jar;/srv/apps\\shop.jar");
    EXPECT_EQ(config.GetJvmOptions(), (std::vector<std::string>{"-Xmx128m", "-verbose"}));
    EXPECT_EQ(config.GetSectionName(), "server");
    // Backslashes are doubled in this text though the class path getter returns them single, and
    // each list item is followed by a blank, also the last one.
    const std::string text = "ignore-unrecognized-options=true\n"
                             "log-jvm-messages=true\n"
                             "jvm=/usr/lib/jvm/lib/server/libjvm.so\n"
                             "stdout-file=C:\\\\out\\\\o.txt\n"
                             "stderr-file=\n"
                             "output-file-limit=10\n"
                             "classpath=a.jar;/srv/apps\\\\shop.jar\n"
                             "jvm-options=-Xmx128m -verbose \n"
                             "applications=shop/ShopFactory b/Other \n";
    EXPECT_EQ(config.GetConfigurationText(), text);
    OmStopLogging();
    std::string loggedText;  // the log writes a line feed as \n
    for (char c : text)
        loggedText += c == '\n' ? std::string("\\n") : std::string(1, c);
    const om_test::TLogEntry info{"java_host", "ReadConfiguration", "INFO", loggedText};
    EXPECT_EQ(logged.Sandbox.LogEntries(), std::vector<om_test::TLogEntry>{info});
}

TEST(HostConfiguration, EmptyApplicationKeyEndsTheTextWithAnEmptyList)
{
    TRegistrySandbox sandbox(JavaApps("") + JavaKey(""));
    const TOjHostConfiguration config;
    EXPECT_TRUE(config.GetApplications().empty());
    EXPECT_EQ(config.GetClassPath(), "");
    const std::string text = config.GetConfigurationText();
    // Compares the tail from classpath to the end, so both the order of the last three lines and
    // their empty values are checked.
    EXPECT_EQ(text.substr(text.find("\nclasspath=")), "\nclasspath=\njvm-options=\napplications=\n");
}

TEST(HostConfiguration, OptionsSplitAtBlanksAndTabs)
{
    // Runs of blanks and tabs count as one separator and those at either end give no empty option,
    // so the second value yields three options and the third none.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"-Xmx128m  -verbose", {"-Xmx128m", "-verbose"}},
        {"\t-Xss512k\t-Da=b c \t", {"-Xss512k", "-Da=b", "c"}},
        {"   ", {}},
    };
    for (const auto& [value, options] : cases) {
        TRegistrySandbox sandbox(JavaApps("") + JavaKey("\"jvm-options\"=\"" + value + "\"\n"));
        EXPECT_EQ(TOjHostConfiguration().GetJvmOptions(), options) << value;
    }
}

TEST(HostConfiguration, BooleansAreTrueOnlyForFourSpellings)
{
    // The match is exact: tRUE is false although True and TRUE are true. An empty value is false
    // too, which differs from a missing one.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"True", true}, {"TRUE", true}, {"1", true},
        {"yes", false}, {"tRUE", false}, {"", false}, {"0", false},
    };
    for (const auto& [value, expected] : cases) {
        TRegistrySandbox sandbox(JavaApps("") + JavaKey(std::string("\"log-jvm-messages\"=\"") + value +
                                                        "\"\n\"ignore-unrecognized-options\"=\"" + value +
                                                        "\"\n\"X-dump-config-params\"=\"" + value + "\"\n"));
        const TOjHostConfiguration config;
        EXPECT_EQ(config.GetLogJvmMessages(), expected) << value;
        EXPECT_EQ(config.GetIgnoreUnrecognizedOptions(), expected) << value;
        EXPECT_EQ(config.GetDumpConfigParams(), expected) << value;
    }
    // With the values missing the defaults apply, and they are not alike: true for the first two
    // settings, false for the dump.
    TRegistrySandbox absent(JavaApps("") + JavaKey(""));
    const TOjHostConfiguration config;
    EXPECT_TRUE(config.GetLogJvmMessages());
    EXPECT_TRUE(config.GetIgnoreUnrecognizedOptions());
    EXPECT_FALSE(config.GetDumpConfigParams());
}

TEST(HostConfiguration, LongValuesAreReadWholeAndALongNameEndsTheEnumeration)
{
    // The value is 3002 characters long and must arrive uncut. The name after it has 606
    // characters, which stops the enumeration, so neither that entry nor the ordinary Server3
    // behind it is returned.
    const std::string longClass = "x." + std::string(3000, 'y');
    TRegistrySandbox sandbox(JavaApps("\"Server1\"=\"" + longClass + "\"\n" +
                                      "\"server" + std::string(600, 'n') + "\"=\"hidden.Behind\"\n" +
                                      "\"Server3\"=\"never.Seen\"\n") +
                             JavaKey(""));
    EXPECT_EQ(TOjHostConfiguration().GetApplications(), std::vector<std::string>{"x/" + std::string(3000, 'y')});
}

TEST(HostConfiguration, MissingSettingsThrowAndCreateNothing)
{
    // The first case has both keys but no JVM value; the other two each lack one key. Error 2 is
    // the Windows code for something not found.
    const std::pair<std::string, std::string> cases[] = {
        {JavaApps("") + kRoot + "Java]\n\"jvm-options\"=\"-Xrs\"\n",
         "Could not get required configuration parameter: JVM"},
        {JavaApps("\"Server1\"=\"a.B\"\n"),
         "Unable to open registry key (error:2): SOFTWARE\\Ombrel\\OmbrelServer\\Java"},
        {JavaKey(""), "Unable to open registry key (error:2): SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps"},
    };
    for (const auto& [reg, message] : cases) {
        TRegistrySandbox sandbox(reg);
        const std::string before = om_test::ReadFile(sandbox.RegFile());
        try {
            TOjHostConfiguration config;
            ADD_FAILURE() << "no exception for " << message;
        } catch (const EExException& e) {
            EXPECT_STREQ(e.Message(), message.c_str());
        }
        EXPECT_EQ(om_test::ReadFile(sandbox.RegFile()), before);
    }
}

TEST(HostConfiguration, CobolKeySetReadsItsOwnKeysOnly)
{
    // Several values here must have no effect: Server1 lacks the app prefix, log-jvm-messages is
    // "no" but the text still says true, and the Java key's JVM path and options do not show up.
    // The class name keeps its dot, and the text has no output-file-limit line.
    TRegistrySandbox sandbox(kRoot + "CobolApps]\n\"App1\"=\"sales.Main\"\n\"Server1\"=\"no\"\n"
                                     "\"classpath\"=\"c.jar\"\n" +
                             kRoot + "Cobol]\n\"stdout-file\"=\"o\"\n\"stderr-file\"=\"e\"\n"
                                     "\"X-dump-config-params\"=\"1\"\n\"log-jvm-messages\"=\"no\"\n" +
                             JavaKey("\"jvm-options\"=\"-Xrs\"\n"));
    const TOjHostConfiguration config("app", TOjHostKeySet::Cobol);
    EXPECT_EQ(config.GetApplications(), std::vector<std::string>{"sales.Main"});
    EXPECT_TRUE(config.GetDumpConfigParams());
    EXPECT_EQ(config.GetConfigurationText(), "ignore-unrecognized-options=true\n"
                                             "log-jvm-messages=true\n"
                                             "jvm=\n"
                                             "stdout-file=o\n"
                                             "stderr-file=e\n"
                                             "classpath=c.jar\n"
                                             "jvm-options=\n"
                                             "applications=sales.Main \n");
}

TEST(HostConfiguration, MissingCobolKeysReadAsEmptyAndAreNotMade)
{
    // The unrelated key gives the registry some content to compare while both Cobol keys are
    // missing.
    TRegistrySandbox sandbox(kRoot + "Other]\n");
    const std::string before = om_test::ReadFile(sandbox.RegFile());
    const TOjHostConfiguration config("app", TOjHostKeySet::Cobol);
    EXPECT_TRUE(config.GetApplications().empty());
    EXPECT_FALSE(config.GetDumpConfigParams());
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Ombrel\\OmbrelServer\\CobolApps"));
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Ombrel\\OmbrelServer\\Cobol"));
    EXPECT_EQ(om_test::ReadFile(sandbox.RegFile()), before);
}

TEST(HostConfiguration, CobolKeysThatCannotBeReadLeaveTheDefaults)
{
    TRegistrySandbox sandbox;
    // A registry file in a folder that does not exist cannot be saved.
    compat::registry::UseFile(sandbox.Dir() + "/missing/ombrel.reg");
    const TOjHostConfiguration config("app", TOjHostKeySet::Cobol);
    EXPECT_TRUE(config.GetApplications().empty());
    EXPECT_EQ(config.GetClassPath(), "");
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Ombrel\\OmbrelServer\\Cobol"));
}
