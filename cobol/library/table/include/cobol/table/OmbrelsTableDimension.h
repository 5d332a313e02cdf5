// "ombrels-table-dimension": a table's size, rows and columns.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsTableDimension : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-dimension";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t rows, std::int32_t columns);
    void initialize(std::int32_t rows, std::int32_t columns);
    std::int32_t get_row_count() const { return FRows; }
    std::int32_t get_column_count() const { return FColumns; }
    // 1 for itself, or for any object whose two counts (asked by name) are equal.
    cobrt::Flag equal_with_self(cobrt::Ref other);

    static void define(cobrt::ClassDef<OmbrelsTableDimension>& c);

private:
    std::int32_t FRows = 0;
    std::int32_t FColumns = 0;
};
