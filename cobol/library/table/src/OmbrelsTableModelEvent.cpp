// "ombrels-table-model-event".
#include "cobol/table/OmbrelsTableModelEvent.h"

using cobrt::Ref;

namespace {

OmbClassRef gRectangle("ombrels-table-cell-rectangle");

const cobrt::Registrar<OmbrelsTableModelEvent> gClass;

} // namespace

Ref OmbrelsTableModelEvent::create(Ref cls, Ref model, std::int32_t type, std::int32_t row, std::int32_t column,
                                   std::int32_t rows, std::int32_t columns)
{
    return create_instance(cls, model, type, row, column, rows, columns);
}

// An insertion concerns whole rows, so the column is -1 and the column count 0: row 5 with 3 rows
// is kept as 5,-1,3,0. Row and count are passed on unchecked.
Ref OmbrelsTableModelEvent::create_rows_inserted_event(Ref cls, Ref model, std::int32_t row, std::int32_t rows)
{
    return cobrt::invoke(cls, "create", model, std::int32_t{rows_inserted}, row, std::int32_t{-1}, rows,
                         std::int32_t{0})
        .ref();
}

// Same layout as an insertion; only the type differs, so a listener method that serves both must
// read get-event-type to tell them apart.
Ref OmbrelsTableModelEvent::create_rows_deleted_event(Ref cls, Ref model, std::int32_t row, std::int32_t rows)
{
    return cobrt::invoke(cls, "create", model, std::int32_t{rows_deleted}, row, std::int32_t{-1}, rows,
                         std::int32_t{0})
        .ref();
}

// Copies the four numbers out of the rectangle and keeps no reference to it, so the caller may
// change or release the rectangle once the event exists.
Ref OmbrelsTableModelEvent::create_data_changed_event(Ref cls, Ref model, Ref rectangle)
{
    const std::int32_t row = cobrt::invoke(rectangle, "get-row").int32();
    const std::int32_t column = cobrt::invoke(rectangle, "get-column").int32();
    const std::int32_t rows = cobrt::invoke(rectangle, "get-row-count").int32();
    const std::int32_t columns = cobrt::invoke(rectangle, "get-column-count").int32();
    return cobrt::invoke(cls, "create", model, std::int32_t{data_changed}, row, column, rows, columns).ref();
}

// The five numbers share one type, so the compiler won't notice a swapped pair; the order must
// match create and the invoke calls above.
void OmbrelsTableModelEvent::initialize(Ref model, std::int32_t type, std::int32_t row, std::int32_t column,
                                        std::int32_t rows, std::int32_t columns)
{
    FModel = model;
    FType = type;
    FRow = row;
    FColumn = column;
    FRows = rows;
    FColumns = columns;
}

// Builds a rectangle on each call and keeps none, so two calls give two objects and changing one
// leaves the event as it was.
Ref OmbrelsTableModelEvent::get_rectangle()
{
    return cobrt::invoke(gRectangle.get(), "create", FRow, FColumn, FRows, FColumns).ref();
}

void OmbrelsTableModelEvent::define(cobrt::ClassDef<OmbrelsTableModelEvent>& c)
{
    using C = OmbrelsTableModelEvent;
    c.factory("create", &C::create)
        .factory("create-rows-inserted-event", &C::create_rows_inserted_event)
        .factory("create-rows-deleted-event", &C::create_rows_deleted_event)
        .factory("create-data-changed-event", &C::create_data_changed_event)
        .method("initialize", &C::initialize)
        .method("get-event-type", &C::get_event_type)
        .method("get-row", &C::get_row)
        .method("get-column", &C::get_column)
        .method("get-row-count", &C::get_row_count)
        .method("get-column-count", &C::get_column_count)
        .method("get-source-table-model", &C::get_source_table_model)
        .method("get-rectangle", &C::get_rectangle);
}
