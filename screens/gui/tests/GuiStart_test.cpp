// CobGuiStart in one process: the first call installs the bridge through
// entries looked up by name and stays until the application process ends;
// later calls run the called program's entry at once. The look-ups find
// doubles registered under the entries' names (registered programs come
// first).
#include "OmbrelsGuiLink.h"

#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gCalls;
int32_t* gCountItem = nullptr;
void* const* gEntryItem = nullptr;
std::atomic<bool> gLateThreadDone{false};
long gProgramThread = 0;

int32_t SetFactoryClass(void* cls)
{
    gCalls.push_back("CobSetAppFactoryClass " + std::to_string(*static_cast<const uint32_t*>(cls)));
    return 0;
}
int32_t Initialize(void*)
{
    gCalls.push_back("OaAppInitialize");
    return 0;
}
// The entry set runs the program's: the bridge's runner, which then holds
// the program's last surface.
int32_t SetEntry(void* item)
{
    const auto run = reinterpret_cast<int32_t (*)()>(*static_cast<void* const*>(item));
    const bool runs = item != gEntryItem && run && run() == 5;
    gCalls.push_back(std::string("CobSetAdisAppEntrypoint ") + (runs ? "runs the item's program" : "other"));
    gProgramThread = 0;
    return 0;
}
int32_t LateThread(void*)
{
    CBL_THREAD_SLEEP(300000);
    gLateThreadDone = true;
    return 0;
}
// The stand-alone process: the count is already raised; a run-time thread
// is still busy when it returns.
int32_t Main(void*)
{
    gCalls.push_back("ombrels-main " + std::to_string(*gCountItem));
    uint32_t thread = 0;
    CBL_THREAD_CREATE("gui-start-test-late", nullptr, 0, 0, 0, 0, &thread);
    return 42;
}
int32_t CalledProgram()
{
    gProgramThread = ::syscall(SYS_gettid);
    return 5;
}

TEST(GuiStart, FirstCallStartsTheProcessOnceAndLaterCallsRunTheCalledProgramInline)
{
    const std::vector<std::pair<const char*, cobrt::ProgramEntry>> doubles = {
        {"CobSetAppFactoryClass", &SetFactoryClass}, {"OaAppInitialize", &Initialize},
        {"CobSetAdisAppEntrypoint", &SetEntry},      {"ombrels-main", &Main},
        {"gui-start-test-late", &LateThread}};
    for (const auto& [name, entry] : doubles)
        ASSERT_TRUE(cobrt::register_program(name, entry)) << name;

    void* entry = reinterpret_cast<void*>(&CalledProgram);
    int32_t count = 0;
    gCountItem = &count;
    gEntryItem = &entry;
    EXPECT_EQ(CobGuiStart(&entry, &count), 42);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(gLateThreadDone);
    const std::string factory = std::to_string(cobrt::find_class("ombrels-adis-app-factory").id);
    const std::vector<std::string> first = {"CobSetAppFactoryClass " + factory, "OaAppInitialize",
                                            "CobSetAdisAppEntrypoint runs the item's program", "ombrels-main 1"};
    EXPECT_EQ(gCalls, first);
    EXPECT_EQ(gProgramThread, 0);

    // A called program: no second start-up, its entry on this thread.
    int32_t second = 0;
    EXPECT_EQ(CobGuiStart(&entry, &second), 5);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(gProgramThread, ::syscall(SYS_gettid));
    // Without an entry nothing runs; the register stays as it stood. Every
    // later call is a called program's, the count says 2 however many
    // calls there were (a running count would come back to 1 and start
    // the application again).
    void* none = nullptr;
    int32_t third = 0;
    EXPECT_EQ(CobGuiStart(&none, &third), 5);
    EXPECT_EQ(third, 2);
    EXPECT_EQ(CobGuiStart(nullptr, nullptr), 5);
    EXPECT_EQ(CobGuiStart(&entry, &third), 5);
    EXPECT_EQ(third, 2);
    EXPECT_EQ(gCalls, first);

    for (const auto& [name, unused] : doubles)
        cobrt::unregister_program(name);
    cobrt::return_code() = 0;
}

} // namespace
