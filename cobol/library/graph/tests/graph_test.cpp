// The graph, its renderer and its graph proxy over the bridge: the "GrP"
// component, the chart settings as its attributes, the axis lock, the
// announcing of plots and annotations, and the graph-model names.
#include "graph_fixture.h"

namespace {

using namespace graph_test;

using Graphs = TGraphTest;

// The text built here reads type, argument, tag, then x, y, width and height. Tags count up within
// the window from "0"; a graph without a window has an empty tag, and one without a placement has
// zeros for its cell.
TEST_F(Graphs, CreationMakesAGrpComponentAtThePlacement)
{
    const Ref window = NewWindow();
    const auto cell = [](Ref graph) {
        const TMfComponent* c = ComponentOf(graph);
        return c->GetType() + ":" + c->GetArg() + ":" + c->GetTag() + ":" + std::to_string(c->GetX()) + "," +
               std::to_string(c->GetY()) + "," + std::to_string(c->GetWidth()) + "," + std::to_string(c->GetHeight());
    };
    EXPECT_EQ(cell(NewGraph(window, Placement(3, 4, 5, 6))), "GrP::0:3,4,5,6");
    EXPECT_EQ(cell(NewGraph(window)), "GrP::1:0,0,0,0");
    const Ref loose = NewGraph(Ref());
    EXPECT_EQ(cell(loose), "GrP:::0,0,0,0");
    EXPECT_FALSE(cobrt::invoke(loose, "get-window").ref());
    EXPECT_EQ(cobrt::invoke(loose, "is-focus-traversable-default").flag(), 0);
    EXPECT_EQ(cobrt::invoke(loose, "is-container").flag(), 1);
}

TEST_F(Graphs, SettingsAreAttributesOfTheGraphsComponentAndReadBack)
{
    const Ref g = NewGraph(NewWindow());
    cobrt::PicX<100> type;
    const auto axis = [&](const char* getter) {
        // The earlier text would remain if the getter wrote nothing, and the comparison would then
        // fail.
        type.set_padded("before");
        cobrt::invoke(g, getter, type);
        return std::string(type.z());
    };
    const auto number = [&](const char* getter) { return cobrt::invoke(g, getter).int32(); };
    const auto flag = [&](const char* getter) { return cobrt::invoke(g, getter).flag(); };
    // These are the defaults, read while the component holds no attributes at all.
    EXPECT_EQ(axis("get-xaxis-data-type"), "N");
    EXPECT_EQ(axis("get-yaxis-data-type"), "D");
    EXPECT_EQ(flag("get-legend-visible"), 0);
    EXPECT_EQ(flag("get-zoomable"), 1);
    for (const char* getter : {"get-legend-horizontal-alignment", "get-legend-vertical-alignment"})
        EXPECT_EQ(number(getter), 2) << getter;
    for (const char* getter : {"get-legend-horizontal-margin", "get-legend-vertical-margin"})
        EXPECT_EQ(number(getter), 20) << getter;

    cobrt::invoke(g, "set-xaxis-data-type", "D");
    cobrt::invoke(g, "set-yaxis-data-type", "T");
    // A flag of 2 is normalized: it is stored as "1" and reads back as 1.
    cobrt::invoke(g, "set-legend-visible", Flag{2}, "x");
    cobrt::invoke(g, "set-zoomable", Flag{0}, "");
    cobrt::invoke(g, "set-legend-horizontal-position", 1, 5, "");
    // Alignment and margin share one attribute, joined by a comma. The alignment is not checked
    // against a range, so -3 is stored and answered as it is.
    cobrt::invoke(g, "set-legend-vertical-position", -3, 10, "q");
    // A string keeps its extra text; a flag never does.
    const std::pair<const char*, const char*> table[] = {{"g_xt", "D"},      {"g_yt", "T"},
                                                         {"glv", "1"},       {"g_zoom", "0"},
                                                         {"glhpos", "1,5"}, {"glvpos", "$q$-3,10"}};
    for (const auto& [key, value] : table)
        EXPECT_EQ(Attribute(g, key), value) << key;
    EXPECT_EQ(axis("get-xaxis-data-type"), "D");
    EXPECT_EQ(flag("get-legend-visible"), 1);
    EXPECT_EQ(flag("get-zoomable"), 0);
    EXPECT_EQ(number("get-legend-horizontal-alignment"), 1);
    EXPECT_EQ(number("get-legend-horizontal-margin"), 5);
    EXPECT_EQ(number("get-legend-vertical-alignment"), -3);
    EXPECT_EQ(number("get-legend-vertical-margin"), 10);

    // Tick labels are kept and answered, nothing is sent.
    const Ref labels = Item("labels");
    cobrt::invoke(g, "set-xtick-labels", labels, "ignored");
    EXPECT_EQ(cobrt::invoke(g, "get-xtick-labels").ref(), labels);
    // The count equals the table's size, which shows that the tick labels added no attribute.
    EXPECT_EQ(ComponentOf(g)->Attributes().size(), std::size(table));
}

TEST_F(Graphs, LegendPositionsFromTheClientReadWithDefaultsWhereANumberIsMissing)
{
    const Ref g = NewGraph(NewWindow());
    // The case table keeps a pointer into this string, so it has to outlive the loop. Its 300
    // nines check that a margin too large for 32 bits stops at 2147483647.
    const std::string longText = "8," + std::string(300, '9');
    const struct {
        const char* text;
        // Either a comma or the two characters backslash and t may part the numbers. The halves
        // default separately: ",9" gives alignment 2 with margin 9, "1\t" gives 1 with margin 20.
        // A third number, as in "5,6,7", is ignored.
        std::int32_t alignment, margin;
    } cases[] = {{"", 2, 20},       {"7", 7, 20},   {"a,b", 2, 20},   {"3\\t4", 3, 4},
                 {"1\\t", 1, 20},   {",9", 2, 9},   {"5,6,7", 5, 6}, {longText.c_str(), 8, 2147483647}};
    for (const auto& c : cases) {
        // Storing on the host-side component bypasses the setter, so texts the setter would not
        // produce can be tried.
        ComponentOf(g)->StoreAttribute("glhpos", "", c.text);
        EXPECT_EQ(cobrt::invoke(g, "get-legend-horizontal-alignment").int32(), c.alignment) << c.text;
        EXPECT_EQ(cobrt::invoke(g, "get-legend-horizontal-margin").int32(), c.margin) << c.text;
    }
}

TEST_F(Graphs, AxisTypesAreFixedOnceAnItemIsHeld)
{
    const Ref g = NewGraph(NewWindow());
    // One held annotation is enough to fix both axes; it need not be a plot, and the graph need
    // not be shown.
    cobrt::invoke(g, "add-annotation", Item("a"));
    cobrt::invoke(g, "set-xaxis-data-type", "D");
    cobrt::invoke(g, "set-yaxis-data-type", "N");
    EXPECT_EQ(Attribute(g, "g_xt"), "<unset>");
    EXPECT_EQ(Attribute(g, "g_yt"), "<unset>");
    // The refusal goes to the debug log, not to the error box, and names the axis that was
    // refused.
    EXPECT_EQ(DebugLines(),
              (Strings{"set-Xaxis-data-type throws exception", "set-Yaxis-data-type throws exception"}));
    EXPECT_TRUE(Box.Entries("ERROR").empty());
}

TEST_F(Graphs, ItemsAreAnnouncedInOrderOnEveryShowAndOnceWhenAddedWhileShown)
{
    const Ref window = NewWindow();
    const Ref g = NewGraph(window), other = NewGraph(window);
    // The plots are added around the annotation, yet they are announced first: the order is plots,
    // then annotations, with the order of adding kept inside each group. The null plot is skipped.
    cobrt::invoke(g, "add-plot", Item("p1"));
    cobrt::invoke(g, "add-annotation", Item("a1"));
    cobrt::invoke(g, "add-plot", Item("p2"));
    cobrt::invoke(g, "add-plot", Ref());
    // The second graph's item has to stay silent when the first graph is shown.
    cobrt::invoke(other, "add-plot", Item("elsewhere"));
    EXPECT_TRUE(Heard().empty());

    // Through the bridge's entry: one announcement of each item per call.
    const Strings all{"p1 added to 0", "p2 added to 0", "a1 added to 0"};
    CobComponentSetAddedToWindow(g.id, 1);
    EXPECT_EQ(Heard(), all);
    ClearHeard();
    // Showing a graph that is already shown announces its items again, so items have to cope with
    // hearing it more than once.
    CobComponentSetAddedToWindow(g.id, 1);
    EXPECT_EQ(Heard(), all);
    ClearHeard();
    // Just the value 1 counts as shown here. The flag is still kept as given, which is why the
    // last value reads back as 2.
    for (const Flag flag : {Flag{0}, Flag{2}})
        cobrt::invoke(g, "set-added-to-window", flag);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(cobrt::invoke(g, "is-added-to-window").flag(), 2);

    cobrt::invoke(g, "set-added-to-window", Flag{1});
    // Setting the flag to 1 has announced the three held items once more; they are cleared so that
    // the next check sees the new ones alone.
    ClearHeard();
    cobrt::invoke(g, "add-annotation", Item("a2"));
    cobrt::invoke(g, "notify-add-plot", Item("direct"));
    EXPECT_EQ(Heard(), (Strings{"a2 added to 0", "direct added to 0"}));
    cobrt::invoke(g, "set-added-to-window", Flag{0});
    ClearHeard();
    // The same kind of call was heard while the graph was shown; with the flag at 0 it does
    // nothing.
    cobrt::invoke(g, "notify-add-annotation", Item("hidden"));
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

TEST_F(Graphs, GraphModelNamesTheGraphLacksRaiseTheUnknownMethodException)
{
    const Ref g = NewGraph(NewWindow());
    cobrt::PicX<100> text;
    // The graph's own name is "get-xaxis-data-type", without the second hyphen. The graph-model
    // spelling is therefore unknown to it.
    cobrt::invoke(g, "get-x-axis-data-type", text);
    cobrt::invoke(g, "set-x-tick-labels", Ref(), "");
    const auto errors = Box.Entries("ERROR");
    // The check has to stop the test on failure, since the lines below index up to the sixth
    // entry. A refused call gives three entries: a heading, the class and the method.
    ASSERT_EQ(errors.size(), 6u);
    const std::string expected[] = {"Exception raised in Ombrels Cobol API class:", "ombrels-graph",
                                    "get-x-axis-data-type"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(errors[i].Message, expected[i]);
    EXPECT_EQ(errors[5].Message, "set-x-tick-labels");

    // The interface itself answers every name and does nothing.
    const Ref model = cobrt::invoke(Cls("ombrels-graph-model"), "new").ref();
    EXPECT_FALSE(cobrt::invoke(model, "make-plot-proxy", Ref(), "BG").ref());
    cobrt::invoke(model, "get-x-axis-data-type", text);
    // The count is still six, so the interface's answers raised nothing.
    EXPECT_EQ(Box.Entries("ERROR").size(), 6u);
}

} // namespace
