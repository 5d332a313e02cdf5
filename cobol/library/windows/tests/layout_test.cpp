// Layout over the bridge: the constraints of every component, the panel's
// look, the tool bar's columns, the splitter, the anchoring panel and the
// binder panel with its pages.
#include "windows_fixture.h"

#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsBinderPanel.h>

#include <cobapi/cobapi.h>

#include <set>
#include <thread>

namespace {

using namespace windows_test;
using foundation_test::TGuarded;

// The tests drive components through COBOL method calls and check the outcome on the bridge's own
// objects, on the recorded session calls or in the logs. The helpers here cover the first of these
// and the making of frames.
class Layout : public TWindowsTest {
protected:
    // The component's attributes ("key:value" or "key:$q$value") as the
    // bridge holds them, in key order.
    static Strings Attributes(Ref component)
    {
        // A qualifier is shown between dollar signs before the value, as in "a:$q$NW". Without one
        // the line is plain, as in "f:H".
        Strings lines;
        for (const auto& [name, attribute] : ComponentOf(component)->Attributes())
            lines.push_back(name + ":" +
                            (attribute->Qualifier().empty() ? "" : "$" + attribute->Qualifier() + "$") +
                            attribute->Value());
        return lines;
    }
    static std::string Attribute(Ref component, const std::string& key)
    {
        // The default tells a missing attribute from one that is set but empty.
        return ComponentOf(component)->GetAttribute(key, "<unset>");
    }
    // A frame taken by the application.
    Ref Frame(bool main = true)
    {
        // A test that needs a second frame passes false here, so that just one of them is the main
        // window.
        const Ref frame =
            KeepWindow(cobrt::invoke(Cls("ombrels-frame"), "create", Application, Flag(main ? 1 : 0)).ref());
        cobrt::invoke(Application, "add-window", frame);
        return frame;
    }
    Ref MainPanel(Ref window) { return cobrt::invoke(window, "get-main-panel").ref(); }
    // The window's bridge component of the tag.
    static TOmApplicationComponent* ByTag(Ref window, std::int32_t tag)
    {
        // The bridge looks tags up as text. The answer is null when no component has the number,
        // which the tool bar tests rely on.
        return WindowOf(window)->GetComponentByTag(std::to_string(tag));
    }
    // Counts the error entries whose message equals the text exactly.
    int Raised(const std::string& text) const
    {
        const auto entries = Box.Entries("ERROR");
        return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                              [&](const om_test::TLogEntry& e) { return e.Message == text; }));
    }
    static Ref Colour(std::int32_t r, std::int32_t g, std::int32_t b)
    {
        return cobrt::invoke(Cls("ombrels-color"), "create", r, g, b).ref();
    }
};

// Constraints set through the component travel as short attribute keys with decimal text. Integers
// pass through unchanged, zero and negative values included.
TEST_F(Layout, ConstraintKeysAndValues)
{
    const Ref window = Frame();
    const Ref c = NewComponent("L", Placement(4, 5, 1, 1), "", window);
    // The constraint is separate from the placement: the component sits at column 4, yet an unset
    // grid-x answers -1.
    EXPECT_EQ(cobrt::invoke(c, "get-grid-x").int32(), -1);
    // Starts at a value other than the expected one, so the -1 below must have been written
    // through the reference.
    std::int32_t row = 7;
    cobrt::invoke(c, "get-grid-y", cobrt::by_ref(row));
    EXPECT_EQ(row, -1);

    // Pairs each setter with the key it writes and the text it sends. The smallest 32-bit integer
    // is among the values to show that nothing is clipped.
    const struct {
        const char* setter;
        std::int32_t value;
        const char* key;
        const char* sent;
    } table[] = {{"set-grid-x", 3, "gridx", "3"},          {"set-grid-y", -1, "gridy", "-1"},
                 {"set-grid-width", 2, "gridwidth", "2"},  {"set-grid-height", 0, "gridheight", "0"},
                 {"set-ipad-x", 6, "ipadx", "6"},          {"set-ipad-y", -4, "ipady", "-4"},
                 {"set-weight-x", 100, "wx", "100"},       {"set-weight-y", INT32_MIN, "wy", "-2147483648"}};
    for (const auto& row : table) {
        cobrt::invoke(c, row.setter, row.value);
        EXPECT_EQ(Attribute(c, row.key), row.sent) << row.setter;
    }
    EXPECT_EQ(cobrt::invoke(c, "get-grid-x").int32(), 3);
    cobrt::invoke(c, "get-grid-y", cobrt::by_ref(row));
    EXPECT_EQ(row, -1);

    cobrt::invoke(c, "set-fill", "H");
    // The third argument becomes the qualifier, giving "a:$q$NW". An empty one, as with set-fill
    // further down, leaves the value plain.
    cobrt::invoke(c, "set-anchor", "NW", "q");
    cobrt::invoke(c, "set-insets-nwse", 1, 2, 3, 4);
    const Ref insets = cobrt::invoke(Cls("ombrels-insets"), "create", 5, 6, 7, 8).ref();
    const Ref other = NewComponent("L", Ref(), "", window);
    // An insets object ends up in the same four-number form as the numbers given directly to
    // set-insets-nwse.
    cobrt::invoke(other, "set-insets", insets, "z");
    cobrt::invoke(other, "set-fill", "B", "");
    const Ref borders = cobrt::invoke(Cls("ombrels-borders"), "create0").ref();
    // Side 1 comes out as "N", followed by the width and the three colour parts. Sides that were
    // not set are left out of the text.
    cobrt::invoke(borders, "set-border-sides", 1, 2, Colour(9, 9, 9));
    cobrt::invoke(other, "set-borders-attribute", "upb", borders);
    EXPECT_EQ(Attributes(c), (Strings{"a:$q$NW", "f:H", "gridheight:0", "gridwidth:2", "gridx:3", "gridy:-1",
                                      "in:1,2,3,4", "ipadx:6", "ipady:-4", "wx:100", "wy:-2147483648"}));
    EXPECT_EQ(Attributes(other), (Strings{"f:B", "in:$z$5,6,7,8", "upb:N,2,9,9,9"}));
}

// The scroll bar attribute depends on two setters together. The panel remembers the visibility it
// was given, and switching scrolling off and on again brings that visibility back.
TEST_F(Layout, PanelLook)
{
    const Ref window = Frame();
    const auto panel = [&] { return Track(cobrt::invoke(Cls("ombrels-panel"), "create2", Ref(), window).ref()); };

    const Ref fresh = panel();
    cobrt::invoke(fresh, "set-is-scroll-panel-enabled", Flag{1});
    // With no visibility chosen beforehand, enabling sends 3.
    EXPECT_EQ(Attribute(fresh, "sb"), "3");

    const Ref two = panel();
    cobrt::invoke(two, "set-scrollbar-visibility", 2);
    EXPECT_EQ(Attribute(two, "sb"), "2");
    // Sends 0 but does not overwrite the remembered 2, which returns with the next enabling.
    cobrt::invoke(two, "set-is-scroll-panel-enabled", Flag{0});
    EXPECT_EQ(Attribute(two, "sb"), "0");
    cobrt::invoke(two, "set-is-scroll-panel-enabled", Flag{1});
    EXPECT_EQ(Attribute(two, "sb"), "2");
    // A flag of 2 counts as off here and sends 0. set-size-to-image below takes the same 2 as on
    // and stores 1.
    cobrt::invoke(two, "set-is-scroll-panel-enabled", Flag{2});
    EXPECT_EQ(Attribute(two, "sb"), "0");
    cobrt::invoke(two, "set-is-scroll-panel-enabled", Flag{1});
    EXPECT_EQ(Attribute(two, "sb"), "2");

    const Ref zero = panel();
    // Sends nothing on a fresh panel, but the 0 is remembered: enabling then sends 0 and not the 3
    // of an untouched panel.
    cobrt::invoke(zero, "set-scrollbar-visibility", 0);
    EXPECT_EQ(Attribute(zero, "sb"), "<unset>");
    cobrt::invoke(zero, "set-is-scroll-panel-enabled", Flag{1});
    EXPECT_EQ(Attribute(zero, "sb"), "0");

    const Ref look = panel();
    cobrt::invoke(look, "set-min-scroll-content-width", 40);
    cobrt::invoke(look, "set-min-scroll-content-height", -1);
    cobrt::invoke(look, "set-size-to-image", Flag{2});
    cobrt::invoke(look, "set-is-move-handle", Flag{0});
    cobrt::invoke(look, "set-image-name", "logo.gif");
    cobrt::invoke(look, "set-image-url", "http://x/y.png", "");
    cobrt::invoke(look, "set-image-redirector", "r", "q");
    cobrt::invoke(look, "set-image-mode", "tile", "x");
    // The one width and colour are repeated for the four sides in the order N, S, E, W. The extra
    // text leaves no trace in the stored value.
    cobrt::invoke(look, "set-borders", cobrt::invoke(Cls("ombrels-borders"), "create", 1, Colour(0, 0, 0)).ref(),
                  "unused");
    EXPECT_EQ(Attributes(look), (Strings{"borders:N,1,0,0,0,S,1,0,0,0,E,1,0,0,0,W,1,0,0,0", "imagef:logo.gif",
                                         "imagem:$x$tile", "imager:$q$r", "imagesize:1", "imageu:http://x/y.png",
                                         "move:0", "sx:40", "sy:-1"}));
    // Without the second text as with an empty one.
    const Ref same = panel();
    cobrt::invoke(same, "set-image-mode", "fit");
    // Borders without a side still set the attribute, with an empty value.
    cobrt::invoke(same, "set-borders", cobrt::invoke(Cls("ombrels-borders"), "create0").ref());
    EXPECT_EQ(Attributes(same), (Strings{"borders:", "imagem:fit"}));
}

// The bar and its tools share one placement object, which the bar moves along as tools and
// sections are added. Columns must therefore be right relative to the starting column, whatever
// that is.
TEST_F(Layout, ToolBarColumnsFromAnyStart)
{
    // A second start away from 0 would expose a column that was counted from 0 and not from the
    // placement.
    for (const std::int32_t c : {0, 5}) {
        SCOPED_TRACE(c);
        const Ref window = Frame(c == 0);
        const Ref p = Placement(c, 2, 1, 1);
        const Ref bar = cobrt::invoke(Cls("ombrels-tool-bar-panel"), "create", p, window).ref();
        cobrt::invoke(MainPanel(window), "add-component", bar);
        // A tool takes its column from the shared placement at the moment it is made. So each tool
        // has to be created after the previous add-tool or new-section, not in advance.
        const auto tool = [&](const char* name) {
            return cobrt::invoke(Cls("ombrels-component"), "create-do-not-use", "L", p, name, window).ref();
        };
        const Ref t1 = tool("T1");
        // add-tool hands back the very placement it moved, not a copy.
        EXPECT_EQ(cobrt::invoke(bar, "add-tool", t1).ref(), p);
        const Ref t2 = tool("T2");
        cobrt::invoke(bar, "add-tool", t2);
        EXPECT_EQ(cobrt::invoke(bar, "new-section").ref(), p);
        const Ref t3 = tool("T3");
        cobrt::invoke(bar, "add-tool", t3);
        std::int32_t left = 0, top = 0, width = 0, height = 0;
        cobrt::invoke(p, "get-coords", cobrt::by_ref(left), cobrt::by_ref(top), cobrt::by_ref(width),
                      cobrt::by_ref(height));
        // T1 takes c and T2 takes c+1, which leaves the placement at c+2. The separator then goes
        // to c+3 and the second section to c+4. T3 shares that column, and adding it moves on to
        // c+5.
        EXPECT_EQ(left, c + 5);
        EXPECT_EQ(top, 2);

        // Tags in creation order: bar 0, T1 2 (the main panel is 1), first
        // section 3, T2 4, separator 5, second section 6, T3 7.
        const auto cell = [&](std::int32_t tag) {
            TOmApplicationComponent* m = ByTag(window, tag);
            // A missing component shows up as "none" in the comparison and does not end the test
            // with a null access.
            if (m == nullptr)
                return std::string("none");
            return m->GetType() + ":" + m->GetArg() + ":" + std::to_string(m->GetX()) + "," +
                   std::to_string(m->GetY()) + " a " + m->GetAttribute("a", "-") + " f " + m->GetAttribute("f", "-") +
                   " in " + m->GetAttribute("in", "-") + " wx " + m->GetAttribute("wx", "-") + " wy " +
                   m->GetAttribute("wy", "-") + " b " + m->GetAttribute("borders", "-");
        };
        const std::string x = std::to_string(c);
        // The row stays 2 throughout, since the bar only advances the column.
        const auto at = [&](std::int32_t dx) { return std::to_string(c + dx) + ",2"; };
        EXPECT_EQ(cell(0), "G:MainPanel:" + at(0) +
                               " a NW f H in - wx 100 wy 0 b N,1,255,255,255,S,1,128,128,128,E,1,128,128,128,W,1,255,"
                               "255,255");
        // A section names the bar's tag, 0, as its parent and starts in the column of its first
        // tool. Its horizontal weight is 0 because another section follows it.
        EXPECT_EQ(cell(3), "G:0:" + at(0) + " a W f B in 1,2,1,1 wx 0 wy 100 b -");
        EXPECT_EQ(cell(2), "L:T1:" + at(0) + " a W f N in - wx 0 wy 0 b -");
        EXPECT_EQ(cell(4), "L:T2:" + at(1) + " a W f N in - wx 0 wy 0 b -");
        // The separator shows a grey line on its west side only, the other three being white.
        EXPECT_EQ(cell(5), "G:0:" + at(3) +
                               " a W f V in 1,1,1,1 wx 0 wy 100 b N,1,255,255,255,S,1,255,255,255,E,1,255,255,255,W,1,"
                               "128,128,128");
        // The last section carries the full horizontal weight and so takes up the spare width. T3
        // inside it has the same weight, while T1 and T2 have 0.
        EXPECT_EQ(cell(6), "G:0:" + at(4) + " a W f B in 1,1,1,1 wx 100 wy 100 b -");
        EXPECT_EQ(cell(7), "L:T3:" + at(4) + " a W f N in - wx 100 wy 0 b -");
    }
    // Creating a bar writes these five lines, and the loop creates two bars. The spelling is part
    // of the expected text, so it has to stay as it is.
    EXPECT_EQ(DebugLines(),
              (Strings{"inside create method", "inside initilaize method 11111", "inside initilaize method 22222",
                       "inside initilaize method 3333", "inside initialize method 44", "inside create method",
                       "inside initilaize method 11111", "inside initilaize method 22222",
                       "inside initilaize method 3333", "inside initialize method 44"}));
}

// Sections may be started with no tool in between, and each new one still gets its own separator.
TEST_F(Layout, ToolBarSectionsBeforeToolsAndTwiceInARow)
{
    const Ref window = Frame();
    const Ref p = Placement(0, 0, 1, 1);
    const Ref bar = cobrt::invoke(Cls("ombrels-tool-bar-panel"), "create", p, window).ref();
    cobrt::invoke(MainPanel(window), "add-component", bar);
    cobrt::invoke(bar, "new-section");  // separator 2, section 3
    cobrt::invoke(bar, "new-section");  // separator 4, section 5
    const Ref t = cobrt::invoke(Cls("ombrels-component"), "create-do-not-use", "L", p, "T", window).ref();
    cobrt::invoke(bar, "add-tool", t);  // T 6, in section 5
    const auto of = [&](std::int32_t tag, const char* key) { return ByTag(window, tag)->GetAttribute(key, "-"); };
    // From column 0 the first call puts its separator at 1 and its section at 2. The second call
    // uses 3 and 4.
    EXPECT_EQ(ByTag(window, 2)->GetX(), 1);
    EXPECT_EQ(ByTag(window, 3)->GetX(), 2);
    // Only the last section keeps the weight of 100, so this one, now followed by another, reads
    // 0.
    EXPECT_EQ(of(3, "wx"), "0");
    EXPECT_EQ(ByTag(window, 5)->GetX(), 4);
    EXPECT_EQ(of(5, "wx"), "100");
    EXPECT_EQ(ByTag(window, 6)->GetX(), 4);
    EXPECT_EQ(ByTag(window, 6)->GetArg(), "T");
    EXPECT_EQ(ByTag(window, 7), nullptr);  // no further section was made

    // Null and finalized tools: nothing runs on them, the placement stays.
    const Ref gone = cobrt::invoke(Cls("ombrels-component"), "new").ref();
    cobrt::invoke(gone, "finalize");
    // Drops whatever making and finalizing the object may have reported, so that the check at the
    // end covers the add-tool calls alone.
    Reports.clear();
    EXPECT_EQ(cobrt::invoke(bar, "add-tool", Ref()).ref(), p);
    EXPECT_EQ(cobrt::invoke(bar, "add-tool", gone).ref(), p);
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    cobrt::invoke(p, "get-coords", cobrt::by_ref(left), cobrt::by_ref(top), cobrt::by_ref(width),
                  cobrt::by_ref(height));
    // T went in at column 4 and moved the placement to 5. The two calls without a usable tool did
    // not move it further.
    EXPECT_EQ(left, 5);
    EXPECT_EQ(of(6, "wx"), "100");
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

// The splitter makes its own two panes, keeps its ratio as attribute text, and turns a ratio
// change reported by the client into an action event.
TEST_F(Layout, SplitterPanesRatioAndEvents)
{
    const Ref window = Frame();
    const Ref s = cobrt::invoke(Cls("ombrels-splitter-panel"), "create", Placement(0, 2, 1, 1), window).ref();
    const Ref a = cobrt::invoke(s, "get-panel-a").ref(), b = cobrt::invoke(s, "get-panel-b").ref();
    // Asking again gives the same pane, not a new one.
    EXPECT_EQ(cobrt::invoke(s, "get-panel-a").ref(), a);
    const auto cell = [](Ref c) {
        const TMfComponent* m = ComponentOf(c);
        return m->GetType() + ":" + m->GetArg() + ":" + std::to_string(m->GetX()) + "," + std::to_string(m->GetY()) +
               ":" + std::to_string(m->GetWidth()) + "," + std::to_string(m->GetHeight());
    };
    EXPECT_EQ(cell(s), "SpP:MainPanel:0,2:1,1");
    EXPECT_EQ(cell(a), "G:MainPanel:0,0:1,1");
    // The second pane lies one row below the first. Both name the main panel as parent until the
    // splitter itself is added somewhere.
    EXPECT_EQ(cell(b), "G:MainPanel:0,1:1,1");

    double ratio = 0;
    cobrt::invoke(s, "get-ratio", cobrt::by_ref(ratio));
    // No ratio has been stored yet, and the getter answers 1.
    EXPECT_EQ(ratio, 1.0);
    // The value is not limited to the range from 0 to 1: this 1.5 and the -0.2 below are both
    // stored as given, with six decimals.
    cobrt::invoke(s, "set-ratio", 1.5);
    EXPECT_EQ(Attribute(s, "ratio"), "1.500000");
    cobrt::invoke(s, "get-ratio", cobrt::by_ref(ratio));
    EXPECT_EQ(ratio, 1.5);
    cobrt::invoke(s, "set-ratio", -0.2, "q");
    EXPECT_EQ(Attribute(s, "ratio"), "-0.200000");
    cobrt::invoke(s, "set-orientation", "V");
    // Puts unreadable text in place of the ratio through the general setter. get-ratio parses the
    // stored text, so it falls back to 1.
    cobrt::invoke(s, "set-attribute", "ratio", "no number");
    cobrt::invoke(s, "get-ratio", cobrt::by_ref(ratio));
    EXPECT_EQ(ratio, 1.0);
    cobrt::invoke(s, "set-ratio", 0.25);
    EXPECT_EQ(Attributes(s), (Strings{"orient:V", "ratio:0.250000"}));

    // Only the panes and what super-add-component gives: the rest is refused.
    const Ref stray = NewComponent("L", Ref(), "", window);
    const Ref beside = NewComponent("L", Ref(), "", window);
    cobrt::invoke(s, "add-component", stray);
    cobrt::invoke(s, "add-component", Ref());
    // One entry for the stray component and one for the null reference, with the same message.
    EXPECT_EQ(Raised("Add components to panel a or b only"), 2);
    // Goes around the check that refused stray, so this component does become a child of the
    // splitter.
    cobrt::invoke(s, "super-add-component", beside);
    cobrt::invoke(a, "add-component", NewComponent("L", Ref(), "in a", window));
    cobrt::invoke(MainPanel(window), "add-component", s);
    // Once the splitter is in the main panel, its panes name it by tag as their parent, where they
    // named the main panel before.
    EXPECT_EQ(cell(a), "G:" + Tag(s) + ":0,0:1,1");
    EXPECT_EQ(cell(b), "G:" + Tag(s) + ":0,1:1,1");
    EXPECT_TRUE(ComponentOf(beside)->IsAddedToWindow());
    EXPECT_FALSE(ComponentOf(stray)->IsAddedToWindow());

    cobrt::invoke(s, "add-action-listener", Listener("SA"), "heard");
    cobrt::invoke(s, "add-attribute-change-listener", Listener("SC"), "heard");
    // Stands for a change reported from the client. For "ratio" the action listeners hear first
    // and the attribute listeners after them. For "orient" there is no action.
    CobComponentAttributeChanged(s.id, "ratio", "0.4");
    CobComponentAttributeChanged(s.id, "orient", "H");
    // The new text is not checked as a number, so even this value raises the action.
    CobComponentAttributeChanged(s.id, "ratio", "x,y");
    EXPECT_EQ(Heard(), (Strings{"SA:action ratio ", "SC:attribute ratio 0.4", "SC:attribute orient H",
                                "SA:action ratio ", "SC:attribute ratio x,y"}));
}

// The initial size travels as two attributes, and a window argument of the wrong kind is treated
// as no window.
TEST_F(Layout, AnchoringPanelSizeAndWindow)
{
    const Ref window = Frame();
    const Ref a = Track(cobrt::invoke(Cls("ombrels-anchoring-panel"), "create", Placement(1, 2, 1, 1), window, 300,
                                      200)
                            .ref());
    EXPECT_EQ(Attributes(a), (Strings{"ih:200", "iw:300"}));
    EXPECT_EQ(ComponentOf(a)->GetArg(), "");
    EXPECT_EQ(cobrt::invoke(a, "get-window").ref(), window);
    // Zero and negative sizes are passed on unchanged.
    cobrt::invoke(a, "set-initial-size", 0, -5);
    EXPECT_EQ(Attributes(a), (Strings{"ih:-5", "iw:0"}));
    const Ref child = NewComponent("L", Ref(), "", window);
    cobrt::invoke(a, "add-component", child);
    // The child was added while the panel itself had no parent. Adding the panel now brings the
    // child into the window too.
    cobrt::invoke(MainPanel(window), "add-component", a);
    EXPECT_TRUE(ComponentOf(child)->IsAddedToWindow());
    EXPECT_EQ(ComponentOf(a)->GetArg(), "MainPanel");
    // Once on the client: "iw" first.
    App->Start();
    Build();
    // Forgets the calls made while the window was built, which leaves just the two from the new
    // size.
    Session.Clear();
    cobrt::invoke(a, "set-initial-size", 640, 480);
    EXPECT_EQ(Session.Calls("SetComponentAttribute"),
              (Strings{"SetComponentAttribute|MainWindow|" + Tag(a) + "|iw|640",
                       "SetComponentAttribute|MainWindow|" + Tag(a) + "|ih|480"}));

    // Anything that is no window is taken as none.
    const Ref loose = Track(cobrt::invoke(Cls("ombrels-anchoring-panel"), "create", Placement(0, 0, 1, 1),
                                          Placement(0, 0, 1, 1), 1, 1)
                                .ref());
    EXPECT_FALSE(cobrt::invoke(loose, "get-window").ref());
    // Tags are given out by a window, so without one the tag stays empty.
    EXPECT_EQ(Tag(loose), "");
}

// A tabbed panel as far as the binder page asks it.
class TabbedPanel : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "windows-test-tabbed-panel";
    // Holds the binder that a page later asks for, which lets a page be initialised with this
    // panel in place of the binder itself.
    void initialize(Ref binder) { FBinder = binder; }
    Ref get_binder_panel() const { return FBinder; }
    static void define(cobrt::ClassDef<TabbedPanel>& c)
    {
        c.method("initialize", &TabbedPanel::initialize).method("get-binder-panel", &TabbedPanel::get_binder_panel);
    }

private:
    Ref FBinder;
};

const cobrt::Registrar<TabbedPanel> gTabbed;

// Returns the whole 100-byte field, padding included. Callers cut out the ten characters they
// need.
std::string Prefix(Ref binder)
{
    TGuarded<100> prefix;
    cobrt::invoke(binder, "get-page-prefix", prefix.field());
    return std::string(prefix.bytes());
}

// Prefixes come from a class method that several threads may call at once, so no two calls may get
// the same number. The second half covers how a prefix and a page name make up a page key.
TEST_F(Layout, BinderPrefixesAreUniqueUnderConcurrentCreation)
{
    // Sized before the threads start, so the lists do not move while threads hold references to
    // them. Each thread fills its own list, which needs no lock.
    std::vector<std::vector<std::string>> made(8);
    std::vector<std::thread> threads;
    for (auto& list : made)
        threads.emplace_back([&list] {
            for (int i = 0; i < 200; ++i) {
                cobrt::PicX<100> prefix;
                cobrt::invoke(cobrt::find_class("ombrels-binder-panel"), "generate-page-prefix", prefix);
                list.emplace_back(prefix.bytes());
            }
        });
    // The lists may be read only after every thread has ended.
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    for (const auto& list : made)
        for (const std::string& prefix : list) {
            EXPECT_EQ(prefix.size(), 100u);
            // A prefix is "X" and nine digits, followed by 90 spaces that fill the field.
            EXPECT_EQ(prefix.substr(10), std::string(90, ' '));
            EXPECT_EQ(prefix[0], 'X');
            // Searching from position 1, the first character that is no digit must be at 10, so
            // positions 1 to 9 are digits.
            EXPECT_EQ(prefix.find_first_not_of("0123456789", 1), 10u);
            all.insert(prefix);
        }
    // Eight threads with 200 prefixes each. A duplicate would make the set smaller.
    EXPECT_EQ(all.size(), 1600u);

    // Successive binder panels: successive prefixes.
    const Ref window = Frame();
    const Ref one = Track(cobrt::invoke(Cls("ombrels-binder-panel"), "create", Ref(), Ref(), window).ref());
    const Ref two = Track(cobrt::invoke(Cls("ombrels-binder-panel"), "create", Ref(), Ref(), window).ref());
    const std::string p1 = Prefix(one), p2 = Prefix(two);
    // Compares the nine digits as numbers, since leading zeros do not matter there.
    EXPECT_EQ(std::stoul(p2.substr(1, 9)), std::stoul(p1.substr(1, 9)) + 1);
    EXPECT_EQ(ComponentOf(one)->GetType() + ":" + ComponentOf(one)->GetArg(), "N:MainPanel");
    // Trailing spaces of the prefix are dropped, and the name counts up to its first space. "Page
    // one" therefore adds only "Page", and a name that begins with a space adds nothing.
    EXPECT_EQ(OmbrelsBinderPanel::PageKey("X000000001   ", "Page one"), "X000000001Page");
    EXPECT_EQ(OmbrelsBinderPanel::PageKey("X000000001", std::string(" Lead", 5)), "X000000001");
    // The explicit length keeps the NUL inside the string. It ends the name just as a space does.
    EXPECT_EQ(OmbrelsBinderPanel::PageKey("X000000001", std::string("A\0B", 3)), "X000000001A");
    // A key holds at most 100 characters: ten of prefix leave room for 90 of the 100 given.
    EXPECT_EQ(OmbrelsBinderPanel::PageKey("X000000001", std::string(100, 'n')), "X000000001" + std::string(90, 'n'));
}

// Follows two pages from creation through adding, activation and removal. One is given the binder
// directly, the other reaches it through a tabbed panel.
TEST_F(Layout, BinderPagesKeysActivationAndTheApplication)
{
    const Ref holder = Frame();
    const Ref binder = cobrt::invoke(Cls("ombrels-binder-panel"), "create", Placement(1, 1, 1, 1), Ref(), holder).ref();
    cobrt::invoke(MainPanel(holder), "add-component", binder);
    const std::string prefix = Prefix(binder).substr(0, 10);
    // Makes a page in two steps, "new" and then one of two initializers. The name is passed as a
    // padded 100-byte field.
    const auto page = [&](const std::string& name, Ref binderOrTabbed, bool tab = false) {
        cobrt::PicX<100> field;
        field.set_padded(name);
        const Ref p = KeepWindow(cobrt::invoke(Cls("ombrels-binder-page"), "new").ref());
        cobrt::invoke(p, tab ? "initialize-tab" : "initialize", binderOrTabbed, field);
        return p;
    };
    const Ref orders = page("Orders", binder);
    const Ref totals =
        page("Totals and more", OmbBase::create_instance(Cls("windows-test-tabbed-panel"), binder), true);
    TGuarded<100> name;
    cobrt::invoke(totals, "get-name", name.field());
    // get-name returns the full name, padded to 100 bytes: 15 characters and 85 spaces. The
    // window's own name, checked next, stops at the first space.
    EXPECT_EQ(name.bytes(), "Totals and more" + std::string(85, ' '));
    EXPECT_EQ(WindowOf(orders)->GetName(), prefix + "Orders");
    EXPECT_EQ(WindowOf(totals)->GetName(), prefix + "Totals");
    EXPECT_EQ(cobrt::invoke(orders, "is-main-window").flag(), 0);
    EXPECT_EQ(cobrt::invoke(orders, "get-application").ref(), Application);

    auto* application = static_cast<TMfApplication*>(App);
    // A page belongs to the application object from the start, but its window can be looked up
    // there only after add-page.
    EXPECT_EQ(application->GetWindow(prefix + "Orders"), nullptr);
    cobrt::invoke(binder, "add-page", orders);
    cobrt::invoke(binder, "add-page", totals);
    EXPECT_EQ(application->GetWindow(prefix + "Orders"), WindowOf(orders));

    cobrt::invoke(orders, "activate");
    // Activating a page writes its key to the binder's attribute.
    EXPECT_EQ(Attribute(binder, "p"), prefix + "Orders");
    // The full name is shortened to the same key as the page's window name, so this finds
    // "Totals".
    cobrt::invoke(binder, "show-page", "Totals and more");
    EXPECT_EQ(Attribute(binder, "p"), prefix + "Totals");

    App->Start();
    Build();
    // Both pages are announced in the order they were added, under the window and tag of the
    // binder that holds them.
    EXPECT_EQ(Session.Calls("CreatePage"),
              (Strings{"CreatePage|MainWindow|" + Tag(binder) + "|ombrels-binder-page|" + prefix + "Orders",
                       "CreatePage|MainWindow|" + Tag(binder) + "|ombrels-binder-page|" + prefix + "Totals"}));
    const Ref wc = cobrt::invoke(holder, "get-window-component").ref();
    ASSERT_TRUE(wc);
    // A page has no window component of its own to give and answers with the one of the frame
    // around its binder.
    EXPECT_EQ(cobrt::invoke(orders, "get-window-component").ref(), wc);

    Session.Clear();
    cobrt::invoke(binder, "remove-page", orders);
    EXPECT_EQ(Session.Calls("DestroyWindow"), Strings{"DestroyWindow|" + prefix + "Orders"});
    // Moves the attribute away from "Orders" first, so that the next activation has a visible
    // effect.
    cobrt::invoke(totals, "activate");
    // A removed page still knows its binder, and activating it still writes its key there.
    cobrt::invoke(orders, "activate");
    EXPECT_EQ(Attribute(binder, "p"), prefix + "Orders");

    // Null and finalized references: nothing runs on them.
    Reports.clear();
    const Ref gone = cobrt::invoke(Cls("ombrels-binder-page"), "new").ref();
    cobrt::invoke(gone, "finalize");
    cobrt::invoke(binder, "add-page", Ref());
    cobrt::invoke(binder, "add-page", gone);
    cobrt::invoke(binder, "remove-page", Ref());
    cobrt::invoke(binder, "remove-page", gone);
    // A page without a binder: activation does nothing, and the questions that go through the
    // binder answer null and 0.
    const Ref orphan = page("Orphan", Ref());
    cobrt::invoke(orphan, "activate");
    EXPECT_FALSE(cobrt::invoke(orphan, "get-window-component").ref());
    EXPECT_EQ(cobrt::invoke(orphan, "get-token").int32(), 0);
    const Ref deadBinder = cobrt::invoke(Cls("ombrels-binder-panel"), "new").ref();
    cobrt::invoke(deadBinder, "finalize");
    // The binder reference is set here but the object behind it is finalized, which must be as
    // quiet as having none.
    cobrt::invoke(page("Late", deadBinder), "activate");
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

} // namespace
