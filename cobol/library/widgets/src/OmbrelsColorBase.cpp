// "ombrels-color-base": checked channels and the text get-spec gives.
#include "cobol/widgets/OmbrelsColorBase.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsColorBase> gClass;

} // namespace

Ref OmbrelsColorBase::create(Ref cls, std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return create_instance(cls, red, green, blue);
}

// The three channels are checked before the first is stored, so a raise that leaves this method
// leaves no half-changed colour.
void OmbrelsColorBase::initialize(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    // Invoked through self, so a subclass can register its own "check-in-range" and have it apply
    // here.
    for (const std::int32_t value : {red, green, blue})
        cobrt::invoke(self(), "check-in-range", value);
    FRed = red;
    FGreen = green;
    FBlue = blue;
}

void OmbrelsColorBase::check_in_range(std::int32_t value)
{
    // Both ends belong to the range: 0 and 255 pass, -1 and 256 raise.
    if (value < 0 || value > 255)
        cobrt::invoke(self(), "raise-illegal-parameter", "Color values must be 0 <= x <=255");
}

// Red, green, blue in that order, parted by commas. OmbrelsCustomComponent sends this text as a
// colour attribute and reads the channels back in the same order, so the two must change together.
void OmbrelsColorBase::get_spec(cobrt::Field out)
{
    OmbWriteZ(cobrt::edited_integer(FRed) + "," + cobrt::edited_integer(FGreen) + "," + cobrt::edited_integer(FBlue),
              out);
}

void OmbrelsColorBase::define(cobrt::ClassDef<OmbrelsColorBase>& c)
{
    c.factory("create", &OmbrelsColorBase::create)
        .method("initialize", &OmbrelsColorBase::initialize)
        .method("check-in-range", &OmbrelsColorBase::check_in_range)
        .method("get-blue", &OmbrelsColorBase::get_blue)
        .method("get-green", &OmbrelsColorBase::get_green)
        .method("get-red", &OmbrelsColorBase::get_red)
        .method("get-spec", &OmbrelsColorBase::get_spec);
}
