// "ombrels-table-cell-choice-val".
#include "cobol/table/OmbrelsTableCellChoiceVal.h"

namespace {

const cobrt::Registrar<OmbrelsTableCellChoiceVal> gClass;

} // namespace

// Registration is left to DefineText, as in OmbrelsTableCellStrValue, instead of a method list
// here.
void OmbrelsTableCellChoiceVal::define(cobrt::ClassDef<OmbrelsTableCellChoiceVal>& c) { DefineText(c); }
