// "ombrels-graph-renderer": items, announcing and the chart settings.
#include "cobol/graph/OmbrelsGraphRenderer.h"

#include "GraphSupport.h"

#include <cobol/BaseFunctions.h>

#include <string>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

// Holds the lists of plots and annotations and keeps the chart settings as attributes on a graph
// proxy, so no setting is stored here. Items may be added before the graph is in a window: they
// wait in the lists and are announced when set_added_to_window gets 1, while later ones are
// announced at once by Add. Axis types can be changed just as long as both lists are empty.
const cobrt::Registrar<OmbrelsGraphRenderer> gClass;

// "alignment,margin": what the client reads.
std::string PositionText(std::int32_t alignment, std::int32_t margin)
{
    // An alignment of 2 and a margin of 10 give "2,10"; Position takes such a text apart again.
    return cobrt::edited_integer(alignment) + "," + cobrt::edited_integer(margin);
}

} // namespace

using omb_graph::Elements;
using omb_graph::MakeList;

Ref OmbrelsGraphRenderer::create(Ref cls) { return create_instance(cls); }

Ref OmbrelsGraphRenderer::create_with_proxy(Ref cls, Ref graph_proxy)
{
    // The named set-up method runs in place of the plain initialize, so the proxy is known from
    // the start.
    return omb_graph::MakeWith(cls, "initialize-proxy", graph_proxy);
}

// Gives the renderer its lists but a null proxy; set-graph-proxy can supply one later.
void OmbrelsGraphRenderer::initialize() { initialize_proxy(Ref()); }

void OmbrelsGraphRenderer::initialize_proxy(Ref graph_proxy)
{
    // New lists replace the old ones, so running the set-up a second time forgets the items added
    // before it.
    FPlots = MakeList();
    FAnnotations = MakeList();
    cobrt::invoke(self(), "set-graph-proxy", graph_proxy);
}

void OmbrelsGraphRenderer::Add(Ref& list, Ref item, std::string_view notify)
{
    if (!item)
        return;
    // The list is a reference to FPlots or FAnnotations, so one made here stays in that member.
    // This covers an add that comes before initialize.
    if (!list)
        list = MakeList();
    // Added before the window test, so that an item which cannot be announced yet is found later
    // by set_added_to_window.
    cobrt::invoke(list, "add", item);
    // The direct call below relies on this test: a flag of 1 has to come from a proxy that exists.
    if (AskProxy("is-added-to-window").flag() == 1)
        cobrt::invoke(FGraphProxy, notify, item);
}

void OmbrelsGraphRenderer::add_plot(Ref plot) { Add(FPlots, plot, "notify-add-plot"); }

void OmbrelsGraphRenderer::add_annotation(Ref annotation) { Add(FAnnotations, annotation, "notify-add-annotation"); }

void OmbrelsGraphRenderer::set_added_to_window(Flag added)
{
    // The proxy hears of the new state before items are announced, as its notify calls depend on
    // the graph being in a window.
    AskProxy("set-added-to-window", added);
    // Both lists are copied out before the first announcement, so an item added while the loops
    // run does not disturb them.
    const std::vector<Ref> plots = Elements(FPlots), annotations = Elements(FAnnotations);
    // Leaving the window, or having no proxy, ends here: items are told when they join, not when
    // the graph goes.
    if (added != 1 || !FGraphProxy)
        return;
    for (const Ref plot : plots)
        cobrt::invoke(FGraphProxy, "notify-add-plot", plot);
    for (const Ref annotation : annotations)
        cobrt::invoke(FGraphProxy, "notify-add-annotation", annotation);
}

void OmbrelsGraphRenderer::SetAxisType(std::string_view key, std::string_view type, const char* refusal)
{
    // One plot or one annotation is enough to refuse the change, since that item was added under
    // the old type. The refusal is a debug message and a return; the caller gets no error back.
    if (!Elements(FPlots).empty() || !Elements(FAnnotations).empty()) {
        BaseDebugMsg(refusal);
        return;
    }
    AskProxy("set-string-attribute", key, type, "");
}

void OmbrelsGraphRenderer::get_xaxis_data_type(Field out)
{
    // The defaults of the two axes differ: "N" here and "D" for the y axis.
    AskProxy("get-string-attribute", "g_xt", omb_graph::ZLiteral("N"), out);
}

void OmbrelsGraphRenderer::set_xaxis_data_type(std::string_view type)
{
    SetAxisType("g_xt", type, "set-Xaxis-data-type throws exception");
}

void OmbrelsGraphRenderer::get_yaxis_data_type(Field out)
{
    AskProxy("get-string-attribute", "g_yt", omb_graph::ZLiteral("D"), out);
}

void OmbrelsGraphRenderer::set_yaxis_data_type(std::string_view type)
{
    SetAxisType("g_yt", type, "set-Yaxis-data-type throws exception");
}

// An unset legend reads as 0, hidden, while an unset zoom flag below reads as 1.
Value OmbrelsGraphRenderer::get_legend_visible() { return AskProxy("get-bool-attribute", "glv", Flag{0}); }

void OmbrelsGraphRenderer::set_legend_visible(Flag visible, std::string_view extra)
{
    AskProxy("set-bool-attribute", "glv", visible, extra);
}

Value OmbrelsGraphRenderer::get_zoomable() { return AskProxy("get-bool-attribute", "g_zoom", Flag{1}); }

void OmbrelsGraphRenderer::set_zoomable(Flag zoomable, std::string_view extra)
{
    AskProxy("set-bool-attribute", "g_zoom", zoomable, extra);
}

std::int32_t OmbrelsGraphRenderer::Position(std::string_view key, std::size_t field, std::int32_t fallback)
{
    cobrt::PicX<100> text;
    // The whole "alignment,margin" text is fetched even when one number is wanted. If the proxy
    // has no such attribute, the text made from kAlignment and kMargin comes back and is split in
    // the same way; the fallback is for a field that cannot be read from the text.
    AskProxy("get-string-attribute", key, omb_graph::ZLiteral(PositionText(kAlignment, kMargin)), text);
    return omb_graph::PositionField(text.z(), field, fallback);
}

void OmbrelsGraphRenderer::SetPosition(std::string_view key, std::int32_t alignment, std::int32_t margin,
                                       std::string_view extra)
{
    // Both numbers share one attribute, so changing the margin alone means passing the current
    // alignment again.
    AskProxy("set-string-attribute", key, PositionText(alignment, margin), extra);
}

void OmbrelsGraphRenderer::set_legend_horizontal_position(std::int32_t alignment, std::int32_t margin,
                                                          std::string_view extra)
{
    // Horizontal and vertical positions have separate keys, so setting one leaves the other alone.
    SetPosition("glhpos", alignment, margin, extra);
}

void OmbrelsGraphRenderer::set_legend_vertical_position(std::int32_t alignment, std::int32_t margin,
                                                        std::string_view extra)
{
    SetPosition("glvpos", alignment, margin, extra);
}

void OmbrelsGraphRenderer::define(cobrt::ClassDef<OmbrelsGraphRenderer>& c)
{
    using R = OmbrelsGraphRenderer;
    // The align names are the ones OmbrelsGraph invokes for its alignment getters, so they have to
    // stay in step with it.
    c.factory("create", &R::create)
        .factory("create-with-proxy", &R::create_with_proxy)
        .method("initialize", &R::initialize)
        .method("initialize-proxy", &R::initialize_proxy)
        .method("set-graph-proxy", &R::set_graph_proxy)
        .method("add-plot", &R::add_plot)
        .method("add-annotation", &R::add_annotation)
        .method("set-added-to-window", &R::set_added_to_window)
        .method("get-xaxis-data-type", &R::get_xaxis_data_type)
        .method("set-xaxis-data-type", &R::set_xaxis_data_type)
        .method("get-yaxis-data-type", &R::get_yaxis_data_type)
        .method("set-yaxis-data-type", &R::set_yaxis_data_type)
        .method("get-legend-visible", &R::get_legend_visible)
        .method("set-legend-visible", &R::set_legend_visible)
        .method("get-legend-horizontal-align", &R::get_legend_horizontal_align)
        .method("get-legend-horizontal-margin", &R::get_legend_horizontal_margin)
        .method("set-legend-horizontal-position", &R::set_legend_horizontal_position)
        .method("get-legend-vertical-align", &R::get_legend_vertical_align)
        .method("get-legend-vertical-margin", &R::get_legend_vertical_margin)
        .method("set-legend-vertical-position", &R::set_legend_vertical_position)
        .method("get-xtick-labels", &R::get_xtick_labels)
        .method("set-xtick-labels", &R::set_xtick_labels)
        .method("get-zoomable", &R::get_zoomable)
        .method("set-zoomable", &R::set_zoomable);
}
