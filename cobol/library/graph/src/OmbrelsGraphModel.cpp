// "ombrels-graph-model": the interface, each operation empty.
#include "cobol/graph/OmbrelsGraphModel.h"

namespace {

// Binds the graph operation names to one accept method in a loop and registers no factory. Among
// them are make-plot-proxy and make-annotation-proxy, the two names that plots and annotations
// invoke on a graph model during their set-up, so the spelling has to agree with theirs.
const cobrt::Registrar<OmbrelsGraphModel> gClass;

} // namespace

void OmbrelsGraphModel::define(cobrt::ClassDef<OmbrelsGraphModel>& c)
{
    for (const std::string_view name :
         {"add-plot", "add-annotation", "set-added-to-window", "get-x-axis-data-type", "set-x-axis-data-type",
          "get-y-axis-data-type", "set-y-axis-data-type", "get-legend-visible", "set-legend-visible",
          "get-legend-horizontal-align", "get-legend-horizontal-margin", "set-legend-horizontal-position",
          "get-legend-vertical-align", "get-legend-vertical-margin", "set-legend-vertical-position",
          "get-x-tick-labels", "set-x-tick-labels", "get-zoomable", "set-zoomable", "make-plot-proxy",
          "make-annotation-proxy"})
        c.method(name, &OmbrelsGraphModel::accept);
}
