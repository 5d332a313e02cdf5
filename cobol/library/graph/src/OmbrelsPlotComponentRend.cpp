// "ombrels-plot-component-rend": the proxy, the graph and the forwarding.
#include "cobol/graph/OmbrelsPlotComponentRend.h"

#include "GraphSupport.h"

#include <cobol/BaseFunctions.h>

using cobrt::Ref;
using cobrt::Value;

namespace {

// A renderer gets its own proxy of this class in initialize and then passes attribute calls on to
// it by method name. Joining a graph and client actions work on that same FProxy.
OmbClassRef gProxy("ombrels-plot-proxy");

const cobrt::Registrar<OmbrelsPlotComponentRend> gClass;

// The client's data-point edit: index, then two texts.
constexpr std::size_t kDataPointFields = 3;

} // namespace

Ref OmbrelsPlotComponentRend::create(Ref cls, Ref plot, std::string_view type, Ref window)
{
    // The arguments after cls go on to initialize, so their order has to match its parameters.
    return create_instance(cls, plot, type, window);
}

void OmbrelsPlotComponentRend::initialize(Ref plot, std::string_view type, Ref window)
{
    // The proxy exists from here on, before the plot belongs to a shown graph. An instance made
    // with "new" skips this step and has no proxy, which action below has to allow for.
    FProxy = omb_graph::MakeProxy(gProxy.get(), window, type);
    FPlot = plot;
}

void OmbrelsPlotComponentRend::action(std::string_view command, std::string_view value)
{
    // The hook's outcome does not hold the action back: "1\t2" is reported as ignored and still
    // goes on to the proxy, so its listeners hear it.
    if (command == "DP")
        cobrt::invoke(self(), "receive-data-point-changed", value);
    if (FProxy)
        cobrt::invoke(FProxy, "action", command, value);
}

void OmbrelsPlotComponentRend::receive_data_point_changed(std::string_view value)
{
    // Fields are parted by the two characters backslash and t. "1\t2\t3" gives three and passes in
    // silence, "1\t2" gives two and writes the debug line.
    if (omb_graph::SplitFields(value).size() != kDataPointFields)
        BaseDebugMsg("DP action ignored: three fields expected");
}

// With the empty last text the proxy's argument becomes the graph's tag alone, such as "0".
void OmbrelsPlotComponentRend::added_to_graph(Ref graph) { omb_graph::JoinGraph(FProxy, graph, ""); }

Value OmbrelsPlotComponentRend::ToProxy(std::string_view method, cobrt::ArgSpan args)
{
    return omb_graph::Forward(FProxy, method, args);
}

Value OmbrelsPlotComponentRend::set_bool_attribute(cobrt::ArgSpan args)
{
    return omb_graph::ForwardWithEmptyExtra(FProxy, "set-bool-attribute", args);
}

void OmbrelsPlotComponentRend::define(cobrt::ClassDef<OmbrelsPlotComponentRend>& c)
{
    using R = OmbrelsPlotComponentRend;
    // "receive-data-point-changed" has to stay in this list under exactly that name, because
    // action finds it by name.
    c.factory("create", &R::create)
        .method("initialize", &R::initialize)
        .method("action", &R::action)
        .method("receive-data-point-changed", &R::receive_data_point_changed)
        .method("added-to-graph", &R::added_to_graph)
        .method("set-string-attribute", &R::set_string_attribute)
        .method("get-string-attribute", &R::get_string_attribute)
        .method("set-bool-attribute", &R::set_bool_attribute)
        .method("get-bool-attribute", &R::get_bool_attribute)
        .method("get-int-attribute", &R::get_int_attribute)
        .method("set-int-attribute", &R::set_int_attribute)
        .method("get-color-attribute", &R::get_color_attribute)
        .method("send-command-attribute", &R::send_command_attribute)
        .method("remove-all-data-points", &R::remove_all_data_points);
}
