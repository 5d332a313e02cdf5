// "ombrels-table-cell-choice-val": a choice cell. It has the text cell's data,
// methods and encoding; only its class differs (its COBOL superclass is the
// cell value, as the text cell's is). An edit comes back as the number of the
// chosen item.
#pragma once

#include "cobol/table/OmbrelsTableCellStrValue.h"

class COBRT_API OmbrelsTableCellChoiceVal : public OmbrelsTableCellStrValue {
public:
    using Super = OmbrelsTableCellValue;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-choice-val";

    static void define(cobrt::ClassDef<OmbrelsTableCellChoiceVal>& c);
};
