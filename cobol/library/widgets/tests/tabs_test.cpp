// Tab items, the tab strip and the tabbed panel.
#include "images_tabs_fixture.h"

#include <cobol/MfComponent.h>
#include <cobol/MfWindow.h>
#include <cobapi/cobapi.h>
#include <test_repeats.h>

#include <algorithm>
#include <functional>

namespace {

using namespace widgets_test;

// A page that says when it is brought to the front.
class WidgetsTestPage : public OmbBase {
public:
    using Super = OmbBase;
    // Page looks the class up by this name.
    static constexpr std::string_view cobol_name = "widgets-test-page";
    // Keeps the name only to tell the pages apart in what is heard.
    void initialize(std::string_view name) { FName = name; }
    // The tests never call this themselves. An "activate one" in the record therefore means that
    // the tab strip brought the page to the front.
    void activate() { Hear("activate " + FName); }
    static void define(cobrt::ClassDef<WidgetsTestPage>& c)
    {
        // The strip cannot know this class, so activate has to be registered by name for the strip
        // to reach it.
        c.method("initialize", &WidgetsTestPage::initialize).method("activate", &WidgetsTestPage::activate);
    }

private:
    std::string FName;
};

// Registers the page class during static initialization, before a test asks for it.
const cobrt::Registrar<WidgetsTestPage> gPage;

// The name travels through create_instance to initialize.
Ref Page(std::string_view name) { return OmbBase::create_instance(cobrt::find_class("widgets-test-page"), name); }

// Builds a collection of references. It takes elements of any kind, null too, which the tests use
// to hand the strip something that is not a tab item.
Ref List(std::initializer_list<Ref> elements)
{
    const Ref list = cobrt::invoke(cobrt::find_class("ordrdcll"), "ofreferences", std::int32_t{1}).ref();
    for (const Ref element : elements)
        cobrt::invoke(list, "add", element);
    return list;
}

// Calls the named factory of the tab item class with the arguments as given. The factories differ
// in number and order of arguments, hence the pack.
template <class... A>
Ref Item(std::string_view factory, A&&... args)
{
    return cobrt::invoke(cobrt::find_class("ombrels-tab-item"), factory, std::forward<A>(args)...).ref();
}

using TabItems = TImagesTabsTest;

TEST_F(TabItems, EachFactoryFillsWhatItIsNotGivenWithTheDefaults)
{
    const Ref page = Page("p");
    // Each row names a factory and what the item must answer afterwards. Whatever the factory was
    // not given reads as an empty image name, row 0 or a null page.
    const struct {
        Ref Item;
        const char* Image;
        std::int32_t Row;
        Ref Page;
    } cases[] = {
        {Item("create", "n", "img", std::int32_t{3}, page), "img", 3, page},
        {Item("create-with-name", "n"), "", 0, Ref()},
        {Item("create-with-name-row", "n", std::int32_t{2}), "", 2, Ref()},
        {Item("create-with-binder-page", "n", page), "", 0, page},
        {Item("create-name-row-page", "n", std::int32_t{4}, page), "", 4, page},
        {Item("create-name-image", "n", "img"), "img", 0, Ref()},
        {Item("create-name-image-row", "n", "img", std::int32_t{5}), "img", 5, Ref()},
        {Item("create-name-image-page", "n", "img", page), "img", 0, page},
    };
    // The index goes into each message, since all items share the name "n" and a failure could not
    // be told apart by it.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Text(c.Item, "get-name"), "n") << i;
        EXPECT_EQ(Text(c.Item, "get-image-name"), c.Image) << i;
        EXPECT_EQ(cobrt::invoke(c.Item, "get-row").int32(), c.Row) << i;
        EXPECT_EQ(cobrt::invoke(c.Item, "get-binder-page").ref(), c.Page) << i;
    }

    const Ref item = cases[0].Item;
    cobrt::PicX<100> name, text;
    cobrt::invoke(item, "set-name", "");
    cobrt::invoke(item, "get-name", name);
    cobrt::invoke(item, "to-string", text);
    // An empty name comes back as one NUL followed by 99 blanks, and to-string gives the same
    // bytes as get-name.
    EXPECT_EQ(name.bytes(), std::string(1, '\0') + std::string(99, ' '));
    EXPECT_EQ(text.bytes(), name.bytes());
    cobrt::invoke(item, "set-binder-page", Ref());
    EXPECT_FALSE(cobrt::invoke(item, "get-binder-page").ref());
    // The image and the row are unchanged, so clearing the name and the page touches nothing else
    // in the item.
    EXPECT_EQ(Text(item, "get-image-name"), "img");
    EXPECT_EQ(cobrt::invoke(item, "get-row").int32(), 3);
}

using Tabs = TImagesTabsTest;

TEST_F(Tabs, TheTabListGoesOutWholeAsCustomActions)
{
    const Ref strip = Make("ombrels-tabs", Placement(0, 0, 1, 1), Window);
    EXPECT_EQ(ComponentOf(strip)->GetType() + ":" + ComponentOf(strip)->GetArg(),
              "CC:ombrel-components.zip,com.ombrels.client.components.OcTabsAdapter");
    // The tab list never becomes an attribute of the component. The framework thus cannot repeat
    // it on a reset, and the strip has to send it again itself.
    EXPECT_TRUE(ComponentOf(strip)->Attributes().empty());
    // Set before the window is on the client: each reset sends it once.
    cobrt::invoke(strip, "set-tab-items", List({Item("create-with-name", "Early")}));
    Show({strip});
    // The second round shows that a reset repeats the list once and does not add to what an
    // earlier reset sent.
    for (int round = 0; round < 2; ++round) {
        Build();
        // "X-init" announces the number of tabs, one "X-tab" follows for each, and "X-update"
        // closes the list. A tab is sent as position, name and image with bars between them, and
        // the position starts at 1.
        EXPECT_EQ(Sent(strip), (Strings{"X-init=1", "X-tab=1|Early|", "X-update="})) << round;
        Session.Clear();
    }

    const Ref given = List({Item("create-name-image", "General", "gen.gif"), Item("create-name-image-row", "Extra",
                                                                                  "", std::int32_t{2})});
    cobrt::invoke(strip, "set-tab-items", given);
    // A row other than 0 is added as a fourth part. "Extra" has no image but row 2, so its image
    // part is empty and the text reads "2|Extra||2".
    EXPECT_EQ(Sent(strip), (Strings{"X-init=2", "X-tab=1|General|gen.gif", "X-tab=2|Extra||2", "X-update="}));
    // The strip keeps a copy.
    cobrt::invoke(given, "add", Item("create-with-name", "Late"));
    // "Late" went into the caller's collection only, so the strip still counts two tabs. A caller
    // must use set-tab-items again to show a change.
    EXPECT_EQ(cobrt::invoke(strip, "get-tab-count").int32(), 2);
    EXPECT_NE(cobrt::invoke(strip, "get-tab-items").ref(), given);
    EXPECT_EQ(Text(cobrt::invoke(strip, "get-tab-item-at", std::int32_t{2}).ref(), "get-name"), "Extra");

    Session.Clear();
    const Ref colour = cobrt::invoke(Cls("ombrels-color"), "get-white").ref();
    // A colour and a null stand where tab items belong. Each keeps its position as "Unknown" and
    // writes one debug line, so the tabs after such an element would not shift.
    cobrt::invoke(strip, "set-tab-items", List({Item("create-with-name-row", "A", std::int32_t{3}), colour, Ref()}));
    // A null list acts as an empty one: "X-init=0" and "X-update=" clear the tabs on a client that
    // is showing some.
    cobrt::invoke(strip, "set-tab-items", Ref());
    EXPECT_EQ(Sent(strip), (Strings{"X-init=3", "X-tab=1|A||3", "X-tab=2|Unknown|", "X-tab=3|Unknown|", "X-update=",
                                    "X-init=0", "X-update="}));
    EXPECT_EQ(DebugLines(), (Strings{"Unexpected type in tabs", "Unexpected type in tabs"}));
    EXPECT_TRUE(ComponentOf(strip)->Attributes().empty());
    // No tabs: the client's new strip is right as it is.
    Session.Clear();
    Build();
    EXPECT_EQ(Sent(strip), Strings{});
}

// Each list replaces the strip's copy, which goes with it unless get-tab-items gave it out.
TEST_F(Tabs, ReplacedListsLeaveNoObjectBehind)
{
    const Ref strip = Make("ombrels-tabs", Placement(0, 0, 1, 1), Window);
    Show({strip});
    const Ref item = Item("create-with-name", "General");
    const Ref given = List({item});
    cobrt::invoke(strip, "set-tab-items", given);
    // This reference keeps the strip's present copy in use after the strip itself has moved on to
    // another one.
    const Ref handedOut = cobrt::invoke(strip, "get-tab-items").ref();
    // Each of the 20000 calls makes a new copy of the list, so the number of live objects would
    // climb if the replaced copies stayed. The last callback empties the session's record, which
    // would otherwise grow with every list sent.
    om_test::ExpectFlat(
        "set-tab-items", 20000, cobrt::live_objects, [&] { cobrt::invoke(strip, "set-tab-items", given); },
        [&] { Session.Clear(); });
    EXPECT_TRUE(cobrt::alive(handedOut));
    // The copy handed out keeps its content and is not emptied when the strip gives it up.
    EXPECT_EQ(cobrt::invoke(handedOut, "size").int32(), 1);
    // Copying the list does not copy the items: the strip answers with the same item object that
    // the caller put in.
    EXPECT_EQ(cobrt::invoke(strip, "get-tab-item-at", std::int32_t{1}).ref(), item);
}

TEST_F(Tabs, AServerSelectionSendsItsPositionAndNotifiesNobody)
{
    // The items differ in what matters below: "extra" has no page, "twin" has the same name as
    // "extra" and a page, and "stray" is never put into the list.
    const Ref general = Item("create-with-binder-page", "General", Page("one"));
    const Ref extra = Item("create-with-name", "Extra");
    const Ref twin = Item("create-with-binder-page", "Extra", Page("two"));
    const Ref stray = Item("create-with-name", "Stray");
    const Ref strip = Make("ombrels-tabs", Ref(), Window);
    Show({strip});
    cobrt::invoke(strip, "set-tab-items", List({general, extra, twin}));
    // Both listeners are there to stay silent. An entry starting with "item:" or "value:" in any
    // step would show that a selection by the server was reported.
    cobrt::invoke(strip, "add-item-listener", Recorder("item"), "heard");
    cobrt::invoke(strip, "add-value-change-listener", Recorder("value"), "heard");

    const auto select = [&](Ref item) { cobrt::invoke(strip, "set-selected-tab", item); };
    const auto value = [&](const char* name) { cobrt::invoke(strip, "set-value", name); };
    // The steps build on each other and must keep their order. "C-sel" counts from 0 and is sent
    // only when the position changes. "twin name" finds "Extra" at positions 1 and 2 and takes the
    // later one. After "unknown name" the position is -1 already, so "unknown again" changes the
    // value text but sends nothing.
    const struct {
        const char* What;
        std::function<void()> Do;
        Strings Sent;
        const char* Value;
        Ref Selected;
        Strings Heard;
    } steps[] = {
        {"first", [&] { select(general); }, {"C-sel=0"}, "General", general, {"activate one"}},
        {"again", [&] { select(general); }, {}, "General", general, {}},
        {"stray", [&] { select(stray); }, {"C-sel=-1"}, "", Ref(), {}},
        {"none", [&] { select(Ref()); }, {}, "", Ref(), {}},
        {"twin name", [&] { value("Extra"); }, {"C-sel=2"}, "Extra", twin, {"activate two"}},
        {"unknown name", [&] { value("Nope"); }, {"C-sel=-1"}, "Nope", Ref(), {}},
        {"unknown again", [&] { value("Other"); }, {}, "Other", Ref(), {}},
    };
    // Both records are emptied before each step, so an empty expectation means that this very step
    // sent or reported nothing.
    for (const auto& step : steps) {
        Session.Clear();
        ClearHeard();
        step.Do();
        EXPECT_EQ(Sent(strip), step.Sent) << step.What;
        EXPECT_EQ(Text(strip, "get-value"), step.Value) << step.What;
        EXPECT_EQ(cobrt::invoke(strip, "get-selected-tab").ref(), step.Selected) << step.What;
        // Only the page's own activate may appear here. Selecting the tab that is already selected
        // does not activate its page a second time.
        EXPECT_EQ(Heard(), step.Heard) << step.What;
    }
}

TEST_F(Tabs, AClientSelectionTellsTheListenersAndSendsNothingBack)
{
    const Ref general = Item("create-with-binder-page", "General", Page("one"));
    const Ref extra = Item("create-with-binder-page", "Extra", Page("two"));
    const Ref third = Item("create-with-name", "Third");
    const Ref strip = Make("ombrels-tabs", Ref(), Window);
    Show({strip});
    cobrt::invoke(strip, "set-tab-items", List({general, extra, third}));
    cobrt::invoke(strip, "set-selected-tab", general);
    const Ref once = Recorder("once");
    const Ref onceCallback = cobrt::invoke(strip, "add-item-listener", once, "heard").ref();
    // The first listener removes itself while it is being notified. The one registered after it
    // must still hear the same event, and "once" must be missing from the next one.
    RemoveItselfOnce(once, strip, "remove-item-listener", onceCallback);
    cobrt::invoke(strip, "add-item-listener", Recorder("item"), "heard");
    cobrt::invoke(strip, "add-value-change-listener", Recorder("value"), "heard");
    cobrt::invoke(strip, "add-attribute-change-listener", Recorder("attr"), "heard");
    // The host-side window is where a client's attribute changes arrive, so the reports below take
    // the same way as a user's click on a tab.
    TMfWindow* host = WindowOf(Window);
    const std::string s = Tag(strip), from = " from " + s;

    // Each report starts from the selection the one before it left. State 2 marks the tab that was
    // left and 1 the tab that was entered, and the strip's value is already the new one when the
    // first of them is heard. The value listeners follow, and the page is activated last.
    const struct {
        const char* Key;
        const char* Value;
        Strings Heard;
        const char* Selected;
    } reports[] = {
        {"C-sel", "1",
         {"once:item General 2" + from + " value Extra", "item:item General 2" + from + " value Extra",
          "item:item Extra 1" + from + " value Extra", "value:value Extra" + from, "activate two"},
         "Extra"},
        {"sel", "1", {}, "Extra"},
        {"C-sel", "7",
         {"item:item Extra 2" + from + " value General", "item:item General 1" + from + " value General",
          "value:value General" + from, "activate one"},
         "General"},
        {"C-sel", "2",
         {"item:item General 2" + from + " value Third", "item:item Third 1" + from + " value Third",
          "value:value Third" + from},
         "Third"},
        {"C-sel", "abc", {"item:item Third 2" + from + " value ", "item:item none 1" + from + " value "}, ""},
        {"C-sel", "-1", {}, ""},
        {"C-dir", "x", {"attr:ombrels-attribute-change-evt"}, ""},
    };
    // Drops what the set-up sent, among it the server's own selection, so the check after the loop
    // sees the reports only.
    Session.Clear();
    for (const auto& report : reports) {
        ClearHeard();
        // Position 7 lies beyond the three tabs and selects the first one, whereas "abc" is no
        // number and selects none. A second report of no selection is silent. The key "sel"
        // without its prefix does nothing, and "C-dir" goes to the attribute listeners and not to
        // the item listeners.
        host->ComponentAttributeChanged(s, report.Key, report.Value);
        EXPECT_EQ(Heard(), report.Heard) << report.Key << " " << report.Value;
        EXPECT_EQ(Text(strip, "get-value"), report.Selected) << report.Key << " " << report.Value;
        // Each event is gone once its listeners returned.
        EXPECT_FALSE(cobrt::alive(LastRecorded())) << report.Key << " " << report.Value;
    }
    // The client already shows its own choice, so none of the reports may be echoed to it.
    EXPECT_TRUE(Sent(strip).empty()) << ::testing::PrintToString(Sent(strip));
}

TEST_F(Tabs, OrientationAndColoursAreCustomAttributes)
{
    const Ref strip = Make("ombrels-tabs", Ref(), Window);
    // A new strip answers "T". Once an orientation is set, its text comes back exactly as given.
    EXPECT_EQ(Text(strip, "get-orientation"), "T");
    EXPECT_FALSE(cobrt::invoke(strip, "get-tab-color").ref());
    cobrt::invoke(strip, "set-orientation", "Tabs.BOTTOM", "");
    // The "C-" in front marks the strip's own attributes, as it does for the selection.
    EXPECT_EQ(Attr(strip, "C-dir"), "Tabs.BOTTOM");
    EXPECT_EQ(Text(strip, "get-orientation"), "Tabs.BOTTOM");

    const Ref orange = cobrt::invoke(Cls("ombrels-color"), "create", 255, 200, 0).ref();
    cobrt::invoke(strip, "set-tab-color", orange, "");
    cobrt::invoke(strip, "set-selected-tab-color", orange, "q");
    // An empty qualifier is stored as one blank, while "q" stays as it is. The "$" only separates
    // value and qualifier in the comparison.
    EXPECT_EQ(Attr(strip, "C-tabrgb") + "$" + Qualifier(strip, "C-tabrgb"), "255,200,0$ ");
    EXPECT_EQ(Attr(strip, "C-selrgb") + "$" + Qualifier(strip, "C-selrgb"), "255,200,0$q");
    const Ref read = cobrt::invoke(strip, "get-tab-color").ref();
    // Asserts, because the lines below call a method on this object.
    ASSERT_TRUE(read);
    // The getter answers with another colour object of the same value, so colours read from a
    // strip have to be compared by their spec and not by reference.
    EXPECT_NE(read, orange);
    cobrt::PicX<100> spec;
    cobrt::invoke(read, "get-spec", spec);
    EXPECT_EQ(spec.z(), "255,200,0");
}

using TabbedPanels = TImagesTabsTest;

// A binder page of the tabbed panel's binder panel.
Ref PageOf(Ref tabbed, std::string_view name)
{
    // initialize-tab is given the name in a field of 100 bytes, so the text is put into one first.
    cobrt::PicX<100> field;
    field.set_z(name);
    // The page is made in two steps, and initialize-tab must follow new, as it ties the page to
    // the tabbed panel and gives it its name.
    const Ref page = cobrt::invoke(cobrt::find_class("ombrels-binder-page"), "new").ref();
    cobrt::invoke(page, "initialize-tab", tabbed, field);
    return page;
}

TEST_F(TabbedPanels, ATabStripAboveABinderPanel)
{
    const Ref tabbed = Make("ombrels-tabbed-panel", Placement(0, 3, 1, 1), "Tabs.TOP", Window);
    const Ref strip = Track(cobrt::invoke(tabbed, "get-tabs-component").ref());
    const Ref binder = Track(cobrt::invoke(tabbed, "get-binder-panel").ref());
    // Puts type, argument, position and size of a component into one text, so that each part of
    // the panel needs a single comparison.
    const auto cell = [](Ref c) {
        const TMfComponent* m = ComponentOf(c);
        return m->GetType() + ":" + m->GetArg() + ":" + std::to_string(m->GetX()) + "," + std::to_string(m->GetY()) +
               ":" + std::to_string(m->GetWidth()) + "," + std::to_string(m->GetHeight());
    };
    const std::string main = Tag(cobrt::invoke(Window, "get-main-panel").ref());
    // The arguments show the nesting: the tabbed panel names the main panel, and the binder panel
    // names the tabbed panel. The strip's argument is taken up by its client class instead.
    EXPECT_EQ(cell(tabbed), "G:" + main + ":0,3:1,1");
    EXPECT_EQ(cell(strip), "CC:ombrel-components.zip,com.ombrels.client.components.OcTabsAdapter:0,0:1,1");
    // The binder panel sits at 0,1 and the strip at 0,0, both inside the tabbed panel. This is the
    // order for the tabs on top.
    EXPECT_EQ(cell(binder), "N:" + Tag(tabbed) + ":0,1:1,1");
    EXPECT_EQ(Attr(strip, "C-dir") + " " + Attr(strip, "wy") + " " + Attr(strip, "f") + " " + Attr(strip, "wx"),
              "Tabs.TOP 0 B <unset>");
    EXPECT_EQ(Attr(binder, "wx") + " " + Attr(binder, "wy") + " " + Attr(binder, "f"), "100 100 B");
    EXPECT_EQ(Text(tabbed, "get-orientation"), "Tabs.TOP");
    EXPECT_FALSE(cobrt::invoke(tabbed, "get-borders").ref());

    // An empty orientation goes to the strip as "TOPS"; the caller's field stays.
    cobrt::PicX<100> empty = cobrt::PicX<100>::empty_text();
    const Ref other = Make("ombrels-tabbed-panel", Ref(), empty, Window);
    Track(cobrt::invoke(other, "get-tabs-component").ref());
    Track(cobrt::invoke(other, "get-binder-panel").ref());
    // The replacement text is what the getter gives back too, so a caller who passed an empty
    // orientation does not read an empty one.
    EXPECT_EQ(Text(other, "get-orientation"), "TOPS");
    EXPECT_TRUE(empty.is_empty());
}

TEST_F(TabbedPanels, TabItemsBringTheBinderPanelsPagesInLine)
{
    const Ref tabbed = Make("ombrels-tabbed-panel", Ref(), "Tabs.TOP", Window);
    Track(cobrt::invoke(tabbed, "get-tabs-component").ref());
    cobrt::invoke(cobrt::invoke(Window, "get-main-panel").ref(), "add-component", tabbed);
    Show({});
    const Ref p1 = PageOf(tabbed, "P1"), p2 = PageOf(tabbed, "P2"), p3 = PageOf(tabbed, "P3");
    const Ref a = Item("create-with-binder-page", "A", p1), b = Item("create-with-binder-page", "B", p2);
    // Two tabs share the page p3, which the second list uses to check that a page is added only
    // once.
    const Ref c = Item("create-with-binder-page", "C", p3), c2 = Item("create-with-binder-page", "C2", p3);
    const Ref plain = Item("create-with-name", "Plain");
    // Reduces the session's calls to those that make or destroy a page, each as the call's name
    // and its last part. A call "CreatePage|...|xP1" becomes "CreatePage xP1". The comparison with
    // position 0 accepts the name only at the start of the call.
    const auto pagesCalls = [&] {
        Strings calls;
        for (const std::string& call : Session.Calls())
            if (call.rfind("CreatePage|", 0) == 0 || call.rfind("DestroyWindow|", 0) == 0)
                calls.push_back(call.substr(0, call.find('|')) + " " + call.substr(call.rfind('|') + 1));
        return calls;
    };
    // Asks both lookup methods and expects them to agree, then answers with the tab's name, or
    // "null" for a page that no tab shows.
    const auto tabFor = [&](Ref page) {
        const Ref item = cobrt::invoke(tabbed, "get-tab-for-page", page).ref();
        EXPECT_EQ(cobrt::invoke(tabbed, "get-tab-for-pagex", page).ref(), item);
        return item ? Text(item, "get-name") : std::string("null");
    };
    // has-page searches the list it is handed and not the panel's own tabs, so an empty list gives
    // 0.
    EXPECT_EQ(cobrt::invoke(tabbed, "has-page", List({}), p1).flag(), 0);

    cobrt::invoke(tabbed, "set-tab-items", List({a, b, plain}));
    EXPECT_EQ(cobrt::invoke(tabbed, "get-tab-count").int32(), 3);
    EXPECT_EQ(cobrt::invoke(tabbed, "has-page", cobrt::invoke(tabbed, "get-tab-items").ref(), p2).flag(), 1);
    // Three tabs but only two pages: "Plain" has none and leads to no call. The calls are saved
    // now because the session is cleared before the next list.
    const Strings first = pagesCalls();
    EXPECT_EQ(tabFor(p1) + " " + tabFor(p2) + " " + tabFor(p3), "A B null");

    Session.Clear();
    // b stays, p1 goes, p3 comes once although two tabs show it.
    cobrt::invoke(tabbed, "set-tab-items", List({b, c, c2}));
    const Strings second = pagesCalls();
    // Both "C" and "C2" show p3, and the lookup answers the first of them. Looking up a tab by
    // name works the other way round and takes the last.
    EXPECT_EQ(tabFor(p1) + " " + tabFor(p2) + " " + tabFor(p3), "null B C");
    std::string prefix = Text(cobrt::invoke(tabbed, "get-binder-panel").ref(), "get-page-prefix");
    // The prefix is read from a field padded with blanks and is cut at the first of them, so that
    // the page names can be appended.
    prefix.resize(prefix.find(' '));
    EXPECT_EQ(first, (Strings{"CreatePage " + prefix + "P1", "CreatePage " + prefix + "P2"}));
    // The new page is made before the old one is destroyed. P2 appears in neither call, as its
    // page stays in use.
    EXPECT_EQ(second, (Strings{"CreatePage " + prefix + "P3", "DestroyWindow " + prefix + "P1"}));

    // Tabs without pages change nothing in the binder panel.
    Session.Clear();
    // "C2" goes but "C" still shows p3, so the page has to stay although one of its two tabs is
    // gone.
    cobrt::invoke(tabbed, "set-tab-items", List({b, c, plain}));
    EXPECT_TRUE(pagesCalls().empty()) << ::testing::PrintToString(pagesCalls());
}

TEST_F(TabbedPanels, TheStripsTabsComeBackWithEveryResetAndLiveChangesStaySingle)
{
    const Ref tabbed = Make("ombrels-tabbed-panel", Ref(), "Tabs.TOP", Window);
    const Ref strip = Track(cobrt::invoke(tabbed, "get-tabs-component").ref());
    cobrt::invoke(cobrt::invoke(Window, "get-main-panel").ref(), "add-component", tabbed);
    const Ref a = Item("create-with-name", "A"), b = Item("create-name-image", "B", "b.gif");
    // The list and the selection are both set before the window is shown, so they reach the client
    // along with the window.
    cobrt::invoke(tabbed, "set-tab-items", List({a, b}));
    cobrt::invoke(tabbed, "set-selected-tab", b);
    Show({});
    // The selection counts from 0, so "B", the second tab, is 1, whereas it is tab 2 in the list
    // sent.
    EXPECT_EQ(Attr(strip, "C-sel"), "1");
    const Strings list{"X-init=2", "X-tab=1|A|", "X-tab=2|B|b.gif", "X-update="};
    // The selection has not changed since the window was described, so a reset brings only the tab
    // list. Three rounds show that the list does not multiply.
    for (int round = 0; round < 3; ++round) {
        Build();
        EXPECT_EQ(Sent(strip), list) << round;
        Session.Clear();
    }

    cobrt::invoke(tabbed, "set-selected-tab", a);
    // A change on a live window sends the position alone, and the tab list is not repeated for it.
    EXPECT_EQ(Sent(strip), Strings{"C-sel=0"});
    Session.Clear();
    cobrt::invoke(tabbed, "set-tab-items", List({b}));
    // The new list goes out once and without a "C-sel", although "A", the selected tab, is no
    // longer in it.
    EXPECT_EQ(Sent(strip), (Strings{"X-init=1", "X-tab=1|B|b.gif", "X-update="}));
    // The selection changed since the window went out: the framework's reset
    // sends it before the list, as the window's description did at first.
    Session.Clear();
    Build();
    EXPECT_EQ(Sent(strip), (Strings{"C-sel=0", "X-init=1", "X-tab=1|B|b.gif", "X-update="}));

    // A list set while the client is away goes once, by the reset.
    WhileDetached([&] { cobrt::invoke(tabbed, "set-tab-items", List({a, b})); });
    // Cleared after the list was set, so the lines expected below come from the reset alone.
    Session.Clear();
    Build();
    EXPECT_EQ(Sent(strip), (Strings{"C-sel=0", "X-init=2", "X-tab=1|A|", "X-tab=2|B|b.gif", "X-update="}));
}

TEST_F(TabbedPanels, BordersSpreadOverThePartsAsTheOrientationSays)
{
    const Ref red = cobrt::invoke(Cls("ombrels-color"), "create", 255, 0, 0).ref();
    // Borders of width 2 in red on all four sides, so a side that is kept reads "2,255,0,0" and
    // one that is left out "0,0,0,0".
    const Ref borders = cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{2}, red).ref();
    const struct {
        const char* Orientation;
        const char* Qualifier;
        const char* Content;
    } cases[] = {
        {"Tabs.TOP", "", "N,0,0,0,0,S,2,255,0,0,E,2,255,0,0,W,2,255,0,0"},
        {"Tabs.BOTTOM", "q", "N,2,255,0,0,S,0,0,0,0,E,2,255,0,0,W,2,255,0,0"},
        {"", "q", "N,0,0,0,0,S,0,0,0,0,E,2,255,0,0,W,2,255,0,0"},
    };
    // The binder panel leaves out the side where it meets the strip: north for tabs on top, south
    // for tabs at the bottom. An orientation that is neither of the two leaves out both.
    for (const auto& c : cases) {
        const Ref tabbed = Make("ombrels-tabbed-panel", Ref(), c.Orientation, Window);
        const Ref strip = Track(cobrt::invoke(tabbed, "get-tabs-component").ref());
        const Ref binder = Track(cobrt::invoke(tabbed, "get-binder-panel").ref());
        cobrt::invoke(tabbed, "set-borders", borders, c.Qualifier);
        EXPECT_EQ(cobrt::invoke(tabbed, "get-borders").ref(), borders);
        // The panel and the strip hold the same borders object, yet only the binder panel gets a
        // "borders" attribute. Nothing is drawn around the whole.
        EXPECT_EQ(cobrt::invoke(strip, "get-borders").ref(), borders);
        EXPECT_EQ(Attr(binder, "borders"), c.Content) << c.Orientation;
        EXPECT_EQ(Attr(tabbed, "borders"), "<unset>");
        EXPECT_EQ(Attr(strip, "borders"), "<unset>");
    }
    // The strip heard a qualifier each time: " " for the empty one.
    const Strings lines = DebugLines();
    // One line for each of the three cases, since the strip only reports the call and does not
    // draw borders.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ombrels-tabs: set-borders: unimplemented"), 3);
}

TEST_F(TabbedPanels, OnlyTopAndBottomMoveTheParts)
{
    const Ref tabbed = Make("ombrels-tabbed-panel", Ref(), "Tabs.TOP", Window);
    const Ref strip = Track(cobrt::invoke(tabbed, "get-tabs-component").ref());
    const Ref binder = Track(cobrt::invoke(tabbed, "get-binder-panel").ref());
    // Before any borders the orientation moves the rows only.
    cobrt::invoke(tabbed, "set-orientation", "Tabs.BOTTOM", "");
    // The two parts exchange their rows: the strip goes to row 1 and the binder panel to row 0.
    EXPECT_EQ(Attr(strip, "C-dir") + " " + Attr(strip, "gridy") + " " + Attr(binder, "gridy"), "Tabs.BOTTOM 1 0");
    EXPECT_EQ(Attr(binder, "borders"), "<unset>");
    const Ref borders = cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{1},
                                      cobrt::invoke(Cls("ombrels-color"), "get-gray").ref())
                            .ref();
    cobrt::invoke(tabbed, "set-borders", borders, "");
    // With borders set, a new orientation also has to work out the binder panel's sides again, as
    // its open side moves with the strip.
    cobrt::invoke(tabbed, "set-orientation", "Tabs.TOP", "");
    EXPECT_EQ(Attr(strip, "C-dir") + " " + Attr(strip, "gridy") + " " + Attr(binder, "gridy"), "Tabs.TOP 0 1");
    // North is the open side again, next to the strip, and the other three keep width 1 in gray.
    EXPECT_EQ(Attr(binder, "borders"), "N,0,0,0,0,S,1,128,128,128,E,1,128,128,128,W,1,128,128,128");

    // "TOPS" is refused here although a panel made with an empty orientation has just that text.
    // The comparison heeds case, so "tabs.top" fails as well.
    for (const char* wrong : {"TOPS", "Tabs.LEFT", "tabs.top"}) {
        cobrt::invoke(tabbed, "set-orientation", wrong, "");
        // A refused orientation changes nothing: the strip's direction and both rows stay as the
        // last accepted one left them.
        EXPECT_EQ(Attr(strip, "C-dir") + " " + Attr(strip, "gridy") + " " + Attr(binder, "gridy"), "Tabs.TOP 0 1");
    }
    std::size_t raised = 0;
    // Counts the entries by their full message, as each comparison adds 1 or 0. Other errors in
    // the box do not disturb the count.
    for (const auto& entry : Box.Entries("ERROR"))
        raised += entry.Message == "set-orientation to TOPS or BOTTOMS only.";
    EXPECT_EQ(raised, 3u);
}

TEST_F(TabbedPanels, AUsersTabChoiceReachesThePanelsListenersAndSwitchesThePage)
{
    const Ref tabbed = Make("ombrels-tabbed-panel", Ref(), "Tabs.TOP", Window);
    const Ref strip = Track(cobrt::invoke(tabbed, "get-tabs-component").ref());
    const Ref binder = cobrt::invoke(tabbed, "get-binder-panel").ref();
    cobrt::invoke(cobrt::invoke(Window, "get-main-panel").ref(), "add-component", tabbed);
    Show({});
    const Ref one = Item("create-with-binder-page", "One", PageOf(tabbed, "One"));
    const Ref two = Item("create-with-binder-page", "Two", PageOf(tabbed, "Two"));
    cobrt::invoke(tabbed, "set-tab-items", List({one, two}));
    cobrt::invoke(tabbed, "set-selected-tab", one);
    EXPECT_EQ(cobrt::invoke(tabbed, "get-selected-tab").ref(), one);
    // Remembers which page the binder panel shows before the user's choice, to prove afterwards
    // that it changed.
    const std::string shown = Attr(binder, "p");
    cobrt::invoke(tabbed, "add-item-listener", Recorder("item"), "heard");
    // A second listener under the same name makes each item event appear twice. Both hear that
    // "One" was left before either hears of "Two", so the events go out one after the other to all
    // listeners.
    cobrt::invoke(tabbed, "add-item-listener", Recorder("item"), "heard");
    cobrt::invoke(tabbed, "add-value-change-listener", Recorder("value"), "heard");
    // The set-up selected a tab by itself, so the record is emptied before the user's choice.
    ClearHeard();

    // The report names the strip, for it is the component the client knows the tabs by. The events
    // below nevertheless come from the tabbed panel, which passes them on as its own.
    WindowOf(Window)->ComponentAttributeChanged(Tag(strip), "C-sel", "1");
    const std::string from = " from " + Tag(tabbed);
    EXPECT_EQ(Heard(), (Strings{"item:item One 2" + from + " value Two", "item:item One 2" + from + " value Two",
                                "item:item Two 1" + from + " value Two", "item:item Two 1" + from + " value Two",
                                "value:value Two" + from}));
    EXPECT_FALSE(cobrt::alive(LastRecorded()));
    EXPECT_NE(Attr(binder, "p"), shown);
    // The attribute ends with the page's name, and only its last three characters are compared,
    // since the prefix before it is not of interest here.
    EXPECT_EQ(Attr(binder, "p").substr(Attr(binder, "p").size() - 3), "Two");
    EXPECT_EQ(Text(tabbed, "get-value"), "Two");

    // A value text from the bridge is the panel's own value change.
    ClearHeard();
    CobComponentValueChanged(tabbed.id, "raw");
    // The text is passed on as it is, although no tab is called "raw", and the item listeners hear
    // nothing.
    EXPECT_EQ(Heard(), Strings{"value:value raw" + from});
}

} // namespace
