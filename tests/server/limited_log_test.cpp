// The real program under a burst of refused logins: the log limits the
// identical lines, and by the end of the stop every refusal is either
// written or counted.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

namespace fs = std::filesystem;

constexpr int kLogins = 100;
const std::string kRefusal = "Login refused for user \"nobody\" from 127.0.0.1: \"nobody\" is not registered";

// The context switches of the limit's thread in the process; -1 without one.
long WakerSwitches(int pid)
{
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "om-log-limit")
            continue;
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stol(line.substr(line.find(':') + 1));
        return total;
    }
    return -1;
}

TEST(LimitedLog, EveryRefusedLoginIsWrittenOrCountedByTheEndOfTheStop)
{
    TServerProcess server(kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n");
    server.Start();
    server.ReadUntil(kPrompt);
    for (int i = 0; i < kLogins; ++i)
        server_test::RefusedLogin(server.Port());
    // The count falls due in a minute: until then its thread sleeps.
    const long before = WakerSwitches(server.Pid());
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(WakerSwitches(server.Pid()), before);

    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Output();

    const std::string counted = kRefusal + " (";
    int written = 0;
    long long total = 0;
    std::istringstream log(server.Log());
    for (std::string line; std::getline(log, line);) {
        const std::string message = line.substr(line.rfind('\t') + 1);
        if (message.rfind(kRefusal, 0) != 0)
            continue;
        ++written;
        if (message.rfind(counted, 0) != 0 || message.find(" (further ") != std::string::npos) {
            ++total;
            continue;
        }
        size_t digits = 0;
        total += std::stoll(message.substr(counted.size()), &digits);
        // A count written with a line stands for that line too.
        if (message.find("; this line only counts them)", counted.size() + digits) == std::string::npos)
            ++total;
    }
    EXPECT_LT(written, kLogins);
    EXPECT_EQ(total, kLogins) << server.Log();
}

}  // namespace
