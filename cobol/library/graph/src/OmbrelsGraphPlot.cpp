// "ombrels-graph-plot": the renderer, data points and ranges.
#include "cobol/graph/OmbrelsGraphPlot.h"

#include "GraphSupport.h"

#include <string>

using cobrt::Ref;

namespace {

// Turns data points, range limits and colours into texts and sends them under short keys to the
// plot's renderer. The renderer comes from initialize for a window or from initialize_graph_model
// for a graph, and one of them has to run before data is sent. PointText is the shared step: it
// lets an object write its text into a fixed field and returns that as a string.
OmbClassRef gRenderer("ombrels-plot-component-rend");
// Used for the class itself and not for an instance: SetRange calls its get-spec factory.
OmbClassRef gDataPoint("ombrels-data-point");

const cobrt::Registrar<OmbrelsGraphPlot> gClass;

// A data point's or a value's text, written into a cleared field.
template <class... A>
std::string PointText(Ref target, std::string_view method, A&&... args)
{
    // The field goes last, after the caller's args, as both get-spec and get-spec1 expect. It has
    // room for 100 characters, which caps a point's text.
    cobrt::PicX<100> text;
    cobrt::invoke(target, method, std::forward<A>(args)..., text);
    return std::string(text.z());
}

} // namespace

Ref OmbrelsGraphPlot::create(Ref cls, std::string_view type, Ref window) { return create_instance(cls, type, window); }

Ref OmbrelsGraphPlot::create_with_graph(Ref cls, std::string_view type, Ref graph_model)
{
    return omb_graph::MakeWith(cls, "initialize-graph-model", type, graph_model);
}

Ref OmbrelsGraphPlot::create_with_model(Ref cls, Ref graph_model)
{
    // Needs a class with a registered initialize-model, as ombrels-bar-plot has; the plain graph
    // plot does not register that name.
    return omb_graph::MakeWith(cls, "initialize-model", graph_model);
}

void OmbrelsGraphPlot::initialize(std::string_view type, Ref window)
{
    FRenderer = cobrt::invoke(gRenderer.get(), "create", self(), type, window).ref();
}

void OmbrelsGraphPlot::initialize_graph_model(std::string_view type, Ref graph_model)
{
    // A null model leaves FRenderer unset on a new plot. Otherwise the graph picks the renderer,
    // so a printer can hand out a different one from a window's graph.
    if (graph_model)
        FRenderer = cobrt::invoke(graph_model, "make-plot-proxy", self(), type).ref();
}

void OmbrelsGraphPlot::add_data_point(Ref point)
{
    // A null point is skipped without a message, before PointText would call a method on it.
    if (point)
        Render("send-command-attribute", "gdp", PointText(point, "get-spec1"));
}

void OmbrelsGraphPlot::change_data_point(std::int32_t index, Ref point)
{
    // The index leads and the separator splits it from the point: index 3 sends "3", the
    // separator, then the point's text.
    if (point)
        Render("send-command-attribute", "gdp",
               cobrt::edited_integer(index) + std::string(omb_graph::kFieldSeparator) + PointText(point, "get-spec1"));
}

void OmbrelsGraphPlot::SetRange(std::string_view key, Ref value)
{
    // A null value sends nothing, so it does not clear a limit set earlier. The value goes to the
    // data point class, whose get-spec empties the field and then asks the value for its text.
    if (value)
        Render("set-string-attribute", key, PointText(gDataPoint.get(), "get-spec", value), "");
}

void OmbrelsGraphPlot::SetColour(std::string_view key, Ref colour, std::string_view extra)
{
    // A null colour is likewise skipped and leaves the old one in force; the caller's extra is
    // passed on unchanged.
    if (colour)
        Render("set-string-attribute", key, omb_graph::SpecOf(colour), extra);
}

void OmbrelsGraphPlot::define(cobrt::ClassDef<OmbrelsGraphPlot>& c)
{
    using P = OmbrelsGraphPlot;
    // The hint template and legend text names are bound to accept and not to methods of their own,
    // so they can be invoked without a handler for each.
    c.factory("create", &P::create)
        .factory("create-with-graph", &P::create_with_graph)
        .method("initialize", &P::initialize)
        .method("initialize-graph-model", &P::initialize_graph_model)
        .method("get-proxy", &P::get_proxy)
        .method("added-to-graph", &P::added_to_graph)
        .method("add-data-point", &P::add_data_point)
        .method("change-data-point", &P::change_data_point)
        .method("remove-all-data-points", &P::remove_all_data_points)
        .method("set-max-x", &P::set_max_x)
        .method("set-max-y", &P::set_max_y)
        .method("set-min-x", &P::set_min_x)
        .method("set-min-y", &P::set_min_y)
        .method("get-auto-min-max-x", &P::get_auto_min_max_x)
        .method("get-auto-min-max-y", &P::get_auto_min_max_y)
        .method("set-auto-min-max-x", &P::set_auto_min_max_x)
        .method("set-auto-min-max-y", &P::set_auto_min_max_y)
        .method("get-hint-template", &P::accept)
        .method("set-hint-template", &P::accept)
        .method("get-legend-text", &P::accept)
        .method("set-legend-text", &P::accept)
        .method("get-is-editable", &P::get_is_editable)
        .method("set-is-editable", &P::set_is_editable);
}
