// "ombrels-table-cell-coords": one cell, row and column; fixed once made.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsTableCellCoords : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-coords";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t row, std::int32_t column);
    void initialize(std::int32_t row, std::int32_t column);
    std::int32_t get_row() const { return FRow; }
    std::int32_t get_column() const { return FColumn; }
    // A new object of the same class and values.
    cobrt::Ref clone();
    cobrt::Flag equal_with_self(cobrt::Ref other);

    static void define(cobrt::ClassDef<OmbrelsTableCellCoords>& c);

private:
    std::int32_t FRow = 0;
    std::int32_t FColumn = 0;
};
