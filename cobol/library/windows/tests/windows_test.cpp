// Windows over the bridge: names and titles, the add strategies, the build
// sequence, panels and their trees, the tab order, the window component, the
// close family and invalidation.
#include "windows_fixture.h"

#include <cobol/windows/OmbrelsWindow.h>

#include <cobapi/cobapi.h>

namespace {

using namespace windows_test;
using foundation_test::TGuarded;

using Windows = TWindowsTest;

// A window that fills itself in add-all-components and records what reaches
// it from its panels and its window component.
class TestWindow : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = "windows-test-window";
    // The build reaches this by its COBOL name, so
    // BuildingAddsTheSubclassesComponentsThenTheMenuBarThenTheWindowComponentOnce can read one run
    // of it in two places: one B entry and one U entry in the window's type string, and one
    // refusal in the debug lines.
    void add_all_components()
    {
        Hear("add-all-components");
        const Ref c = cobrt::invoke(cobrt::find_class("ombrels-component"), "create-do-not-use", "B", Ref(), "",
                                    self())
                          .ref();
        cobrt::invoke(self(), "add-component-current-strategy", c);
        const Ref bar = cobrt::invoke(cobrt::find_class("ombrels-menu-bar"), "create").ref();
        cobrt::invoke(self(), "set-menu-bar", bar);
        // Setting the same bar again is deliberate. The second call must add no second U entry and
        // must leave the line "This window already has a menu bar", which the build test expects
        // exactly once.
        cobrt::invoke(self(), "set-menu-bar", bar);
    }
    void add_component_to_panel(Ref panel, Ref component)
    {
        cobrt::PicX<100> tag;
        cobrt::invoke(panel, "get-tag", tag);
        // Recorded before the call is passed on, so a panel's own line stands ahead of the lines
        // its children cause while the base method runs. The top-down order in the tree test
        // depends on this.
        Hear("to-panel " + std::to_string(panel.id) + " " + std::to_string(component.id));
        // The base member is called directly in C++. Invoking "add-component-to-panel" on self()
        // would look the name up in this class again, find this method and recurse without end.
        OmbrelsWindow::add_component_to_panel(panel, component);
    }
    void fire_function_key_event_args(std::string_view key) { Hear("function key " + std::string(key)); }
    // The names must match the ones the framework invokes, because methods are found by name and
    // not through C++ virtual calls. The signatures count too: call_with runs nothing unless the
    // number and kinds of the arguments fit, so add-component-to-panel needs exactly two
    // references.
    static void define(cobrt::ClassDef<TestWindow>& c)
    {
        c.method("add-all-components", &TestWindow::add_all_components)
            .method("add-component-to-panel", &TestWindow::add_component_to_panel)
            .method("fire-function-key-event-args", &TestWindow::fire_function_key_event_args);
    }
};

// A window that keeps the close to itself.
class QuietWindow : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = "windows-test-quiet-window";
    // OmbrelsWindow's on-close is not called from here, so the window's close listeners hear
    // nothing. The close test adds a listener "never" to prove it.
    void on_close() { Hear("quiet on-close"); }
    static void define(cobrt::ClassDef<QuietWindow>& c) { c.method("on-close", &QuietWindow::on_close); }
};

// These register the classes when the image loads and remove them when it unloads, so the tests
// can create both windows by name without any set-up of their own.
const cobrt::Registrar<TestWindow> gTestWindow;
const cobrt::Registrar<QuietWindow> gQuietWindow;

TEST_F(Windows, NamesAndTheTitleBeforeAndAfterTheBuild)
{
    // The order of the rows matters, because frames and other windows draw on one running number:
    // the frame after the main window is F1 and the next window is D2, not D1.
    const struct {
        bool main, frame;
        const char* name;
    } table[] = {{true, false, "MainWindow"}, {false, true, "F1"}, {false, false, "D2"}};
    for (const auto& row : table)
        EXPECT_EQ(WindowOf(NewWindow(row.main, row.frame))->GetName(), row.name);

    // The fourth window of this test, hence the F3 in the CreateWindow call below.
    const Ref window = NewWindow(false, true);
    TGuarded<100> title;
    cobrt::invoke(window, "get-title", title.field());
    // The whole field is compared, since z() would give an empty text whatever followed the NUL. A
    // title never set comes back as one NUL and 99 spaces.
    EXPECT_EQ(title.bytes(), std::string(1, '\0') + std::string(99, ' '));
    cobrt::invoke(window, "set-title", "Before");
    cobrt::invoke(window, "locate", 10, 20, 300, 200);
    cobrt::invoke(Application, "add-window", window);
    Build();
    // Title and position set before the build send no message of their own here; they travel
    // inside the single CreateWindow call.
    EXPECT_EQ(Session.Calls("CreateWindow|"), Strings{"CreateWindow|F3|ombrels-window|10|20|300|200|Before"});
    // Once the window is built, a new title goes to the window component as its attribute "t",
    // while get-title still answers it from the window.
    cobrt::invoke(window, "set-title", "After");
    const Ref wc = cobrt::invoke(window, "get-window-component").ref();
    EXPECT_EQ(ComponentOf(wc)->GetAttribute("t", ""), "After");
    cobrt::invoke(window, "get-title", title.field());
    EXPECT_EQ(title.z(), "After");
}

// The first add fixes a window's strategy, and a later add of the other kind is refused with a
// debug line. So a, c and e are accepted, while b, d and f are refused and give the first three
// lines expected at the end.
TEST_F(Windows, TheTwoAddStrategiesExcludeEachOther)
{
    const Ref byWindow = NewWindow(false, true), byPanel = NewWindow(false, true), fresh = NewWindow(false, true);
    const Ref a = NewComponent("B", Ref(), "", byWindow), b = NewComponent("B", Ref(), "", byWindow);
    cobrt::invoke(byWindow, "add-component", a);
    cobrt::invoke(byWindow, "add-component-to-panel", cobrt::invoke(byWindow, "get-main-panel").ref(), b);
    const Ref c = NewComponent("B", Ref(), "", byPanel), d = NewComponent("B", Ref(), "", byPanel);
    cobrt::invoke(cobrt::invoke(byPanel, "get-main-panel").ref(), "add-component", c);
    cobrt::invoke(byPanel, "add-component", d);
    // The current strategy of a fresh window is the main panel's, and it sticks.
    const Ref e = NewComponent("B", Ref(), "", fresh), f = NewComponent("B", Ref(), "", fresh);
    cobrt::invoke(fresh, "add-component-current-strategy", e);
    cobrt::invoke(fresh, "add-component", f);
    EXPECT_TRUE(ComponentOf(a)->IsAddedToWindow());
    EXPECT_FALSE(ComponentOf(b)->IsAddedToWindow());
    EXPECT_TRUE(ComponentOf(c)->IsAddedToWindow());
    EXPECT_FALSE(ComponentOf(d)->IsAddedToWindow());
    EXPECT_TRUE(ComponentOf(e)->IsAddedToWindow());
    EXPECT_FALSE(ComponentOf(f)->IsAddedToWindow());

    // Just this window joins the application. The add after Build() is therefore too late for
    // byWindow and gives "add-all-components has returned", while byPanel, still unbuilt and
    // already on the panel strategy, takes one more component without a line.
    cobrt::invoke(Application, "add-window", byWindow);
    Build();
    cobrt::invoke(byWindow, "add-component", NewComponent("B", Ref(), "", byWindow));
    cobrt::invoke(byPanel, "add-component-to-panel", cobrt::invoke(byPanel, "get-main-panel").ref(),
                  NewComponent("B", Ref(), "", byPanel));
    cobrt::invoke(byWindow, "set-menu-bar", a);
    EXPECT_EQ(DebugLines(), (Strings{"panel.add-component", "window.add-component cannot be mixed with",
                                     "window.add-component cannot be mixed with", "add-all-components has returned",
                                     "a menu bar to this win"}));
}

TEST_F(Windows, BuildingAddsTheSubclassesComponentsThenTheMenuBarThenTheWindowComponentOnce)
{
    const Ref window = NewWindow(true, false, "windows-test-window");
    cobrt::invoke(Application, "add-window", window);
    // Started first, as a session is: the framework takes the main panel then.
    App->Start();
    Build();
    ASSERT_FALSE(Heard().empty());
    EXPECT_EQ(Heard().front(), "add-all-components");
    // The main panel (numbered 1) holds the three, in order.
    const std::string spec = Session.Calls("CreateWindowType|").at(0);
    // The entries read 0, 2, 3 because the main panel itself holds number 1. B is the component
    // made in add-all-components, U the menu bar and WC the window component.
    EXPECT_EQ(spec, "CreateWindowType|windows-test-window|:0:B::0,0:0,0:L\n:2:U::0,0:0,0:L\n:3:WC::0,0:0,0:L\n");
    EXPECT_EQ(DebugLines(), Strings{"This window already has a menu bar"});

    // A second build request adds nothing.
    ClearHeard();
    // Neither add-all-components nor add-component-to-panel may run again. Either one would leave
    // a line in Heard().
    cobrt::invoke(window, "add-components");
    EXPECT_TRUE(Heard().empty());
}

TEST_F(Windows, MainPanelTokenTypeStringAndTabOrders)
{
    const Ref window = NewWindow();
    const std::int32_t token = cobrt::invoke(window, "get-main-panel-token").int32();
    const Ref main = cobrt::invoke(window, "get-main-panel").ref();
    // The token comes back as a signed 32-bit item, so it is cast to compare the same 32 bits as
    // the unsigned TokenOf().
    EXPECT_EQ(TokenOf(main), static_cast<std::uint32_t>(token));
    EXPECT_EQ(Tag(main), "MainPanel");
    // make-main-panel answers a further panel without replacing the one the window holds, as the
    // next line checks.
    EXPECT_NE(Track(cobrt::invoke(window, "make-main-panel").ref()), main);
    EXPECT_EQ(cobrt::invoke(window, "get-main-panel").ref(), main);
    TGuarded<100> type;
    cobrt::invoke(NewWindow(false, false, "windows-test-quiet-window"), "generate-type-string", type.field());
    EXPECT_EQ(type.z(), "windows-test-quiet-window");

    const auto tagged = [&](std::string_view tag) {
        const Ref c = NewComponent("B", Ref(), "", window);
        cobrt::invoke(c, "set-tag", tag);
        return c;
    };
    const auto list = [](std::initializer_list<Ref> items) {
        const Ref l = cobrt::invoke(cobrt::find_class("ordrdcll"), "ofreferences", std::int32_t{3}).ref();
        for (const Ref item : items)
            cobrt::invoke(l, "add", item);
        return l;
    };
    const Ref a = tagged("a"), b = tagged("b"), c = tagged("c"), empty = tagged("");
    const std::string tag40(40, 't');
    // The lengths are chosen around the limit of 99. The first two tags and their comma take 40 +
    // 1 + 41 = 82 characters; a comma and the third would make 124. The third tag is then left out
    // whole, not cut in the middle.
    const Ref long1 = tagged(tag40), long2 = tagged(tag40 + "u"), long3 = tagged(tag40 + "v");
    // A comma is expected only where text already stands before it. With a, an empty tag and c the
    // text grows "a", "a,", "a,,c"; with an empty tag first there is nothing to separate yet, so
    // the result is "b".
    const struct {
        Ref components;
        std::string text;
    } table[] = {{list({a, b, c}), "a,b,c"},
                 {list({a, empty, c}), "a,,c"},
                 {list({empty, b}), "b"},
                 {Ref(), ""},
                 {list({}), ""},
                 {list({long1, long2, long3}), tag40 + "," + tag40 + "u"}};
    for (const auto& row : table) {
        cobrt::invoke(main, "set-tab-order", row.components);
        // The fallback "<unset>" tells an attribute that was never set from one set to an empty
        // text. A null or empty list must do the latter and so clear the order left by the row
        // before.
        EXPECT_EQ(ComponentOf(main)->GetAttribute("tbor", "<unset>"), row.text);
    }
    EXPECT_EQ(DebugLines(), Strings{"tab order cut to 99 characters"});
}

// The panels are filled from the inside out while none of them is in the window, so nothing is
// heard at first. Adding outer to the main panel then hands over the whole tree, and each panel's
// subtree is finished before its next sibling: c2, deep inside middle, comes before c3.
TEST_F(Windows, ATreeOfPanelsReachesTheWindowTopDownDepthFirst)
{
    const Ref window = NewWindow(true, false, "windows-test-window");
    const Ref outer = Track(cobrt::invoke(Cls("ombrels-panel"), "createnoparent", window).ref());
    const Ref middle = Track(cobrt::invoke(Cls("ombrels-panel"), "create3", Ref(), outer, window).ref());
    const Ref inner = Track(cobrt::invoke(Cls("ombrels-panel"), "create2", Ref(), window).ref());
    const Ref odd = Track(cobrt::invoke(Cls("ombrels-panel"), "new").ref());
    // This panel is made with "new" and initialized by hand so that the flag can be 2, neither 0
    // nor 1. Its argument is expected to stay empty, as for a panel without a parent.
    cobrt::invoke(odd, "initialize-typed-panel", "G", Flag{2}, Ref(), Ref(), window);
    const Ref c1 = NewComponent("B", Ref(), "", window), c2 = NewComponent("B", Ref(), "", window);
    const Ref c3 = NewComponent("B", Ref(), "", window);
    // Arguments as made: none, the parent's tag, the main panel's.
    const auto arg = [](Ref panel) { return ComponentOf(panel)->GetType() + ":" + ComponentOf(panel)->GetArg(); };
    EXPECT_EQ(arg(outer), "G:");
    EXPECT_EQ(arg(middle), "G:" + Tag(outer));
    EXPECT_EQ(arg(inner), "G:MainPanel");
    EXPECT_EQ(arg(odd), "G:");

    cobrt::invoke(inner, "add-component", c2);
    cobrt::invoke(middle, "add-component", c1);
    cobrt::invoke(middle, "add-component", inner);
    cobrt::invoke(outer, "add-component", middle);
    cobrt::invoke(outer, "add-component", c3);
    EXPECT_TRUE(Heard().empty());
    const Ref main = cobrt::invoke(window, "get-main-panel").ref();
    cobrt::invoke(main, "add-component", outer);
    const auto to = [](Ref panel, Ref c) { return "to-panel " + std::to_string(panel.id) + " " + std::to_string(c.id); };
    EXPECT_EQ(Heard(), (Strings{to(main, outer), to(outer, middle), to(middle, c1), to(middle, inner), to(inner, c2),
                                to(outer, c3)}));
    // Each nested panel names its parent now.
    EXPECT_EQ(arg(middle), "G:" + Tag(outer));
    // inner was made for the main panel and had the argument "G:MainPanel". Adding it to middle
    // has replaced that with middle's tag.
    EXPECT_EQ(arg(inner), "G:" + Tag(middle));
    // A panel already in the window hands a new child over at once.
    ClearHeard();
    const Ref c4 = NewComponent("B", Ref(), "", window);
    cobrt::invoke(inner, "add-component", c4);
    EXPECT_EQ(Heard(), Strings{to(inner, c4)});
    EXPECT_EQ(cobrt::invoke(inner, "is-container").flag(), 1);
    EXPECT_EQ(cobrt::invoke(c4, "is-container").flag(), 0);
}

TEST_F(Windows, TheWindowComponentCarriesTheWindowsCommandsAndKeys)
{
    const Ref window = NewWindow(true, false, "windows-test-window");
    cobrt::invoke(Application, "add-window", window);
    App->Start();
    Build();
    // Drops what the build recorded, so that the two actions below are the only lines left to
    // compare.
    ClearHeard();
    const Ref wc = cobrt::invoke(window, "get-window-component").ref();
    cobrt::invoke(wc, "add-action-listener", Listener("wc"), "heard");
    // "FK" is turned into a call of the window's fire-function-key-event-args and does not reach
    // the action listener. Any other command, such as the next one, goes to the listener with its
    // argument.
    CobComponentAction(wc.id, "FK", "Alt+F4");
    CobComponentAction(wc.id, "other", "arg");
    EXPECT_EQ(Heard(), (Strings{"function key Alt+F4", "wc:action other arg"}));

    Session.Clear();
    cobrt::invoke(wc, "send-signal-attention-required");
    cobrt::invoke(wc, "send-play-sound", "ding");
    cobrt::invoke(wc, "set-modal", Flag{1});
    // The attribute is a full 100-byte field, the digit and 99 spaces without a NUL, so the
    // padding belongs to the expected value.
    EXPECT_EQ(ComponentOf(wc)->GetAttribute("modal", ""), "1" + std::string(99, ' '));
    cobrt::invoke(wc, "set-modal", Flag{2});
    const Strings sent = Session.Calls();
    // Only the first two messages are checked by position, because the set-modal calls may add
    // more after them. The assertion stops the test before sent[0] or sent[1] could be read past
    // the end.
    ASSERT_GE(sent.size(), 2u) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "SetComponentAttribute|MainWindow|" + Tag(wc) + "|sa| ");
    EXPECT_EQ(sent[1], "SetComponentAttribute|MainWindow|" + Tag(wc) + "|ps|ding");
}

TEST_F(Windows, CloseListenersShareOneEventThatIsReleasedAfterwards)
{
    const Ref window = NewWindow();
    cobrt::invoke(Application, "add-window", window);
    EXPECT_EQ(cobrt::invoke(Application, "get-main-window").ref(), window);
    const Ref removed = Listener("removed");
    for (const char* name : {"one", "two", "three"})
        cobrt::invoke(window, "add-close-listener", Listener(name), "heard");
    // Removal takes the reference that add-close-listener answered, not the listener object
    // itself.
    cobrt::invoke(window, "remove-close-listener",
                  cobrt::invoke(window, "add-close-listener", removed, "heard").ref());
    CobWindowOnClose(window.id);
    const Strings heard = Heard();
    ASSERT_EQ(heard.size(), 3u);
    // One event id is built into all three expected lines, so the test fails if each listener were
    // given an event of its own.
    const std::string said = ":close " + std::to_string(window.id) + " event " + std::to_string(LastEvent().id);
    EXPECT_EQ(heard, (Strings{"one" + said, "two" + said, "three" + said}));
    EXPECT_FALSE(cobrt::alive(LastEvent()));
    // The application heard it too: its main window is gone.
    EXPECT_FALSE(cobrt::invoke(Application, "get-main-window").ref());

    ClearHeard();
    const Ref quiet = NewWindow(false, false, "windows-test-quiet-window");
    cobrt::invoke(quiet, "add-close-listener", Listener("never"), "heard");
    CobWindowOnClose(quiet.id);
    EXPECT_EQ(Heard(), Strings{"quiet on-close"});

    // The main window is not closed from here; any other is, on the client.
    Session.Clear();
    // The two calls differ: "close" on this window ends in a debug line and sends nothing, while
    // "close-window" sends DestroyWindow to the client.
    cobrt::invoke(window, "close");
    EXPECT_EQ(DebugLines(), Strings{"need to implement request exit"});
    EXPECT_TRUE(Session.Calls("DestroyWindow").empty());
    cobrt::invoke(window, "close-window");
    EXPECT_EQ(Session.Calls("DestroyWindow"), Strings{"DestroyWindow|MainWindow"});
}

TEST_F(Windows, AnInvalidatedWindowSendsNothingAndTellsItsListeners)
{
    const Ref window = NewWindow(false, true);
    cobrt::invoke(window, "add-invalidation-listener", Listener("A"), "heard");
    cobrt::invoke(window, "add-invalidation-listener", Listener("B"), "heard");
    const Ref c = NewComponent("B", Ref(), "", window);
    cobrt::invoke(Application, "add-window", window);
    Build();
    // The bridge's window goes: it invalidates the COBOL window.
    cobrt::invoke(window, "close-window");
    EXPECT_EQ(cobrt::invoke(window, "is-valid").flag(), 0);
    EXPECT_EQ(Heard(), (Strings{"A", "B"}));
    cobrt::invoke(window, "invalidate");
    // Invalidating is not a one-time notice. The second call tells both listeners again, which
    // makes 2 + 2 = 4 lines.
    EXPECT_EQ(Heard().size(), 4u);
    Session.Clear();
    cobrt::invoke(window, "set-title", "late");
    cobrt::invoke(window, "locate", 1, 2, 3, 4);
    // The silence covers the window's components as well as the window itself.
    cobrt::invoke(c, "set-tool-tip", "late");
    cobrt::invoke(window, "close-window");
    EXPECT_TRUE(Session.Calls().empty());
    // An application never becomes invalid.
    cobrt::invoke(Application, "invalidate");
    EXPECT_EQ(cobrt::invoke(Application, "is-valid").flag(), 1);
}

TEST_F(Windows, ABinderPageIsShownInItsHoldersPanelAndHasNoInvalidationListeners)
{
    const Ref holder = NewWindow();
    const Ref binder = Track(cobrt::invoke(Cls("ombrels-panel"), "createnoparent", holder).ref());
    cobrt::invoke(holder, "add-component", binder);
    cobrt::invoke(Application, "add-window", holder);
    const Ref page = cobrt::invoke(Cls("ombrels-window"), "new").ref();
    cobrt::invoke(page, "initialize-binder-page", "Page1", binder);
    // The page was given just a name and a binder panel, and it already knows the application
    // before add-window is called for it.
    EXPECT_EQ(cobrt::invoke(page, "get-application").ref(), Application);
    EXPECT_EQ(cobrt::invoke(page, "is-main-window").flag(), 0);
    cobrt::invoke(Application, "add-window", page);
    App->Start();
    Build();
    EXPECT_EQ(Session.Calls("CreatePage"), Strings{"CreatePage|MainWindow|" + Tag(binder) + "|ombrels-window|Page1"});

    // Without a listener list, invalidating only lowers the flag; the first
    // listener added makes the list.
    Reports.clear();
    cobrt::invoke(page, "invalidate");
    EXPECT_EQ(cobrt::invoke(page, "is-valid").flag(), 0);
    cobrt::invoke(page, "add-invalidation-listener", Listener("P"), "heard");
    // The page is invalidated twice but "P" is heard once, because the listener was added between
    // the two calls.
    cobrt::invoke(page, "invalidate");
    EXPECT_EQ(Heard(), Strings{"P"});
    // Telling listeners when there is no list yet must not make the run time complain either.
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

} // namespace
