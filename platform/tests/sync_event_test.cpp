/*
 * Checks events in both reset modes, by polling on one thread and by waking others. A signal lets
 * one wait through an auto-reset event, while a manual one stays open until Reset.
 */
#include "om/SyncEvent.h"

#include "om/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(SyncEvent, ImmediateWaits)
{
    for (const bool autoReset : {true, false}) {
        TOmSyncEventRef event = OmCreateSyncEvent(autoReset);
        EXPECT_FALSE(event->WaitFor(0));
        event->Signal();
        EXPECT_TRUE(event->WaitFor(0));
        // Auto-reset: the wait consumed the signal. Manual: signalled until Reset.
        EXPECT_EQ(event->WaitFor(0), !autoReset);
        EXPECT_EQ(event->WaitFor(0), !autoReset);
        event->Reset();
        EXPECT_FALSE(event->WaitFor(0));
        // A wait with a real timeout must run out too, not just the poll with 0.
        EXPECT_FALSE(event->WaitFor(5));
    }
}

TEST(SyncEvent, SignalFromAnotherThreadWakesWaiters)
{
    struct TData {
        TOmSyncEventRef Start = OmCreateSyncEvent(false);
        TOmSyncEventRef Ready = OmCreateSyncEvent(true);
        std::atomic<int> Woken{0};
    } data;
    auto waiter = [](void* argument) {
        auto* d = static_cast<TData*>(argument);
        d->Start->Wait();
        // Counted before Ready is signalled, so a thread that passes that wait sees the increment.
        ++d->Woken;
        d->Ready->Signal();
    };
    TOmThreadRef first = OmCreateThread(waiter, &data);
    TOmThreadRef second = OmCreateThread(waiter, &data);
    data.Start->Signal();  // manual reset: both waiters pass
    ASSERT_TRUE(data.Ready->WaitFor(10000));
    // Both may have signalled the auto-reset event before the first wait.
    ASSERT_TRUE(data.Woken == 2 || data.Ready->WaitFor(10000));
    EXPECT_EQ(data.Woken.load(), 2);
    // Both threads use data, which lives on this stack, so they have to end first.
    while (!first->IsFinished() || !second->IsFinished())
        OmSleep(1);
}

TEST(SyncEvent, CountedReferences)
{
    TOmSyncEventRef event = OmCreateSyncEvent(true);
    TOmSyncEventRef copy = event;
    EXPECT_EQ(copy.Get(), event.Get());
    // The dot drops this reference and leaves the event alive through copy; event->Reset() would
    // clear the signal instead.
    event.Reset();
    copy->Signal();
    EXPECT_TRUE(copy->WaitFor(0));
}

}  // namespace
