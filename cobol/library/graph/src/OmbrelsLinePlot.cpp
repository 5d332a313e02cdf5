// "ombrels-line-plot": its type and colours.
#include "cobol/graph/OmbrelsLinePlot.h"

namespace {

// Constructing this object at namespace scope ties the class to the run time by name during static
// initialization.
const cobrt::Registrar<OmbrelsLinePlot> gClass;

} // namespace

void OmbrelsLinePlot::define(cobrt::ClassDef<OmbrelsLinePlot>& c)
{
    using P = OmbrelsLinePlot;
    // The colour names end up on the plot's proxy, where the plots test reads "gllrgb" for the
    // line and "glsrgb" for the symbols.
    c.factory("create", &P::create)
        .factory("create-with-graph-model", &P::create_with_model)
        .method("initialize", &P::initialize)
        .method("initialize-model", &P::initialize_model)
        .method("get-line-color", &P::get_line_color)
        .method("set-line-color", &P::set_line_color)
        .method("get-symbol-color", &P::get_symbol_color)
        .method("set-symbol-color", &P::set_symbol_color);
}
