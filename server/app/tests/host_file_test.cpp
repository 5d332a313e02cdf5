// A new build of a host put over the loaded file, the way a developer deploys
// it: the running server and its sessions stay on the build they started
// with, and the next start takes up the new one; a build that was refused is
// taken up as soon as a fixed one is put over it. The private copies: where
// they go, and that only they are ever removed. The mistakes of a host's
// exports, each said at load or to the client.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::CountOf;
using server_test::kPrompt;
using server_test::TScopedEnvironment;
using server_test::TServerProcess;
namespace fs = std::filesystem;

std::string Fixture(const std::string& name)
{
    return std::string(FIXTURE_HOSTS_DIR) + "/" + name;
}

TLines Greeting(const std::string& text)
{
    return {"Y:MainWindow:message:1:" + text, "::END", "::ENDRESPONSE"};
}

void OpenHello(TScriptedClient& client, int port)
{
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    EXPECT_EQ(omtest::FindValue(client.RequestGroup(omtest::DemoHandshake("Hello")), "Compat"), "ok");
    const TLines window = client.Request({"Start"});
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(window.back(), "::ENDRESPONSE");
}

// `cp` rewrites the file in place, through the pages the loader mapped;
// `mv` puts a new file under the name.
void Replace(const std::string& target, const std::string& build, bool inPlace)
{
    if (inPlace) {
        // What cp does: open the existing file with O_TRUNC and write into it.
        std::FILE* file = std::fopen(target.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(::ftruncate(fileno(file), 0), 0);
        const std::string bytes = server_test::ReadFile(build);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    } else {
        fs::copy_file(build, target + ".new", fs::copy_options::overwrite_existing);
        fs::rename(target + ".new", target);
    }
}

TEST(HostFile, ANewBuildOverTheLoadedFileLeavesTheServerOnItsBuild)
{
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "cp" : "mv");
        TServerProcess server;
        server.Start();
        server.ReadUntil(kPrompt);
        TScriptedClient ann;
        OpenHello(ann, server.Port());
        EXPECT_EQ(ann.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), Greeting("Hello, Ann!"));

        Replace(server.Dir() + "/Apps/hello.so", OTHER_BUILD_PATH, inPlace);

        // The session answers, and a new one is served by the same build.
        EXPECT_EQ(ann.RequestGroup({"VC|MainWindow|name|Cy", "A|MainWindow|greet||"}), Greeting("Hello, Cy!"));
        TScriptedClient bob;
        OpenHello(bob, server.Port());
        EXPECT_EQ(bob.RequestGroup({"A|MainWindow|greet||"}), Greeting("Hello, world!"));
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0) << server.Output() << server.Log();
        // The loaded build was named when it was loaded.
        EXPECT_NE(server.Log().find("Loaded hello.so (./Apps/hello.so, modified "), std::string::npos) << server.Log();
    }
}

// Asks for an application by its name, which makes the server look for new
// hosts when it knows no such name; answers the handshake's reply.
TLines Ask(const TServerProcess& server, const std::string& application)
{
    TScriptedClient client;
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
    return client.RequestGroup(omtest::DemoHandshake(application));
}

// The console's list of the applications served.
std::string Served(TServerProcess& server)
{
    server.Send("Ombrels\n");
    return server.ReadUntil(kPrompt);
}

constexpr char NoAppName[] = "does not export OmAppGetAppName";

// A refused host stays mapped (a C++ host with unique symbols does); the fixed
// build put over it, by cp or mv, gets a copy and a mapping of its own.
TEST(HostFile, AFixedBuildIsTakenUpAfterAFailedLoad)
{
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "cp" : "mv");
        TServerProcess server;
        server.Start();
        server.ReadUntil(kPrompt);
        fs::copy_file(Fixture("stale.so"), server.Dir() + "/Apps/late.so");
        Ask(server, "Gamma");
        EXPECT_EQ(CountOf(server.Log(), NoAppName), 1u) << server.Log();

        Replace(server.Dir() + "/Apps/late.so", Fixture("full.so"), inPlace);
        Ask(server, "Gamma");
        EXPECT_NE(Served(server).find("\tGamma\n"), std::string::npos);
        EXPECT_NE(server.Log().find("Loaded late.so (./Apps/late.so, modified "), std::string::npos) << server.Log();
        EXPECT_EQ(CountOf(server.Log(), NoAppName), 1u) << server.Log();
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
    }
}

// A build put over the file while the server loads the one before it (held in
// its initialisation) is tried again, though the one before was refused.
TEST(HostFile, ABuildPutOverAFileWhileItLoadsIsTriedAgain)
{
    TServerProcess server;
    const std::string record = server.Dir() + "/record";
    const TScopedEnvironment recording("OMBREL_HOST_RECORD", record);
    const std::string hold = record + ".hold-stale.Initialize";
    std::ofstream{hold};
    fs::copy_file(Fixture("stale.so"), server.Dir() + "/Apps/late.so");
    server.Start();
    ASSERT_TRUE(server_test::Eventually(
        [&] { return server_test::ReadFile(record).find("stale.InitializeHeld") != std::string::npos; }));
    Replace(server.Dir() + "/Apps/late.so", Fixture("full.so"), false);
    fs::remove(hold);
    server.ReadUntil(kPrompt);
    EXPECT_EQ(CountOf(server.Log(), NoAppName), 1u) << server.Log();
    Ask(server, "Gamma");
    EXPECT_NE(Served(server).find("\tGamma\n"), std::string::npos) << server.Log();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

// The private folder the log names for the copies of an Apps/ that cannot be
// written; "" when it names none.
std::string CopiesFolder(const std::string& log)
{
    std::smatch found;
    const std::regex line("\tAppFactory\tWARNING\t[^\t\n]*/Apps cannot be written \\(Permission denied\\): the "
                          "private copies of its libraries go to ([^ ,]+)/1, beside links to its files\n");
    return std::regex_search(log, found, line) ? found[1].str() : std::string();
}

// Under an unprivileged user that cannot write Apps/, a host still finds the
// library beside it through "$ORIGIN"; the log says where the copies went,
// and they go at the stop, or after a kill -9 at the next start.
TEST(HostFile, AReadOnlyAppsFolderStillServesAHostThatUsesItsNeighbours)
{
    TServerProcess server;
    for (const char* file : {"origin.so", "libfixture_neighbour.so"})
        fs::copy_file(Fixture(file), server.Dir() + "/Apps/" + file);
    server.RunUnprivileged({"Apps"});
    server.Start();
    EXPECT_NE(server.ReadUntil(kPrompt).find("\tOrigin\n"), std::string::npos) << server.Log();
    const std::string killed = CopiesFolder(server.Log());
    ASSERT_NE(killed, "") << server.Log();
    EXPECT_TRUE(fs::exists(killed));
    server.Signal(SIGKILL);
    server.Wait();
    EXPECT_TRUE(fs::exists(killed));

    server.Start();
    EXPECT_NE(server.ReadUntil(kPrompt).find("\tOrigin\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(killed));
    const std::string stopped = CopiesFolder(server.Log().substr(server.Log().find(killed) + killed.size()));
    ASSERT_NE(stopped, "");
    EXPECT_TRUE(fs::exists(stopped));
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_FALSE(fs::exists(stopped));
}

// A user's own hidden files beside the copies survive; a copy left by a
// server that is gone goes at the next start, and the server's own at its stop.
TEST(HostFile, OnlyTheServersOwnCopiesAreEverRemoved)
{
    TServerProcess server;
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string apps = server.Dir() + "/Apps/";
    const std::string stale = apps + ".hello.so.ombrel-" + std::to_string(gone) + "-1";
    for (const std::string& file : {apps + ".notes.2023-12", apps + ".cache.4000000-7", stale})
        std::ofstream{file} << "kept\n";
    server.Start();
    server.ReadUntil(kPrompt);
    EXPECT_FALSE(fs::exists(stale));
    const std::string own = ".hello.so.ombrel-" + std::to_string(server.Pid()) + "-";
    const auto copies = [&] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(apps))
            count += entry.path().filename().string().rfind(own, 0) == 0 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(copies(), 1u);
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(copies(), 0u);
    for (const char* file : {".notes.2023-12", ".cache.4000000-7"})
        EXPECT_EQ(server_test::ReadFile(apps + file), "kept\n") << file;
}

// Each mistake in a host's exports is said at load, once, with its cause; the
// client of an application that cannot be made is told so.
TEST(HostExports, MistakesAreSaidAtLoadAndToTheClient)
{
    TServerProcess server;
    for (const char* file : {"minimal.so", "shortsize.so", "overcount.so", "full.so", "dup.so", "makesnothing.so"})
        fs::copy_file(Fixture(file), server.Dir() + "/Apps/" + file);
    server.CaptureErrors();
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    const std::string log = server.Log();
    EXPECT_EQ(CountOf(log, "\tAppFactory\tINFO\tApplication library \"minimal.so\" does not export "
                           "OmAppDoesAppRequireImmediateAuthentication: its applications take a user name and "
                           "password in the handshake, and a client that sends none is answered \"Authentication "
                           "required\"\n"),
              1u)
        << log;
    for (const std::string& refusal :
         {std::string("Application library \"shortsize.so\": the name \"Short\" has 5 characters, more than the 4 "
                      "that OmAppGetMaxAppNamesSize declares; not served"),
          std::string("Application library \"overcount.so\": OmAppGetAppName(1) gave an empty name "
                      "(OmAppGetNumAppNames answered 3); not served"),
          std::string("Application library \"overcount.so\": OmAppGetAppName(2) gave an empty name "
                      "(OmAppGetNumAppNames answered 3); not served")}) {
        EXPECT_EQ(CountOf(log, "\tAppFactory\tERROR\t" + refusal + "\n"), 1u) << refusal << "\n" << log;
        EXPECT_NE(server.Errors().find(refusal + "\n"), std::string::npos) << refusal;
    }
    EXPECT_EQ(CountOf(log, "\tAppFactory\tWARNING\tApplication \"Alpha\" is served by application library "
                           "\"dup.so\", loaded first; application library \"full.so\" defines it too and does not "
                           "serve it\n"),
              1u)
        << log;
    const std::string list = startup.substr(startup.find("Loaded Ombrels:"));
    EXPECT_EQ(CountOf(list, "\tAlpha\n"), 1u) << list;
    EXPECT_NE(list.find("\tOk\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\tCounted\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("\tShor"), std::string::npos) << list;
    EXPECT_EQ(list.find("\t\n"), std::string::npos) << list;

    for (const std::string application : {"MakesNothing", "CreateThrows"}) {
        std::string reply;
        for (const std::string& line : Ask(server, application))
            reply += line + "\n";
        EXPECT_NE(reply.find("The application " + application + " could not be started. See OmbrelServer logs."),
                  std::string::npos)
            << reply;
    }
    EXPECT_NE(server.Log().find("\tAppFactory\tERROR\tApplication \"CreateThrows\" of application library "
                                "\"makesnothing.so\": OmAppCreateApp threw: no memory for the demo\n"),
              std::string::npos)
        << server.Log();
    // A later scan says nothing again of the hosts it loaded.
    Ask(server, "Unknown");
    EXPECT_EQ(CountOf(server.Log(), "does not export OmAppDoesAppRequireImmediateAuthentication"),
              CountOf(log, "does not export OmAppDoesAppRequireImmediateAuthentication"));
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
