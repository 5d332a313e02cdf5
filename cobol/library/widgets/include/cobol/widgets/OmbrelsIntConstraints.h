// "ombrels-int-constraints": optional inclusive bounds of an integer field.
#pragma once

#include "cobol/widgets/OmbConstraintBounds.h"

class COBRT_API OmbrelsIntConstraints : public OmbConstraintBounds<std::int32_t> {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-int-constraints";

    static void define(cobrt::ClassDef<OmbrelsIntConstraints>& c) { DefineBounds(c); }
};
