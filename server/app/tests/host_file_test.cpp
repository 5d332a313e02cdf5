// A new build of a host put over the loaded file, the way a developer deploys
// it: the running server and its sessions stay on the build they started
// with, and the next start takes up the new one.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;
using server_test::kPrompt;
using server_test::TServerProcess;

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
    namespace fs = std::filesystem;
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

}  // namespace
