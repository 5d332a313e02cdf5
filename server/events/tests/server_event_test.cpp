/*
 * Tests the reference counts, composites and member events of the server's event classes. Small
 * helpers stand in for handlers, events and targets, and count what is done to them instead of
 * acting on it. Each test drops references one by one and compares the counts in between, which
 * shows who owns what and when the last owner lets go.
 */
#include "om/Exceptions.h"
#include "om/ServerEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <string>
#include <vector>

namespace {

// A handler that counts what events do to it.
class TCountingHandler : public IOmServerEventHandler {
public:
    // Both calls only count and return their own running total, never a number of references left.
    // Nothing is deleted, so the handler can live on the test's stack.
    int32_t AddRef() override { return ++AddRefs; }
    int32_t Release() override { return ++Releases; }
    int AddRefs = 0;
    int Releases = 0;
};

// Records its own destruction and its firing order.
class TProbeEvent : public TOmServerEvent {
public:
    TProbeEvent(const TOmServerEventHandlerRef& handler, int id, std::vector<int>* fired, int* deleted,
                bool throws = false)
        : TOmServerEvent(handler), FId(id), FFired(fired), FDeleted(deleted), FThrows(throws)
    {
    }
    ~TProbeEvent() override
    {
        // Null when a test does not care about deletions.
        if (FDeleted)
            ++*FDeleted;
    }
    void Fire() override
    {
        // Recorded before the throw, so a failing child also shows up in the order.
        if (FFired)
            FFired->push_back(FId);
        if (FThrows)
            throw EExException("child failed");
    }

private:
    int FId;
    std::vector<int>* FFired;
    int* FDeleted;
    bool FThrows;
};

TOmServerEventHandlerRef DefaultHandler()
{
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    return handler;
}

// A counted target for member events.
class TTarget {
public:
    int32_t AddRef() { return ++Count; }
    // At zero it only reports the deletion and leaves the object in place, so a test can still
    // look at it; the test frees the memory itself.
    int32_t Release()
    {
        const int32_t count = --Count;
        if (count == 0)
            ++*Deleted;
        return count;
    }
    void Touch() { ++Touched; }
    void Take(std::string text)
    {
        Texts.push_back(text);
        text += "changed";  // the stored text must not change
    }
    // Starts with the creator's reference already counted, unlike a server event, whose first
    // AddRef returns 1.
    int32_t Count = 1;
    int* Deleted;
    int Touched = 0;
    std::vector<std::string> Texts;
};

}  // namespace

// Drives the count by hand, 1, 2, 1, 0, on a bare pointer without a holder that would add calls of
// its own.
TEST(ServerEventTest, LastReleaseDeletesOnceAndReleasesTheHandlerOnce)
{
    TCountingHandler handler;
    int deleted = 0;
    {
        TOmServerEventHandlerRef ref(&handler);
        auto* event = new TProbeEvent(ref, 1, nullptr, &deleted);
        EXPECT_EQ(event->AddRef(), 1);  // the maker's reference
        EXPECT_EQ(event->AddRef(), 2);  // a queued block's
        EXPECT_EQ(event->GetTimeStamp(), ACE_Time_Value::zero);
        EXPECT_EQ(event->Release(), 1);
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(event->Release(), 0);
        EXPECT_EQ(deleted, 1);
    }
    // Read after the block, because the local holder gives its reference back only there; the
    // event gave back its own when it was deleted.
    EXPECT_EQ(handler.AddRefs, 2);  // the holder's and the event's
    EXPECT_EQ(handler.Releases, 2);
}

// The default handler is one static object, so its count stays the same whatever is called on it,
// and asking for it twice gives the same address.
TEST(ServerEventTest, DefaultHandlerCountsNothing)
{
    IOmServerEventHandlerProvider* provider = OmDefaultEventHandler();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider, OmDefaultEventHandler());
    TOmServerEventHandlerRef handler;
    provider->GetHandler(handler);
    ASSERT_TRUE(handler);
    const int32_t before = handler->AddRef();
    EXPECT_EQ(handler->AddRef(), before);
    EXPECT_EQ(handler->Release(), before);
    provider->Reserved1();
    provider->Reserved2();
}

// Builds a composite within a composite: outer holds events 1 to 3 and inner, and inner holds 4, 5
// and an empty composite.
TEST(ServerEventTest, CompositeCountsAndFiresInOrder)
{
    std::vector<int> fired;
    int deleted = 0;
    TOmCompositeServerEventRef empty;
    TOmCompositeServerEvent::Create(empty, DefaultHandler());
    empty->Fire();
    EXPECT_EQ(empty->GetEventCount(), 0);

    TOmCompositeServerEventRef outer;
    TOmCompositeServerEvent::Create(outer, DefaultHandler());
    for (int id = 1; id <= 3; ++id)
        outer->Add(TOmServerEventRef(new TProbeEvent(DefaultHandler(), id, &fired, &deleted)));
    EXPECT_EQ(outer->GetEventCount(), 3);

    TOmCompositeServerEventRef inner;
    TOmCompositeServerEvent::Create(inner, DefaultHandler());
    inner->Add(TOmServerEventRef(new TProbeEvent(DefaultHandler(), 4, &fired, &deleted)));
    inner->Add(TOmServerEventRef(new TProbeEvent(DefaultHandler(), 5, &fired, &deleted)));
    outer->Add(TOmServerEventRef(inner.Get()));
    // Added to inner after inner went into outer: outer refers to the same object, so it sees
    // later additions too.
    inner->Add(TOmServerEventRef(empty.Get()));
    // A composite counts its children's events and not itself: 3 + (2 + 0) = 5.
    EXPECT_EQ(outer->GetEventCount(), 5);

    outer->Fire();
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3, 4, 5}));
    // Giving up these two holders deletes nothing, since outer still refers to inner and inner to
    // the empty one. Resetting outer then releases the whole tree.
    inner.Reset();
    empty.Reset();
    EXPECT_EQ(deleted, 0);
    outer.Reset();
    EXPECT_EQ(deleted, 5);  // every child went with the composite
}

// The second of three children throws: the exception leaves Fire, the third child is not fired,
// and the guard gives the lock back on the way out.
TEST(ServerEventTest, ThrowingChildEndsThePassAndReleasesTheLock)
{
    std::vector<int> fired;
    TOmCompositeServerEventRef composite;
    TOmCompositeServerEvent::Create(composite, DefaultHandler());
    composite->Add(TOmServerEventRef(new TProbeEvent(DefaultHandler(), 1, &fired, nullptr)));
    composite->Add(TOmServerEventRef(new TProbeEvent(DefaultHandler(), 2, &fired, nullptr, true)));
    composite->Add(TOmServerEventRef(new TProbeEvent(DefaultHandler(), 3, &fired, nullptr)));
    EXPECT_THROW(composite->Fire(), EExException);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    // Another thread could not take a lock left held; the next pass runs in full.
    std::thread([&] { EXPECT_THROW(composite->Fire(), EExException); }).join();
    // The second pass starts again at the first child and stops at the same one.
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 1, 2}));
}

TEST(ServerEventTest, MemberEventsKeepTheirTargetAlive)
{
    int deleted = 0;
    auto* target = new TTarget;
    target->Deleted = &deleted;
    TOmServerEventRef plain;
    TOmServerEventRef text;
    OmMakeMemberEvent(plain, DefaultHandler(), target, &TTarget::Touch);
    OmMakeMemberTextEvent(text, DefaultHandler(), target, &TTarget::Take, std::string("line"));
    // The creator's reference and one for each of the two events.
    EXPECT_EQ(target->Count, 3);
    target->Release();  // the creator's reference
    EXPECT_EQ(deleted, 0);

    plain->Fire();
    text->Fire();
    // Fired twice to show that the event keeps its text: Take alters its own parameter, yet the
    // second call gets "line" again.
    text->Fire();
    EXPECT_EQ(target->Touched, 1);
    EXPECT_EQ(target->Texts, (std::vector<std::string>{"line", "line"}));
    // Leaves the text event as the only owner, so the target goes with the reset after this one.
    plain.Reset();
    EXPECT_EQ(deleted, 0);
    text.Reset();
    EXPECT_EQ(deleted, 1);
    // The target's Release does not free it, so this is no second deletion.
    delete target;

    TOmServerEventRef none;
    OmMakeMemberEvent<TTarget>(none, DefaultHandler(), nullptr, &TTarget::Touch);
    none->Fire();  // no target: nothing to call
}
