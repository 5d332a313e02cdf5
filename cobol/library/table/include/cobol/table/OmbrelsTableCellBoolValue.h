// "ombrels-table-cell-bool-value": a boolean cell; only exactly 1 goes out as
// true.
#pragma once

#include "cobol/table/OmbrelsTableCellValue.h"

// Keeps the flag as given and judges it only when encoding, so a 2 reads back as 2 but goes out as
// "b-0".
class COBRT_API OmbrelsTableCellBoolValue : public OmbrelsTableCellValue {
public:
    using Super = OmbrelsTableCellValue;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-bool-value";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Flag value);
    // Hides the superclass's initializer and, unlike it, leaves the edit id as it was.
    void initialize(cobrt::Flag value) { FValue = value; }
    cobrt::Flag get_boolean() const { return FValue; }
    void set_boolean(cobrt::Flag value) { FValue = value; }
    // "[e-id/]b-1" or "b-0".
    void get_encoded_value(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsTableCellBoolValue>& c);

private:
    cobrt::Flag FValue = 0;
};
