// The registry in configured mode, over a build of the library in that mode:
// applications from CobolApps, each one's library and entry point from the
// host's configuration, and the failures that skip an application.
#include "host_support.h"

#include <om/IOmConfiguration.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

using bridge_test::Error;
using bridge_test::THostSandbox;
using bridge_test::TRecordingCounter;

namespace {

// Starts and finalizes the host library over a sandboxed registry and judges the result from
// outside, by the object counter's calls, the protocol query and the log entries. The registry
// section begun here lists the applications, and TAppConfiguration then supplies the library and
// entry point for each name. The counter has to be set before initialization and removed after
// finalization, so that it sees the factories both come and go.
const std::string kCobolApps = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\CobolApps]\n";

// The host's per-application values: "SharedLib" and "EntryPoint".
class TAppConfiguration : public IOmConfiguration {
public:
    explicit TAppConfiguration(std::map<std::pair<std::string, std::string>, std::string> values)
        : FValues(std::move(values))
    {
    }
    // The object lives on the test's stack, so references are not counted and no release can
    // delete it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int GetAppValueText(const char* application, const char* key, const char* defaultValue, uint8_t, char* buffer,
                        int size) override
    {
        // A missing key yields the caller's default, which is how the test leaves an application
        // without a library or an entry point.
        const auto found = FValues.find({application, key});
        const std::string value = found != FValues.end() ? found->second : defaultValue;
        // Guards the subtraction below: with size 0 it would turn into a huge unsigned length.
        if (size > 0) {
            const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
            std::memcpy(buffer, value.data(), n);
            buffer[n] = '\0';
        }
        // Returns the full length with its closing zero even when the copy was cut: "StoreFactory"
        // in a buffer of 8 leaves "StoreFa" and returns 13.
        return static_cast<int>(value.size()) + 1;
    }
    void OnStart() override {}

private:
    std::map<std::pair<std::string, std::string>, std::string> FValues;
};

TEST(CobolConfiguredHost, LoadsTheConfiguredApplicationsAndSkipsTheFailingOnes)
{
    THostSandbox box(kCobolApps + "\"App1\"=\"Good\"\n\"App2\"=\"Null\"\n\"App3\"=\"Missing\"\n\"App4\"=\"Blank\"\n"
                                  "\"App5\"=\"NoEntry\"\n\"App6\"=\"Again\"\n");
    const std::string fixture = FIXTURE_APPS_PATH;
    // "Blank" has no values at all and "NoEntry" has only a library. The messages expected below
    // show that a missing entry point falls back to the application's name, while a missing
    // library stays blank.
    TAppConfiguration configuration({{{"Good", "SharedLib"}, fixture},
                                     {{"Good", "EntryPoint"}, "StoreFactory"},
                                     {{"Null", "SharedLib"}, fixture},
                                     {{"Null", "EntryPoint"}, "LeaveNull"},
                                     {{"Missing", "SharedLib"}, "/nonexistent/apps.so"},
                                     {{"NoEntry", "SharedLib"}, fixture},
                                     {{"Again", "SharedLib"}, fixture},
                                     {{"Again", "EntryPoint"}, "StoreFactory"}});
    TRecordingCounter counter;
    OmAppPokeObjectCounter(&counter);
    OmAppInitialize2(&configuration);
    // The second factory named "Fixture" takes the place of the first, which goes at once.
    EXPECT_EQ(counter.Calls(), (std::vector<std::string>{"+TMfAppFactory", "+TMfAppFactory", "-TMfAppFactory"}));

    int32_t minimum = 0, preferred = 0;
    // Factories are found by their own name, "Fixture", not by the registry's "Good". The second
    // query therefore leaves minimum at -1 and adds the fifth error.
    OmAppGetSupportedProtocols("Fixture", &minimum, &preferred);
    EXPECT_EQ(minimum, 0x22000);
    minimum = -1;
    OmAppGetSupportedProtocols("Good", &minimum, &preferred);
    EXPECT_EQ(minimum, -1);
    OmAppFinalize();
    OmAppPokeObjectCounter(nullptr);
    EXPECT_EQ(counter.Calls().back(), "-TMfAppFactory");

    const std::string load = "cobol_app_host: DLL Load (\"" + fixture + "\") failed: ";
    std::vector<om_test::TLogEntry> errors = box.Entries("ERROR");
    // Four skipped applications and the failed query make five; the indexing below needs this
    // count, hence the assertion that stops the test.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], Error("TMfAppFactory::Initialize()", load + "Failed to create COBOL App Factory"));
    EXPECT_EQ(errors[1].Category, "TMfAppFactory::Initialize()");
    // Only the beginning is compared, because the rest is the reason given for the failed load.
    EXPECT_EQ(errors[1].Message.rfind("cobol_app_host: DLL Load (\"/nonexistent/apps.so\") failed: ", 0), 0u)
        << errors[1].Message;
    EXPECT_EQ(errors[2], Error("TMfAppFactory::Initialize()",
                               "Library name or entrypoint is blank for app \"Blank\" (@Blank)"));
    EXPECT_EQ(errors[3],
              Error("TMfAppFactory::Initialize()", load + "Could not find entrypoint \"NoEntry\""));
    EXPECT_EQ(errors[4], Error("OmAppGetSupportedProtocols", "Unknown exception"));

    // The configuration is logged once, before the applications load.
    const std::vector<om_test::TLogEntry> infos = box.Entries("INFO");
    // One entry for the configuration and one each for "Good" and "Again", the two applications
    // that load.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].Category, "ReadConfiguration");
    EXPECT_NE(infos[0].Message.find("applications=Good Null Missing Blank NoEntry Again "), std::string::npos);
    for (size_t i : {1, 2})
        EXPECT_EQ(infos[i], (om_test::TLogEntry{"cobol_app_host", "AppFactory", "INFO",
                                                "Loaded cobol app " + fixture + "@StoreFactory"}));
}

// Reading the host's settings never writes the operator's file.
TEST(CobolConfiguredHost, MissingKeysReadAsEmptyAndAreNotCreated)
{
    THostSandbox box;
    // Taken before initialization, so that any key written while reading the settings would show
    // up as a difference.
    const std::string before = om_test::ReadFile(box.Box().RegFile());
    OmAppInitialize2(nullptr);
    OmAppFinalize();
    EXPECT_EQ(om_test::ReadFile(box.Box().RegFile()), before);
    EXPECT_TRUE(box.Entries("ERROR").empty());
}

} // namespace
