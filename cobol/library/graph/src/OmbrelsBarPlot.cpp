// "ombrels-bar-plot": its type and settings.
#include "cobol/graph/OmbrelsBarPlot.h"

namespace {

// Publishes the bar plot to callers by name: two factories, one of them for building on a graph
// model, and ten methods for set-up, colours and bar width.
const cobrt::Registrar<OmbrelsBarPlot> gClass;

} // namespace

void OmbrelsBarPlot::define(cobrt::ClassDef<OmbrelsBarPlot>& c)
{
    using P = OmbrelsBarPlot;
    // Callers find methods by these strings, so a C++ member can be renamed freely while a changed
    // string breaks them.
    c.factory("create", &P::create)
        .factory("create-with-graph-model", &P::create_with_model)
        .method("initialize", &P::initialize)
        .method("initialize-model", &P::initialize_model)
        .method("get-bar-color", &P::get_bar_color)
        .method("set-bar-color", &P::set_bar_color)
        .method("get-outline-color", &P::get_outline_color)
        .method("set-outline-color", &P::set_outline_color)
        .method("get-bar-width", &P::get_bar_width)
        .method("set-bar-width", &P::set_bar_width)
        .method("get-auto-bar-width", &P::get_auto_bar_width)
        .method("set-auto-bar-width", &P::set_auto_bar_width);
}
