/*
 * Checks how a session helper counts the work done under its handlers and tells its idle listeners
 * when that work ends. A handler, or an event made with one, keeps both a count and a reference on
 * the helper; the release that ends a batch calls the listeners before it returns, so
 * single-threaded tests can check right after Reset. Own and outside work are counted apart and
 * follow different rules for ending a batch. The last test covers the application's context, which
 * passes on handlers of whichever helper it holds when asked.
 */
#include "session_sandbox.h"

#include "om/SessionHelper.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <compat/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the reference count through AddRef, which returns the count with its own reference
// included. With one TOmSessionHelperRef alive AddRef gives 2 and the result is 1. The number
// means something only while no other thread takes or releases references.
int32_t References(TOmSessionHelper* helper)
{
    const int32_t count = helper->AddRef();
    helper->Release();
    return count - 1;
}

TOmServerEventRef MakeEvent(const TOmServerEventHandlerRef& handler)
{
    return TOmServerEventRef(new TOmServerEvent(handler));
}

// Returning the reference lets a test write HandlerOf(x).Reset(), which takes and releases a
// handler in one statement: a whole batch of one when nothing else is active.
TOmServerEventHandlerRef HandlerOf(IOmServerEventHandlerProvider& provider)
{
    TOmServerEventHandlerRef handler;
    provider.GetHandler(handler);
    return handler;
}

// Counts idle notifications; optionally misbehaves while notified.
class TIdleListener {
public:
    // ThrowEx and ThrowOther differ in what is thrown, an EExException or a plain int, because the
    // helper logs the two differently.
    enum class TMode { Count, ThrowEx, ThrowOther, TakeHandler };

    // Registers the address of this object, so it must stay alive and in place for as long as the
    // helper may notify.
    TIdleListener(TOmSessionHelper& helper, TMode mode = TMode::Count) : FHelper(helper), FMode(mode)
    {
        helper.IdleEvent()->AddListener(OmMakeSessionDelegate(this, &TIdleListener::OnIdle));
    }

    // Atomic because the notification runs on whichever thread releases last.
    std::atomic<int> Calls{0};
    // Activities seen at the notification (must be 0).
    std::atomic<int> SeenActivities{-1};

private:
    void OnIdle()
    {
        // Counted before the mode acts, so a listener that throws has still recorded its call.
        ++Calls;
        SeenActivities = FHelper.ActivityCount();
        switch (FMode) {
        case TMode::Count:
            break;
        case TMode::ThrowEx:
            throw EExException("x");
        case TMode::ThrowOther:
            throw 42;
        case TMode::TakeHandler:
            // Moves the count from 0 to 1 and back to 0 inside the notification, which must not
            // lead to a nested one.
            HandlerOf(FHelper).Reset();
            break;
        }
    }

    TOmSessionHelper& FHelper;
    TMode FMode;
};

TEST(SessionHelperTest, IdleOnceAtTheLastReleaseOfABatch)
{
    // Both release orders are tried: the notification has to depend on the count reaching zero,
    // not on which handler goes last.
    for (const bool firstReleasedFirst : {true, false}) {
        TOmSessionHelperRef helper = OmCreateSessionHelper();
        TIdleListener listener(*helper);
        EXPECT_EQ(References(helper.Get()), 1);
        for (int batch = 1; batch <= 2; ++batch) {
            TOmServerEventHandlerRef first = HandlerOf(*helper);
            TOmServerEventHandlerRef second = HandlerOf(*helper);
            EXPECT_EQ(helper->ActivityCount(), 2);
            // One reference is the test's own and each of the two handlers holds another.
            EXPECT_EQ(References(helper.Get()), 3);
            (firstReleasedFirst ? first : second).Reset();
            // The first release leaves one activity, so nothing new is notified: 0 calls in batch
            // 1, and still 1 in batch 2.
            EXPECT_EQ(listener.Calls, batch - 1);
            (firstReleasedFirst ? second : first).Reset();
            EXPECT_EQ(listener.Calls, batch);
            // The listener must already read zero, so the count has to drop before the
            // notification and not after it.
            EXPECT_EQ(listener.SeenActivities, 0);
        }
        EXPECT_EQ(References(helper.Get()), 1);
    }
}

TEST(SessionHelperTest, EventsCountFromConstructionToDestruction)
{
    TOmSessionHelperRef helper = OmCreateSessionHelper();
    TIdleListener listener(*helper);
    // The temporary handler is gone after this statement, so from here the event alone keeps the
    // activity open.
    TOmServerEventRef event = MakeEvent(HandlerOf(*helper));
    EXPECT_EQ(helper->ActivityCount(), 1);
    EXPECT_EQ(listener.Calls, 0);
    event.Reset();
    EXPECT_EQ(helper->ActivityCount(), 0);
    EXPECT_EQ(listener.Calls, 1);
}

TEST(SessionHelperTest, ConcurrentHandlersEndAtZero)
{
    TOmSessionHelperRef helper = OmCreateSessionHelper();
    TIdleListener listener(*helper);
    // Keeps the count at 1 or more through the 800,000 takes and releases below. Without it the
    // count could touch zero any number of times and the calls could not be predicted.
    TOmServerEventHandlerRef held = HandlerOf(*helper);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&helper] {
            for (int i = 0; i < 100000; ++i)
                HandlerOf(*helper).Reset();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(listener.Calls, 0);
    EXPECT_EQ(helper->ActivityCount(), 1);
    held.Reset();
    EXPECT_EQ(listener.Calls, 1);
    EXPECT_EQ(helper->ActivityCount(), 0);
    EXPECT_EQ(References(helper.Get()), 1);
}

TOmServerEventHandlerRef OutsideHandlerOf(TOmSessionHelper& helper)
{
    TOmServerEventHandlerRef handler;
    helper.GetOutsideHandler(handler);
    return handler;
}

// Work from outside the session's own never holds its batch open: the own
// count's zero ends the batch whatever waits from outside, and the outside
// count's zero notifies only while the session has no work of its own.
TEST(SessionHelperTest, OutsideWorkEndsABatchOnlyWhenTheSessionHasNoneOfItsOwn)
{
    TOmSessionHelperRef helper = OmCreateSessionHelper();
    TIdleListener listener(*helper);
    TOmServerEventHandlerRef outside = OutsideHandlerOf(*helper);
    TOmServerEventHandlerRef own = HandlerOf(*helper);
    // The outside handler does not show in the own count, but it holds a reference on the helper
    // just the same, hence the three references below.
    EXPECT_EQ(helper->ActivityCount(), 1);
    EXPECT_EQ(helper->OutsideActivityCount(), 1);
    EXPECT_EQ(References(helper.Get()), 3);
    // The own count falls to zero and notifies although one outside activity is still open.
    own.Reset();
    EXPECT_EQ(listener.Calls, 1);
    EXPECT_EQ(helper->OutsideActivityCount(), 1);

    own = HandlerOf(*helper);
    // The outside count reaches zero while own work is open, so the notification is left to the
    // own release that follows.
    outside.Reset();
    EXPECT_EQ(listener.Calls, 1);
    own.Reset();
    EXPECT_EQ(listener.Calls, 2);

    // With no own work, two outside handlers behave like a batch: the first release leaves one
    // open, the second notifies.
    outside = OutsideHandlerOf(*helper);
    TOmServerEventHandlerRef more = OutsideHandlerOf(*helper);
    outside.Reset();
    EXPECT_EQ(listener.Calls, 2);
    more.Reset();
    EXPECT_EQ(listener.Calls, 3);
    EXPECT_EQ(helper->OutsideActivityCount(), 0);
    EXPECT_EQ(References(helper.Get()), 1);
}

TEST(SessionHelperTest, IdleListenerTakingAHandlerDoesNotNotifyAgain)
{
    TOmSessionHelperRef helper = OmCreateSessionHelper();
    TIdleListener listener(*helper, TIdleListener::TMode::TakeHandler);
    EXPECT_NO_THROW(HandlerOf(*helper).Reset());
    EXPECT_EQ(listener.Calls, 1);
    EXPECT_EQ(helper->ActivityCount(), 0);
    EXPECT_EQ(References(helper.Get()), 1);
    HandlerOf(*helper).Reset();  // the next batch notifies as usual
    EXPECT_EQ(listener.Calls, 2);
}

// An idle listener calls into the application, which may wait for a thread
// of its own that takes a handler meanwhile: taking it must not wait for the
// notification. The handler begins the next batch.
TEST(SessionHelperTest, AHandlerTakenWhileIdleIsNotifiedDoesNotWait)
{
    TOmSessionHelperRef helper = OmCreateSessionHelper();
    std::atomic<bool> taken{false};
    std::atomic<bool> release{false};
    std::thread other;
    struct TListener {
        TOmSessionHelper& Helper;
        std::atomic<bool>& Taken;
        std::atomic<bool>& Release;
        std::thread& Other;
        std::atomic<int> Calls{0};
        bool SawTaken = false;
        void OnIdle()
        {
            // The second call comes when the other thread lets go of its handler. It must not get
            // past here, because assigning to a std::thread that is still joinable ends the
            // program.
            if (++Calls > 1)
                return;
            Other = std::thread([this] {
                TOmServerEventHandlerRef handler = HandlerOf(Helper);
                Taken = true;
                while (!Release)
                    std::this_thread::yield();
            });
            // The limit turns a deadlock into a failure: if taking a handler did wait for the
            // notification, SawTaken would stay false and the listener would return, letting the
            // other thread go on.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!Taken && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            SawTaken = Taken;
        }
    } listener{*helper, taken, release, other};
    helper->IdleEvent()->AddListener(OmMakeSessionDelegate(&listener, &TListener::OnIdle));
    HandlerOf(*helper).Reset();
    // Set only after the first notification has returned, so the other thread's handler ends a
    // second batch of its own.
    release = true;
    other.join();
    EXPECT_TRUE(listener.SawTaken);
    EXPECT_EQ(listener.Calls, 2);
    EXPECT_EQ(helper->ActivityCount(), 0);
    helper->IdleEvent()->RemoveListener(OmMakeSessionDelegate(&listener, &TListener::OnIdle));
}

// The system log in a private folder.
class SessionHelperLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before logging starts, so that whatever logging reads from the registry comes from
        // the sandbox.
        compat::registry::UseFile(Sandbox.RegistryPath());
        OmStartLogging("OmbrelServer", true);
    }
    void TearDown() override { OmStopLogging(); }

    session_test::TSandbox Sandbox;
};

TEST_F(SessionHelperLogTest, ThrowingIdleListenersAreLogged)
{
    // Line is compared from its first tab on; what the log writes ahead of that is not checked.
    struct TCase {
        TIdleListener::TMode Mode;
        std::string Line;
    };
    for (const TCase& c :
         {TCase{TIdleListener::TMode::ThrowEx, "\tTOmSessionHelper\tERROR\tEExException in TOmSessionHelper::EndActivity (x)\n"},
          TCase{TIdleListener::TMode::ThrowOther,
                "\tTOmSessionHelper\tERROR\tUnexpected exception in TOmSessionHelper::EndActivity\n"}}) {
        TOmSessionHelperRef helper = OmCreateSessionHelper();
        TIdleListener listener(*helper, c.Mode);
        TOmServerEventRef event = MakeEvent(HandlerOf(*helper));
        EXPECT_NO_THROW(event.Reset());
        EXPECT_EQ(listener.Calls, 1);
        EXPECT_EQ(References(helper.Get()), 1);
        // Both cases may share one log, but their texts differ, so the second cannot be satisfied
        // by the first one's line.
        EXPECT_NE(Sandbox.Log().find(c.Line), std::string::npos) << Sandbox.Log();
    }
}

TEST(AppSessionContextTest, HandlersCountForTheHelperHeldAtThatMoment)
{
    TOmAppSessionContextRef context = OmCreateAppSessionContext();

    // Without a helper: the default handler, counted for no session.
    const TOmServerEventHandlerRef fallback = HandlerOf(*OmDefaultEventHandler());
    EXPECT_EQ(HandlerOf(*context).Get(), fallback.Get());

    TOmSessionHelperRef first = OmCreateSessionHelper();
    TOmSessionHelperRef second = OmCreateSessionHelper();
    context->SetSessionHelper(first.Get());
    EXPECT_EQ(References(first.Get()), 2);
    // Setting the same helper again must leave the count at 2: the test's reference and the
    // context's.
    context->SetSessionHelper(first.Get());
    EXPECT_EQ(References(first.Get()), 2);

    // Made on a thread that runs the session's own work: counted as its own.
    TOmServerEventRef early;
    {
        const TOmSessionHelper::TActing acting(first.Get());
        EXPECT_TRUE(first->ActsOnThisThread());
        // The event keeps the handler it was made with, so it goes on counting for the first
        // helper after the context changes to the second.
        early = MakeEvent(HandlerOf(*context));
    }
    EXPECT_FALSE(first->ActsOnThisThread());
    EXPECT_EQ(first->ActivityCount(), 1);

    context->SetSessionHelper(second.Get());
    EXPECT_EQ(References(first.Get()), 2);  // ours and the early event's
    EXPECT_EQ(References(second.Get()), 2);
    // On any other thread (here: one that runs another session's work), as
    // work from outside.
    TOmServerEventRef late;
    {
        // Acting for the first helper does not make this thread the second one's, and the context
        // now holds the second.
        const TOmSessionHelper::TActing acting(first.Get());
        late = MakeEvent(HandlerOf(*context));
    }
    EXPECT_EQ(first->ActivityCount(), 1);
    EXPECT_EQ(second->ActivityCount(), 0);
    EXPECT_EQ(second->OutsideActivityCount(), 1);

    early.Reset();
    late.Reset();
    EXPECT_EQ(first->ActivityCount(), 0);
    EXPECT_EQ(second->OutsideActivityCount(), 0);

    context->SetSessionHelper(nullptr);
    EXPECT_EQ(References(second.Get()), 1);
    EXPECT_EQ(HandlerOf(*context).Get(), fallback.Get());

    // The provider's reserved slots are the context's reference operations.
    IOmServerEventHandlerProvider& provider = *context;
    // Takes a reference through the interface, so the object outlives the Reset below and the
    // provider stays valid until Reserved2.
    provider.Reserved1();
    context.Reset();
    provider.Reserved2();  // the last reference: deletes (checked by the sanitizers)
}

}  // namespace
