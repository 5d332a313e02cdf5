// The health a balancer is told, and the client port's request line.
#include "om/ServerHealth.h"

#include <gtest/gtest.h>

namespace {

class Health : public ::testing::Test {
protected:
    void SetUp() override { OmHealthResetForTests(); }
    void TearDown() override { OmHealthResetForTests(); }
};

// The user manager's state is a detail: a database outage never takes the
// server out of the balance; the drain does until called off, the stop for good.
TEST_F(Health, OnlyTheDrainAndTheStopTakeTheServerOut)
{
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:ok\n");
    OmHealthNoteUserManager(false);
    EXPECT_EQ(OmServerHealth(), TOmHealth::Healthy);
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:ok; user manager unavailable\n");
    OmHealthNoteUserManager(true);
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:ok\n");
    OmHealthNoteDraining(true);
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:draining\n");
    OmHealthNoteDraining(false);
    EXPECT_EQ(OmServerHealth(), TOmHealth::Healthy);
    OmHealthNoteDraining(true);
    OmHealthNoteStopping();
    OmHealthNoteDraining(false);
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:stopping\n");
}

TEST_F(Health, TheJsonBodyNamesEachApplicationsState)
{
    EXPECT_EQ(OmHealthJson(OmServerHealth()), "{\"status\":\"ok\",\"userManager\":\"available\",\"applications\":[]}\n");
    OmSetHealthApplications([] {
        return std::vector<TOmApplicationHealth>{{"Hello", false, 2, 0}, {"No\"tes\n", true, 1, 3}};
    });
    OmHealthNoteUserManager(false);
    EXPECT_EQ(OmHealthJson(OmServerHealth()),
              "{\"status\":\"ok\",\"userManager\":\"unavailable\",\"applications\":["
              "{\"name\":\"Hello\",\"state\":\"ok\",\"open\":2,\"parked\":0},"
              "{\"name\":\"No\\\"tes\\u000a\",\"state\":\"logins unavailable\",\"open\":1,\"parked\":3}]}\n");
}

TEST_F(Health, OnlyTheExactLineAsksWithOrWithoutItsCarriageReturn)
{
    for (const char* line : {"HEALTH", "HEALTH\r"})
        EXPECT_TRUE(OmIsHealthRequest(line)) << line;
    for (const char* line : {"health", "HEALTHY", "HEALTH\r\r", " HEALTH", "HEALTH ", "HEALT", ""})
        EXPECT_FALSE(OmIsHealthRequest(line)) << line;
}

}  // namespace
