// "ombrels-table-cell-rectangle": a block of cells, origin and counts. Shared,
// never copied, by whoever is handed it; "clone" makes an independent one.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsTableCellRectangle : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-rectangle";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t row, std::int32_t column, std::int32_t rows,
                             std::int32_t columns);
    void initialize(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns);
    cobrt::Ref clone();
    // Each call makes a new object.
    cobrt::Ref get_origin();
    cobrt::Ref get_table_dimension();
    std::int32_t get_row() const { return FRow; }
    std::int32_t get_column() const { return FColumn; }
    std::int32_t get_row_count() const { return FRows; }
    std::int32_t get_column_count() const { return FColumns; }
    void set_row(std::int32_t row) { FRow = row; }
    void set_column(std::int32_t column) { FColumn = column; }
    void set_row_count(std::int32_t rows) { FRows = rows; }
    void set_column_count(std::int32_t columns) { FColumns = columns; }
    cobrt::Flag equal_with_self(cobrt::Ref other);

    static void define(cobrt::ClassDef<OmbrelsTableCellRectangle>& c);

private:
    std::int32_t FRow = 0;
    std::int32_t FColumn = 0;
    std::int32_t FRows = 0;
    std::int32_t FColumns = 0;
};
