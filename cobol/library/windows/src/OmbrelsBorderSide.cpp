// "ombrels-border-side": a thickness and a colour, black when none is given.
#include "cobol/windows/OmbrelsBorderSide.h"

#include <cobol/BaseFunctions.h>

using cobrt::Ref;

namespace {

OmbClassRef gColor("ombrels-color");

const cobrt::Registrar<OmbrelsBorderSide> gClass;

} // namespace

Ref OmbrelsBorderSide::create(Ref cls, std::int32_t thickness, Ref colour)
{
    return create_instance(cls, thickness, colour);
}

// A given colour is stored with any thickness. A null colour is allowed only with thickness 0: (0,
// null) becomes a black side of no width, while (2, null) raises an illegal parameter.
void OmbrelsBorderSide::initialize(std::int32_t thickness, Ref colour)
{
    FThickness = thickness;
    FColour = colour;
    if (colour)
        return;
    BaseDebugMsg("inside if condition of border-side");
    if (thickness != 0)
        cobrt::invoke(self(), "raise-illegal-parameter", "Border side with null color must have 0 thickness");
    // A real colour object replaces the null, so code that asks this side for its colour, such as
    // the borders spec, has one to work with.
    FColour = cobrt::invoke(gColor.get(), "get-black").ref();
}

void OmbrelsBorderSide::define(cobrt::ClassDef<OmbrelsBorderSide>& c)
{
    c.factory("create", &OmbrelsBorderSide::create)
        .method("initialize", &OmbrelsBorderSide::initialize)
        .method("get-thickness", &OmbrelsBorderSide::get_thickness)
        .method("get-color", &OmbrelsBorderSide::get_color);
}
