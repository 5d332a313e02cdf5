// "ombrels-graph-model": what a plot or an annotation may call on the graph it
// is made with. Every operation takes its arguments and does nothing; the
// graph and the graph printer answer the calls under their own names.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsGraphModel : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-graph-model";

    cobrt::Value accept(cobrt::ArgSpan) { return {}; }

    static void define(cobrt::ClassDef<OmbrelsGraphModel>& c);
};
