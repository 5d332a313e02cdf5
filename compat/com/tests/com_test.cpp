/*
 * Raises and lowers the count on the test thread and looks at it from a second thread, which must
 * see only its own.
 */
#include "compat/com.h"

#include <gtest/gtest.h>

#include <thread>

using namespace compat::com;

TEST(ComTest, PairsAreCountedPerThread)
{
    EXPECT_EQ(InitializeCount(), 0);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(InitializeCount(), 2);

    int other = -1;
    std::thread([&] {
        other = InitializeCount();
        CoUninitialize();  // nothing to undo on this thread
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(InitializeCount(), 2);

    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many stays at zero
    EXPECT_EQ(InitializeCount(), 0);
    // The surplus call left no debt, so this is a first initialisation again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}
