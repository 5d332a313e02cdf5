/*
 * Tests that the wall clock can be replaced and restored, and that a watcher hears of changes only
 * while it is registered.
 */
#include "om/WallClock.h"

#include <ace/OS_NS_sys_time.h>
#include <gtest/gtest.h>

namespace {

ACE_Time_Value Fixed()
{
    return ACE_Time_Value(1234, 5);
}

struct TWatcher {
    void Changed() { ++Calls; }
    int Calls = 0;
};

}  // namespace

TEST(WallClockTest, ReplaceableAndWatched)
{
    TWatcher watcher;
    const TOmDelegate delegate = OmMakeDelegate(&watcher, &TWatcher::Changed);
    OmAddWallClockWatcher(delegate);
    OmSetWallClock(&Fixed);
    EXPECT_EQ(OmWallClockNow(), ACE_Time_Value(1234, 5));
    OmWallClockChanged();
    // One call came from setting the clock and one from the direct announcement.
    EXPECT_EQ(watcher.Calls, 2);
    OmRemoveWallClockWatcher(delegate);
    // Puts the system's time back for later tests in the same process, after the watcher has been
    // removed.
    OmSetWallClock(nullptr);
    EXPECT_EQ(watcher.Calls, 2);
    const ACE_Time_Value before = ACE_OS::gettimeofday();
    EXPECT_GE(OmWallClockNow(), before);
}
