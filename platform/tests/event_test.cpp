/*
 * Exercises an event that passes its arguments to a set of delegates, mostly through a fixture
 * with three listeners that write to one call log. A notification runs the listeners in delegate
 * order, and each may run an action that tries to change the event, throw or drop a reference
 * while the call is still in progress. The tests then compare the log and notify again, which
 * shows whether the event came out idle and with the expected listeners. Further tests cover
 * waiting by other threads, argument lists and reference counts.
 */
#include "om/Event.h"

#include "om/SyncEvent.h"
#include "om/Thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TTextEvent = TOmEvent<std::string>;

struct TCalls {
    std::vector<std::string> Seen;
};

// Listeners live in one array, so delegate order (by target address) is A, B, C.
struct TListener {
    std::string Name;
    // Not owned; it points at the log in the fixture, which must outlive the listener.
    TCalls* Calls = nullptr;
    // Optional step run inside the notification; it receives this listener's own text by reference
    // and may change it.
    std::function<void(std::string&)> Action;

    void OnText(std::string text)
    {
        // Logged before the action runs, so a listener whose action throws still appears in the
        // log.
        Calls->Seen.push_back(Name + ":" + text);
        if (Action)
            Action(text);
    }
    TOmDelegate Delegate() { return OmMakeSessionDelegate(this, &TListener::OnText); }
};

class EventTest : public testing::Test {
public:
    EventTest()
    {
        // The array must not grow once a delegate has been taken: delegates hold element
        // addresses, and a reallocation would leave them pointing at freed memory.
        for (const char* name : {"A", "B", "C"})
            Listeners.push_back({name, &Calls, nullptr});
    }
    TListener& A() { return Listeners[0]; }
    TListener& B() { return Listeners[1]; }
    TListener& C() { return Listeners[2]; }
    std::vector<std::string> Notify(const std::string& text = "t")
    {
        Calls.Seen.clear();
        Event->Notify(text);
        return Calls.Seen;
    }
    // Returns the message of a refusal, or a fixed text when nothing was thrown. Exceptions
    // outside the EExLogic family pass through. The log keeps the calls made up to the refusal, so
    // the caller can check where the notification stopped.
    std::string NotifyError(const std::string& text = "t")
    {
        Calls.Seen.clear();
        try {
            Event->Notify(text);
        } catch (const EExLogic& e) {
            return e.Message();
        }
        return "no exception";
    }

    TCalls Calls;
    std::vector<TListener> Listeners;
    TOmEventRef<std::string> Event;
    using TSeen = std::vector<std::string>;
};

TEST_F(EventTest, EmptyEventNotifiesNothing)
{
    EXPECT_TRUE(Notify().empty());
    // Removing a delegate that was never added is accepted without an exception.
    Event->RemoveListener(A().Delegate());
    EXPECT_TRUE(Notify().empty());
}

TEST_F(EventTest, ListenersAreCalledInOrderWithTheirOwnCopy)
{
    Event->AddListener(C().Delegate());
    Event->AddListener(A().Delegate());
    Event->AddListener(B().Delegate());
    // A runs first and alters its text; B and C still log "text", so the change stays in A's copy.
    A().Action = [](std::string& text) { text += " changed by A"; };
    EXPECT_EQ(Notify("text"), (TSeen{"A:text", "B:text", "C:text"}));
}

TEST_F(EventTest, AddTwiceRemoveOnce)
{
    Event->AddListener(A().Delegate());
    Event->AddListener(A().Delegate());
    // The second add is ignored rather than counted, which is why the single removal below is
    // enough to silence A.
    EXPECT_EQ(Notify(), TSeen{"A:t"});
    Event->RemoveListener(A().Delegate());
    EXPECT_TRUE(Notify().empty());
}

TEST_F(EventTest, ListenerMayRemoveItself)
{
    Event->AddListener(A().Delegate());
    Event->AddListener(B().Delegate());
    // A listener may take itself out during its own call. B is still reached in that round, and
    // only the next round lacks A.
    A().Action = [this](std::string&) { Event->RemoveListener(A().Delegate()); };
    EXPECT_EQ(Notify(), (TSeen{"A:t", "B:t"}));
    EXPECT_EQ(Notify(), TSeen{"B:t"});
}

// From inside a call, removing another listener, adding one (even one already present) and
// notifying again are refused with a message of their own kind.
TEST_F(EventTest, RefusedChangesFromInsideANotification)
{
    struct TCase {
        const char* What;
        std::function<void(EventTest&)> Action;
        const char* Message;
    };
    const TCase cases[] = {
        {"remove other", [](EventTest& t) { t.Event->RemoveListener(t.B().Delegate()); }, OmEventRemovingText},
        {"add new", [](EventTest& t) { t.Event->AddListener(t.C().Delegate()); }, OmEventAddingText},
        {"add present", [](EventTest& t) { t.Event->AddListener(t.B().Delegate()); }, OmEventAddingText},
        {"nested notify", [](EventTest& t) { t.Event->Notify("inner"); }, OmEventNestedText},
    };
    Event->AddListener(A().Delegate());
    Event->AddListener(B().Delegate());
    for (const TCase& c : cases) {
        bool once = true;
        A().Action = [&](std::string&) {
            // The action runs only in the first notification; the second one below must find A
            // passive, or it would be refused again.
            if (std::exchange(once, false))
                c.Action(*this);
        };
        // Uncaught in the listener: the notification ends there and the caller gets it.
        EXPECT_EQ(NotifyError(), c.Message) << c.What;
        // The refusal leaves A uncaught, so B is never reached.
        EXPECT_EQ(Calls.Seen, TSeen{"A:t"}) << c.What;
        // The set is unchanged and the event idle again.
        EXPECT_EQ(Notify(), (TSeen{"A:t", "B:t"})) << c.What;
    }
}

TEST_F(EventTest, CaughtNestedRefusalLetsTheOuterNotificationGoOn)
{
    std::string refusals;
    // Catches the refusal inside the listener, so the outer notification sees a normal return and
    // goes on to the next listener.
    auto attempt = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const EExLogic& e) {
            refusals += std::string(e.Message()) + ";";
        }
    };
    A().Action = [&](std::string&) { attempt([&] { Event->Notify("inner"); }); };
    B().Action = [&](std::string&) { attempt([&] { Event->AddListener(C().Delegate()); }); };
    Event->AddListener(A().Delegate());
    Event->AddListener(B().Delegate());
    EXPECT_EQ(Notify(), (TSeen{"A:t", "B:t"}));
    // A's nested call is refused before B's add, so the messages come in that order. C was not
    // added, as the last notification confirms.
    EXPECT_EQ(refusals, std::string(OmEventNestedText) + ";" + OmEventAddingText + ";");
    A().Action = nullptr;
    B().Action = nullptr;
    EXPECT_EQ(Notify(), (TSeen{"A:t", "B:t"}));
}

TEST_F(EventTest, ListenerExceptionLeavesTheEventUsable)
{
    Event->AddListener(A().Delegate());
    Event->AddListener(B().Delegate());
    A().Action = [](std::string&) { throw std::runtime_error("listener failed"); };
    EXPECT_THROW(Event->Notify("t"), std::runtime_error);
    A().Action = nullptr;
    // Adding and removing here also prove that the exception ended the notification: were it still
    // marked as running, both calls would be refused.
    Event->AddListener(C().Delegate());
    Event->RemoveListener(B().Delegate());
    EXPECT_EQ(Notify(), (TSeen{"A:t", "C:t"}));
}

TEST_F(EventTest, ListenerMayDestroyTheLastOtherHolder)
{
    auto holder = std::make_unique<TOmEventRef<std::string>>();
    // A plain pointer without a reference of its own. A's action drops the holder in mid-call, yet
    // B must still be reached, so the event has to survive until Notify returns; after that this
    // pointer must not be used.
    TTextEvent* event = holder->Get();
    event->AddListener(A().Delegate());
    event->AddListener(B().Delegate());
    A().Action = [&](std::string&) { holder.reset(); };
    event->Notify("t");  // the event goes away when the notification ends
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(Calls.Seen, (TSeen{"A:t", "B:t"}));
}

int gPlainCalls = 0;
void PlainListener(std::string text)
{
    gPlainCalls += static_cast<int>(text.size());
}

TEST_F(EventTest, PlainFunctionsAndTextFromCString)
{
    Event->AddListener(OmMakeSessionDelegate(&PlainListener));
    Event->AddListener(A().Delegate());
    gPlainCalls = 0;
    EXPECT_EQ(Notify("four"), TSeen{"A:four"});
    // The plain function adds the text length, 4 for "four", and leaves no entry in the log.
    EXPECT_EQ(gPlainCalls, 4);

    TOmEventRef<const char*> lines;
    // The event carries const char* while OnText takes a std::string; the text variant of the
    // maker bridges the two.
    lines->AddListener(OmMakeSessionTextDelegate(&B(), &TListener::OnText));
    // A null object gives a delegate that is not set; adding it leaves B as the only listener
    // called.
    lines->AddListener(OmMakeSessionTextDelegate(static_cast<TListener*>(nullptr), &TListener::OnText));
    Calls.Seen.clear();
    lines->Notify("line");
    EXPECT_EQ(Calls.Seen, TSeen{"B:line"});
}

TEST_F(EventTest, OtherThreadsWaitForANotification)
{
    struct TShared {
        TTextEvent* Event;
        TOmDelegate Late;
        TOmSyncEventRef Adding = OmCreateSyncEvent(false);
        TOmSyncEventRef Added = OmCreateSyncEvent(false);
    } shared{Event.Get(), C().Delegate()};

    // Starts as true so that the test fails if the action never gets as far as the wait that sets
    // it.
    bool addedDuringNotification = true;
    A().Action = [&](std::string&) {
        OmCreateThread([](void* argument) {
            auto* s = static_cast<TShared*>(argument);
            s->Adding->Signal();
            s->Event->AddListener(s->Late);
            s->Added->Signal();
        }, &shared);
        // Waits until the thread is about to add, so that the short wait below measures a blocked
        // AddListener and not a slow thread start.
        ASSERT_TRUE(shared.Adding->WaitFor(10000));
        // Expected to time out: unlike an add from the notifying thread, which is refused, one
        // from another thread waits until the notification ends.
        addedDuringNotification = shared.Added->WaitFor(100);
    };
    Event->AddListener(A().Delegate());
    EXPECT_EQ(Notify(), TSeen{"A:t"});
    EXPECT_FALSE(addedDuringNotification);
    // Now the add can finish. Waiting for it guarantees that C is registered before the next
    // notification, and keeps shared alive while the thread adds.
    ASSERT_TRUE(shared.Added->WaitFor(10000));
    A().Action = nullptr;
    EXPECT_EQ(Notify(), (TSeen{"A:t", "C:t"}));
}

struct TWide {
    std::string Seen;
    void OnNothing() { Seen += "none;"; }
    void OnNumber(int32_t number) { Seen += std::to_string(number) + ";"; }
    void OnFour(std::string a, std::string b, std::string c, std::string d) { Seen += a + b + c + d + ";"; }
};

TEST(Event, ArgumentListsOfTheSessionEvents)
{
    TWide target;
    TOmEventRef<> start;
    TOmEventRef<int32_t> numbers;
    TOmEventRef<std::string, std::string, std::string, std::string> actions;
    start->AddListener(OmMakeSessionDelegate(&target, &TWide::OnNothing));
    numbers->AddListener(OmMakeSessionDelegate(&target, &TWide::OnNumber));
    actions->AddListener(OmMakeSessionDelegate(&target, &TWide::OnFour));
    actions->AddListener(OmMakeSessionDelegate(static_cast<TWide*>(nullptr), &TWide::OnFour));  // not set
    start->Notify();
    numbers->Notify(-7);
    actions->Notify("a", "b", "c", "d");
    // "abcd;" appears once because the delegate with the null target added nothing.
    EXPECT_EQ(target.Seen, "none;-7;abcd;");
}

TEST(Event, CountedReferences)
{
    auto* event = new TOmEvent<>;
    // A new event already holds one reference, so the first AddRef answers 2. The event stays
    // usable at 1 and must not be touched after the Release that answers 0.
    EXPECT_EQ(event->AddRef(), 2);
    EXPECT_EQ(event->Release(), 1);
    event->Notify();
    EXPECT_EQ(event->Release(), 0);
}

}  // namespace
