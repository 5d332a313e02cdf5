// "ombrels-table-cell-bool-value".
#include "cobol/table/OmbrelsTableCellBoolValue.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsTableCellBoolValue> gClass;

} // namespace

Ref OmbrelsTableCellBoolValue::create(Ref cls, cobrt::Flag value) { return create_instance(cls, value); }

// The parts go out in a fixed order: the edit id prefix, if an id is set, then the value. With
// edit id "x1" and FValue 1 the result is "e-x1/b-1"; with no id and FValue 0 it is "b-0", as for
// any FValue other than 1.
void OmbrelsTableCellBoolValue::get_encoded_value(cobrt::Field out)
{
    std::string encoded;
    AppendEditAttribute(encoded);
    encoded += FValue == 1 ? "b-1" : "b-0";
    OmbWriteZ(encoded, out);
}

void OmbrelsTableCellBoolValue::define(cobrt::ClassDef<OmbrelsTableCellBoolValue>& c)
{
    c.factory("create", &OmbrelsTableCellBoolValue::create)
        .method("initialize", &OmbrelsTableCellBoolValue::initialize)
        .method("get-boolean", &OmbrelsTableCellBoolValue::get_boolean)
        .method("set-boolean", &OmbrelsTableCellBoolValue::set_boolean)
        .method("get-encoded-value", &OmbrelsTableCellBoolValue::get_encoded_value);
}
