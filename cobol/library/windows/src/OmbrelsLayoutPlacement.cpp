// "ombrels-layout-placement": the cell and its moves.
#include "cobol/windows/OmbrelsLayoutPlacement.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsLayoutPlacement> gClass;

// Plain 32-bit additions: a wrap is the caller's, never undefined behaviour.
std::int32_t Next(std::int32_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u); }

} // namespace

// Starts at the top left cell with width and height 0, so a caller that needs an extent has to set
// it afterwards.
Ref OmbrelsLayoutPlacement::create0(Ref cls)
{
    return create_instance(cls, std::int32_t{0}, std::int32_t{0}, std::int32_t{0}, std::int32_t{0});
}

Ref OmbrelsLayoutPlacement::create(Ref cls, std::int32_t left, std::int32_t top, std::int32_t width,
                                   std::int32_t height)
{
    return create_instance(cls, left, top, width, height);
}

// The order is left, top, width, height, unlike OmbrelsInsets, which takes top before left. Values
// are stored as given, without a range check.
void OmbrelsLayoutPlacement::initialize(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
}

// Returns the four values through the caller's variables, in the same order as create takes them.
void OmbrelsLayoutPlacement::get_coords(std::int32_t& left, std::int32_t& top, std::int32_t& width,
                                        std::int32_t& height) const
{
    left = FLeft;
    top = FTop;
    width = FWidth;
    height = FHeight;
}

// Moves by one cell, not by the height: top 0 with height 2 becomes top 1. Left and the extent
// stay as they are.
void OmbrelsLayoutPlacement::next_cell_down() { FTop = Next(FTop); }

// Goes back to the first column whatever the current one is: left 3, top 2 becomes left 0, top 3.
// Width and height carry over to the new row.
void OmbrelsLayoutPlacement::next_row()
{
    FLeft = 0;
    FTop = Next(FTop);
}

// Moves by one cell whatever the width: left 2 with width 3 becomes left 3, not 5.
void OmbrelsLayoutPlacement::next_cell_right() { FLeft = Next(FLeft); }

void OmbrelsLayoutPlacement::define(cobrt::ClassDef<OmbrelsLayoutPlacement>& c)
{
    c.factory("create0", &OmbrelsLayoutPlacement::create0)
        .factory("create", &OmbrelsLayoutPlacement::create)
        .method("initialize", &OmbrelsLayoutPlacement::initialize)
        .method("get-coords", &OmbrelsLayoutPlacement::get_coords)
        .method("next-cell-down", &OmbrelsLayoutPlacement::next_cell_down)
        .method("next-row", &OmbrelsLayoutPlacement::next_row)
        .method("next-cell-right", &OmbrelsLayoutPlacement::next_cell_right)
        .method("set-left", &OmbrelsLayoutPlacement::set_left)
        .method("set-top", &OmbrelsLayoutPlacement::set_top)
        .method("set-width", &OmbrelsLayoutPlacement::set_width)
        .method("set-height", &OmbrelsLayoutPlacement::set_height);
}
