// "ombrels-annotation-renderer": the interface, each operation empty.
#include "cobol/graph/OmbrelsAnnotationRenderer.h"

namespace {

// Binds eight annotation operation names to the one accept method in a loop, so a new operation
// needs just one more string in the list; no factory is registered here.
const cobrt::Registrar<OmbrelsAnnotationRenderer> gClass;

} // namespace

void OmbrelsAnnotationRenderer::define(cobrt::ClassDef<OmbrelsAnnotationRenderer>& c)
{
    for (const std::string_view name :
         {"added-to-graph", "set-string-attribute", "get-string-attribute", "set-double-attribute",
          "get-double-attribute", "set-int-attribute", "get-int-attribute", "get-color-attribute"})
        c.method(name, &OmbrelsAnnotationRenderer::accept);
}
