// A host built outside the tree from an installed package: the build is
// installed to a temporary prefix, the sample "Notes" is copied to a folder
// of its own and built there, with CMake (find_package) or with pkg-config,
// and the real program serves the result from its Apps/ folder.
#include "server_process.h"
#include "test_sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using omtest::TLines;
using omtest::TScriptedClient;

// What the README gives a host's own folder.
constexpr char HostCMakeLists[] = "cmake_minimum_required(VERSION 3.25)\n"
                                  "project(notes CXX)\n"
                                  "find_package(Ombrel REQUIRED)\n"
                                  "ombrel_add_host(notes notes_host.cpp)\n";

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Runs a shell command; false, with its output shown, when it fails.
bool RunShell(const std::string& command)
{
    std::string output;
    const bool failedBefore = ::testing::Test::HasFailure();
    for (const std::string& line : om_test::CommandLines("(" + command + ") 2>&1"))
        output += line + "\n";
    const bool failed = !failedBefore && ::testing::Test::HasFailure();
    EXPECT_FALSE(failed) << output;
    return !failed;
}

class OutOfTreeHost : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ombrel-install.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
    }

    // Installs the build to a prefix of its own and builds the sample there
    // against it, outside the tree; answers the host's file, "" on failure.
    std::string InstallAndBuild()
    {
        const std::string prefix = FDir + "/prefix";
        const std::string source = FDir + "/notes";
        const std::string cmake = OMBREL_CMAKE;
        if (!RunShell(cmake + " --install " + Quoted(OMBREL_BUILD_DIR) + " --prefix " + Quoted(prefix)))
            return "";
        fs::create_directories(source);
        fs::copy_file(NOTES_SOURCE, source + "/notes_host.cpp");
        if (GetParam() == "CMake") {
            om_test::WriteFile(source + "/CMakeLists.txt", HostCMakeLists);
            const std::string launcher = OMBREL_CXX_LAUNCHER;
            const bool built =
                RunShell(cmake + " -S " + Quoted(source) + " -B " + Quoted(source + "/build") + " -G " +
                         Quoted(OMBREL_GENERATOR) + " -DCMAKE_CXX_COMPILER=" + Quoted(OMBREL_CXX) +
                         (launcher.empty() ? "" : " -DCMAKE_CXX_COMPILER_LAUNCHER=" + Quoted(launcher)) +
                         " -DCMAKE_PREFIX_PATH=" + Quoted(prefix)) &&
                RunShell(cmake + " --build " + Quoted(source + "/build"));
            return built ? source + "/build/notes.so" : "";
        }
        // The README's one line, with the installed .pc file on the search path.
        const bool built = RunShell("cd " + Quoted(source) + " && export PKG_CONFIG_PATH=" +
                                    Quoted(prefix + "/lib/pkgconfig") + " && " + OMBREL_CXX +
                                    " -shared -o notes.so notes_host.cpp $(" + OMBREL_PKG_CONFIG +
                                    " --cflags --libs ombrel-host)");
        return built ? source + "/notes.so" : "";
    }

    std::string FDir;
};

TEST_P(OutOfTreeHost, IsServedFromTheServersAppsFolder)
{
    const std::string host = InstallAndBuild();
    ASSERT_FALSE(host.empty());
    ASSERT_TRUE(fs::exists(host)) << host;

    server_test::TServerProcess server;
    server.AddHost(host);
    server.Start();
    server.ReadUntil(server_test::kPrompt);

    TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
    ASSERT_EQ(omtest::FindValue(client.RequestGroup(omtest::HandshakeLines({{"ClientForms", "UTF-8,ASCII"},
                                                                             {"ClientProtocol", "10013"},
                                                                             {"AppName", "Notes"}})),
                                "Compat"),
              "ok")
        << server.Log();
    // The main window: its type, then the window itself.
    EXPECT_EQ(client.Request({"Start"}),
              (TLines{"CreateWindowType:NotesWindow", ":message:Label:Type a note and press Add.:10,10:300,20:L",
                      ":note:TextField::10,40:200,24:L", ":add:Button:Add:220,40:90,24:L",
                      ":notes:List::10,70:200,120:L", ":count:Button:Count:220,70:90,24:L", "END_OF_FIELDS",
                      "CreateWindow:NotesWindow:MainWindow:C,C:320,200:Notes", "::END", "ClWrkDlg",
                      "::ENDRESPONSE"}));
    // Each click copies the field into the label and grows the list.
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|milk", "A|MainWindow|add||"}),
              (TLines{"Y:MainWindow:message:1:milk", "Y::notes:items:milk", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|eggs", "A|MainWindow|add||"}),
              (TLines{"Y:MainWindow:message:1:eggs", "Y::notes:items:milk,eggs", "::END", "::ENDRESPONSE"}));
    // The second window opens with the count, and follows the list.
    EXPECT_EQ(client.RequestGroup({"A|MainWindow|count||"}),
              (TLines{"CreateWindowType:CountWindow", ":count:Label::10,10:180,20:L", "END_OF_FIELDS",
                      "CreateWindow:CountWindow:Count:C,C:200,40:Count", "::END", "Y:Count:count:1:2 notes", "::END",
                      "::ENDRESPONSE"}));
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|a,b", "A|MainWindow|add||"}),
              (TLines{"Y:MainWindow:message:1:a,b", "Y::notes:items:milk,eggs,a\\,b", "Y:Count:count:1:3 notes",
                      "::END", "::ENDRESPONSE"}));

    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output() << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Builds, OutOfTreeHost, ::testing::Values("CMake", "PkgConfig"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
