// Menus, the menu bar and its component over the bridge: tags and the
// registry, descriptions, the selection's road, updates and refusals.
#include "trees_fixture.h"

#include <cobol/windows/OmbrelsWindow.h>

#include <cobapi/cobapi.h>

namespace {

using namespace trees_test;
using windows_test::ClearHeard;
using windows_test::Heard;

// Carries the bar of a test from ShowBar to the window under construction. The window is made by
// class name and gets no bar as an argument, so ShowBar stores the bar here before it makes the
// window, and add_all_components picks it up while the window is built. The tests then send
// selections to the component that the bar got this way, and compare what the recorders heard and
// what went to the client.
Ref gNextBar;

// A window that hands the bar of the test to itself while it is built.
class MenuWindow : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    // ShowBar asks NewWindow for this name, so the two strings have to stay the same.
    static constexpr std::string_view cobol_name = "trees-test-menu-window";
    void add_all_components() { cobrt::invoke(self(), "set-menu-bar", gNextBar); }
    static void define(cobrt::ClassDef<MenuWindow>& c) { c.method("add-all-components", &MenuWindow::add_all_components); }
};

// Constructed before main runs, so the class is known by its name when the first test asks for it.
const cobrt::Registrar<MenuWindow> gWindow;

// The members hold the objects of Sample; tests with another tree fill them by hand or use locals.
class Menus : public TTreesTest {
protected:
    static Ref Bar() { return cobrt::invoke(Cls("ombrels-menu-bar"), "create").ref(); }
    static Ref Menu(std::string_view label) { return cobrt::invoke(Cls("ombrels-menu"), "create", label).ref(); }
    static std::string Tag(Ref item) { return Text(item, "get-tag"); }
    // The bar shown by a window; answers the bar's component.
    Ref ShowBar(Ref bar)
    {
        // Must come before the window is made, because building the window reads it. Clearing the
        // session and the debug lines after Build leaves the tests with what they cause
        // themselves, not with the traffic of the start.
        gNextBar = bar;
        const Ref window = NewWindow(true, false, "trees-test-menu-window");
        cobrt::invoke(Application, "add-window", window);
        App->Start();
        Build();
        Session.Clear();
        TakeDebugLines();
        return cobrt::invoke(bar, "get-menu-bar-component").ref();
    }
    // The worked example: "File" in the bar, then Open, a separator and Exit.
    void Sample()
    {
        // The menu joins the bar before it gets its items, so each item is registered, and gets
        // its tag, as it is added. With the items added first they would have no tag until the bar
        // is described.
        FBar = Bar();
        FFile = Menu("File");
        cobrt::invoke(FBar, "add", FFile);
        FOpen = cobrt::invoke(FFile, "add-menu-item-with-lab-comm", "Open", "open-file").ref();
        cobrt::invoke(FFile, "add-separator");
        FExit = cobrt::invoke(FFile, "add-menu-item-with-string", "Exit").ref();
    }
    Ref FBar, FFile, FOpen, FExit;
};

TEST_F(Menus, TheWorkedExampleTagsDescribesAndRegistersEveryTag)
{
    Sample();
    // The first tag of a bar is mi2, and adding File to the bar takes none. Open, the separator
    // and Exit therefore get mi2, mi3 and mi4.
    EXPECT_EQ(Tag(FOpen), "mi2");
    EXPECT_EQ(Tag(FExit), "mi4");
    const Ref component = ShowBar(FBar);
    ASSERT_TRUE(component);
    EXPECT_EQ(ComponentOf(component)->GetType(), "U");
    // Describing the bar gives the whole tree new tags from mi5 on, menus before their items. A
    // menu's entry starts with M and has the number of its items after the label; an item's starts
    // with N. The character before the tag is the enabled flag. The separators are a backslash and
    // an n, not line feeds.
    EXPECT_EQ(ComponentOf(component)->GetArg(), "M21mi5\\nFile\\n3\\nN11mi6\\nOpen\\nN11mi7\\n-\\nN11mi8\\nExit\\n");
    EXPECT_EQ(Tag(FFile), "mi5");
    EXPECT_EQ(Tag(FOpen), "mi6");

    // Every tag handed out still selects its item.
    cobrt::invoke(FFile, "add-action-listener", Recorder("file"), "heard");
    // Both generations of tags are tried: mi2 to mi4 from the adding, mi5 to mi8 from the
    // description. An item without an action command reports its label, hence "Exit", "File" and
    // "-". The two spaces stand around an empty argument; in the component's own events the tag is
    // there.
    const struct {
        const char* tag;
        const char* heard;
    } table[] = {{"mi2", "file:action open-file  from ombrels-menu"}, {"mi3", "file:action -  from ombrels-menu"},
                 {"mi4", "file:action Exit  from ombrels-menu"},      {"mi5", "file:action File  from ombrels-menu"},
                 {"mi6", "file:action open-file  from ombrels-menu"}, {"mi7", "file:action -  from ombrels-menu"},
                 {"mi8", "file:action Exit  from ombrels-menu"}};
    for (const auto& row : table) {
        ClearHeard();
        CobComponentAction(component.id, "S", row.tag);
        EXPECT_EQ(Heard(), Strings{row.heard}) << row.tag;
    }
    // The last tag given was mi8, so neither mi9 nor an empty tag finds an item, and the listener
    // on File hears nothing.
    ClearHeard();
    CobComponentAction(component.id, "S", "mi9");
    CobComponentAction(component.id, "S", "");
    EXPECT_TRUE(Heard().empty());
}

TEST_F(Menus, ASelectionGoesUpFromTheItemThenToTheComponentsListeners)
{
    Sample();
    const Ref component = ShowBar(FBar);
    cobrt::invoke(FOpen, "add-action-listener", Recorder("open 1"), "heard");
    cobrt::invoke(FOpen, "add-action-listener", Recorder("open 2"), "heard");
    // Removal takes the callback that add-action-listener answered, not the recorder, so the
    // answer must be kept.
    const Ref removed = cobrt::invoke(FOpen, "add-action-listener", Recorder("removed"), "heard").ref();
    cobrt::invoke(FOpen, "remove-action-listener", removed);
    cobrt::invoke(FFile, "add-action-listener", Recorder("file"), "heard");
    cobrt::invoke(FBar, "add-action-listener", Recorder("bar"), "heard");
    cobrt::invoke(component, "add-action-listener", Recorder("component"), "heard");
    CobComponentAction(component.id, "S", "mi6");
    // Listeners of one object hear in the order they were added, then the parent's turn comes. The
    // command stays that of the item, while the source becomes the object whose listeners are
    // being called. The component's listeners come last and get the client's raw action and tag.
    EXPECT_EQ(Heard(), (Strings{"open 1:action open-file  from ombrels-menu-item",
                                "open 2:action open-file  from ombrels-menu-item",
                                "file:action open-file  from ombrels-menu", "bar:action open-file  from ombrels-menu-bar",
                                "component:action S mi6 from ombrels-menu-bar-component"}));
    // The event is finalized once it has been delivered, so a listener must not keep it for later
    // use.
    EXPECT_FALSE(cobrt::alive(LastHeardEvent));
    ClearHeard();
    // Another action than S, or an unknown tag, selects no item, but the component's listeners
    // still hear it.
    CobComponentAction(component.id, "X", "mi6");
    CobComponentAction(component.id, "S", "nobody");
    EXPECT_EQ(Heard(), (Strings{"component:action X mi6 from ombrels-menu-bar-component",
                                "component:action S nobody from ombrels-menu-bar-component"}));

    // Not enabled, or in a menu that is not: nobody but the component hears it.
    ClearHeard();
    // First the item itself is disabled; then it is enabled again and the menu around it is
    // disabled. The second selection uses the older tag mi2, and the debug line names the tag that
    // was sent.
    cobrt::invoke(FOpen, "set-enabled", Flag{0});
    CobComponentAction(component.id, "S", "mi6");
    cobrt::invoke(FOpen, "set-enabled", Flag{1});
    cobrt::invoke(FFile, "set-enabled", Flag{0});
    CobComponentAction(component.id, "S", "mi2");
    EXPECT_EQ(Heard(), (Strings{"component:action S mi6 from ombrels-menu-bar-component",
                                "component:action S mi2 from ombrels-menu-bar-component"}));
    EXPECT_EQ(TakeDebugLines(), (Strings{"Menu item not enabled: mi6", "Menu item not enabled: mi2"}));
}

TEST_F(Menus, ChangesReachTheClientOnceTheComponentExistsAndTheDescriptionBefore)
{
    FBar = Bar();
    FFile = Menu("File");
    FOpen = cobrt::invoke(FFile, "add-menu-item-with-lab-comm", "Open", "o").ref();
    FExit = cobrt::invoke(FFile, "add-menu-item-with-string", "Exit").ref();
    cobrt::invoke(FFile, "add-separator");
    // The menu is in no bar yet, and tags come from the bar.
    EXPECT_EQ(Tag(FOpen), "");
    cobrt::invoke(FBar, "add", FFile);
    cobrt::invoke(FOpen, "set-enabled", Flag{0});
    cobrt::invoke(FExit, "set-label", "Leave");
    const Ref component = ShowBar(FBar);
    // The changes made before the component existed show up here: the flag 0 in N10 for Open, and
    // the label Leave instead of Exit.
    EXPECT_EQ(ComponentOf(component)->GetArg(), "M21mi2\\nFile\\n3\\nN10mi3\\nOpen\\nN11mi4\\nLeave\\nN11mi5\\n-\\n");
    EXPECT_TRUE(Session.Calls().empty());

    // Setting a value that is already set sends nothing, so the doubled calls give one command
    // each.
    cobrt::invoke(FExit, "set-enabled", Flag{0});
    cobrt::invoke(FExit, "set-enabled", Flag{0});
    cobrt::invoke(FExit, "set-label", "Quit");
    cobrt::invoke(FExit, "set-label", "Quit");
    // Carriage return and line feed become one space each, so the command has two spaces between
    // the words.
    cobrt::invoke(FExit, "set-label", "Line\r\nfeed");
    cobrt::invoke(FOpen, "set-enabled", Flag{1});
    // Added later: registered at once, never described; one in a menu outside the bar is not.
    const Ref late = cobrt::invoke(FFile, "add-menu-item-with-string", "Late").ref();
    // The description took mi2 to mi5, so the late item is mi6 and its change can be sent at once.
    cobrt::invoke(late, "set-enabled", Flag{0});
    const Ref outside = Menu("Outside");
    const Ref lost = cobrt::invoke(outside, "add-menu-item-with-string", "Lost").ref();
    cobrt::invoke(lost, "set-label", "Still lost");
    EXPECT_EQ(Commands(component),
              (Strings{"m_mi4 e0", "m_mi4 lQuit", "m_mi4 lLine  feed", "m_mi3 e1", "m_mi6 e0"}));
    // The component's argument is fixed when it is made; later changes travel as commands and
    // leave it alone.
    EXPECT_EQ(ComponentOf(component)->GetArg(), "M21mi2\\nFile\\n3\\nN10mi3\\nOpen\\nN11mi4\\nLeave\\nN11mi5\\n-\\n");
}

TEST_F(Menus, DescriptionsAndEscapes)
{
    cobrt::PicX<1000> text;
    const Ref bar = Bar();
    cobrt::invoke(bar, "get-protocol-description", text);
    EXPECT_EQ(text.z(), "");
    const struct {
        // escape-string doubles backslashes and turns a line feed into a backslash and an n, but
        // passes a carriage return through.
        std::string in, out;
    } escapes[] = {{"a\\b", "a\\\\b"}, {"a\nb", "a\\nb"}, {"a\rb", "a\rb"}, {"\\n", "\\\\n"}, {"", ""}};
    for (const auto& row : escapes) {
        cobrt::invoke(bar, "escape-string", row.in, text);
        EXPECT_EQ(text.z(), row.out);
    }

    // Nested menus, an empty menu, an empty label, a label of many lines, a long label.
    const Ref edit = Menu("Edit"), more = Menu("More"), empty = Menu(""), tools = Menu("Tools");
    cobrt::invoke(bar, "add", edit);
    cobrt::invoke(bar, "add", tools);
    // In a label the line feed becomes a space before escaping, so just the backslash is escaped
    // in the description.
    cobrt::invoke(edit, "add-menu-item-with-string", "a\nb\\c");
    cobrt::invoke(edit, "add-menu-item-with-item", more);
    cobrt::invoke(more, "add-menu-item-with-item", empty);
    const std::string longLabel(300, 'x');
    cobrt::invoke(more, "add-menu-item-with-lab-comm", longLabel, "long");
    // Nobody disabled this menu: its empty label does. Tools has no items either, yet is described
    // with M21, while this one gets M20.
    EXPECT_EQ(cobrt::invoke(empty, "is-enabled").flag(), 0);
    // Items added to a menu in the bar took mi2 to mi5 already.
    const std::string expected = "M21mi6\\nEdit\\n2\\nN11mi7\\na b\\\\c\\nM21mi8\\nMore\\n2\\nM20mi9\\n\\n0\\nN11mi10\\n" +
                                 longLabel + "\\nM21mi11\\nTools\\n0\\n";
    const Ref component = ShowBar(bar);
    EXPECT_EQ(ComponentOf(component)->GetArg(), expected);
    cobrt::invoke(bar, "get-protocol-description", text);
    // A second description hands out tags again, after the mi6 to mi11 of the first.
    EXPECT_EQ(text.z().substr(0, 8), "M21mi12\\");
}

TEST_F(Menus, DeepMenusAreWalkedInLoops)
{
    // Deep enough that one nested call per level could exhaust the stack, which is why parents and
    // submenus are followed in loops.
    constexpr int kDepth = 20000;
    // Built from the bottom up, so that each add is cheap.
    const Ref bar = Bar(), bottom = Menu("m");
    const Ref item = cobrt::invoke(bottom, "add-menu-item-with-lab-comm", "Deep", "deep").ref();
    Ref top = bottom;
    for (int i = 1; i < kDepth; ++i) {
        const Ref menu = Menu("m");
        cobrt::invoke(menu, "add-menu-item-with-item", top);
        top = menu;
    }
    cobrt::invoke(bar, "add", top);
    EXPECT_EQ(cobrt::invoke(item, "get-menu-bar").ref(), bar);
    cobrt::invoke(bar, "add-action-listener", Recorder("bar"), "heard");
    const Ref component = ShowBar(bar);
    // Each menu escaped as "M21mi<n>\\nm\\n1\\n", the item as "N11mi<n>\\nDeep\\n": 13 characters and the tag's digits.
    std::size_t size = 0;
    // One tag for each of the 20000 menus and one for the item, starting at 2, makes mi2 to
    // mi20002.
    for (int tag = 2; tag <= kDepth + 2; ++tag)
        size += std::to_string(tag).size() + 13;
    EXPECT_EQ(ComponentOf(component)->GetArg().size(), size);
    ClearHeard();
    // The tag is read after ShowBar, since the item has none before the bar is described. The
    // selection then climbs through all the menus to the bar.
    CobComponentAction(component.id, "S", Tag(item).c_str());
    EXPECT_EQ(Heard(), (Strings{"bar:action deep  from ombrels-menu-bar"}));
}

TEST_F(Menus, RefusalsChangeNothing)
{
    Sample();
    const Ref other = Menu("Other"), sub = Menu("Sub"), bar2 = Bar();
    cobrt::invoke(other, "add-menu-item-with-item", sub);
    // Answers the added item, or null when the menu refuses it.
    const auto added = [&](Ref menu, Ref item) { return cobrt::invoke(menu, "add-menu-item-with-item", item).ref(); };
    // FOpen still belongs to File; an item has to have one parent, or the way up to the bar would
    // not be unique.
    EXPECT_FALSE(added(other, FOpen));
    EXPECT_FALSE(cobrt::invoke(other, "add-menu-item-with-string", "").ref());
    EXPECT_FALSE(cobrt::invoke(other, "add-menu-item-with-lab-comm", "", "c").ref());
    EXPECT_FALSE(cobrt::invoke(other, "add-menu-item-with-lab-comm", "L", "").ref());
    cobrt::invoke(FBar, "register-menu-item", Ref());
    // Itself, then an ancestor: either would close a ring in the parent chain, and the loops that
    // walk up it would not end.
    EXPECT_FALSE(added(other, other));
    EXPECT_FALSE(added(sub, other));
    EXPECT_FALSE(added(other, FBar));
    EXPECT_EQ(TakeDebugLines(), (Strings{"A menu item cannot be added to more than one menu.", "Expecting a valid label.",
                                         "Expecting a valid label.", "Expecting a valid action command.",
                                         "Expecting valid menu item",
                                         "A menu cannot be added to itself or to one of its submenus.",
                                         "A menu cannot be added to itself or to one of its submenus.",
                                         "Expecting valid menu item"}));
    // The bar takes no null, no component with a parent, nothing that encloses it.
    EXPECT_FALSE(cobrt::invoke(bar2, "add", Ref()).ref());
    // File already has FBar as its parent. The bar's own refusals answer null without a debug
    // line, as the last check of the test confirms.
    EXPECT_FALSE(cobrt::invoke(bar2, "add", FFile).ref());
    EXPECT_FALSE(cobrt::invoke(bar2, "add", bar2).ref());
    EXPECT_EQ(cobrt::invoke(bar2, "add", other).ref(), other);
    EXPECT_EQ(cobrt::invoke(FOpen, "get-parent").ref(), FFile);
    EXPECT_EQ(cobrt::invoke(FOpen, "get-menu-bar").ref(), FBar);
    // Sub was not added to bar2 itself; the bar is found through its parent, Other.
    EXPECT_EQ(cobrt::invoke(sub, "get-menu-bar").ref(), bar2);
    EXPECT_EQ(cobrt::invoke(Menu("x"), "get-menu-bar").ref(), Ref());
    // Sample used tags up to mi4, so 5 shows that the refused registration of null consumed none.
    EXPECT_EQ(cobrt::invoke(FBar, "get-next-tag").int32(), 5);
    EXPECT_TRUE(TakeDebugLines().empty());
}

} // namespace
