// "ombrels-table-cell-coords".
#include "cobol/table/OmbrelsTableCellCoords.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsTableCellCoords> gClass;

} // namespace

Ref OmbrelsTableCellCoords::create(Ref cls, std::int32_t row, std::int32_t column)
{
    return create_instance(cls, row, column);
}

void OmbrelsTableCellCoords::initialize(std::int32_t row, std::int32_t column)
{
    FRow = row;
    FColumn = column;
}

// The class is found by the object's own class name, so a subclass clones into its own type. Such
// a subclass needs a "create" factory that takes a row and a column.
Ref OmbrelsTableCellCoords::clone()
{
    return cobrt::invoke(cobrt::find_class(cobrt::class_name_of(self())), "create", FRow, FColumn).ref();
}

// The other object is asked by name and its class is not compared: coordinates 2,3 also equal a
// rectangle whose row is 2 and column is 3. When the rows differ, the column is not asked.
cobrt::Flag OmbrelsTableCellCoords::equal_with_self(Ref other)
{
    if (other == self())
        return 1;
    return cobrt::invoke(other, "get-row").int32() == FRow && cobrt::invoke(other, "get-column").int32() == FColumn
               ? 1
               : 0;
}

void OmbrelsTableCellCoords::define(cobrt::ClassDef<OmbrelsTableCellCoords>& c)
{
    c.factory("create", &OmbrelsTableCellCoords::create)
        .method("initialize", &OmbrelsTableCellCoords::initialize)
        .method("get-row", &OmbrelsTableCellCoords::get_row)
        .method("get-column", &OmbrelsTableCellCoords::get_column)
        .method("clone", &OmbrelsTableCellCoords::clone)
        .method("equal-with-self", &OmbrelsTableCellCoords::equal_with_self);
}
