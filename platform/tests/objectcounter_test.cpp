/*
 * Feeds creates and destroys to the one shared counter and checks the table it prints. Printed
 * catches what the counter writes to standard output, so the checks look for whole rows of text.
 * The class names are made up here because counts gather in that shared object.
 */
#include "om/ObjectCounter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Printed(bool liveOnly)
{
    testing::internal::CaptureStdout();
    if (liveOnly)
        TOmObjectCounter::Instance().PrintLive();
    else
        TOmObjectCounter::Instance().PrintAll();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(ObjectCounterTest, PrintsCountsPerClassAndLiveOnes)
{
    TOmObjectCounter& counter = TOmObjectCounter::Instance();
    counter.CountCreate("TestWidget");
    counter.CountCreate("TestWidget");
    counter.CountDestroy("TestWidget");
    counter.CountDestroy("TestGhost");  // never created
    const std::string header = " current   create  destroy class name\n";
    const std::string all = Printed(false);
    EXPECT_EQ(all.rfind(header, 0), 0u);
    EXPECT_NE(all.find("      -1        0        1 TestGhost\n"), std::string::npos);
    EXPECT_NE(all.find("       1        2        1 TestWidget\n"), std::string::npos);
    EXPECT_LT(all.find("TestGhost"), all.find("TestWidget"));
    EXPECT_NE(Printed(true).find("TestWidget"), std::string::npos);
    counter.CountDestroy("TestWidget");
    const std::string live = Printed(true);
    EXPECT_EQ(live.find("TestWidget"), std::string::npos);
    // A live row is one whose count is not zero: the ghost at -1 stays in, the widget at 2 - 2 = 0
    // drops out.
    EXPECT_NE(live.find("TestGhost"), std::string::npos);
    EXPECT_NE(Printed(false).find("       0        2        2 TestWidget\n"), std::string::npos);
}
