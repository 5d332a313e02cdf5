// "ombrels-border-side": one edge of a border, a thickness and a colour. A side
// given no colour is black; one given no colour and a thickness raises the
// illegal-parameter exception and is completed all the same. Never changed
// once made.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsBorderSide : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-border-side";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t thickness, cobrt::Ref colour);
    void initialize(std::int32_t thickness, cobrt::Ref colour);
    std::int32_t get_thickness() const { return FThickness; }
    cobrt::Ref get_color() const { return FColour; }

    static void define(cobrt::ClassDef<OmbrelsBorderSide>& c);

private:
    std::int32_t FThickness = 0;
    cobrt::Ref FColour;
};
