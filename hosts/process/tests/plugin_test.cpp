// The plug-in's exports and its end: what the server sees of the library.
#include "process_host_harness.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using testing::UnorderedElementsAre;
using zttest::TAppRef;
using zttest::TProcessHost;

std::size_t EntryCount(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : zttest::fs::directory_iterator(folder))
        ++count;
    return count;
}

std::size_t ThreadCount() { return EntryCount("/proc/self/task"); }
std::size_t DescriptorCount() { return EntryCount("/proc/self/fd"); }

TEST(PluginTest, ExportsExactlyItsFunctions)
{
    FILE* pipe = popen((std::string("nm -D --defined-only ") + PROCESS_HOST_PATH).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of("\n") + 1);
        names.push_back(text.substr(text.rfind(' ') + 1));
    }
    pclose(pipe);
    EXPECT_THAT(names, UnorderedElementsAre("OmAppInitialize", "OmAppFinalize", "OmAppEndChildren", "OmAppNoteUnservedApp",
                                            "OmAppGetMaxAppNamesSize",
                                            "OmAppGetNumAppNames", "OmAppGetAppName", "OmAppCreateApp3",
                                            "OmAppDoesAppRequireImmediateAuthentication", "OmAppGetNumSupportedForms",
                                            "OmAppGetMaxSupportedFormsSize", "OmAppGetSupportedForm"));
}

TEST(PluginTest, OneFormUtf8)
{
    TProcessHost host;
    host.Start();
    EXPECT_EQ(host.NumForms("any"), 1);
    EXPECT_EQ(host.MaxFormSize("any"), 5);
    for (int32_t index : {0, 1, 7}) {
        char form[6] = {};
        host.GetForm("any", index, form);
        EXPECT_STREQ(form, "UTF-8");
    }
}

// Finalisation ends every thread of the host and its children and closes
// every descriptor of theirs, so that nothing of the host runs or stays open
// once the server unloads it.
TEST(PluginTest, FinalizeThenUnloadLeavesNothingRunning)
{
    // A sanitizer's own thread starts with the first thread of the process.
    std::thread([] {}).join();
    const std::size_t threads = ThreadCount();
    const std::size_t descriptors = DescriptorCount();
    {
        TProcessHost host;
        host.AddProgram("echo.exe");
        host.AddProgram("victim.exe");
        host.Start();
        IOmHostApp* app = host.Create("echo");
        ASSERT_NE(app, nullptr);
        const int pid = host.ChildOf("echo");
        // One that has died and been reaped, one that still runs.
        TAppRef victim(host.Create("victim"));
        ASSERT_NE(victim.App, nullptr);
        const int victimPid = host.ChildOf("victim");
        kill(victimPid, SIGKILL);
        EXPECT_TRUE(zttest::WaitFor([&] { return zttest::IsGone(victimPid); }));
        // Still held: finalisation ends its process all the same.
        host.Finalize();
        EXPECT_TRUE(zttest::IsGone(pid));
        app->Release();
        victim.Reset();
        host.Unload();
    }
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(DescriptorCount(), descriptors);
}

}  // namespace
