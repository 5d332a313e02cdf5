// A close of the main window while the program waits for the session thread
// to run a display's or an event's work, before that work has run: the
// program's thread ends inside its wait and nothing of the session ends.
#include "AdisBridgeDoubles.h"

using namespace adis_test;

namespace {

enum class EWait { Display, Event };

class AdisBridgeAbortBeforeTheWork : public AdisBridge, public ::testing::WithParamInterface<EWait> {};

TEST_P(AdisBridgeAbortBeforeTheWork, EndsTheProgramThreadInsideItsWait)
{
    const Ref page = ScreenNamed("page");
    std::atomic<bool> waiting{false};
    std::atomic<bool> pastWait{false};
    TGate closeQueued, posted;
    cobrt::pin<TestSessionApp>(FSessionApp)->FPosted = [&] {
        if (waiting.load())
            posted.Open();
    };
    gScript = [&] {
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        closeQueued.Wait();
        waiting = true;
        if (GetParam() == EWait::Display)
            cobrt::invoke(Ref(app), "gui-display", FMainWindow, page);
        else
            cobrt::invoke(Ref(app), "gui-close-window", FMainWindow);
        pastWait = true;
        return 0;
    };
    Start();
    // The close runs on the session thread ahead of the work the wait posts.
    FSession.Post([&] {
        posted.Wait();
        cobrt::invoke(FApplication, "on-main-window-close");
        gJournal.Add("closed");
    });
    closeQueued.Open();
    ASSERT_TRUE(gJournal.WaitFor("closed"));
    EXPECT_TRUE(cobrt::wait_for_threads(kBound));
    EXPECT_FALSE(pastWait.load());
    EXPECT_EQ(gJournal.CountOf("request-exit"), 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, AdisBridgeAbortBeforeTheWork, ::testing::Values(EWait::Display, EWait::Event));

} // namespace
