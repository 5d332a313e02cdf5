// "ombrels-color-base": a red, green and blue value, each checked to lie in
// 0..255 when made and never changed afterwards, so colours are shared freely.
// Its spec text "r,g,b" is how components send a colour to the client.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsColorBase : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-color-base";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t red, std::int32_t green, std::int32_t blue);
    // Each channel out of range raises once; the values are stored all the same.
    void initialize(std::int32_t red, std::int32_t green, std::int32_t blue);
    void check_in_range(std::int32_t value);
    std::int32_t get_red() const { return FRed; }
    std::int32_t get_green() const { return FGreen; }
    std::int32_t get_blue() const { return FBlue; }
    // "r,g,b" and a NUL, cut to the caller's field.
    void get_spec(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsColorBase>& c);

private:
    std::int32_t FRed = 0;
    std::int32_t FBlue = 0;
    std::int32_t FGreen = 0;
};
