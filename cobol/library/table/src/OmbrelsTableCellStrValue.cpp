// "ombrels-table-cell-str-value".
#include "cobol/table/OmbrelsTableCellStrValue.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsTableCellStrValue> gClass;

} // namespace

// The caller keeps its array: flag 1 makes the value hold a copy.
Ref OmbrelsTableCellStrValue::create_string(Ref cls, Ref array)
{
    return CreateHolding(cls, array, Flag{1});
}

// The new array belongs to nobody else, so it is held as it is.
Ref OmbrelsTableCellStrValue::create(Ref cls, std::string_view text)
{
    return CreateHolding(cls, NewArray(text), Flag{0});
}

// Goes through HoldArray, so calling it again finalizes the array held before.
void OmbrelsTableCellStrValue::initialize_str(Ref array, Flag copy)
{
    HoldArray(FText, array, copy);
    FAlignment = 0;
}

Ref OmbrelsTableCellStrValue::finalize()
{
    ReplaceArray(FText, Ref());
    return Super::finalize();
}

// Passes through "set-string" by name, so an override of that method also sees texts set here.
void OmbrelsTableCellStrValue::set_text(std::string_view text)
{
    cobrt::invoke(self(), "set-string", NewArray(text));
}

void OmbrelsTableCellStrValue::set_string(Ref array) { ReplaceArray(FText, array); }

void OmbrelsTableCellStrValue::get_text(cobrt::Field out)
{
    OmbWriteZ(ArrayText(cobrt::pin<cobrt::CharArray>(FText)), out);
}

// Attributes come before the text, the edit id first. Edit id "x", alignment 2, bold and the text
// "Sum" give "e-x/a-r/sb-Sum".
void OmbrelsTableCellStrValue::get_encoded_value(cobrt::Field out)
{
    std::string encoded;
    AppendEditAttribute(encoded);
    AppendAlignment(encoded, FAlignment);
    encoded += FBold == 0 ? "s-" : "sb-";
    encoded += ArrayText(cobrt::pin<cobrt::CharArray>(FText));
    OmbWriteZ(encoded, out);
}

void OmbrelsTableCellStrValue::define(cobrt::ClassDef<OmbrelsTableCellStrValue>& c) { DefineText(c); }
