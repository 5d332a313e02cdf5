// The real server stops promptly whatever a Java application does in its
// stop: a stop() that sleeps or never returns with its client connected, a
// shutdown hook that sleeps, a thread of its own in a call back into Java.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using omtest::TScriptedClient;
using server_test::kStopBound;
using server_test::TServerProcess;

const std::string Root = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

struct TStopCase {
    const char* Mode;  // the button's parameter: what the application's stop does
    int Signal;        // 0: Quit on the console
    int Rounds;
};

class JavaStop : public ::testing::TestWithParam<TStopCase> {
protected:
    void Start()
    {
#if defined(__SANITIZE_ADDRESS__)
        // The server runs the JVM, which raises SIGSEGV on purpose and handles it;
        // what a call left running uses is kept to the end on purpose.
        ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
        FServer = std::make_unique<TServerProcess>(
            Root + "JavaApps]\n\"classpath\"=\"" OJ_APPS_JAR ";" OJ_API_JAR "\"\n\"server1\"=\"apps.StopDelay\"\n\n" +
            Root + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\n");
        FServer->AddHost(OJ_PLUGIN_PATH);
        FServer->Start();
        FServer->ReadUntil("Ombrel> ");
    }
    // A session of the application, armed with the mode.
    void Arm(TScriptedClient& client, const std::string& mode)
    {
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(FServer->Port())));
        client.RequestGroup(omtest::DemoHandshake("JavaStopDelay", "10013", "UTF-8"));
        ASSERT_GT(client.Request({"Start"}).size(), 1u);
        const omtest::TLines armed = client.RequestGroup({"A|MainWindow|button||" + mode});
        ASSERT_FALSE(armed.empty()) << FServer->Log();
        EXPECT_NE(armed.front().find(mode), std::string::npos) << armed.front();
    }
    void Stop(int signal)
    {
        if (signal == 0)
            FServer->Send("quit\n");
        else
            FServer->Signal(signal);
    }

    std::unique_ptr<TServerProcess> FServer;
};

// Quit and SIGTERM end the server within a second, every time, and an
// application's stop that does not return in time is named. A client that
// connects and sends during the stop, and a second stop request of each kind,
// change nothing.
TEST_P(JavaStop, EndsTheServerPromptly)
{
    const TStopCase& c = GetParam();
    for (int round = 0; round < c.Rounds; ++round) {
        Start();
        TScriptedClient client;
        Arm(client, c.Mode);
        Stop(c.Signal);
        TScriptedClient late;
        if (late.Connect(static_cast<uint16_t>(FServer->Port())))
            late.SendGroup(omtest::DemoHandshake("JavaStopDelay", "10013", "UTF-8"));
        Stop(0);
        Stop(SIGTERM);
        Stop(SIGINT);
        ASSERT_EQ(FServer->Wait(kStopBound), 0) << "round " << round << FServer->Output() << FServer->Log();
        const std::string log = FServer->Log();
        EXPECT_NE(log.find("Goodbye"), std::string::npos) << log;
        EXPECT_EQ(log.find("already been destroyed"), std::string::npos) << log;
        if (std::string(c.Mode) != "hook") {
            EXPECT_NE(log.find("The application JavaStopDelay did not return from its stop in time"),
                      std::string::npos)
                << log;
        }
        FServer.reset();
    }
}

// Thousands of application threads, one of them non-daemon, do not stretch
// the stop: the server ends within the bound and names the thread it left.
TEST_F(JavaStop, ThousandsOfApplicationThreadsKeepTheStopPrompt)
{
    Start();
    TScriptedClient client;
    Arm(client, "threads");
    FServer->ReadUntil("5000 threads started");
    const auto start = std::chrono::steady_clock::now();
    Stop(0);
    const int code = FServer->Wait(std::chrono::seconds(30));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(code, 0) << FServer->Output() << FServer->Log();
    // Ending a process of 5,000 threads takes the kernel a while of its own
    // (0.4 s on a loaded machine); walking the threads' stacks took seconds.
    EXPECT_LT(took, kStopBound + std::chrono::seconds(1)) << took.count() << " ms";
    const std::string log = FServer->Log();
    const size_t named = log.find("Java threads still running: ");
    ASSERT_NE(named, std::string::npos) << FServer->Output() << log;
    EXPECT_NE(log.find("kept-thread", named), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(StopCode, JavaStop,
                         ::testing::Values(TStopCase{"sleep", 0, 4}, TStopCase{"sleep", SIGTERM, 4},
                                           TStopCase{"never", 0, 1}, TStopCase{"never", SIGTERM, 1},
                                           TStopCase{"hook", 0, 2}, TStopCase{"hook", SIGTERM, 2}),
                         [](const auto& info) {
                             return std::string(info.param.Mode) + (info.param.Signal == 0 ? "Quit" : "Sigterm");
                         });

// An application's own thread whose native call went back into Java is
// still in that call as the server stops (its application's stop waits for
// it), and returns once the stop has decided what to keep: into a machine
// object and code still there, however long the process lingers.
TEST_F(JavaStop, ACallBackIntoJavaAcrossTheStopReturnsSafely)
{
    {
        const server_test::TScopedEnvironment pause("OMBREL_TEST_JVM_DESTROY_PAUSE_MS", "2000");
        Start();
    }
    const std::string gate = FServer->Dir() + "/gate";
    TScriptedClient client;
    Arm(client, "callback:" + gate);
    // In the call before the stop: a thread of a session that has ended acts
    // for none, and its call would be refused instead.
    FServer->ReadUntil("late window waits");
    Stop(0);
    EXPECT_TRUE(server_test::Eventually([&] {
        const std::string log = FServer->Log();
        return log.find("Destroying JVM") != std::string::npos ||
               log.find("did not return from its stop in time") != std::string::npos;
    }));
    std::ofstream{gate};
    EXPECT_EQ(FServer->Wait(std::chrono::seconds(30)), 0) << FServer->Output() << FServer->Log();
}

}  // namespace
