// "ombrels-table-cell-rectangle".
#include "cobol/table/OmbrelsTableCellRectangle.h"

using cobrt::Ref;

namespace {

// Both classes are reached by name, so their headers are not included here.
OmbClassRef gCoords("ombrels-table-cell-coords");
OmbClassRef gDimension("ombrels-table-dimension");

const cobrt::Registrar<OmbrelsTableCellRectangle> gClass;

} // namespace

Ref OmbrelsTableCellRectangle::create(Ref cls, std::int32_t row, std::int32_t column, std::int32_t rows,
                                      std::int32_t columns)
{
    return create_instance(cls, row, column, rows, columns);
}

// The values are stored unchecked. The table component relies on this when it creates -1,-1,0,0 as
// a rectangle without cells.
void OmbrelsTableCellRectangle::initialize(std::int32_t row, std::int32_t column, std::int32_t rows,
                                           std::int32_t columns)
{
    FRow = row;
    FColumn = column;
    FRows = rows;
    FColumns = columns;
}

// Created through the object's own class name, so a subclass keeps its type if it offers a
// "create" factory with the same four arguments.
Ref OmbrelsTableCellRectangle::clone()
{
    return cobrt::invoke(cobrt::find_class(cobrt::class_name_of(self())), "create", FRow, FColumn, FRows, FColumns)
        .ref();
}

// New coordinates on each call: the rectangle keeps no reference to them, so changing them does
// not move it, and their release falls to the caller.
Ref OmbrelsTableCellRectangle::get_origin() { return cobrt::invoke(gCoords.get(), "create", FRow, FColumn).ref(); }

// A new object on each call too, made from the row and column counts alone, without the position.
Ref OmbrelsTableCellRectangle::get_table_dimension()
{
    return cobrt::invoke(gDimension.get(), "create", FRows, FColumns).ref();
}

// All four values must match, asked by name in turn until one differs. 0,0,2,3 and 0,0,3,2 cover
// six cells each but are not equal.
cobrt::Flag OmbrelsTableCellRectangle::equal_with_self(Ref other)
{
    if (other == self())
        return 1;
    return cobrt::invoke(other, "get-row").int32() == FRow && cobrt::invoke(other, "get-column").int32() == FColumn &&
                   cobrt::invoke(other, "get-row-count").int32() == FRows &&
                   cobrt::invoke(other, "get-column-count").int32() == FColumns
               ? 1
               : 0;
}

void OmbrelsTableCellRectangle::define(cobrt::ClassDef<OmbrelsTableCellRectangle>& c)
{
    using C = OmbrelsTableCellRectangle;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("clone", &C::clone)
        .method("get-origin", &C::get_origin)
        .method("get-table-dimension", &C::get_table_dimension)
        .method("get-row", &C::get_row)
        .method("get-column", &C::get_column)
        .method("get-row-count", &C::get_row_count)
        .method("get-column-count", &C::get_column_count)
        .method("set-row", &C::set_row)
        .method("set-column", &C::set_column)
        .method("set-row-count", &C::set_row_count)
        .method("set-column-count", &C::set_column_count)
        .method("equal-with-self", &C::equal_with_self);
}
