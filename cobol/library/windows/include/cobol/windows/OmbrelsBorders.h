// "ombrels-borders": a whole border, up to four sides (top, bottom, right,
// left), each a border side or absent. Sides are named by the codes 1 top,
// 2 left, 4 bottom, 8 right; any other code names no side. Its spec, the
// value of a component's borders attribute, is "N,t,r,g,b" for each present
// side in the order top, bottom, right, left ("N", "S", "E", "W"), joined by
// commas. A one-side spec "code,thickness,red,green,blue" makes a new borders.
#pragma once

#include "cobol/windows/OmbrelsBorderSide.h"

class COBRT_API OmbrelsBorders : public OmbrelsBorderSide {
public:
    using Super = OmbrelsBorderSide;
    static constexpr std::string_view cobol_name = "ombrels-borders";

    // All four sides alike.
    static cobrt::Ref create(cobrt::Ref cls, std::int32_t thickness, cobrt::Ref colour);
    // No side.
    static cobrt::Ref create0(cobrt::Ref cls);
    void initialize(std::int32_t thickness, cobrt::Ref colour);
    void initialize0();
    // Null for an absent side; a code naming no side answers black and 0.
    cobrt::Ref get_side_color(std::int32_t code);
    std::int32_t get_side_thickness(std::int32_t code);
    void set_border_sides(std::int32_t code, std::int32_t thickness, cobrt::Ref colour);
    void set_sides_without_color(std::int32_t code, cobrt::Ref side);
    // 1 when the side is present with a thickness above 0.
    cobrt::Flag has_side(std::int32_t code);
    // The spec is built whole; the field gets at most its size less one and a NUL.
    void get_spec(cobrt::Field out);
    // A new borders from a one-side spec; the receiver is not used. Each
    // field is read as a whole decimal number: a missing or non-numeric one
    // reads as 0 and the call raises the illegal-parameter exception once.
    cobrt::Ref create_borders_from_spec(std::string_view spec);
    void add_side_to_spec(cobrt::Ref buffer, cobrt::Ref side, std::string_view letter);
    // The stored side (null when absent); for a code that names no side, a
    // black side of thickness 0, made once and kept with the borders.
    cobrt::Ref get_side(std::int32_t code);
    // Null, whatever it is given.
    cobrt::Value build_sides_from_spec(cobrt::ArgSpan args);

    // Finalizes the sides that no one else was given.
    cobrt::Ref finalize() override;

    static void define(cobrt::ClassDef<OmbrelsBorders>& c);

private:
    // get-side for the borders' own readers: the side is not given out.
    cobrt::Ref ReadSide(std::int32_t code);
    cobrt::Ref& SideAt(std::int32_t code);

    cobrt::Ref FTop;
    cobrt::Ref FBottom;
    cobrt::Ref FRight;
    cobrt::Ref FLeft;
    // The codes whose side this object made and get-side never gave out: such
    // a side is finalized when it is replaced.
    std::int32_t FUnshared = 0;
    cobrt::Ref FNoSide;
};
