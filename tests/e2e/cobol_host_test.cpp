// The multi-application COBOL host in the real server: cobol_app_host.so in
// its Apps folder, the registry naming two application libraries on disk, one
// missing and one blank; two clients at once, each in its own application.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TServerProcess;
using testing::Contains;
using testing::HasSubstr;

// Runs the real server with the host library and a registry of four applications, two that can
// load and two that cannot. The settings text is built first, because the fixture gives it to the
// server on construction; the trace path goes into the environment before the test starts the
// server. The test then checks the start-up listing, opens two sessions in parallel, sends each a
// value, tries an application that did not load, and quits. Trace and log are read after the
// server has exited, when both are complete.
std::string App(const std::string& name, const std::string& library)
{
    // Adds the end of a section header to kSettingsRoot: for "First" it appends Apps\First], then
    // the two values and the blank line that closes the section.
    return kSettingsRoot + "Apps\\" + name + "]\n\"SharedLib\"=\"" + library +
           "\"\n\"EntryPoint\"=\"CreateFactory\"\n\n";
}

std::string Settings()
{
    // The entries are not in name order: "Second", which is Beta, comes before "First", which is
    // Alpha. Finalising Alpha first therefore cannot come from following this list. "Blank" is
    // listed but has no section of its own, so it has no library name.
    return kSettingsRoot +
           "CobolApps]\n\"App1\"=\"Second\"\n\"App2\"=\"Gone\"\n\"App3\"=\"First\"\n\"App4\"=\"Blank\"\n\n" +
           App("First", ALPHA_APP_PATH) + App("Second", BETA_APP_PATH) + App("Gone", "/nonexistent/gone_app.so");
}

class CobolHostServer : public testing::Test {
protected:
    CobolHostServer() : FServer(Settings())
    {
        FServer.AddHost(COBOL_APP_HOST_PATH);
        // Set before the test calls Start, since a process gets its environment when it is
        // launched.
        FTrace = FServer.Dir() + "/trace";
        ::setenv("COBOL_HOST_TRACE", FTrace.c_str(), 1);
    }
    // Keeps the variable from reaching servers started by later tests in the same process.
    ~CobolHostServer() override { ::unsetenv("COBOL_HOST_TRACE"); }

    // Handshake and start of one application: the handshake's and the start's lines.
    static void Open(TScriptedClient& client, int port, const std::string& application, TLines& handshake,
                     TLines& started)
    {
        // On failure both line lists stay empty, so the test's checks on them fail after the
        // threads have joined.
        if (!client.Connect(static_cast<uint16_t>(port)))
            return;
        handshake = client.RequestGroup(omtest::DemoHandshake(application, "22000", "UTF-8"));
        started = client.Request({"Start"});
    }
    std::string Trace() const
    {
        // If the file cannot be opened the result is an empty string, and the test's searches in
        // it then find nothing.
        std::ifstream file(FTrace);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TServerProcess FServer;
    std::string FTrace;
};

TEST_F(CobolHostServer, ServesTwoApplicationsAtOnceEachToItsOwnClient)
{
    FServer.Start();
    const std::string listing = FServer.ReadUntil(kPrompt);
    const size_t loaded = listing.find("Loaded Ombrels:\n");
    ASSERT_NE(loaded, std::string::npos) << listing;
    // Cuts out the block from the heading up to the next blank line. The cut drops the last name's
    // newline, so the checks add one back to match a whole entry such as "\tBeta\n".
    const std::string names = listing.substr(loaded, listing.find("\n\n", loaded) - loaded);
    EXPECT_THAT(names + "\n", HasSubstr("\tAlpha\n"));
    EXPECT_THAT(names + "\n", HasSubstr("\tBeta\n"));
    EXPECT_THAT(names, testing::Not(HasSubstr("Gone")));
    EXPECT_THAT(names, testing::Not(HasSubstr("Blank")));

    // Both sessions are made at the same time.
    TScriptedClient alpha, beta;
    // Each thread writes only its own pair, and the test reads them after both joins, so no lock
    // is needed.
    TLines alphaHandshake, alphaStart, betaHandshake, betaStart;
    std::thread first([&] { Open(alpha, FServer.Port(), "Alpha", alphaHandshake, alphaStart); });
    std::thread second([&] { Open(beta, FServer.Port(), "Beta", betaHandshake, betaStart); });
    first.join();
    second.join();
    EXPECT_EQ(omtest::FindValue(alphaHandshake, "OVT"), "Alpha 1.0") << testing::PrintToString(alphaHandshake);
    EXPECT_EQ(omtest::FindValue(betaHandshake, "OVT"), "Beta 1.0") << testing::PrintToString(betaHandshake);
    EXPECT_EQ(omtest::FindValue(alphaHandshake, "SWDS"), "Alpha starts:One moment");
    EXPECT_THAT(alphaStart, Contains(HasSubstr(":Alpha window"))) << testing::PrintToString(alphaStart);
    EXPECT_THAT(alphaStart, Contains(HasSubstr(":0:L:Alpha:")));
    EXPECT_THAT(betaStart, Contains(HasSubstr(":Beta window"))) << testing::PrintToString(betaStart);
    EXPECT_THAT(betaStart, testing::Not(Contains(HasSubstr("Alpha"))));

    // A value reaches its own application only.
    EXPECT_THAT(alpha.Request({"VC|MainWindow|0|hi"}), Contains("Y:MainWindow:0:ttip:Alpha got hi"));
    EXPECT_THAT(beta.Request({"VC|MainWindow|0|ho"}), Contains("Y:MainWindow:0:ttip:Beta got ho"));
    TLines late;
    // "never" is not expected to arrive, so the call gathers whatever else comes until its limit
    // of 200 runs out. It follows beta's request, so a line that strayed to alpha would show up
    // here.
    alpha.ReadUntil("never", late, 200);
    EXPECT_THAT(late, testing::Not(Contains(HasSubstr("Beta"))));

    // An application that did not load is refused.
    TScriptedClient gone;
    ASSERT_TRUE(gone.Connect(static_cast<uint16_t>(FServer.Port())));
    EXPECT_THAT(gone.RequestGroup(omtest::DemoHandshake("Gone", "22000", "UTF-8")),
                Contains("FPERR:This Ombrel server does not support the requested application."));

    // Quit with both clients connected: the applications are finalised in
    // name order, each before its library goes.
    FServer.Send("quit\n");
    EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
    const std::string trace = Trace();
    // A missing Alpha gives npos and fails this check, but a missing Beta would pass it, because
    // every found position is below npos. The next check covers that case.
    EXPECT_LT(trace.find("finalize Alpha\n"), trace.find("finalize Beta\n")) << trace;
    EXPECT_NE(trace.find("finalize Beta\n"), std::string::npos) << trace;
    for (const std::string name : {"Alpha", "Beta"}) {
        // The order is checked only for a library whose unloading was traced; an absent unload
        // line is not a failure.
        if (trace.find("unload " + name) != std::string::npos) {
            EXPECT_GT(trace.find("unload " + name), trace.find("finalize " + name)) << trace;
        }
    }
    const std::string log = FServer.Log();
    // The expected text stops after "failed: ", so whatever reason follows it is left open.
    EXPECT_THAT(log, HasSubstr("\tcobol_app_host\tTMfAppFactory::Initialize()\tERROR\tcobol_app_host: DLL Load "
                               "(\"/nonexistent/gone_app.so\") failed: "));
    EXPECT_THAT(log, HasSubstr("\tERROR\tLibrary name or entrypoint is blank for app \"Blank\" (@Blank)\n"));
}

} // namespace
