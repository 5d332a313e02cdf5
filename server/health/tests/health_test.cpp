// The health a balancer is told, and the client port's request line.
#include "om/ServerHealth.h"

#include <gtest/gtest.h>

namespace {

class Health : public ::testing::Test {
protected:
    void SetUp() override { OmHealthResetForTests(); }
    void TearDown() override { OmHealthResetForTests(); }
};

TEST_F(Health, TheUserManagerCountsUntilItAnswersAndTheStopForGood)
{
    EXPECT_EQ(OmServerHealth(), TOmHealth::Healthy);
    OmHealthNoteUserManager(false);
    EXPECT_EQ(OmServerHealth(), TOmHealth::UserManagerUnavailable);
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:user manager unavailable\n");
    OmHealthNoteUserManager(true);
    EXPECT_EQ(OmServerHealth(), TOmHealth::Healthy);
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:ok\n");
    OmHealthNoteUserManager(false);
    OmHealthNoteStopping();
    EXPECT_EQ(OmServerHealth(), TOmHealth::Stopping);
    OmHealthNoteUserManager(true);
    EXPECT_EQ(OmHealthAnswerLine(OmServerHealth()), "Health:stopping\n");
}

TEST_F(Health, OnlyTheExactLineAsksWithOrWithoutItsCarriageReturn)
{
    for (const char* line : {"HEALTH", "HEALTH\r"})
        EXPECT_TRUE(OmIsHealthRequest(line)) << line;
    for (const char* line : {"health", "HEALTHY", "HEALTH\r\r", " HEALTH", "HEALTH ", "HEALT", ""})
        EXPECT_FALSE(OmIsHealthRequest(line)) << line;
}

}  // namespace
