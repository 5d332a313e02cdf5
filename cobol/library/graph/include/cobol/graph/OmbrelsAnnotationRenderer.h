// "ombrels-annotation-renderer": the interface an annotation renders through.
// Each operation takes its arguments and does nothing; the live and the
// printer renderers replace them.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsAnnotationRenderer : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-annotation-renderer";

    cobrt::Value accept(cobrt::ArgSpan) { return {}; }

    static void define(cobrt::ClassDef<OmbrelsAnnotationRenderer>& c);
};
