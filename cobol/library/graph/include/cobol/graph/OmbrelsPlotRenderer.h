// "ombrels-plot-renderer": the protocol a plot renders through. Each of its
// operations takes its arguments and does nothing; the live and the printer
// renderers replace them.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsPlotRenderer : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-plot-renderer";

    cobrt::Value accept(cobrt::ArgSpan) { return {}; }

    static void define(cobrt::ClassDef<OmbrelsPlotRenderer>& c);
};
