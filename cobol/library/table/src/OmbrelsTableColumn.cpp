// "ombrels-table-column".
#include "cobol/table/OmbrelsTableColumn.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsTableColumn> gClass;

} // namespace

// Fills in no wrapping and a span of 1, the two values for which the table component sends no
// command.
Ref OmbrelsTableColumn::create(Ref cls, std::string_view label, std::int32_t weight, std::string_view alignment)
{
    const Ref column = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(column, "initialize-object", label, weight, alignment, Flag{0}, std::int32_t{1});
    return column;
}

Ref OmbrelsTableColumn::create2(Ref cls, std::string_view label, std::int32_t weight, std::string_view alignment,
                                Flag wrap, std::int32_t span)
{
    const Ref column = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(column, "initialize-object", label, weight, alignment, wrap, span);
    return column;
}

// The weight is stored unchecked, because it has a meaning only beside the other columns' weights:
// the table component turns all of them into shares when it sends the columns.
void OmbrelsTableColumn::initialize_object(std::string_view label, std::int32_t weight, std::string_view alignment,
                                           Flag wrap, std::int32_t span)
{
    FLabel = label;
    FWeight = weight;
    // Exactly one letter and its NUL: "c" or "C " are refused.
    if (alignment == "L" || alignment == "C" || alignment == "R")
        FAlignment = alignment[0];
    else {
        cobrt::invoke(self(), "raise-illegal-parameter", "Table column alignment");
        // Should the raise return, the column still has a usable alignment, the one the table
        // component treats as the default and does not send.
        FAlignment = 'L';
    }
    FWrap = wrap;
    FSpan = span;
}

void OmbrelsTableColumn::get_header_label(cobrt::Field out) { out.set_z(FLabel); }

// FAlignment is a single character without a NUL, so the view must state its length of 1.
void OmbrelsTableColumn::get_header_alignment(cobrt::Field out) { out.set_z(std::string_view(&FAlignment, 1)); }

// The factories call "initialize-object" by name, so that entry must stay registered with the same
// five arguments.
void OmbrelsTableColumn::define(cobrt::ClassDef<OmbrelsTableColumn>& c)
{
    c.factory("create", &OmbrelsTableColumn::create)
        .factory("create2", &OmbrelsTableColumn::create2)
        .method("initialize-object", &OmbrelsTableColumn::initialize_object)
        .method("get-header-label", &OmbrelsTableColumn::get_header_label)
        .method("get-header-alignment", &OmbrelsTableColumn::get_header_alignment)
        .method("get-weight", &OmbrelsTableColumn::get_weight)
        .method("get-span", &OmbrelsTableColumn::get_span)
        .method("get-wrap", &OmbrelsTableColumn::get_wrap);
}
