// Annotations over the bridge: the "GA" proxy, its argument (the graph's tag
// and the number), which window places it, the keys with the extra-text rule,
// the defaults, and annotations without a renderer.
#include "graph_fixture.h"

namespace {

using namespace graph_test;

using Annotations = TGraphTest;

// The proxy's argument is composed when the annotation joins its graph, not when it is made. The
// tag is therefore set first, and the annotations are checked once before and once after the graph
// is placed.
TEST_F(Annotations, TheArgumentIsTheGraphsTagAndTheNumberSetBeforePlacing)
{
    const Ref window = NewWindow();
    const Ref g = NewGraph(window);
    cobrt::invoke(g, "set-tag", "G1");
    const struct {
        std::int32_t number;
        const char* argument;
    } cases[] = {{3, "G1\\t3"}, {0, "G1\\t0"}, {-2, "G1\\t-2"}};
    Strings expected;
    for (const auto& c : cases) {
        const Ref annotation = NewAnnotation(c.number, g);
        cobrt::invoke(g, "add-annotation", annotation);
        const TMfComponent* proxy = ComponentOf(ProxyOf(annotation));
        // The expected text is type, argument and width: "GA", still no argument, and width 1.
        EXPECT_EQ(proxy->GetType() + ":" + proxy->GetArg() + ":" + std::to_string(proxy->GetWidth()), "GA::1");
        EXPECT_FALSE(proxy->IsAddedToWindow());
        expected.push_back(c.argument);
    }
    // Placing the graph in the panel shows it, which announces its annotations; their proxies then
    // receive their arguments and enter the window.
    cobrt::invoke(cobrt::invoke(window, "get-main-panel").ref(), "add-component", g);
    Strings arguments;
    // The window also holds the graph's own component, so the type filter picks out the annotation
    // proxies. Comparing the whole list checks that they come in the order of adding, and that
    // zero and negative numbers pass unchanged.
    for (const auto& component : WindowOf(window)->GetComponents())
        if (component->GetType() == "GA") {
            arguments.push_back(component->GetArg());
            EXPECT_EQ(std::to_string(component->GetX()) + "," + std::to_string(component->GetY()) + "," +
                          std::to_string(component->GetWidth()) + "," + std::to_string(component->GetHeight()),
                      "0,0,1,1");
        }
    EXPECT_EQ(arguments, expected);
}

TEST_F(Annotations, TheRenderersWindowPlacesTheProxyOrTheGraphsWhenItHasNone)
{
    const Ref own = NewWindow(), graphs = NewWindow(false, true);
    const Ref g = NewGraph(graphs);
    // The first annotation brings a window different from the graph's, the second brings none.
    // Together they show which window wins when both exist and where the fallback comes from.
    const Ref mine = cobrt::invoke(Cls("ombrels-graph-annotation"), "create", 5, own).ref();
    const Ref windowless = cobrt::invoke(Cls("ombrels-graph-annotation"), "create", 6, Ref()).ref();
    // These annotations are made without the fixture's helper, so their proxies have to be tracked
    // here by hand.
    Track(ProxyOf(mine));
    Track(ProxyOf(windowless));
    cobrt::invoke(mine, "added-to-graph", g);
    cobrt::invoke(windowless, "added-to-graph", g);
    EXPECT_EQ(WindowOf(own)->GetComponentByTag(Tag(ProxyOf(mine))), ComponentOf(ProxyOf(mine)));
    EXPECT_EQ(cobrt::invoke(ProxyOf(windowless), "get-window").ref(), graphs);
    EXPECT_TRUE(ComponentOf(ProxyOf(windowless))->IsAddedToWindow());
    EXPECT_EQ(ComponentOf(ProxyOf(windowless))->GetArg(), Tag(g) + "\\t6");

    // No window on either side: nothing is placed.
    const Ref lost = cobrt::invoke(Cls("ombrels-graph-annotation"), "create", 7, Ref()).ref();
    Track(ProxyOf(lost));
    const Ref loose = NewGraph(Ref());
    cobrt::invoke(lost, "added-to-graph", loose);
    // The argument is set even though placing fails. A graph without a window has an empty tag,
    // which leaves just the separator and the number.
    EXPECT_EQ(ComponentOf(ProxyOf(lost))->GetArg(), "\\t7");
    EXPECT_FALSE(ComponentOf(ProxyOf(lost))->IsAddedToWindow());
    EXPECT_EQ(DebugLines(), Strings{"graph has no window"});
}

TEST_F(Annotations, PropertiesUnderTheirKeysAndReadBackWithTheirDefaults)
{
    const Ref a = NewAnnotation(1, NewGraph(NewWindow()));
    const Ref proxy = ProxyOf(a);
    cobrt::PicX<100> text;
    // The field starts with other text, so an empty result proves that the getter wrote to it. The
    // two doubles below start at 9 for the same reason.
    text.set_padded("before");
    cobrt::invoke(a, "get-legend-text", text);
    EXPECT_EQ(text.z(), "");
    EXPECT_EQ(cobrt::invoke(a, "get-style").int32(), 2);
    EXPECT_EQ(cobrt::invoke(a, "get-thickness-unit").int32(), 1);
    double thickness = 9, position = 9;
    cobrt::invoke(a, "get-thickness", cobrt::by_ref(thickness));
    cobrt::invoke(a, "get-position", cobrt::by_ref(position));
    EXPECT_EQ(thickness, 0.0);
    EXPECT_EQ(position, 0.0);
    EXPECT_EQ(SpecOrNull(cobrt::invoke(a, "get-color").ref()), "null");

    // The last argument is the extra text. Strings, colours and fractions keep it as a qualifier,
    // whole numbers drop it: the unit given as 4 with "x" is held as "4".
    cobrt::invoke(a, "set-legend-text", "Total", "q");
    cobrt::invoke(a, "set-color", Colour(255, 0, 10), "c");
    cobrt::invoke(a, "set-thickness", 2.5, "x");
    cobrt::invoke(a, "set-thickness-unit", 4, "x");
    cobrt::invoke(a, "set-position", 0.75);
    cobrt::invoke(a, "set-style", 1, "");
    // Fractions are stored with six decimals, so 2.5 becomes "2.500000" and reads back as exactly
    // 2.5.
    const std::pair<const char*, const char*> table[] = {{"galt", "$q$Total"}, {"gargb", "$c$255,0,10"},
                                                         {"gath", "$x$2.500000"}, {"gatu", "4"},
                                                         {"gapos", "0.750000"},   {"gasty", "1"}};
    for (const auto& [key, value] : table)
        EXPECT_EQ(Attribute(proxy, key), value) << key;
    cobrt::invoke(a, "get-legend-text", text);
    EXPECT_EQ(text.z(), "Total");
    EXPECT_EQ(cobrt::invoke(a, "get-style").int32(), 1);
    EXPECT_EQ(cobrt::invoke(a, "get-thickness-unit").int32(), 4);
    cobrt::invoke(a, "get-thickness", cobrt::by_ref(thickness));
    cobrt::invoke(a, "get-position", cobrt::by_ref(position));
    EXPECT_EQ(thickness, 2.5);
    EXPECT_EQ(position, 0.75);
    EXPECT_EQ(SpecOrNull(cobrt::invoke(a, "get-color").ref()), "255,0,10");

    // Wrong arguments change nothing.
    cobrt::invoke(a, "set-color", "red");
    cobrt::invoke(a, "set-style", "wide");
    EXPECT_EQ(Attribute(proxy, "gasty"), "1");
    // A refused call leaves three error entries, so the two wrong calls make six.
    EXPECT_EQ(Box.Entries("ERROR").size(), 6u);
}

TEST_F(Annotations, WithoutARendererNothingRuns)
{
    // "new" runs no factory and leaves the annotation without a renderer; the next one goes
    // through the factory but with a null graph model. Both have to behave alike.
    const Ref bare = cobrt::invoke(Cls("ombrels-graph-annotation"), "new").ref();
    const Ref modelless = cobrt::invoke(Cls("ombrels-graph-annotation"), "create-with-graph", 1, Ref()).ref();
    const Ref base = cobrt::invoke(Cls("ombrels-annotation-renderer"), "new").ref();
    for (const Ref a : {bare, modelless}) {
        cobrt::invoke(a, "set-legend-text", "x");
        cobrt::invoke(a, "set-color", Colour(1, 1, 1), "");
        cobrt::invoke(a, "set-thickness", 1.0, "");
        cobrt::invoke(a, "added-to-graph", Ref());
        // The answer is empty, not the usual default of 2, because there is no renderer to supply
        // it.
        EXPECT_TRUE(cobrt::invoke(a, "get-style").empty());
    }
    EXPECT_TRUE(cobrt::invoke(base, "get-style").empty());
    // The base renderer does not hand back the default passed to it either.
    EXPECT_TRUE(cobrt::invoke(base, "get-int-attribute", "gasty", 2).empty());
    // SetUp cleared the reports, so a line found here would come from one of the calls above.
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

} // namespace
