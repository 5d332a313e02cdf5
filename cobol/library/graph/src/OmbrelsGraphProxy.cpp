// "ombrels-graph-proxy": the graph proxy's operations, on the target.
#include "cobol/graph/OmbrelsGraphProxy.h"

#include "GraphSupport.h"

using cobrt::ArgSpan;
using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;
using omb_graph::Forward;

namespace {

// Stands between a renderer and its graph, passing attribute calls, the window state and
// announcements to FTarget. Callers need set-target first, since without a target the proxy counts
// as not being in a window.
const cobrt::Registrar<OmbrelsGraphProxy> gClass;

} // namespace

Flag OmbrelsGraphProxy::is_added_to_window()
{
    // The target is asked each time and no copy of the state is kept, so the answer follows the
    // graph.
    return FTarget ? cobrt::invoke(FTarget, "is-added-to-window").flag() : Flag{0};
}

Value OmbrelsGraphProxy::set_string_attribute(ArgSpan args) { return Forward(FTarget, "set-attribute", args); }

Value OmbrelsGraphProxy::get_string_attribute(ArgSpan args)
{
    return Forward(FTarget, "get-string-attribute", args);
}

Value OmbrelsGraphProxy::get_bool_attribute(ArgSpan args) { return Forward(FTarget, "get-bool-attribute", args); }

Value OmbrelsGraphProxy::set_bool_attribute(ArgSpan args)
{
    // The argument list goes through WithoutExtra first, as the graph's own bool setter also does.
    return Forward(FTarget, "set-bool-attribute", omb_graph::WithoutExtra(args));
}

void OmbrelsGraphProxy::Notify(Ref item)
{
    // The item is given the target graph and not this proxy. A result of 1 also proves that
    // FTarget is set, so it needs no test of its own.
    if (item && is_added_to_window() == 1)
        cobrt::invoke(item, "added-to-graph", FTarget);
}

void OmbrelsGraphProxy::define(cobrt::ClassDef<OmbrelsGraphProxy>& c)
{
    using P = OmbrelsGraphProxy;
    c.factory("create", &P::create)
        .method("set-target", &P::set_target)
        .method("is-added-to-window", &P::is_added_to_window)
        .method("set-string-attribute", &P::set_string_attribute)
        .method("get-string-attribute", &P::get_string_attribute)
        .method("get-bool-attribute", &P::get_bool_attribute)
        .method("set-bool-attribute", &P::set_bool_attribute)
        .method("notify-add-plot", &P::notify_add_plot)
        .method("notify-add-annotation", &P::notify_add_annotation);
}
