// One application's work holds up no other user's login: a Java
// application's thread that holds its Application's monitor while its session
// ends, and posted work that holds every worker of the event queue, leave new
// sessions of the C++ and Java samples and of another Java application opening
// in their usual time, and Quit ending the server in time.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::Eventually;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::kStopBound;
using server_test::TServerProcess;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto SetUpLimit = std::chrono::seconds(4);
#else
constexpr auto SetUpLimit = std::chrono::seconds(1);
#endif
constexpr auto WaitLimit = std::chrono::seconds(60);
constexpr int ResponseMs = 10000;

struct TApplication {
    const char* Name;
    const char* Protocol;
    const char* Forms;
};
const TApplication Hello{"Hello", "10007", "UTF-8,ASCII"};
const TApplication JavaHello{"JavaHello", "10013", "UTF-8"};
const TApplication Holding{"JavaHolding", "10013", "UTF-8"};
const TApplication HoldingToo{"JavaHoldingToo", "10013", "UTF-8"};

std::string Settings(const std::string& more)
{
    return kSettingsRoot + "JavaApps]\n\"classpath\"=\"" OJ_APPS_JAR ";" OJ_API_JAR "\"\n"
                           "\"classpath2\"=\"" OJ_HELLO_JAR "\"\n"
                           "\"server1\"=\"apps.Holding\"\n\"server2\"=\"apps.Holding$Too\"\n"
                           "\"server3\"=\"com.ombrels.samples.hello.HelloFactory\"\n\n" +
           kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\n" + more;
}

class AppIsolation : public ::testing::Test {
protected:
    // `more`: further registry sections.
    void Start(const std::string& more = "")
    {
#if defined(__SANITIZE_ADDRESS__)
        // The server runs the JVM, which raises SIGSEGV on purpose and handles
        // it; what a held call uses is left to the end on purpose.
        ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
        FServer = std::make_unique<TServerProcess>(Settings(more));
        FServer->AddHost(OJ_PLUGIN_PATH);
        FServer->Start();
        FServer->ReadUntil(kPrompt);
    }
    void TearDown() override
    {
        Release();
        if (FServer && FServer->Pid() > 0 && !FQuit) {
            FServer->Send("quit\n");
            EXPECT_EQ(FServer->Wait(WaitLimit), 0) << FServer->Output() << FServer->Log();
        }
    }

    // Handshake and Start; false when either fails.
    bool Open(TScriptedClient& client, const TApplication& application)
    {
        if (!client.Connect(static_cast<uint16_t>(FServer->Port())))
            return false;
        const TLines reply =
            client.RequestGroup(omtest::DemoHandshake(application.Name, application.Protocol, application.Forms),
                                ResponseMs);
        if (omtest::FindValue(reply, "Compat") != "ok")
            return false;
        const TLines started = client.Request({"Start"}, ResponseMs);
        return started.size() > 1 && started.back() == omtest::EndResponse;
    }
    // A new session of each application opens within the bound.
    void ExpectEachOpensPromptly(const std::vector<TApplication>& applications)
    {
        for (const TApplication& application : applications) {
            TScriptedClient client;
            const auto began = Clock::now();
            ASSERT_TRUE(Open(client, application)) << application.Name << FServer->Log();
            ASSERT_LT(Clock::now() - began, SetUpLimit) << application.Name;
        }
    }
    // Clicks the holding application's button with "<mode>:<gate>"; answers the gate.
    std::string Hold(TScriptedClient& client, const std::string& mode)
    {
        FGates.push_back(FServer->Dir() + "/gate" + std::to_string(FGates.size()));
        EXPECT_TRUE(client.SendGroup({"A|MainWindow|button||" + mode + ":" + FGates.back()}));
        return FGates.back();
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    void Release()
    {
        for (const std::string& gate : FGates)
            std::ofstream{gate};
    }
    void Quit()
    {
        FQuit = true;
        const auto began = Clock::now();
        FServer->Send("quit\n");
        EXPECT_EQ(FServer->Wait(WaitLimit), 0) << FServer->Output() << FServer->Log();
        EXPECT_LT(Clock::now() - began, kStopBound);
    }

    std::unique_ptr<TServerProcess> FServer;
    std::vector<std::string> FGates;
    bool FQuit = false;
};

// The session ends while a thread of its application holds the Application's
// monitor: the application's release waits for it, and nothing else does.
TEST_F(AppIsolation, AMonitorHeldAsItsSessionEndsHoldsUpNoLogin)
{
    // One network thread: the one where the session's end waits.
    Start(kSettingsRoot + "Network]\n\"NetworkThreads\"=\"1\"\n\n");
    TScriptedClient holding, other, java, hello;
    ASSERT_TRUE(Open(holding, Holding));
    ASSERT_TRUE(Open(other, HoldingToo));
    ASSERT_TRUE(Open(java, JavaHello));
    ASSERT_TRUE(Open(hello, Hello));

    const std::string gate = Hold(holding, "monitor");
    ASSERT_TRUE(Eventually([&] { return Exists(gate + ".holding"); }, WaitLimit));
    holding.Close();
    // The ending session's release waits for the monitor.
    ASSERT_TRUE(Eventually([&] { return Exists(gate + ".contended"); }, WaitLimit)) << FServer->Log();

    for (int round = 0; round < 3 && !HasFailure(); ++round)
        ExpectEachOpensPromptly({Hello, JavaHello, HoldingToo, Holding});
    // With the monitor still held.
    Quit();
}

// Posted runnables that wait hold every worker the queue may have; sessions
// still open as promptly as before.
struct TQueueCase {
    const char* Name;
    const char* Settings;
    int Blocked;  // workers held: the queue's maximum
};

void PrintTo(const TQueueCase& c, std::ostream* os)
{
    *os << c.Name;
}

class AppIsolationQueue : public AppIsolation, public ::testing::WithParamInterface<TQueueCase> {};

TEST_P(AppIsolationQueue, PostedWorkHoldingEveryWorkerHoldsUpNoLogin)
{
    const TQueueCase& c = GetParam();
    Start(c.Settings);
    TScriptedClient warm;
    ASSERT_TRUE(Open(warm, JavaHello));
    std::vector<TScriptedClient> holding(static_cast<size_t>(c.Blocked));
    std::vector<std::string> gates;
    for (TScriptedClient& client : holding) {
        ASSERT_TRUE(Open(client, Holding));
        gates.push_back(Hold(client, "post"));
    }
    ASSERT_TRUE(Eventually(
        [&] {
            for (const std::string& gate : gates)
                if (!Exists(gate + ".holding"))
                    return false;
            return true;
        },
        WaitLimit))
        << FServer->Log();

    ExpectEachOpensPromptly({Hello, JavaHello, Hello, JavaHello});
}

INSTANTIATE_TEST_SUITE_P(
    Queue, AppIsolationQueue,
    ::testing::Values(TQueueCase{"Default", "", 1},
                      TQueueCase{"EveryWorkerOfTheMaximum",
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
                                 "\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"4\"\n\n",
                                 4}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
