// "ombrels-plot-printer-renderer": the store and the command list.
#include "cobol/graph/OmbrelsPlotPrinterRenderer.h"

#include "GraphSupport.h"

using cobrt::Ref;
using cobrt::Value;

namespace {

// For printing, a plot's attributes live in a store object of this class instead of a screen
// component. The attribute operations go to that store, so their names match those of the
// component renderer.
OmbClassRef gStore("ombrels-attribute-handler");

const cobrt::Registrar<OmbrelsPlotPrinterRenderer> gClass;

} // namespace

Ref OmbrelsPlotPrinterRenderer::create(Ref cls, Ref plot, std::string_view type)
{
    return create_instance(cls, plot, type);
}

void OmbrelsPlotPrinterRenderer::initialize(Ref plot, std::string_view type)
{
    FPlot = plot;
    FType = type;
    // A store is made per renderer, so the attributes of two printed plots do not mix. It has to
    // be in place before ToStore or set_bool_attribute is used.
    FStore = cobrt::invoke(gStore.get(), "create").ref();
}

Value OmbrelsPlotPrinterRenderer::ToStore(std::string_view method, cobrt::ArgSpan args)
{
    // The method name and arguments pass through unchanged; what a getter answers comes from the
    // store.
    return omb_graph::Forward(FStore, method, args);
}

Value OmbrelsPlotPrinterRenderer::set_bool_attribute(cobrt::ArgSpan args)
{
    return omb_graph::ForwardWithEmptyExtra(FStore, "set-bool-attribute", args);
}

void OmbrelsPlotPrinterRenderer::define(cobrt::ClassDef<OmbrelsPlotPrinterRenderer>& c)
{
    using R = OmbrelsPlotPrinterRenderer;
    // The three "generate-spec" names and "added-to-graph" share one handler, accept. Callers can
    // thus treat this renderer like the live one, and joining a graph involves neither a window
    // nor the store.
    c.factory("create", &R::create)
        .method("initialize", &R::initialize)
        .method("generate-spec", &R::accept)
        .method("generate-spec-data-points", &R::accept)
        .method("generate-spec-attributes", &R::accept)
        .method("added-to-graph", &R::accept)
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
