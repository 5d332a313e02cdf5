// The application list that the host builds from its ProcessAppsDebug/ folder.
#include "process_host_harness.h"

#include <gmock/gmock.h>

#include <dirent.h>

#include <algorithm>

namespace {

using om_test::TLogEntry;
using testing::Contains;
using testing::UnorderedElementsAre;
using zttest::TAppRef;
using zttest::TProcessHost;

// Left open on purpose: the user appends an application's name and the closing bracket, so "app0"
// gives the section for that application alone.
constexpr char AppsKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\";

// The first field is fixed because entries are compared whole: a message under another category or
// level does not match.
TLogEntry Entry(const std::string& category, const std::string& level, const std::string& message)
{
    return {"process_host", category, level, message};
}

TEST(AppListTest, ProgramsScriptsLibrariesAndWhatIsNotAnApplication)
{
    TProcessHost host;
    host.AddProgram("orders.exe");
    host.AddScript("REPORT.CMD");
    host.AddLibrary("tools.so");
    // Two libraries that fail differently: broken.so ends in an ERROR, while empty.so loads and
    // only draws the WARNING that it defines no applications.
    host.AddLibrary("broken.so");
    host.AddLibrary("empty.so");
    host.AddFile("x.so", "not a library");
    host.AddFile("readme.txt", "text");
    host.AddFile("plain.exe", "not executable");
    // Folders whose names end like a program's and a library's: the suffix alone must not get them
    // listed or logged.
    zttest::fs::create_directories(host.AppsDir() + "/sub.exe");
    zttest::fs::create_directories(host.AppsDir() + "/lib.so");
    host.Start();

    // Only programs are listed and logged: no ".", "..", folders or other files.
    EXPECT_THAT(host.Names(), UnorderedElementsAre("orders", "REPORT", "ToolA", "ToolB"));
    // Well above the six characters of the longest name listed here, so the size is not simply
    // that length when libraries are present.
    EXPECT_EQ(host.MaxNameSize(), 300);
    const auto log = host.LogEntries();
    // The "Loading" line comes for each candidate whatever becomes of it: x.so, broken.so and
    // empty.so have it too, although none of them adds a name.
    for (const char* name : {"orders.exe", "REPORT.CMD", "tools.so", "broken.so", "empty.so", "x.so"})
        EXPECT_THAT(log, Contains(Entry("AppFactory", "INFO",
                                        std::string("Loading ") + name + " (./ProcessAppsDebug/" + name + ")")));
    // The level has to be checked as well: the ERROR entries for x.so and broken.so also begin
    // with "Loading ".
    const auto loading = std::count_if(log.begin(), log.end(), [](const TLogEntry& entry) {
        return entry.Level == "INFO" && entry.Message.rfind("Loading ", 0) == 0;
    });
    // Two programs and four libraries; a seventh would mean that a folder, readme.txt or plain.exe
    // had been taken for a candidate.
    EXPECT_EQ(loading, 6);
    EXPECT_THAT(log, Contains(Entry("AppFactory", "ERROR",
                                    "Loading application library \"x.so\": Shared library (.dll or .dll) "
                                    "(./ProcessAppsDebug/x.so) load failed.")));
    EXPECT_THAT(log, Contains(Entry("AppFactory", "ERROR",
                                    "Loading application library \"broken.so\": Failed to load applications "
                                    "from shared library (.dll or .dll)")));
    EXPECT_THAT(log, Contains(Entry("<none>", "WARNING", "Shared library empty.so defines no applications")));
    // Before, a program without the execute bit was left out without a word.
    EXPECT_THAT(log, Contains(Entry("AppFactory", "WARNING",
                                    "./ProcessAppsDebug/plain.exe is not executable, so it is not served: run "
                                    "chmod +x ./ProcessAppsDebug/plain.exe and restart the server")));
}

// An application that the server does not serve is asked for: a program laid
// out since the start is named once, with the restart that serves it; the
// name stays a file name of the folder. Before, nothing was said.
TEST(AppListTest, AProgramAddedAfterTheStartIsNamedOnceWhenAskedFor)
{
    TProcessHost host;
    host.AddProgram("orders.exe");
    host.Start();
    // These come after Start, so the list has been built without them.
    host.AddProgram("late.exe");
    host.AddScript("latescript.cmd");
    host.AddFile("lateplain.exe", "not executable");
    om_test::WriteFile(host.Dir() + "/outside.exe", "");
    // Made executable so that the missing execute bit cannot be what keeps it out of the log: only
    // the refusal of names that lead out of the folder can.
    zttest::fs::permissions(host.Dir() + "/outside.exe", zttest::fs::perms::owner_exec, zttest::fs::perm_options::add);
    ASSERT_TRUE(host.NoteUnserved != nullptr) << "OmAppNoteUnservedApp is not exported";
    // Ten requests for three warnings: the second "late" is a repeat, "orders" is served,
    // "missing" has no file, and the rest are empty or contain a separator.
    for (const char* name : {"late", "late", "latescript", "lateplain", "orders", "missing", "../outside",
                             "..\\outside", "", "late/"})
        host.NoteUnserved(name);

    // Kept in log order, since ElementsAre below checks the order and that nothing else was warned
    // of.
    std::vector<std::string> said;
    for (const TLogEntry& entry : host.LogEntries())
        if (entry.Level == "WARNING")
            said.push_back(entry.Message);
    const std::string added = " was added after the server started: restart the server to serve the application ";
    EXPECT_THAT(said, testing::ElementsAre("./ProcessAppsDebug/late.exe" + added + "late",
                                           "./ProcessAppsDebug/latescript.cmd" + added + "latescript",
                                           "./ProcessAppsDebug/lateplain.exe is not executable, so it is not "
                                           "served: run chmod +x ./ProcessAppsDebug/lateplain.exe and restart the "
                                           "server"));
    // Being asked for adds nothing to the list: the new files stay unserved until a restart.
    EXPECT_THAT(host.Names(), testing::ElementsAre("orders"));
}

// The first of orders.exe and orders.cmd in the folder's order decides the program.
TEST(AppListTest, ANameListedTwiceRunsItsFirstFileAndLongNamesRaiseTheSize)
{
    TProcessHost host;
    host.AddProgram("orders.exe");
    host.AddScript("orders.cmd");
    // The size counts the name without its suffix: the file name has 150 characters, the listed
    // name 146.
    const std::string longName(146, 'n');
    host.AddProgram(longName + ".exe");
    host.Start();

    // Both files keep their entry under the same name; the list is not freed of duplicates.
    EXPECT_THAT(host.Names(), UnorderedElementsAre("orders", "orders", longName));
    EXPECT_EQ(host.MaxNameSize(), 146);
    std::string first;
    // The order of readdir is the file system's and not sorted, so the test reads the folder
    // itself to learn which file comes first instead of assuming one.
    DIR* folder = opendir(host.AppsDir().c_str());
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (first.empty() && (name == "orders.exe" || name == "orders.cmd"))
            first = name;
    }
    closedir(folder);
    TAppRef app(host.Create("orders"));
    ASSERT_NE(app.App, nullptr);
    // A script runs through the shell, which notes its own arguments.
    EXPECT_EQ(zttest::fs::exists(host.ChildLogDir() + "/script." + std::to_string(host.ChildOf("orders")) + ".args"),
              first == "orders.cmd");
}

TEST(AppListTest, ImmediateAuthenticationIsExactlyOne)
{
    // The value is compared as text: "01" equals 1 as a number and still gives 0.
    const std::vector<std::pair<std::string, int>> cases = {
        {"1", 1}, {"true", 0}, {"yes", 0}, {"01", 0}, {"", 0}};
    std::string registry;
    // For i = 0 this writes the section of app0 with the value "1"; the blank line ends the
    // section before the next one.
    for (std::size_t i = 0; i < cases.size(); ++i)
        registry += AppsKey + std::string("app") + std::to_string(i) +
                    "]\n\"DoesAppRequireImmediateAuthentication\"=\"" + cases[i].first + "\"\n\n";
    TProcessHost host(registry);
    for (std::size_t i = 0; i < cases.size(); ++i)
        host.AddProgram("app" + std::to_string(i) + ".exe");
    host.AddLibrary("tools.so");
    host.Start();

    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(host.Immediate(("app" + std::to_string(i)).c_str()), cases[i].second) << cases[i].first;
    // The registry text has no section for ToolA or ToolB, so their differing answers do not come
    // from it.
    EXPECT_EQ(host.Immediate("ToolA"), 0);
    EXPECT_EQ(host.Immediate("ToolB"), 1);
    EXPECT_EQ(host.Immediate("unlisted"), 0);
    // Asking about an unknown name must not enter it in the list as a side effect.
    const auto before = host.Names();
    EXPECT_EQ(host.Immediate("unlisted"), 0);
    EXPECT_EQ(host.Names(), before);
}

// A missing folder and an empty one alike.
class NoAppsTest : public testing::TestWithParam<bool> {};

TEST_P(NoAppsTest, ListsThePlaceholderWhichCreatesNothing)
{
    TProcessHost host;
    // With false the folder is never made, which is the "Missing" case.
    if (GetParam())
        zttest::fs::create_directories(host.AppsDir());
    host.Start();
    EXPECT_EQ(host.Names(), std::vector<std::string>{"- No Process Apps -"});
    // Filled beforehand so that a write by the failed creation, even of an empty text, would show.
    char error[500] = "as the server left it";
    EXPECT_EQ(host.Create3("- No Process Apps -", nullptr, &host.Context, error, sizeof error, ""), nullptr);
    EXPECT_STREQ(error, "as the server left it");
}

INSTANTIATE_TEST_SUITE_P(Folder, NoAppsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Empty" : "Missing"; });

}  // namespace
