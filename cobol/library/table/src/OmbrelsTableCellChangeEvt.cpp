// "ombrels-table-cell-change-evt".
#include "cobol/table/OmbrelsTableCellChangeEvt.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsTableCellChangeEvt> gClass;

} // namespace

Ref OmbrelsTableCellChangeEvt::create(Ref cls, Ref table, std::string_view id, std::string_view value)
{
    return create_instance(cls, table, id, value);
}

// The three values are stored as given. The text is not interpreted here but by each getter when
// it is asked.
void OmbrelsTableCellChangeEvt::initialize(Ref table, std::string_view id, std::string_view value)
{
    FTable = table;
    FEditId = id;
    FValue = value;
}

void OmbrelsTableCellChangeEvt::get_edit_id(cobrt::Field out) { out.set_z(FEditId); }

void OmbrelsTableCellChangeEvt::get_string_value(cobrt::Field out) { out.set_z(FValue); }

// Only an empty text and exactly "0" answer 0. The text is not read as a number, so "00" and
// "false" both answer 1.
cobrt::Flag OmbrelsTableCellChangeEvt::get_boolean_value() const { return FValue.empty() || FValue == "0" ? 0 : 1; }

// Converts the same FValue on each call, so one event with the text "3" answers 3 here and 1 as a
// boolean.
std::int32_t OmbrelsTableCellChangeEvt::get_selected_choice() const { return cobrt::numval_int32(FValue); }

void OmbrelsTableCellChangeEvt::define(cobrt::ClassDef<OmbrelsTableCellChangeEvt>& c)
{
    using C = OmbrelsTableCellChangeEvt;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-edit-id", &C::get_edit_id)
        .method("get-string-value", &C::get_string_value)
        .method("get-boolean-value", &C::get_boolean_value)
        .method("get-selected-choice", &C::get_selected_choice);
}
