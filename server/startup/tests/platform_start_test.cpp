// The platform's start and stop with the server's three singletons.
#include "om/Configuration.h"
#include "om/EventQueue.h"
#include "om/PlatformStart.h"
#include "om/SessionManager.h"
#include "om/Singleton.h"

#include <compat/registry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Gives each test a fresh temporary folder and a settings file that sends the logs into it, and
// stops the platform afterwards even when a test ended early at an ASSERT.
class StartupPlatform : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ombrel-startup.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before UseFile is given its path.
        std::ofstream(FDir + "/ombrel.reg") << "Windows Registry Editor Version 5.00\n\n"
                                            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
                                            << "\"LogDir\"=\"" << FDir << "/logs\"\n";
        compat::registry::UseFile(FDir + "/ombrel.reg");
    }
    void TearDown() override
    {
        // Comes before the folder's removal, because the running platform has its log folder in
        // there. A test that has already stopped the platform is no trouble: a repeated stop
        // answers 0.
        OmPlatformStop();
        std::filesystem::remove_all(FDir);
    }

    // Joins the text of every file in logs/system, in no particular order. The directory iterator
    // throws if that folder does not exist, so call it only after a start.
    std::string Log() const
    {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(FDir + "/logs/system")) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

    std::string FDir;
};

TEST_F(StartupPlatform, RegistersTheThreeSingletonsAndStopRemovesThem)
{
    OmPlatformStart(1);
    TOmSingletonManager* manager = TOmSingletonManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->PlatformFlag(), 1);
    TOmServerConfiguration* configuration = TOmServerConfigurationSingleton::Instance(true);
    TOmEventQueue* queue = TOmEventQueueSingleton::Instance(true);
    TOmSessionManager* sessions = TOmSessionManagerSingleton::Instance(true);
    EXPECT_NE(configuration, nullptr);
    EXPECT_NE(queue, nullptr);
    EXPECT_NE(sessions, nullptr);

    // A second start keeps what the first made.
    OmPlatformStart(1);
    EXPECT_EQ(TOmSingletonManager::Instance(), manager);
    EXPECT_EQ(TOmSessionManagerSingleton::Instance(true), sessions);

    // None of the pointers taken above is used past this stop; from here on the manager is only
    // looked up anew.
    EXPECT_EQ(OmPlatformStop(), 0);
    EXPECT_EQ(TOmSingletonManager::Instance(), nullptr);
    // Stopped twice: nothing more happens.
    EXPECT_EQ(OmPlatformStop(), 0);
    // Nothing was parked or leaked, and nothing is logged after the stop.
    const std::string log = Log();
    EXPECT_EQ(log.find("Unable to destroy"), std::string::npos) << log;
}

// Shows that a stop leaves nothing behind that blocks a new start. The stop is an ASSERT because
// the second start would prove nothing after a failed one; TearDown does the last stop.
TEST_F(StartupPlatform, StartsAgainAfterAStop)
{
    OmPlatformStart(1);
    ASSERT_EQ(OmPlatformStop(), 0);
    OmPlatformStart(1);
    EXPECT_NE(TOmSessionManagerSingleton::Instance(true), nullptr);
    EXPECT_NE(TOmEventQueueSingleton::Instance(true), nullptr);
}

}  // namespace
