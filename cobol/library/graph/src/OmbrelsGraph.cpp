// "ombrels-graph": the component, its renderer and the proxy factories.
#include "cobol/graph/OmbrelsGraph.h"

#include "GraphSupport.h"

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

// Joins a panel component with a renderer that looks after the chart. The legend, tick label and
// zoom calls are passed on to FRenderer by method name, so initialize has to run before them. In
// the other direction, plots and annotations ask this graph for a renderer of their own through
// make_plot_proxy and make_annotation_proxy, and Notify tells an item that it has joined the graph
// once the graph is in a window.
OmbClassRef gGraphProxy("ombrels-graph-proxy");
// The same class that OmbrelsGraphPlot creates for itself when it is built from a window;
// make_plot_proxy uses it for plots built on this graph.
OmbClassRef gPlotRenderer("ombrels-plot-component-rend");
OmbClassRef gAnnotationRenderer("ombrels-annotation-comp-rend");

const cobrt::Registrar<OmbrelsGraph> gClass;

} // namespace

// The arguments are in the order that initialize takes them.
Ref OmbrelsGraph::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

void OmbrelsGraph::initialize(Ref placement, Ref window)
{
    // The component's set-up with an empty child list; no parent panel named.
    initialize_typed_panel("GrP", 0, placement, Ref(), window);
    // The renderer talks to this graph through a graph proxy of its own, which
    // holds nothing, so a shown flag passed to it ends there.
    FRenderer = cobrt::invoke(gGraphProxy.get(), "create").ref();
    const Ref graph_proxy = cobrt::invoke(gGraphProxy.get(), "create").ref();
    cobrt::invoke(graph_proxy, "initialize");
    // Until it has a target, a graph proxy reports that it is not in a window, and so it announces
    // no items.
    cobrt::invoke(graph_proxy, "set-target", self());
    cobrt::invoke(FRenderer, "initialize-proxy", graph_proxy);
}

void OmbrelsGraph::Notify(Ref item)
{
    // A null item is ignored, and an item met before the graph is in a window hears nothing from
    // this call. The state is asked for by name on self(), as an outside caller would ask.
    if (item && cobrt::invoke(self(), "is-added-to-window").flag() == 1)
        cobrt::invoke(item, "added-to-graph", self());
}

void OmbrelsGraph::set_added_to_window(Flag added)
{
    // The panel takes the new state first, because Notify asks for that state: whatever the
    // renderer sets off next should already find it changed.
    OmbrelsPanel::set_added_to_window(added);
    cobrt::invoke(FRenderer, "set-added-to-window", added);
}

void OmbrelsGraph::set_legend_visible(Flag visible, std::string_view extra)
{
    cobrt::invoke(FRenderer, "set-legend-visible", visible, extra);
}

Value OmbrelsGraph::get_legend_horizontal_alignment()
{
    // The renderer's name ends in "align", while this class registers the method as "alignment".
    // The two strings must not be made alike on one side alone.
    return cobrt::invoke(FRenderer, "get-legend-horizontal-align");
}

Value OmbrelsGraph::get_legend_horizontal_margin()
{
    return cobrt::invoke(FRenderer, "get-legend-horizontal-margin");
}

void OmbrelsGraph::set_legend_horizontal_position(std::int32_t alignment, std::int32_t margin,
                                                  std::string_view extra)
{
    cobrt::invoke(FRenderer, "set-legend-horizontal-position", alignment, margin, extra);
}

// As with the horizontal getter, the name sent is the shorter "align" form.
Value OmbrelsGraph::get_legend_vertical_alignment() { return cobrt::invoke(FRenderer, "get-legend-vertical-align"); }

Value OmbrelsGraph::get_legend_vertical_margin() { return cobrt::invoke(FRenderer, "get-legend-vertical-margin"); }

void OmbrelsGraph::set_legend_vertical_position(std::int32_t alignment, std::int32_t margin, std::string_view extra)
{
    cobrt::invoke(FRenderer, "set-legend-vertical-position", alignment, margin, extra);
}

// The second argument is accepted so that callers may pass it, but it is dropped; the labels alone
// go on.
void OmbrelsGraph::set_xtick_labels(Ref labels, std::string_view)
{
    cobrt::invoke(FRenderer, "set-xtick-labels", labels);
}

void OmbrelsGraph::set_zoomable(Flag zoomable, std::string_view extra)
{
    cobrt::invoke(FRenderer, "set-zoomable", zoomable, extra);
}

Value OmbrelsGraph::set_bool_attribute(cobrt::ArgSpan args)
{
    // The extra argument is taken care of by WithoutExtra before the base component sees the list;
    // the base call is qualified so that it does not come back here.
    return OmbrelsComponent::set_bool_attribute(omb_graph::WithoutExtra(args));
}

Ref OmbrelsGraph::make_plot_proxy(Ref plot, std::string_view type)
{
    // Invoked by name from OmbrelsGraphPlot::initialize_graph_model when the plot is built on this
    // graph. Adding get_window() gives the renderer the graph's own window, which such a plot was
    // not given.
    return cobrt::invoke(gPlotRenderer.get(), "create", plot, type, get_window()).ref();
}

Ref OmbrelsGraph::make_annotation_proxy(Ref annotation, std::int32_t number)
{
    // The counterpart for annotations, reached from initialize_graph_model there; the number is
    // passed on unchanged.
    return cobrt::invoke(gAnnotationRenderer.get(), "create", annotation, number, get_window()).ref();
}

void OmbrelsGraph::define(cobrt::ClassDef<OmbrelsGraph>& c)
{
    using G = OmbrelsGraph;
    // The two make- names are looked up by plots and annotations at run time, so a change here has
    // to be made there too.
    c.factory("create", &G::create)
        .method("initialize", &G::initialize)
        .method("add-plot", &G::add_plot)
        .method("add-annotation", &G::add_annotation)
        .method("notify-add-plot", &G::notify_add_plot)
        .method("notify-add-annotation", &G::notify_add_annotation)
        .method("set-added-to-window", &G::set_added_to_window)
        .method("get-xaxis-data-type", &G::get_xaxis_data_type)
        .method("set-xaxis-data-type", &G::set_xaxis_data_type)
        .method("get-yaxis-data-type", &G::get_yaxis_data_type)
        .method("set-yaxis-data-type", &G::set_yaxis_data_type)
        .method("get-legend-visible", &G::get_legend_visible)
        .method("set-legend-visible", &G::set_legend_visible)
        .method("get-legend-horizontal-alignment", &G::get_legend_horizontal_alignment)
        .method("get-legend-horizontal-margin", &G::get_legend_horizontal_margin)
        .method("set-legend-horizontal-position", &G::set_legend_horizontal_position)
        .method("get-legend-vertical-alignment", &G::get_legend_vertical_alignment)
        .method("get-legend-vertical-margin", &G::get_legend_vertical_margin)
        .method("set-legend-vertical-position", &G::set_legend_vertical_position)
        .method("get-xtick-labels", &G::get_xtick_labels)
        .method("set-xtick-labels", &G::set_xtick_labels)
        .method("get-zoomable", &G::get_zoomable)
        .method("set-zoomable", &G::set_zoomable)
        .method("is-focus-traversable-default", &G::is_focus_traversable_default)
        .method("set-string-attribute", &G::set_string_attribute)
        .method("set-bool-attribute", &G::set_bool_attribute)
        .method("make-plot-proxy", &G::make_plot_proxy)
        .method("make-annotation-proxy", &G::make_annotation_proxy);
}
