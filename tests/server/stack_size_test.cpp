// Every EventQueue\StackSize in its range runs the real server: its SNMP
// agent, a C++ and a Java session. A size below what the threads need is
// raised, and the start says so.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

constexpr char PortOid[] = "1.3.6.1.4.1.32473.3.1.1.1.1.0";
constexpr uint32_t Minimum = 1 << 20;

std::string Settings(uint32_t stackSize)
{
    return kSettingsRoot + "EventQueue]\n\"StackSize\"=\"" + std::to_string(stackSize) + "\"\n\n" + kSettingsRoot +
           "JavaApps]\n\"classpath\"=\"" OJ_API_JAR ";" OJ_HELLO_JAR "\"\n"
           "\"server1\"=\"com.ombrels.samples.hello.HelloFactory\"\n\n" +
           kSettingsRoot + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\n";
}

// Handshake and Start of the application; the assertions name it.
void ExpectOpens(int port, const char* application, const char* protocol, const char* forms)
{
    SCOPED_TRACE(application);
    omtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    const omtest::TLines reply = client.RequestGroup(omtest::DemoHandshake(application, protocol, forms));
    ASSERT_EQ(omtest::FindValue(reply, "Compat"), "ok") << ::testing::PrintToString(reply);
    const omtest::TLines window = client.Request({"Start"});
    EXPECT_TRUE(window.size() > 1 && window.back() == "::ENDRESPONSE") << ::testing::PrintToString(window);
}

TEST(StackSize, EveryValueInTheRangeServes)
{
#if defined(__SANITIZE_ADDRESS__)
    // The JVM raises SIGSEGV on purpose and handles it.
    ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
    // A server that crashed must fail the case, not end the test at Quit.
    ::signal(SIGPIPE, SIG_IGN);
    for (const uint32_t size : {1u, 16384u, 65536u, Minimum, 1u << 30}) {
        SCOPED_TRACE(size);
        TServerProcess server(Settings(size));
        server.AddHost(OJ_PLUGIN_PATH);
        server.Start();
        const std::string startup = server.ReadUntil(kPrompt);
        const std::string raised = "EventQueue\\StackSize " + std::to_string(size) + " is below the " +
                                   std::to_string(Minimum) +
                                   " bytes that the server's threads need (the SNMP agent's, the Java machine's): "
                                   "threads get " +
                                   std::to_string(Minimum) + ".\n";
        EXPECT_EQ(startup.find(raised) != std::string::npos, size < Minimum) << startup;
        ExpectOpens(server.Port(), "Hello", "10007", "UTF-8,ASCII");
        ExpectOpens(server.Port(), "JavaHello", "10013", "UTF-8");
        EXPECT_EQ(server_test::SnmpGet(server.SnmpPort(), PortOid), std::to_string(server.Port()));
        server.Send("Quit\n");
        EXPECT_EQ(server.Wait(), 0) << server.Output().substr(0, 3000);
        EXPECT_EQ(server.Log().find("Could not attach thread to JVM."), std::string::npos);
    }
}

}  // namespace
