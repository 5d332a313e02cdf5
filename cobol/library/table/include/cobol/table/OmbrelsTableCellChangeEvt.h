// "ombrels-table-cell-change-evt": a cell that the user edited on the client:
// the edit id and the new value as the client sent them. The table releases
// the event after its last listener.
#pragma once

#include <cobol/foundation/OmbBase.h>

#include <string>

class COBRT_API OmbrelsTableCellChangeEvt : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-change-evt";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref table, std::string_view id, std::string_view value);
    void initialize(cobrt::Ref table, std::string_view id, std::string_view value);
    // Whole texts are kept; these write them cut to the caller's field, a
    // NUL and spaces.
    void get_edit_id(cobrt::Field out);
    void get_string_value(cobrt::Field out);
    // 0 for "0" and for the empty text, 1 otherwise.
    cobrt::Flag get_boolean_value() const;
    // The value's NUMVAL, whole part; 0 when it is no number.
    std::int32_t get_selected_choice() const;

    static void define(cobrt::ClassDef<OmbrelsTableCellChangeEvt>& c);

private:
    cobrt::Ref FTable;
    std::string FEditId;
    std::string FValue;
};
