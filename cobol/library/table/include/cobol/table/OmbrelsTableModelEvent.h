// "ombrels-table-model-event": what a table model tells its listeners: rows
// inserted (type 0), rows deleted (1) or data changed (2). Plain values only.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsTableModelEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-model-event";
    enum Type : std::int32_t { rows_inserted = 0, rows_deleted = 1, data_changed = 2 };

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref model, std::int32_t type, std::int32_t row,
                             std::int32_t column, std::int32_t rows, std::int32_t columns);
    // Column -1, column count 0.
    static cobrt::Ref create_rows_inserted_event(cobrt::Ref cls, cobrt::Ref model, std::int32_t row,
                                                 std::int32_t rows);
    static cobrt::Ref create_rows_deleted_event(cobrt::Ref cls, cobrt::Ref model, std::int32_t row, std::int32_t rows);
    // The rectangle's four values, asked by name; the rectangle is not kept.
    static cobrt::Ref create_data_changed_event(cobrt::Ref cls, cobrt::Ref model, cobrt::Ref rectangle);
    void initialize(cobrt::Ref model, std::int32_t type, std::int32_t row, std::int32_t column, std::int32_t rows,
                    std::int32_t columns);
    std::int32_t get_event_type() const { return FType; }
    std::int32_t get_row() const { return FRow; }
    std::int32_t get_column() const { return FColumn; }
    std::int32_t get_row_count() const { return FRows; }
    std::int32_t get_column_count() const { return FColumns; }
    cobrt::Ref get_source_table_model() const { return FModel; }
    // A new rectangle on each call; the caller releases it.
    cobrt::Ref get_rectangle();

    static void define(cobrt::ClassDef<OmbrelsTableModelEvent>& c);

private:
    cobrt::Ref FModel;
    std::int32_t FRow = 0;
    std::int32_t FColumn = 0;
    std::int32_t FRows = 0;
    std::int32_t FColumns = 0;
    std::int32_t FType = 0;
};
