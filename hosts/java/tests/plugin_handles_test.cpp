// The handles of window and component peers that Java made and never handed
// to a window or an application come back when their session ends.
#include "plugin_fixture.h"

#include "om/AttributeMap.h"
#include "om/IOmHostApp.h"
#include "omtest/RecordingSession.h"

#include <string>

using namespace oj_test;

namespace {

class THandleTest : public TPluginTest {
protected:
    void SetUp() override
    {
        TPluginTest::SetUp();
        Load(WithApps({"apps.Shared", kMinimal}));
        Attributes.SetText("AppName", "JavaShared");
    }

    // One session of JavaShared whose button "orphans" runs with the
    // parameter; answers what the button reported.
    std::string Orphans(const std::string& count)
    {
        omtest::TRecordingSession session{0x10013};
        IOmHostApp* app = CreateApp("JavaShared", &session);
        if (app == nullptr)
            return "";
        app->SetSession(&session);
        app->SetAttributes(&Attributes);
        app->Reset();
        app->Start();
        session.Clear();
        app->ComponentAction("MainWindow", "orphans", "Click", count.c_str());
        std::string result;
        const std::string prefix = "SetComponentValue|MainWindow|result|";
        for (const std::string& call : session.Calls())
            if (call.rfind(prefix, 0) == 0)
                result = call.substr(prefix.size(), call.find('|', prefix.size()) - prefix.size());
        EXPECT_GT(Counter.Live("TOjWindow"), 0);
        app->Stop();
        app->SetSession(nullptr);
        app->SetAttributes(nullptr);
        EXPECT_EQ(app->Release(), 0);
        return result;
    }

    TOmAttributeMap Attributes;
};

}  // namespace

TEST_F(THandleTest, WindowsNeverAddedOrWhoseComponentsFailedGoWithTheirSession)
{
    for (int session = 0; session < 4; ++session) {
        EXPECT_EQ(Orphans("500"), "failed 500");
        EXPECT_EQ(Counter.Live("TOjWindow"), 0) << session;
        EXPECT_EQ(Counter.Live("TOjComponent"), 0) << session;
    }
    EXPECT_EQ(Counter.Created("TOjWindow"), 4 * (1 + 2 * 500));
}

// A session that takes every handle is refused more, as before; once it has
// ended every handle is free again, for every application.
TEST_F(THandleTest, ASessionThatFillsTheHandleTableFreesItWhenItEnds)
{
    EXPECT_EQ(Orphans("200000"), "RuntimeException: Too many Java peers");
    EXPECT_EQ(Counter.Live("TOjWindow"), 0);
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
    omtest::TRecordingSession session{0x10013};
    IOmHostApp* other = CreateApp("Minimal", &session);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Release(), 0);
    EXPECT_EQ(Orphans("500"), "failed 500");
}
