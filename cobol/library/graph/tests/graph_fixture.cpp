// The graph tests' helpers and test classes.
#include "graph_fixture.h"

#include <cobol/graph/OmbrelsAnnotationCompRend.h>
#include <cobol/graph/OmbrelsDataPoint.h>
#include <cobol/graph/OmbrelsPlotComponentRend.h>

namespace graph_test {

namespace {

// A data point with a text of its own.
class GraphTestPoint : public OmbrelsDataPoint {
public:
    using Super = OmbrelsDataPoint;
    // Point looks the class up under this text, so the two have to stay equal.
    static constexpr std::string_view cobol_name = "graph-test-point";
    void initialize(std::string_view text) { FText = text; }
    // Plots ask a data point for its text through this name, which is how Point("1,5") arrives at
    // the client as "gdp" with "1,5".
    void get_spec1(cobrt::Field out) { OmbWriteZ(FText, out); }
    static void define(cobrt::ClassDef<GraphTestPoint>& c)
    {
        c.method("initialize", &GraphTestPoint::initialize).method("get-spec1", &GraphTestPoint::get_spec1);
    }

private:
    std::string FText;
};

// Stands for a plot or an annotation: records each announcement.
class GraphTestItem : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "graph-test-item";
    void initialize(std::string_view name) { FName = name; }
    // The tag is read at the moment of the announcement, so the record shows which graph spoke and
    // what its tag was then.
    void added_to_graph(Ref graph) { Hear(FName + " added to " + Text(graph, "get-tag")); }
    // A null renderer lets the item stand in a graph without a component of its own; ProxyOf
    // answers null for it.
    Ref get_proxy() { return Ref(); }
    static void define(cobrt::ClassDef<GraphTestItem>& c)
    {
        c.method("initialize", &GraphTestItem::initialize)
            .method("added-to-graph", &GraphTestItem::added_to_graph)
            .method("get-proxy", &GraphTestItem::get_proxy);
    }

private:
    std::string FName;
};

// Both classes have to be registered before a test asks Cls for them by name.
const cobrt::Registrar<GraphTestPoint> gPoint;
const cobrt::Registrar<GraphTestItem> gItem;

} // namespace

void TGraphTest::SetUp()
{
    TWindowsTest::SetUp();
    Reports.clear();
}

Ref TGraphTest::NewGraph(Ref window, Ref placement)
{
    // The factory takes the placement before the window, the reverse of this helper's own order.
    return Track(cobrt::invoke(Cls("ombrels-graph"), "create", placement, window).ref());
}

Ref TGraphTest::NewPlot(std::string_view cls, Ref model)
{
    const Ref plot = cobrt::invoke(Cls(cls), "create-with-graph-model", model).ref();
    // The pin is empty when the plot has no live renderer, as with a null model, and then there is
    // no proxy to track.
    if (auto renderer = cobrt::pin<OmbrelsPlotComponentRend>(cobrt::invoke(plot, "get-proxy").ref()))
        Track(renderer->get_proxy());
    return plot;
}

Ref TGraphTest::NewAnnotation(std::int32_t number, Ref model)
{
    const Ref annotation = cobrt::invoke(Cls("ombrels-graph-annotation"), "create-with-graph", number, model).ref();
    if (auto renderer = cobrt::pin<OmbrelsAnnotationCompRend>(cobrt::invoke(annotation, "get-proxy").ref()))
        Track(renderer->get_proxy());
    return annotation;
}

Ref TGraphTest::ProxyOf(Ref item)
{
    // An item's "get-proxy" answers its renderer, not the component. The component is one step
    // further, behind the renderer's own get_proxy, and the renderer's type depends on whether the
    // item is a plot or an annotation.
    const Ref renderer = cobrt::invoke(item, "get-proxy").ref();
    if (auto plot = cobrt::pin<OmbrelsPlotComponentRend>(renderer))
        return plot->get_proxy();
    if (auto annotation = cobrt::pin<OmbrelsAnnotationCompRend>(renderer))
        return annotation->get_proxy();
    return Ref();
}

Ref TGraphTest::Point(std::string_view text) { return OmbBase::create_instance(Cls("graph-test-point"), text); }

Ref TGraphTest::Colour(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return cobrt::invoke(Cls("ombrels-color"), "create", red, green, blue).ref();
}

Ref TGraphTest::Item(std::string_view name) { return OmbBase::create_instance(Cls("graph-test-item"), name); }

// The null check comes first so that a missing colour can be compared as text without calling
// "get-spec" on nothing.
std::string TGraphTest::SpecOrNull(Ref colour) { return colour ? Text(colour, "get-spec") : "null"; }

std::string Text(Ref object, std::string_view getter)
{
    // Texts compared through this helper have to fit into 100 characters.
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

std::string TGraphTest::Attribute(Ref component, const std::string& key)
{
    const auto& attributes = ComponentOf(component)->Attributes();
    const auto found = attributes.find(key);
    // A missing key needs an answer of its own, because an attribute may well be set to an empty
    // text, as the plots test does with "gymn".
    if (found == attributes.end())
        return "<unset>";
    const std::string& qualifier = found->second->Qualifier();
    // A value "Total" with the qualifier "q" reads "$q$Total"; without a qualifier it is the bare
    // value.
    return (qualifier.empty() ? "" : "$" + qualifier + "$") + found->second->Value();
}

Ref TGraphTest::ShownGraph()
{
    const Ref window = NewWindow();
    cobrt::invoke(Application, "add-window", window);
    const Ref graph = NewGraph(window, Placement(0, 0, 1, 1));
    // Adding the graph to the panel marks it as shown, so plots added afterwards are announced to
    // it at once and their proxies join the window before the first build.
    cobrt::invoke(cobrt::invoke(window, "get-main-panel").ref(), "add-component", graph);
    return graph;
}

} // namespace graph_test
