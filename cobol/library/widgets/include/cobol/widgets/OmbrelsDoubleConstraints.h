// "ombrels-double-constraints": optional inclusive bounds of a decimal or a
// number field.
#pragma once

#include "cobol/widgets/OmbConstraintBounds.h"

class COBRT_API OmbrelsDoubleConstraints : public OmbConstraintBounds<double> {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-double-constraints";

    static void define(cobrt::ClassDef<OmbrelsDoubleConstraints>& c) { DefineBounds(c); }
};
