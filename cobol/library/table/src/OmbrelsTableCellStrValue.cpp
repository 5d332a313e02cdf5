// "ombrels-table-cell-str-value".
#include "cobol/table/OmbrelsTableCellStrValue.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gCharArray("chararry");

const cobrt::Registrar<OmbrelsTableCellStrValue> gClass;

} // namespace

Ref OmbrelsTableCellStrValue::create_string(Ref cls, Ref array)
{
    const Ref value = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(value, "initialize-str", array, Flag{1});
    return value;
}

Ref OmbrelsTableCellStrValue::create(Ref cls, std::string_view text)
{
    const Ref value = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(value, "initialize-str", cobrt::invoke(gCharArray.get(), "withvalue", text).ref(), Flag{0});
    return value;
}

void OmbrelsTableCellStrValue::initialize_str(Ref array, Flag copy)
{
    ReplaceArray(FText, copy == 1 && array ? cobrt::invoke(array, "copy").ref() : array);
    FAlignment = 0;
}

Ref OmbrelsTableCellStrValue::finalize()
{
    ReplaceArray(FText, Ref());
    return Super::finalize();
}

void OmbrelsTableCellStrValue::set_text(std::string_view text)
{
    cobrt::invoke(self(), "set-string", cobrt::invoke(gCharArray.get(), "withvalue", text).ref());
}

void OmbrelsTableCellStrValue::set_string(Ref array) { ReplaceArray(FText, array); }

void OmbrelsTableCellStrValue::get_text(cobrt::Field out)
{
    OmbWriteZ(ArrayText(cobrt::pin<cobrt::CharArray>(FText)), out);
}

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
