// The children table when the kernel hands an ended child's pid to the next
// child: run in a pid namespace of its own, where the test picks the pids.
#include "Spawn.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char InNamespace[] = "OMBREL_TEST_IN_PID_NAMESPACE";

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Gone, or a zombie nobody reaps.
bool IsGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.compare(close + 1, 3, " Z ") == 0);
}

// Reaped: no such process at all.
bool IsReaped(pid_t pid) { return kill(pid, 0) != 0; }

// The next child of the namespace gets `pid`.
bool NextPidIs(pid_t pid)
{
    std::ofstream next("/proc/sys/kernel/ns_last_pid");
    next << pid - 1;
    next.close();
    return next.good();
}

// Runs the test in a new user and pid namespace; false when the system
// makes none.
bool RunInPidNamespace(const std::string& test, int& status)
{
    if (std::system("unshare -Urpf --mount-proc true > /dev/null 2>&1") != 0)
        return false;
    char self[4096] = "";
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    const std::string command = std::string(InNamespace) + "=1 unshare -Urpf --mount-proc '" + self +
                                "' --gtest_filter=ChildrenTest." + test;
    status = std::system(command.c_str());
    return true;
}

// Before, the second child was not in the table: its end was never seen and
// it stayed a zombie, and letting it go erased the first one's entry and
// signalled no one, so it ran on.
TEST(ChildrenTest, AChildWithAnEndedChildsPidIsWatchedAndEndedAsAnyOther)
{
    if (std::getenv(InNamespace) == nullptr) {
        int status = 0;
        if (!RunInPidNamespace("AChildWithAnEndedChildsPidIsWatchedAndEndedAsAnyOther", status))
            GTEST_SKIP() << "no pid namespace (unshare -Urpf) on this system";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return;
    }
    UtSpawn* spawner = UtSpawn::Create("children_test");
    TZtChildren& children = TZtChildren::Instance();
    std::atomic<int> firstEnds{0};
    std::atomic<int> secondEnds{0};
    // The first ends at once and is reaped; its owner holds its entry.
    const TZtChild first = spawner->Spawn({"/bin/sh", "-c", "exit 3"}, "", [&] { ++firstEnds; });
    ASSERT_GT(first.Pid, 0);
    ASSERT_TRUE(WaitFor([&] { return firstEnds.load() == 1; }));

    ASSERT_TRUE(NextPidIs(first.Pid));
    const TZtChild second = spawner->Spawn({"/bin/sleep", "30"}, "", [&] { ++secondEnds; });
    ASSERT_EQ(second.Pid, first.Pid);
    EXPECT_NE(second.Id, first.Id);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(secondEnds.load(), 0);
    EXPECT_FALSE(IsGone(second.Pid));
    // Its end is its own: seen at once and reaped.
    kill(second.Pid, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return secondEnds.load() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return IsReaped(second.Pid); }));
    EXPECT_EQ(firstEnds.load(), 1);

    // A third with that pid, let go: it gets SIGTERM and is reaped, the first
    // two let go beside it touch nobody.
    ASSERT_TRUE(NextPidIs(first.Pid));
    const TZtChild third = spawner->Spawn({"/bin/sleep", "30"});
    ASSERT_EQ(third.Pid, first.Pid);
    children.Terminate(first.Id, false);
    children.Terminate(second.Id, false);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(IsGone(third.Pid));
    children.Terminate(third.Id, false);
    EXPECT_TRUE(WaitFor([&] { return IsReaped(third.Pid); }));
    EXPECT_TRUE(WaitFor([&] {
        children.Pass();
        return children.Count() == 0;
    }));
    children.Stop();
    spawner->Release();
}

}  // namespace
