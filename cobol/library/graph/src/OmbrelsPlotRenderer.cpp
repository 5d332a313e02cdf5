// "ombrels-plot-renderer": the protocol, each operation empty.
#include "cobol/graph/OmbrelsPlotRenderer.h"

namespace {

const cobrt::Registrar<OmbrelsPlotRenderer> gClass;

} // namespace

void OmbrelsPlotRenderer::define(cobrt::ClassDef<OmbrelsPlotRenderer>& c)
{
    // One handler serves the whole list, so a renderer of this plain class answers these names
    // with an empty value; even "get-int-attribute" ignores the default it is given.
    for (const std::string_view name :
         {"added-to-graph", "set-string-attribute", "get-string-attribute", "set-bool-attribute",
          "get-bool-attribute", "set-int-attribute", "get-int-attribute", "send-command-attribute",
          "get-color-attribute", "remove-all-data-points"})
        c.method(name, &OmbrelsPlotRenderer::accept);
}
