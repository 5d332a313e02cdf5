// "ombrels-table-dimension".
#include "cobol/table/OmbrelsTableDimension.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsTableDimension> gClass;

} // namespace

Ref OmbrelsTableDimension::create(Ref cls, std::int32_t rows, std::int32_t columns)
{
    return create_instance(cls, rows, columns);
}

// Stores both counts as given; zero and negative ones are not refused.
void OmbrelsTableDimension::initialize(std::int32_t rows, std::int32_t columns)
{
    FRows = rows;
    FColumns = columns;
}

cobrt::Flag OmbrelsTableDimension::equal_with_self(Ref other)
{
    // The same object is equal without any call, which spares the two lookups by name below.
    if (other == self())
        return 1;
    // The sizes are asked for by name, so the other object only needs these two getters. Rows are
    // compared first, so 3 by 2 against 2 by 3 fails there and the column count is not asked.
    return cobrt::invoke(other, "get-row-count").int32() == FRows &&
                   cobrt::invoke(other, "get-column-count").int32() == FColumns
               ? 1
               : 0;
}

void OmbrelsTableDimension::define(cobrt::ClassDef<OmbrelsTableDimension>& c)
{
    c.factory("create", &OmbrelsTableDimension::create)
        .method("initialize", &OmbrelsTableDimension::initialize)
        .method("get-row-count", &OmbrelsTableDimension::get_row_count)
        .method("get-column-count", &OmbrelsTableDimension::get_column_count)
        .method("equal-with-self", &OmbrelsTableDimension::equal_with_self);
}
