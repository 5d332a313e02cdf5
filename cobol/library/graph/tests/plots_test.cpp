// Plots over the bridge: their live renderers and proxies in the graph's
// window, the keys and defaults of the plot, bar and line settings, data
// points as commands (kept until the window is on the client), the data-point
// hook, and plots or renderers that are missing.
#include "graph_fixture.h"

#include <cobol/graph/OmbrelsPlotComponentRend.h>

namespace {

using namespace graph_test;

using Plots = TGraphTest;

// A plot has its proxy from creation, with a one by one cell at 0,0 and no argument. Showing the
// graph gives the proxy the graph's tag as its argument and places it in the window.
TEST_F(Plots, ProxiesAreMadeAtOnceAndJoinTheGraphWhenItIsShown)
{
    const Ref window = NewWindow();
    cobrt::invoke(Application, "add-window", window);
    const Ref g = NewGraph(window, Placement(0, 0, 1, 1));
    const Ref bar = NewPlot("ombrels-bar-plot", g), line = NewPlot("ombrels-line-plot", g);
    cobrt::invoke(g, "add-plot", bar);
    cobrt::invoke(g, "add-plot", line);
    // The text reads type, argument, cell, and whether the component is in a window.
    const auto describe = [](Ref proxy) {
        const TMfComponent* c = ComponentOf(proxy);
        return c->GetType() + ":" + c->GetArg() + ":" + std::to_string(c->GetX()) + "," + std::to_string(c->GetY()) +
               "," + std::to_string(c->GetWidth()) + "," + std::to_string(c->GetHeight()) + ":" +
               (c->IsAddedToWindow() ? "placed" : "apart");
    };
    EXPECT_EQ(describe(ProxyOf(bar)), "BG::0,0,1,1:apart");
    EXPECT_EQ(describe(ProxyOf(line)), "LG::0,0,1,1:apart");

    // This is the step that moves both proxies from "apart" to "placed"; adding the plots to the
    // graph did not, because the graph was not shown yet.
    cobrt::invoke(cobrt::invoke(window, "get-main-panel").ref(), "add-component", g);
    EXPECT_EQ(describe(ProxyOf(bar)), "BG:0:0,0,1,1:placed");
    EXPECT_EQ(describe(ProxyOf(line)), "LG:0:0,0,1,1:placed");
    App->Start();
    Build();
    // The whole window goes to the client in one description. Both plots come after the graph and
    // carry its tag 0 as their argument, which links them to it.
    EXPECT_EQ(Session.Calls("CreateWindowType|").at(0),
              "CreateWindowType|ombrels-window|:" + Tag(cobrt::invoke(window, "get-window-component").ref()) +
                  ":WC::0,0:0,0:L\n:0:GrP:MainPanel:0,0:1,1:L\n:1:BG:0:0,0:1,1:L\n:2:LG:0:0,0:1,1:L\n");

    // Made after the build: its proxy stays apart, and nothing fails.
    Session.Clear();
    // The graph is shown, so the late plot still receives its argument, but the window is already
    // built and does not take the proxy. Its data point therefore causes no call to the client.
    const Ref late = NewPlot("ombrels-bar-plot", g);
    cobrt::invoke(g, "add-plot", late);
    cobrt::invoke(late, "add-data-point", Point("9,9"));
    EXPECT_EQ(describe(ProxyOf(late)), "BG:0:0,0,1,1:apart");
    EXPECT_TRUE(Session.Calls().empty()) << ::testing::PrintToString(Session.Calls());

    // A plot made with a window renders live there by itself.
    const Ref own = cobrt::invoke(Cls("ombrels-graph-plot"), "create", "XY", window).ref();
    EXPECT_EQ(cobrt::class_name_of(cobrt::invoke(own, "get-proxy").ref()), "ombrels-plot-component-rend");
    EXPECT_EQ(describe(Track(ProxyOf(own))), "XY::0,0,1,1:apart");
}

TEST_F(Plots, SettingsReachTheProxyUnderTheirKeysWithOrWithoutTheExtraText)
{
    // The graph is not placed in its window, which shows that settings reach a proxy before it
    // joins anything.
    const Ref g = NewGraph(NewWindow());
    const Ref bar = NewPlot("ombrels-bar-plot", g), line = NewPlot("ombrels-line-plot", g);
    const Ref red = Colour(255, 0, 0);
    // Limits are data points, and the proxy holds the text from their "get-spec1". The empty text
    // of the last one is stored as an empty attribute and not skipped.
    cobrt::invoke(bar, "set-max-x", Point("10"));
    cobrt::invoke(bar, "set-max-y", Point("20"));
    cobrt::invoke(bar, "set-min-x", Point("-1"));
    cobrt::invoke(bar, "set-min-y", Point(""));
    cobrt::invoke(bar, "set-auto-min-max-x", Flag{0});
    cobrt::invoke(bar, "set-auto-min-max-y", Flag{2});
    cobrt::invoke(bar, "set-is-editable", Flag{1});
    // The extra text "q" stays with the colour as "$q$255,0,0", while the bar width given the same
    // "q" is held as a bare "15".
    cobrt::invoke(bar, "set-bar-color", red, "q");
    cobrt::invoke(bar, "set-outline-color", red, "");
    cobrt::invoke(bar, "set-bar-width", 15, "q");
    cobrt::invoke(bar, "set-auto-bar-width", Flag{2});
    cobrt::invoke(line, "set-line-color", Colour(0, 0, 255), "");
    cobrt::invoke(line, "set-symbol-color", Colour(0, 255, 0), "s");
    // These two leave no attribute behind, so the line's proxy ends up with its two colours and
    // nothing else.
    cobrt::invoke(line, "set-legend-text", "ignored");
    cobrt::invoke(line, "set-hint-template", "ignored");
    const std::pair<const char*, const char*> barTable[] = {
        {"gxmx", "10"},  {"gymx", "20"},  {"gxmn", "-1"},         {"gymn", ""},           {"gaxmm", "0"},
        {"gaymm", "1"},  {"gie", "1"},    {"gbrrgb", "$q$255,0,0"}, {"gborgb", "255,0,0"}, {"gbsz", "15"},
        {"gbasz", "1"}};
    for (const auto& [key, value] : barTable)
        EXPECT_EQ(Attribute(ProxyOf(bar), key), value) << key;
    // Comparing the count as well as the values catches a setter that writes a further key.
    EXPECT_EQ(ComponentOf(ProxyOf(bar))->Attributes().size(), std::size(barTable));
    EXPECT_EQ(Attribute(ProxyOf(line), "gllrgb"), "0,0,255");
    EXPECT_EQ(Attribute(ProxyOf(line), "glsrgb"), "$s$0,255,0");
    EXPECT_EQ(ComponentOf(ProxyOf(line))->Attributes().size(), 2u);
}

// A getter answers its default while the attribute is missing, then the program's value, and then
// whatever the client last reported. The stages follow in that order below.
TEST_F(Plots, ReadsAnswerTheDefaultsUntilSetAndTheClientsValueAfterward)
{
    const Ref g = ShownGraph();
    const Ref bar = NewPlot("ombrels-bar-plot", g), line = NewPlot("ombrels-line-plot", g);
    cobrt::invoke(g, "add-plot", bar);
    cobrt::invoke(g, "add-plot", line);
    const auto read = [&](Ref plot, const char* getter) { return cobrt::invoke(plot, getter); };
    EXPECT_EQ(read(bar, "get-auto-min-max-x").flag(), 1);
    EXPECT_EQ(read(bar, "get-auto-min-max-y").flag(), 1);
    EXPECT_EQ(read(bar, "get-is-editable").flag(), 0);
    EXPECT_EQ(read(bar, "get-bar-width").int32(), 10);
    EXPECT_EQ(read(bar, "get-auto-bar-width").flag(), 1);
    // Colours have no default of their own, so an unset one reads as null.
    for (const auto& [plot, getter] : {std::pair{bar, "get-bar-color"}, std::pair{bar, "get-outline-color"},
                                       std::pair{line, "get-line-color"}, std::pair{line, "get-symbol-color"}})
        EXPECT_EQ(SpecOrNull(read(plot, getter).ref()), "null") << getter;

    cobrt::invoke(bar, "set-bar-width", 15, "q");
    cobrt::invoke(bar, "set-bar-color", Colour(1, 2, 3), "");
    cobrt::invoke(bar, "set-is-editable", Flag{1});
    EXPECT_EQ(read(bar, "get-bar-width").int32(), 15);
    EXPECT_EQ(SpecOrNull(read(bar, "get-bar-color").ref()), "1,2,3");
    EXPECT_EQ(read(bar, "get-is-editable").flag(), 1);

    App->Start();
    Build();
    const std::string barTag = Tag(ProxyOf(bar)), lineTag = Tag(ProxyOf(line));
    // The client addresses a component by window name and tag, so the window has to be started and
    // built before these changes are reported.
    App->ComponentAttributeChanged("MainWindow", barTag.c_str(), "gbsz", "33");
    App->ComponentAttributeChanged("MainWindow", barTag.c_str(), "gaxmm", "0");
    App->ComponentAttributeChanged("MainWindow", barTag.c_str(), "gborgb", "4,5,6");
    // Neither text is a colour: "1,2" has two numbers, and the next is one run of 500 digits. Both
    // getters have to answer null for them.
    App->ComponentAttributeChanged("MainWindow", lineTag.c_str(), "gllrgb", "1,2");
    App->ComponentAttributeChanged("MainWindow", lineTag.c_str(), "glsrgb", std::string(500, '7').c_str());
    // The client's 33 replaces the 15 set by the program above.
    EXPECT_EQ(read(bar, "get-bar-width").int32(), 33);
    EXPECT_EQ(read(bar, "get-auto-min-max-x").flag(), 0);
    EXPECT_EQ(SpecOrNull(read(bar, "get-outline-color").ref()), "4,5,6");
    EXPECT_EQ(SpecOrNull(read(line, "get-line-color").ref()), "null");
    EXPECT_EQ(SpecOrNull(read(line, "get-symbol-color").ref()), "null");
}

TEST_F(Plots, DataPointsAreKeptAndEveryResetRebuildsThemOnce)
{
    const Ref g = ShownGraph();
    const Ref bar = NewPlot("ombrels-bar-plot", g);
    cobrt::invoke(g, "add-plot", bar);
    const Ref point = Point("1,5");
    cobrt::invoke(bar, "add-data-point", point);
    // The same object is added twice and counts as two points. Its text is taken at the time of
    // adding, so changing point 0 leaves the other as "1,5".
    cobrt::invoke(bar, "add-data-point", point);
    cobrt::invoke(bar, "add-data-point", Point("2,7"));
    cobrt::invoke(bar, "change-data-point", 0, Point("1,6"));
    // The list has three points, so index 12 is past its end and -3 is before its start. Both
    // changes, and the null point after them, have to leave the list as it is.
    cobrt::invoke(bar, "change-data-point", 12, Point(""));
    cobrt::invoke(bar, "change-data-point", -3, Point(std::string(120, 'x')));
    cobrt::invoke(bar, "add-data-point", Ref());
    App->Start();
    Build();
    const std::string tag = Tag(ProxyOf(bar));
    const std::string sent = "SetComponentAttribute|MainWindow|" + tag + "|";
    // The prefix with the proxy's tag selects its calls alone and is cut off, which leaves key and
    // value.
    const auto proxyCalls = [&] {
        Strings calls;
        for (const std::string& call : Session.Calls(sent))
            calls.push_back(call.substr(sent.size()));
        return calls;
    };
    // The points as the commands left them, once each, right after the window.
    const Strings calls = Session.Calls();
    // The search includes the bar after the name, so that "CreateWindowType|" does not match.
    const auto created = std::find_if(calls.begin(), calls.end(),
                                      [](const std::string& c) { return c.rfind("CreateWindow|", 0) == 0; });
    ASSERT_NE(created, calls.end());
    // The range compared next ends four places after the creation, so at least four calls have to
    // be there for the iterators to be valid.
    ASSERT_GE(calls.end() - created, 4);
    EXPECT_EQ(Strings(created + 1, created + 4), (Strings{sent + "gdp|1,6", sent + "gdp|1,5", sent + "gdp|2,7"}));
    // Three calls in total show that the points were not sent a second time from the stored
    // commands.
    EXPECT_EQ(proxyCalls().size(), 3u);

    // On the client: at once, every time, as the application gives them.
    Session.Clear();
    // The three kept points have indexes 0 to 2, so this one becomes index 3, which the next call
    // changes. The client receives the add and the change as separate commands, not the merged
    // result.
    cobrt::invoke(bar, "add-data-point", Point("3,9"));
    cobrt::invoke(bar, "change-data-point", 3, Point("4,1"));
    cobrt::invoke(bar, "remove-all-data-points");
    // Removing from an empty list is still sent; commands are not filtered while the client is
    // there.
    cobrt::invoke(bar, "remove-all-data-points");
    EXPECT_EQ(proxyCalls(), (Strings{"gdp|3,9", "gdp|3\\t4,1", "gradp|", "gradp|"}));

    // Resets in a loop: each one rebuilds what is there now, and nothing more.
    Session.Clear();
    Build();
    // After the removal there is nothing to rebuild, and the earlier "gradp" commands are not
    // repeated either.
    EXPECT_EQ(proxyCalls(), Strings{});
    cobrt::invoke(bar, "add-data-point", Point("8,8"));
    cobrt::invoke(bar, "change-data-point", 0, Point("9,9"));
    // Several rounds are needed to show that replaying does not make the list grow: the add and
    // the change stay merged into one "9,9".
    for (int round = 0; round < 3; ++round) {
        Session.Clear();
        Build();
        EXPECT_EQ(proxyCalls(), Strings{"gdp|9,9"}) << round;
    }

    // Points given while the client is away go once, by the reset.
    WhileDetached([&] {
        // Equal points are not merged. Sending them both as stored commands and from the list
        // would give four here, where two are expected.
        cobrt::invoke(bar, "add-data-point", Point("5,5"));
        cobrt::invoke(bar, "add-data-point", Point("5,5"));
    });
    Session.Clear();
    Build();
    EXPECT_EQ(proxyCalls(), (Strings{"gdp|9,9", "gdp|5,5", "gdp|5,5"}));
}

TEST_F(Plots, ClientActionsReachTheProxysListenersAndTheDataPointHookWantsThreeFields)
{
    const Ref g = NewGraph(NewWindow());
    const Ref bar = NewPlot("ombrels-bar-plot", g);
    cobrt::invoke(ProxyOf(bar), "add-action-listener", Listener("l"), "heard");
    const Ref renderer = cobrt::invoke(bar, "get-proxy").ref();
    // This action comes in through the bridge to the proxy itself, the following ones through the
    // renderer. The listener hears both ways.
    CobComponentAction(ProxyOf(bar).id, "DP", "1\\t2\\t3");
    cobrt::invoke(renderer, "action", "DP", "1\\t2\\t3");
    cobrt::invoke(renderer, "action", "DP", "1\\t2");
    cobrt::invoke(renderer, "action", "DP", "");
    // A command other than "DP" passes to the listener without calling the hook, so it adds no
    // debug line.
    cobrt::invoke(renderer, "action", "other", "x");
    EXPECT_EQ(Heard(), (Strings{"l:action DP 1\\t2\\t3", "l:action DP 1\\t2\\t3", "l:action DP 1\\t2",
                                "l:action DP ", "l:action other x"}));
    // The two lines belong to "1\t2" and to the empty value, which do not have three fields.
    EXPECT_EQ(DebugLines(), (Strings{"DP action ignored: three fields expected",
                                     "DP action ignored: three fields expected"}));
}

TEST_F(Plots, WithoutAPlotOrRendererNothingRuns)
{
    const Ref g = NewGraph(NewWindow());
    // The first plot skipped its factory, the second went through it with a null graph model.
    // Neither has a renderer, so the loop expects the same silence from both.
    const Ref bare = cobrt::invoke(Cls("ombrels-bar-plot"), "new").ref();
    const Ref modelless = cobrt::invoke(Cls("ombrels-line-plot"), "create-with-graph-model", Ref()).ref();
    for (const Ref plot : {bare, modelless}) {
        cobrt::invoke(plot, "add-data-point", Point("1"));
        cobrt::invoke(plot, "change-data-point", 1, Point("1"));
        cobrt::invoke(plot, "remove-all-data-points");
        cobrt::invoke(plot, "set-max-x", Point("1"));
        cobrt::invoke(plot, "set-auto-min-max-x", Flag{1});
        cobrt::invoke(plot, "added-to-graph", g);
        // An empty answer differs from the default 0 that a plot with a renderer gives for this
        // flag.
        EXPECT_TRUE(cobrt::invoke(plot, "get-is-editable").empty());
    }
    // The bar settings are tried on the first plot alone, since the other is a line plot.
    cobrt::invoke(bare, "set-bar-color", Colour(1, 1, 1), "");
    EXPECT_TRUE(cobrt::invoke(bare, "get-bar-width").empty());
    // Renderers without a proxy, and nulls handed to a working plot.
    const Ref renderer = cobrt::invoke(Cls("ombrels-plot-component-rend"), "new").ref();
    cobrt::invoke(renderer, "set-bool-attribute", "k", Flag{1}, "");
    cobrt::invoke(renderer, "added-to-graph", g);
    cobrt::invoke(renderer, "action", "DP", "1\\t2\\t3");
    const Ref bar = NewPlot("ombrels-bar-plot", g);
    // A null colour and a null limit must not be stored as empty texts, and a null graph must not
    // be joined; the empty attribute list checks that nothing was written.
    cobrt::invoke(bar, "set-bar-color", Ref(), "");
    cobrt::invoke(bar, "set-min-y", Ref());
    cobrt::invoke(bar, "added-to-graph", Ref());
    EXPECT_TRUE(ComponentOf(ProxyOf(bar))->Attributes().empty());
    // The plain protocol answers nothing.
    EXPECT_TRUE(cobrt::invoke(cobrt::invoke(Cls("ombrels-plot-renderer"), "new").ref(), "get-int-attribute", "k", 1)
                    .empty());
    // Calls on missing objects would show in the run time's reports and refused methods in the
    // error box, so both are checked at the end.
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
    EXPECT_TRUE(Box.Entries("ERROR").empty());
}

} // namespace
