// Two sessions made by the library's host exports through one bridge factory:
// each gets its own application, main window and bridge application, and each
// served program's thread finds its own.
#include "AdisLink.h"
#include "host_support.h"

#include <cobapi/OmbrelsAppfactory.h>
#include <om/IOmHostApp.h>
#include <omtest/RecordingSession.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using cobrt::Ref;

namespace {

constexpr auto kBound = std::chrono::seconds(30);

Ref gFactory;
std::vector<Ref> gMade;

// The factory the library creates: every question goes to one bridge factory,
// and what it makes is kept.
class AdisTestAppfactory final : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "adis-test-appfactory";

    Ref createapp(int32_t host) override
    {
        gMade.push_back(cobrt::invoke(gFactory, "createapp", host).ref());
        return gMade.back();
    }
    void getappname(cobrt::Field name) { cobrt::invoke(gFactory, "getappname", name); }
    static void define(cobrt::ClassDef<AdisTestAppfactory>& c)
    {
        c.method("createapp", &AdisTestAppfactory::createapp).method("getappname", &AdisTestAppfactory::getappname);
    }
};

const cobrt::Registrar<AdisTestAppfactory> gClass;

// The served program: each thread's application, kept once both are running.
std::mutex gLock;
std::condition_variable gChanged;
std::vector<uint32_t> gFound;

int32_t Program()
{
    uint32_t application = 0;
    CobAdisGetApplication(&application);
    std::unique_lock lock(gLock);
    gFound.push_back(application);
    gChanged.notify_all();
    // Both sessions' programs run at once.
    gChanged.wait_for(lock, kBound, [] { return gFound.size() >= 2; });
    return 0;
}

TEST(AdisAppFactory, TwoSessionsGetIndependentApplicationsMainWindowsAndBridgeApplications)
{
    bridge_test::THostSandbox box;
    CreateOmbrelsAdisAppFactory(&gFactory.id);
    bridge_test::RecordFactoryClass("adis-test-appfactory");
    OmAppInitialize2(nullptr);
    void* entry = reinterpret_cast<void*>(&Program);
    CobSetAdisAppEntrypoint(&entry);

    omtest::TRecordingSession firstSession, secondSession;
    char error[500] = {};
    IOmHostApp* first = OmAppCreateApp2("ombrels-adis-lib", &firstSession, nullptr, error, sizeof error);
    ASSERT_NE(first, nullptr) << error;
    IOmHostApp* second = OmAppCreateApp2("ombrels-adis-lib", &secondSession, nullptr, error, sizeof error);
    ASSERT_NE(second, nullptr) << error;

    ASSERT_EQ(gMade.size(), 2u);
    EXPECT_NE(gMade[0], gMade[1]);
    std::vector<Ref> windows;
    for (const Ref application : gMade) {
        EXPECT_EQ(cobrt::class_name_of(application), "ombrels-application");
        windows.push_back(cobrt::invoke(application, "get-main-window").ref());
        EXPECT_EQ(cobrt::class_name_of(windows.back()), "ombrels-adis-main-window");
        EXPECT_EQ(cobrt::invoke(windows.back(), "get-application").ref(), application);
    }
    EXPECT_NE(windows[0], windows[1]);

    // Started as a session starts them, each main window's panel makes its
    // bridge application, which starts the program on a thread of its own.
    for (IOmHostApp* app : {first, second}) {
        app->Reset();
        app->Start();
    }
    {
        std::unique_lock lock(gLock);
        ASSERT_TRUE(gChanged.wait_for(lock, kBound, [] { return gFound.size() >= 2; }));
    }
    EXPECT_TRUE(cobrt::wait_for_threads(kBound));
    EXPECT_NE(gFound[0], 0u);
    EXPECT_NE(gFound[1], 0u);
    EXPECT_NE(gFound[0], gFound[1]);
    for (const uint32_t bridge : gFound)
        EXPECT_EQ(cobrt::class_name_of(Ref(bridge)), "ombrels-adis-application");

    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(second->Release(), 0);
    OmAppFinalize();
}

} // namespace
