// "ombrels-tool-bar-label-button": one borders object, reshaped between the
// three states; each state's spec goes out when it is set.
#include "cobol/widgets/OmbrelsToolBarLabelButton.h"

using cobrt::Ref;

namespace {

// Builds a label button with a flat, a raised and a pressed border for its up, over and down
// states. One borders object is recoloured by Shape and handed to the button once per state, so
// each hand-over must come before the next recolouring. Colours and borders are obtained by
// invoking COBOL classes by name.
OmbClassRef gColor("ombrels-color");
OmbClassRef gBorders("ombrels-borders");

const cobrt::Registrar<OmbrelsToolBarLabelButton> gClass;

// Each side has its own bit value, and Shape passes one side per call.
enum Side : std::int32_t { top = 1, left = 2, bottom = 4, right = 8 };

// Top and left in one colour, right and bottom in the other, thickness 1.
void Shape(Ref borders, Ref topLeft, Ref bottomRight)
{
    const std::pair<Side, Ref> sides[] = {{top, topLeft}, {left, topLeft}, {right, bottomRight}, {bottom, bottomRight}};
    for (const auto& [side, colour] : sides)
        cobrt::invoke(borders, "set-border-sides", std::int32_t{side}, std::int32_t{1}, colour);
}

} // namespace

Ref OmbrelsToolBarLabelButton::create(Ref cls, Ref placement, Ref window)
{
    return create_instance(cls, placement, window);
}

void OmbrelsToolBarLabelButton::initialize(Ref placement, Ref window)
{
    OmbrelsLabelButton::initialize(placement, window);
    const Ref colours = gColor.get();
    // Created in black, but the first Shape call recolours all four sides before any state
    // receives the object.
    const Ref borders =
        cobrt::invoke(gBorders.get(), "create", std::int32_t{1}, cobrt::invoke(colours, "get-black").ref()).ref();
    const Ref lightGray = cobrt::invoke(colours, "get-light-gray").ref();
    const Ref gray = cobrt::invoke(colours, "get-gray").ref();
    const Ref white = cobrt::invoke(colours, "get-white").ref();
    // Up state: the same light gray on all sides gives a flat edge.
    Shape(borders, lightGray, lightGray);
    cobrt::invoke(self(), "set-up-borders", borders);
    // Over state: white at top and left with gray at right and bottom looks raised. The down state
    // swaps the two and looks sunken.
    Shape(borders, white, gray);
    cobrt::invoke(self(), "set-over-borders", borders);
    Shape(borders, gray, white);
    cobrt::invoke(self(), "set-down-borders", borders);
    cobrt::invoke(self(), "set-text-displacement", std::int32_t{1}, std::int32_t{1});
    cobrt::invoke(self(), "set-ipad-x", std::int32_t{6});
    cobrt::invoke(self(), "set-ipad-y", std::int32_t{4});
}

void OmbrelsToolBarLabelButton::define(cobrt::ClassDef<OmbrelsToolBarLabelButton>& c)
{
    c.factory("create", &OmbrelsToolBarLabelButton::create)
        .method("initialize", &OmbrelsToolBarLabelButton::initialize);
}
