// The handles of window and component peers that Java made and never handed
// to a window or an application come back when their session ends.
#include "plugin_fixture.h"

#include "om/AttributeMap.h"
#include "om/IOmHostApp.h"
#include "omtest/RecordingSession.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace oj_test;

namespace {

class THandleTest : public TPluginTest {
protected:
    void Start(const std::string& javaValues = "", std::vector<std::string> apps = {"apps.Shared", kMinimal})
    {
        TJvmSettings settings = WithApps(apps);
        settings.JavaValues = javaValues;
        Load(settings);
        Attributes.SetText("AppName", "JavaShared");
    }

    // A started session of JavaShared.
    struct TSession {
        omtest::TRecordingSession Recording{0x10013};
        IOmHostApp* App = nullptr;
    };
    void Open(TSession& session, const char* application = "JavaShared")
    {
        session.App = CreateApp(application, &session.Recording);
        if (session.App == nullptr)
            return;
        session.App->SetSession(&session.Recording);
        session.App->SetAttributes(&Attributes);
        session.App->Reset();
        session.App->Start();
    }
    void Close(TSession& session)
    {
        session.App->Stop();
        session.App->SetSession(nullptr);
        session.App->SetAttributes(nullptr);
        EXPECT_EQ(session.App->Release(), 0);
    }
    // Clicks the session's button with the parameter; answers what the
    // button reported.
    std::string Click(TSession& session, const char* button, const std::string& parameter)
    {
        session.Recording.Clear();
        session.App->ComponentAction("MainWindow", button, "Click", parameter.c_str());
        std::string result;
        const std::string prefix = "SetComponentValue|MainWindow|result|";
        for (const std::string& call : session.Recording.Calls())
            if (call.rfind(prefix, 0) == 0)
                result = call.substr(prefix.size(), call.find('|', prefix.size()) - prefix.size());
        return result;
    }
    // A new session of JavaShared is refused, and the client told why.
    void ExpectNewSessionRefused()
    {
        omtest::TRecordingSession refused{0x10013};
        char error[500] = {};
        EXPECT_EQ(Fn<IOmHostApp*(const char*, IOmHostSession*, void*, char*, int)>("OmAppCreateApp2")(
                      "JavaShared", &refused, nullptr, error, sizeof error),
                  nullptr);
        EXPECT_STREQ(error, "The Java host has no free handles for a new session; try again later.");
    }
    // Orphans in a session of its own, ended after the click.
    std::string Orphans(const std::string& count)
    {
        TSession session;
        Open(session);
        if (session.App == nullptr)
            return "";
        const std::string result = Click(session, "orphans", count);
        EXPECT_GT(Counter.Live("TOjWindow"), 0);
        Close(session);
        return result;
    }

    TOmAttributeMap Attributes;
};

const char kShareSpent[] = "RuntimeException: Too many Java peers: a session holds at most %d handles "
                           "(Java\\session-handle-share)";

std::string ShareSpent(int handles)
{
    char text[200];
    std::snprintf(text, sizeof text, kShareSpent, handles);
    return text;
}

}  // namespace

TEST_F(THandleTest, WindowsNeverAddedOrWhoseComponentsFailedGoWithTheirSession)
{
    Start();
    for (int session = 0; session < 4; ++session) {
        EXPECT_EQ(Orphans("500"), "failed 500");
        EXPECT_EQ(Counter.Live("TOjWindow"), 0) << session;
        EXPECT_EQ(Counter.Live("TOjComponent"), 0) << session;
    }
    EXPECT_EQ(Counter.Created("TOjWindow"), 4 * (1 + 2 * 500));
}

// A session takes at most its share of the handles (40 % by default, room
// for a window of 100,000 components); sessions of its application and of
// others start beside it, and once it has ended its handles are free again.
TEST_F(THandleTest, ASessionTakesItsShareOfTheHandlesOnly)
{
    Start();
    TSession greedy;
    Open(greedy);
    ASSERT_NE(greedy.App, nullptr);
    EXPECT_EQ(Click(greedy, "labels", "200000"), ShareSpent(104857));
    EXPECT_EQ(Orphans("500"), "failed 500");
    omtest::TRecordingSession session{0x10013};
    IOmHostApp* other = CreateApp("Minimal", &session);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Release(), 0);
    Close(greedy);
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
    EXPECT_EQ(Orphans("500"), "failed 500");
}

// The sessions of one application hold at most its share of the handles
// together (50 % by default): three sessions that fill it leave the rest to
// the other applications, and a new session of the application is refused
// saying so. Each other application always finds the part kept for it
// (here, of three, the quarter that the share leaves each of the others),
// and once the sessions have ended their handles come back.
TEST_F(THandleTest, AnApplicationsSessionsTakeItsShareOfTheHandlesOnly)
{
    Start("", {"apps.Shared", "apps.Shared$Other", kMinimal});
    TSession sessions[3];
    const std::string spent[2] = {
        ShareSpent(104857),
        "RuntimeException: Too many Java peers: the sessions of an application hold at most 131072 handles "
        "together (Java\\application-handle-share)"};
    for (int i = 0; i < 2; ++i) {
        Open(sessions[i]);
        ASSERT_NE(sessions[i].App, nullptr);
        EXPECT_EQ(Click(sessions[i], "labels", "200000"), spent[i]);
    }
    ExpectNewSessionRefused();
    TSession other;
    Open(other, "JavaSharedOther");
    ASSERT_NE(other.App, nullptr);
    EXPECT_EQ(Click(other, "labels", "200000"),
              "RuntimeException: Too many Java peers: the free handles are kept for other applications' sessions "
              "(Java\\application-handle-share)");
    omtest::TRecordingSession minimal{0x10013};
    IOmHostApp* third = CreateApp("Minimal", &minimal);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Release(), 0);
    Close(other);
    for (int i = 0; i < 2; ++i)
        Close(sessions[i]);
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
    Open(sessions[2]);
    ASSERT_NE(sessions[2].App, nullptr);
    EXPECT_EQ(Click(sessions[2], "labels", "200000"), ShareSpent(104857));
    Close(sessions[2]);
}

// Sessions that fill the whole table between them: the next one is refused
// saying so, and starts once one of them has ended.
TEST_F(THandleTest, ASessionThatFindsTheTableFullIsToldSo)
{
    Start("\"session-handle-share\"=\"50\"\n\"application-handle-share\"=\"100\"\n");
    TSession first;
    TSession second;
    for (TSession* session : {&first, &second}) {
        Open(*session);
        ASSERT_NE(session->App, nullptr);
        Click(*session, "labels", "200000");
    }
    ExpectNewSessionRefused();
    Close(first);
    EXPECT_EQ(Orphans("500"), "failed 500");
    Close(second);
}
