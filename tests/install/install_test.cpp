// A host built outside the tree from an installed package: the build is
// installed to a temporary prefix, the sample "Notes" is copied to a folder
// of its own and built there, with CMake (find_package) or with pkg-config,
// and the real program serves the result from its Apps/ folder.
#include "server_process.h"
#include "test_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using omtest::TLines;
using omtest::TScriptedClient;

// What the C++ guide (docs/cpp.md) gives a host's own folder.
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

// The build installed to a prefix of its own in a private folder.
class InstalledPackage : public ::testing::Test {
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

    std::string Prefix() const { return FDir + "/prefix"; }
    // What a user who cannot write the build tree does: copies the package
    // that the build installed into it.
    bool CopyBuildsPackage()
    {
        return RunShell("cp -r " + Quoted(std::string(OMBREL_BUILD_DIR) + "/installed") + " " + Quoted(Prefix()));
    }
    bool Install()
    {
        return RunShell(std::string(OMBREL_CMAKE) + " --install " + Quoted(OMBREL_BUILD_DIR) + " --prefix " +
                        Quoted(Prefix()));
    }
    // Copies the sources into a folder of their own beside a CMakeLists.txt
    // and builds them there against the prefix; answers the build folder, ""
    // on failure.
    std::string CMakeBuild(const std::string& name, const std::vector<std::string>& sources,
                           const std::string& lists)
    {
        const std::string source = FDir + "/" + name;
        fs::create_directories(source);
        for (const std::string& file : sources)
            fs::copy_file(file, source + "/" + fs::path(file).filename().string());
        om_test::WriteFile(source + "/CMakeLists.txt", lists);
        const std::string cmake = OMBREL_CMAKE;
        const std::string launcher = OMBREL_CXX_LAUNCHER;
        const bool built =
            RunShell(cmake + " -S " + Quoted(source) + " -B " + Quoted(source + "/build") + " -G " +
                     Quoted(OMBREL_GENERATOR) + " -DCMAKE_CXX_COMPILER=" + Quoted(OMBREL_CXX) +
                     (launcher.empty() ? "" : " -DCMAKE_CXX_COMPILER_LAUNCHER=" + Quoted(launcher)) +
                     " -DCMAKE_PREFIX_PATH=" + Quoted(Prefix())) &&
            RunShell(cmake + " --build " + Quoted(source + "/build"));
        return built ? source + "/build" : "";
    }

    std::string FDir;
};

class OutOfTreeHost : public InstalledPackage, public ::testing::WithParamInterface<std::string> {
protected:
    // Copies the build's package and builds the sample against it, outside the tree;
    // answers the host's file, "" on failure.
    std::string InstallAndBuild()
    {
        if (!CopyBuildsPackage())
            return "";
        if (GetParam() == "CMake") {
            const std::string built = CMakeBuild("notes", {NOTES_SOURCE}, HostCMakeLists);
            return built.empty() ? "" : built + "/notes.so";
        }
        // The C++ guide's one line, with the installed .pc file on the search path.
        const std::string source = FDir + "/notes";
        fs::create_directories(source);
        fs::copy_file(NOTES_SOURCE, source + "/notes_host.cpp");
        const bool built = RunShell("cd " + Quoted(source) + " && export PKG_CONFIG_PATH=" +
                                    Quoted(Prefix() + "/lib/pkgconfig") + " && " + OMBREL_CXX +
                                    " -shared -o notes.so notes_host.cpp $(" + OMBREL_PKG_CONFIG +
                                    " --cflags --libs ombrel-host)");
        return built ? source + "/notes.so" : "";
    }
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
                      "::A:$n:message", ":note:TextField::10,40:200,24:L", "::A:$n:note",
                      ":add:Button:Add:220,40:90,24:L", "::A:$n:add", ":notes:List::10,70:200,120:L",
                      "::A:$n:notes", ":count:Button:Count:220,70:90,24:L", "::A:$n:count", "END_OF_FIELDS",
                      "CreateWindow:NotesWindow:MainWindow:C,C:320,200:Notes", "::END", "ClWrkDlg",
                      "::ENDRESPONSE"}));
    // Each click copies the field into the label and grows the list.
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|milk", "A|MainWindow|add||"}),
              (TLines{"Y:MainWindow:message:1:milk", "Y::notes:items:milk", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|eggs", "A|MainWindow|add||"}),
              (TLines{"Y:MainWindow:message:1:eggs", "Y::notes:items:milk,eggs", "::END", "::ENDRESPONSE"}));
    // The second window opens with the count, and follows the list.
    EXPECT_EQ(client.RequestGroup({"A|MainWindow|count||"}),
              (TLines{"CreateWindowType:CountWindow", ":count:Label::10,10:180,20:L", "::A:$n:count",
                      ":close:Button:Close:10,40:90,24:L", "::A:$n:close", "END_OF_FIELDS",
                      "CreateWindow:CountWindow:Count:C,C:200,70:Count", "::END", "Y:Count:count:1:2 notes", "::END",
                      "::ENDRESPONSE"}));
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|a,b", "A|MainWindow|add||"}),
              (TLines{"Y:MainWindow:message:1:a,b", "Y::notes:items:milk,eggs,a\\,b", "Y:Count:count:1:3 notes",
                      "::END", "::ENDRESPONSE"}));
    // The second window closes itself from its own button; the count stops.
    EXPECT_EQ(client.RequestGroup({"A|Count|close||"}), (TLines{"DestroyWindow:Count", "::END", "::ENDRESPONSE"}));
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|note|tea", "A|MainWindow|add||"}),
              (TLines{"Y:MainWindow:message:1:tea", "Y::notes:items:milk,eggs,a\\,b,tea", "::END", "::ENDRESPONSE"}));

    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output() << server.Log();
}

// The package that the build installs into its own tree, for whoever cannot
// write the build tree (where `cmake --install` writes its manifest): copied
// to a prefix, its pkg-config file and CMake package name only folders and
// files that the copy holds, or the system's that their requirements name.
TEST_F(InstalledPackage, TheBuildsOwnCopyNamesOnlyWhatItHolds)
{
    ASSERT_TRUE(CopyBuildsPackage());
    const std::string prefix = fs::canonical(Prefix()).string();
    int ours = 0;
    for (const std::string& line :
         om_test::CommandLines("PKG_CONFIG_PATH=" + Quoted(Prefix() + "/lib/pkgconfig") + " " + OMBREL_PKG_CONFIG +
                               " --cflags-only-I --libs-only-L ombrel-host")) {
        std::istringstream flags(line);
        for (std::string flag; flags >> flag;) {
            ASSERT_TRUE(flag.starts_with("-I") || flag.starts_with("-L")) << flag;
            const fs::path folder = flag.substr(2);
            ASSERT_TRUE(fs::is_directory(folder)) << flag;
            ours += fs::canonical(folder).string().starts_with(prefix + "/") ? 1 : 0;
        }
    }
    EXPECT_EQ(ours, 2);  // the headers and the libraries

    std::ifstream file(Prefix() + "/lib/cmake/Ombrel/OmbrelConfig.cmake");
    const std::string config((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::regex named(R"(\$\{PACKAGE_PREFIX_DIR\}/([^"$;]+))");
    int paths = 0;
    for (std::sregex_iterator it(config.begin(), config.end(), named), end; it != end; ++it, ++paths)
        EXPECT_TRUE(fs::exists(Prefix() + "/" + (*it)[1].str())) << (*it)[1].str();
    EXPECT_GE(paths, 3);
    std::smatch archives;
    ASSERT_TRUE(std::regex_search(config, archives, std::regex(R"(foreach\(_ombrel_library ([^)]+)\))")));
    std::string list = archives[1].str();  // a CMake list
    std::replace(list.begin(), list.end(), ';', ' ');
    std::istringstream names(list);
    for (std::string name; names >> name;)
        EXPECT_TRUE(fs::exists(Prefix() + "/lib/ombrel/lib" + name + ".a")) << name;
}

// What the C++ guide gives the live-data samples' folder.
constexpr char LiveDataCMakeLists[] = "cmake_minimum_required(VERSION 3.25)\n"
                                      "project(quotes CXX)\n"
                                      "find_package(Ombrel REQUIRED)\n"
                                      "add_library(quotes MODULE quote_supplier.cpp)\n"
                                      "target_link_libraries(quotes PRIVATE Ombrel::LiveData)\n"
                                      "add_executable(quote_watcher quote_watcher.cpp)\n"
                                      "target_link_libraries(quote_watcher PRIVATE Ombrel::LiveData)\n";

// A supplier and a subscriber built from the installed package alone: the
// subscriber loads the supplier and receives what it publishes.
TEST_F(InstalledPackage, LiveDataSupplierAndSubscriberBuildAndRun)
{
    ASSERT_TRUE(Install());
    const std::string built =
        CMakeBuild("quotes", {LIVE_DATA_SAMPLES "/quote_supplier.cpp", LIVE_DATA_SAMPLES "/quote_watcher.cpp"},
                   LiveDataCMakeLists);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(om_test::CommandLines(Quoted(built + "/quote_watcher") + " " + Quoted(built + "/libquotes.so") +
                                    " 2>&1"),
              (std::vector<std::string>{"ACME 101.50", "ACME 102.25", "ACME 99.75"}));
}

INSTANTIATE_TEST_SUITE_P(Builds, OutOfTreeHost, ::testing::Values("CMake", "PkgConfig"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
