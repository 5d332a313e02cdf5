// "ombrels-borders": four optional sides, the borders spec and the one-side spec.
#include "cobol/windows/OmbrelsBorders.h"

#include "WindowArgs.h"

#include <cobol/BaseFunctions.h>
#include <cobol/foundation/OmbrelsProtocolBuffer.h>

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gColor("ombrels-color");
OmbClassRef gBorderSide("ombrels-border-side");
OmbClassRef gBorders("ombrels-borders");
OmbClassRef gBuffer("ombrels-protocol-buffer");

const cobrt::Registrar<OmbrelsBorders> gClass;

// Each side is a single bit, so FUnshared can hold one mark per side; all is 1 + 2 + 4 + 8 = 15.
enum Side : std::int32_t { top = 1, left = 2, bottom = 4, right = 8, all = 15 };

// Only the four single codes pass. A combination such as 3 (top and left) or 15 names no side.
bool NamesASide(std::int32_t code) { return code == top || code == left || code == bottom || code == right; }

Ref NewSide(std::int32_t thickness, Ref colour)
{
    return cobrt::invoke(gBorderSide.get(), "create", thickness, colour).ref();
}

} // namespace

Ref OmbrelsBorders::create(Ref cls, std::int32_t thickness, Ref colour)
{
    return create_instance(cls, thickness, colour);
}

Ref OmbrelsBorders::create0(Ref cls)
{
    const Ref borders = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(borders, "initialize0");
    return borders;
}

// Four separate objects are made although they look alike, so that each can be replaced or
// finalized without touching the others. All four bits are set because nobody else holds these
// sides yet.
void OmbrelsBorders::initialize(std::int32_t thickness, Ref colour)
{
    FTop = NewSide(thickness, colour);
    FBottom = NewSide(thickness, colour);
    FRight = NewSide(thickness, colour);
    FLeft = NewSide(thickness, colour);
    FUnshared = all;
}

void OmbrelsBorders::initialize0()
{
    FTop = FBottom = FRight = FLeft = Ref();
}

// The result is a reference to the member itself, which lets set_sides_without_color replace the
// side through it. A code that names no side gets a black side of thickness 0, made on first need
// and reused, so the caller need not handle null for it.
Ref& OmbrelsBorders::SideAt(std::int32_t code)
{
    switch (code) {
    case top:
        return FTop;
    case bottom:
        return FBottom;
    case right:
        return FRight;
    case left:
        return FLeft;
    default:
        if (!cobrt::alive(FNoSide))
            FNoSide = NewSide(0, cobrt::invoke(gColor.get(), "get-black").ref());
        return FNoSide;
    }
}

// Once a side has been handed out, the caller may keep it, so its bit is cleared and this object
// no longer finalizes it. With all four bits set, asking for the bottom side leaves 15 & ~4 = 11.
Ref OmbrelsBorders::get_side(std::int32_t code)
{
    if (NamesASide(code))
        FUnshared &= ~code;
    return SideAt(code);
}

// The side is read through "get-side" by name, so an override is respected. That call clears the
// side's bit, but here the side stays inside this class, so the mask is saved and put back.
// Without this, merely asking for a thickness would give up ownership.
Ref OmbrelsBorders::ReadSide(std::int32_t code)
{
    const std::int32_t unshared = FUnshared;
    const Ref side = cobrt::invoke(self(), "get-side", code).ref();
    FUnshared = unshared;
    return side;
}

Ref OmbrelsBorders::get_side_color(std::int32_t code)
{
    const Ref side = ReadSide(code);
    return side ? cobrt::invoke(side, "get-color").ref() : Ref();
}

std::int32_t OmbrelsBorders::get_side_thickness(std::int32_t code)
{
    const Ref side = ReadSide(code);
    return side ? cobrt::invoke(side, "get-thickness").int32() : 0;
}

// A side of thickness 0 counts as absent, so borders made with thickness 0 report no sides even
// though four side objects exist.
Flag OmbrelsBorders::has_side(std::int32_t code)
{
    const Ref side = ReadSide(code);
    return side && cobrt::invoke(side, "get-thickness").int32() > 0 ? 1 : 0;
}

void OmbrelsBorders::set_border_sides(std::int32_t code, std::int32_t thickness, Ref colour)
{
    const Ref side = NewSide(thickness, colour);
    cobrt::invoke(self(), "set-sides-without-color", code, side);
    // The setter stores the side as one that belongs to its caller, with the bit cleared. As the
    // side was made here, the bit is set again if it really was stored. If the code names no side,
    // or an override stored something else, nobody would hold the new side, so it is finalized.
    if (NamesASide(code) && SideAt(code) == side)
        FUnshared |= code;
    else
        cobrt::invoke(side, "finalize");
}

void OmbrelsBorders::set_sides_without_color(std::int32_t code, Ref side)
{
    if (!NamesASide(code))
        return;
    Ref& place = SideAt(code);
    // The old side is finalized only while its bit says that no one else holds it. The comparison
    // protects a side that is stored again in its own place.
    if ((FUnshared & code) != 0 && place != side)
        cobrt::invoke(place, "finalize");
    // The new side came from outside, so its owner remains responsible for finalizing it.
    FUnshared &= ~code;
    place = side;
}

// Only sides still marked as unshared are finalized; those handed out or supplied from outside are
// left to their holders. The superclass runs last, after the members have been dealt with.
Ref OmbrelsBorders::finalize()
{
    for (const std::int32_t code : {top, left, bottom, right})
        if ((FUnshared & code) != 0)
            cobrt::invoke(SideAt(code), "finalize");
    FUnshared = 0;
    if (cobrt::alive(FNoSide))
        cobrt::invoke(FNoSide, "finalize");
    return Super::finalize();
}

void OmbrelsBorders::get_spec(cobrt::Field out)
{
    const Ref buffer = cobrt::invoke(gBuffer.get(), "create").ref();
    const struct {
        // The members are read directly, which leaves the ownership bits alone. The order north,
        // south, east, west fixes the order of the pieces in the spec.
        Ref side;
        const char* letter;
    } pieces[] = {{FTop, "N"}, {FBottom, "S"}, {FRight, "E"}, {FLeft, "W"}};
    for (const auto& piece : pieces)
        cobrt::invoke(self(), "add-side-to-spec", buffer, piece.side, piece.letter);
    std::string spec;
    // The text is copied out before the buffer is finalized; if the buffer cannot be pinned, the
    // spec stays empty.
    if (auto text = cobrt::pin<OmbrelsProtocolBuffer>(buffer))
        spec = text->text();
    cobrt::invoke(buffer, "finalize");
    OmbWriteZ(spec, out);
}

// Appends letter, thickness and colour spec, separated by commas. A top side of thickness 2 gives
// "N,2," followed by its colour's spec.
void OmbrelsBorders::add_side_to_spec(Ref buffer, Ref side, std::string_view letter)
{
    if (!side) {
        BaseDebugMsg("side have null value");
        return;
    }
    // The comma between sides depends on what the buffer already holds, not on the side's
    // position, so skipped null sides leave no stray separator.
    if (cobrt::invoke(buffer, "get-size").int32() > 0)
        cobrt::invoke(buffer, "append-z-string", ",");
    const std::int32_t thickness = cobrt::invoke(side, "get-thickness").int32();
    const Ref colour = cobrt::invoke(side, "get-color").ref();
    cobrt::PicX<100> colour_spec;
    if (colour)
        cobrt::invoke(colour, "get-spec", colour_spec);
    cobrt::invoke(buffer, "append-z-string", letter);
    cobrt::invoke(buffer, "append-z-string", ",");
    cobrt::invoke(buffer, "append-integer", thickness);
    cobrt::invoke(buffer, "append-z-string", ",");
    cobrt::invoke(buffer, "append-z-string", colour_spec.z());
}

Ref OmbrelsBorders::create_borders_from_spec(std::string_view spec)
{
    // All four sides start with thickness 0, so only the side named by the spec becomes visible.
    // "4,2,255,0,0" gives a bottom side of thickness 2 with the colour 255, 0, 0.
    const Ref borders = cobrt::invoke(gBorders.get(), "create", std::int32_t{0}, Ref()).ref();
    std::int32_t fields[5];
    const bool numbers = omb_windows::SpecNumbers(spec, fields, 5);
    const Ref colour = cobrt::invoke(gColor.get(), "create", fields[2], fields[3], fields[4]).ref();
    cobrt::invoke(borders, "set-border-sides", fields[0], fields[1], colour);
    // The error is raised on the new borders object, which therefore has to exist before a bad
    // spec can be reported.
    if (!numbers)
        cobrt::invoke(borders, "raise-illegal-parameter",
                      "Borders spec must be code,thickness,red,green,blue in decimal");
    return borders;
}

cobrt::Value OmbrelsBorders::build_sides_from_spec(cobrt::ArgSpan) { return cobrt::Value::of_ref(Ref()); }

// The side getters are registered as "get-color" and "get-thickness", the same names a single
// border side answers to, but here they take a side code.
void OmbrelsBorders::define(cobrt::ClassDef<OmbrelsBorders>& c)
{
    using B = OmbrelsBorders;
    c.factory("create", &B::create)
        .factory("create0", &B::create0)
        .method("initialize", &B::initialize)
        .method("initialize0", &B::initialize0)
        .method("get-color", &B::get_side_color)
        .method("get-thickness", &B::get_side_thickness)
        .method("set-border-sides", &B::set_border_sides)
        .method("set-sides-without-color", &B::set_sides_without_color)
        .method("has-side", &B::has_side)
        .method("get-spec", &B::get_spec)
        .method("create-borders-from-spec", &B::create_borders_from_spec)
        .method("add-side-to-spec", &B::add_side_to_spec)
        .method("get-side", &B::get_side)
        .method("build-sides-from-spec", &B::build_sides_from_spec)
        .method("finalize", &B::finalize);
}
