// Click support and the item-selectable interface, used by name.
#include <cobol/foundation/OmbrelsClickableSupport.h>

#include <set>
#include <utility>

#include "support.hpp"

using namespace foundation_test;

namespace {

// A listener that records what it is told and can change the list meanwhile.
class TestClickListener : public cobrt::Object {
public:
    using Super = cobrt::Object;
    // The name by which the fixture's Listener method asks for this class.
    static constexpr std::string_view cobol_name = "test-click-listener";
    // What one call delivered. The event's answers are copied out during the call because
    // handle-action finalizes the event as soon as the listener returns.
    struct TCall {
        std::string who;
        Ref event;
        Flag double_click;
        Flag tree;
        Ref source;
    };
    // Shared by all listeners, so that the order of calls between them can be checked. Being
    // static it outlives a test, which is why the fixture's constructor clears it.
    static inline std::vector<TCall> calls;
    std::string name;
    Ref support;
    Ref remove_on_call;  // a callback to remove while being told
    Ref add_on_call;     // a listener to add while being told

    void on_click(Ref event)
    {
        calls.push_back({name, event, cobrt::invoke(event, "get-is-double-click").flag(),
                         cobrt::invoke(event, "is-tree-click-event").flag(),
                         cobrt::invoke(event, "get-source-component").ref()});
        // The request is emptied as it is used, so it is carried out once even if this listener is
        // told again.
        if (remove_on_call)
            cobrt::invoke(support, "remove-click-listener", std::exchange(remove_on_call, Ref()));
        if (add_on_call)
            cobrt::invoke(support, "add-click-listener", std::exchange(add_on_call, Ref()), "on-click ");
    }
    static void define(cobrt::ClassDef<TestClickListener>& c) { c.method("on-click", &TestClickListener::on_click); }
};
const cobrt::Registrar<TestClickListener> gListener;

// Gives a test a support with its component and finalizes them afterwards, together with the
// listeners that are still alive. The destructor releases support without asking whether it is
// alive, so a test that releases it early must put a new one in its place.
class ClickSupportTest : public TLibraryTest {
protected:
    ClickSupportTest()
    {
        TestClickListener::calls.clear();
        component = cobrt::invoke(cls("base"), "new").ref();
        support = cobrt::invoke(cls("ombrels-clickable-support"), "create", component).ref();
    }
    ~ClickSupportTest() override
    {
        release({support, component});
        for (Ref r : made)
            if (cobrt::alive(r))
                release({r});
    }
    Ref Listener(const std::string& name)
    {
        const Ref l = cobrt::invoke(cls("test-click-listener"), "new").ref();
        // name and support are plain C++ members without a method name, so they are set through a
        // pin and not through invoke.
        cobrt::pin<TestClickListener>(l)->name = name;
        cobrt::pin<TestClickListener>(l)->support = support;
        made.push_back(l);
        return l;
    }
    // Answers the callback, which a test needs in order to remove the listener again.
    Ref Add(Ref listener) { return cobrt::invoke(support, "add-click-listener", listener, "on-click ").ref(); }
    // Joins the names in the order of the calls: "aba" means a, then b, then a again.
    std::string Who() const
    {
        std::string out;
        for (const auto& c : TestClickListener::calls)
            out += c.who;
        return out;
    }

    Ref component;
    Ref support;
    std::vector<Ref> made;
};

TEST_F(ClickSupportTest, FireHandsTheCurrentSingleClickToEveryListener)
{
    const Ref a = Listener("a");
    const Ref callback = Add(a);
    EXPECT_TRUE(cobrt::is_type_of(callback, cls("callback")));
    cobrt::invoke(support, "fire-click-event");
    cobrt::invoke(support, "fire-click-event");
    ASSERT_EQ(TestClickListener::calls.size(), 2u);
    const auto& call = TestClickListener::calls[0];
    EXPECT_EQ(call.double_click, 0);
    EXPECT_EQ(call.tree, 0);
    EXPECT_EQ(call.source, component);
    EXPECT_EQ(TestClickListener::calls[1].event, call.event);  // the same current event
    // The current event belongs to the support and survives firing, unlike the events made by
    // handle-action.
    EXPECT_TRUE(cobrt::alive(call.event));
}

TEST_F(ClickSupportTest, HandleActionMakesAnEventPerListenerAndReleasesIt)
{
    const Ref a = Listener("a"), b = Listener("b");
    Add(a);
    Add(b);
    Add(a);  // twice: told twice
    // With three callbacks a click is told as "aba". The refused actions differ from the known
    // ones only in case, in a longer ending or by being empty, and must answer 0 and reach nobody.
    const struct {
        std::string action;
        Flag answer;
        std::string told;
    } cases[] = {{"Click", 1, "aba"}, {"DoubleClick", 1, "aba"}, {"click", 0, ""}, {"Clicked", 0, ""},
                 {"", 0, ""},        {"Click ", 0, ""},           {"DOUBLECLICK", 0, ""}};
    for (const auto& c : cases) {
        TestClickListener::calls.clear();
        EXPECT_EQ(cobrt::invoke(support, "handle-action", c.action, "args").flag(), c.answer) << c.action;
        EXPECT_EQ(Who(), c.told) << c.action;
        // Ids can still be compared after the events are gone. As many different ids as calls
        // means that no two calls shared an event.
        std::set<std::uint32_t> events;
        for (const auto& call : TestClickListener::calls) {
            EXPECT_EQ(call.double_click, c.action == "DoubleClick" ? 1 : 0);
            EXPECT_EQ(call.source, component);
            EXPECT_FALSE(cobrt::alive(call.event));  // released once its listener returned
            events.insert(call.event.id);
        }
        EXPECT_EQ(events.size(), TestClickListener::calls.size());
    }
    // No listener at all: still a click.
    const Ref lonely = cobrt::invoke(cls("ombrels-clickable-support"), "create", component).ref();
    EXPECT_EQ(cobrt::invoke(lonely, "handle-action", "Click", "").flag(), 1);
    release({lonely});
    EXPECT_EQ(cobrt::invoke(support, "is-click-event", "Click").flag(), 1);
    EXPECT_EQ(cobrt::invoke(support, "is-double-click-event", "DoubleClick").flag(), 1);
    EXPECT_EQ(cobrt::invoke(support, "is-double-click-event", "Click").flag(), 0);
    EXPECT_EQ(cobrt::invoke(support, "is-string-equal", "x", "x").flag(), 1);
    EXPECT_TRUE(FReports.lines().empty());
}

TEST_F(ClickSupportTest, RemovingAndAddingListeners)
{
    const Ref a = Listener("a"), b = Listener("b"), c = Listener("c");
    // The two adds of a give two callbacks. Removing the first leaves the second, so the click
    // below is told once.
    const Ref first = Add(a);
    Add(a);
    cobrt::invoke(support, "remove-click-listener", first);
    cobrt::invoke(support, "remove-click-listener", first);  // absent: nothing
    cobrt::invoke(support, "handle-action", "Click", "");
    EXPECT_EQ(Who(), "a");

    // During a notification: a callback removed is not called by it, one added is not either.
    const Ref bCallback = Add(b);
    auto pa = cobrt::pin<TestClickListener>(a);
    // When the click comes the list holds a, then b. While being told, a removes b and adds c: b
    // is skipped because it is no longer in the list, and c because it is not in the copy being
    // walked, so only "a" is recorded.
    pa->remove_on_call = bCallback;
    pa->add_on_call = c;
    // The pin is given up before the click, so the test holds none on the listener while it is
    // being called.
    pa.reset();
    TestClickListener::calls.clear();
    cobrt::invoke(support, "handle-action", "DoubleClick", "");
    EXPECT_EQ(Who(), "a");
    TestClickListener::calls.clear();
    // This notification sees the changed list, a and then c. The requests of a are used up, so the
    // list stays as it is.
    cobrt::invoke(support, "fire-click-event");
    EXPECT_EQ(Who(), "ac");
    EXPECT_TRUE(FReports.lines().empty());
}

TEST_F(ClickSupportTest, ProcessClickEventHandsThatVeryEventOn)
{
    const Ref a = Listener("a");
    Add(a);
    const Ref node = cobrt::invoke(cls("base"), "new").ref();
    // A tree event with the double-click flag set differs from the support's own event in both
    // answers, so the values checked below can only come from this one.
    const Ref event = cobrt::invoke(cls("ombrels-tree-click-event"), "create", component, node, Flag(1)).ref();
    cobrt::invoke(support, "process-click-event", event);
    cobrt::invoke(support, "fire-click-event");
    // One call comes from process-click-event, the other from fire-click-event, which sends the
    // event that was left as current.
    ASSERT_EQ(TestClickListener::calls.size(), 2u);
    for (const auto& call : TestClickListener::calls) {
        EXPECT_EQ(call.event, event);
        EXPECT_EQ(call.tree, 1);
        EXPECT_EQ(call.double_click, 1);
    }
    release({support});
    EXPECT_TRUE(cobrt::alive(event));  // given, not made: the support leaves it
    // The fixture's destructor releases support, so a living one has to stand here again.
    support = cobrt::invoke(cls("ombrels-clickable-support"), "create", component).ref();
    // The test made the event and its node, so it finalizes them itself.
    release({event, node});
}

TEST_F(ClickSupportTest, ItemSelectableDoesNothing)
{
    const Ref selectable = cobrt::invoke(cls("ombrels-item-selectable"), "new").ref();
    const Ref listener = Listener("x");
    // Methods without a result answer an empty value; the test checks that they can be called by
    // name and leave neither report nor log entry.
    EXPECT_TRUE(cobrt::invoke(selectable, "add-item-listener", listener).empty());
    EXPECT_TRUE(cobrt::invoke(selectable, "remove-item-listener", listener).empty());
    EXPECT_TRUE(cobrt::invoke(selectable, "get-selected-objects").empty());
    EXPECT_TRUE(FReports.lines().empty());
    EXPECT_TRUE(entries().empty());
    release({selectable});
}

} // namespace
