// "ombrels-color": colours with the shared named constants, made once when the
// class is first used and kept for the life of the process.
#pragma once

#include "cobol/widgets/OmbrelsColorBase.h"

class COBRT_API OmbrelsColor : public OmbrelsColorBase {
public:
    using Super = OmbrelsColorBase;
    static constexpr std::string_view cobol_name = "ombrels-color";

    static void initializeclass(cobrt::Ref cls);
    static cobrt::Ref create(cobrt::Ref cls, std::int32_t red, std::int32_t green, std::int32_t blue);
    static cobrt::Ref get_white(cobrt::Ref cls);
    static cobrt::Ref get_light_gray(cobrt::Ref cls);
    static cobrt::Ref get_gray(cobrt::Ref cls);
    static cobrt::Ref get_black(cobrt::Ref cls);
    void initialize(std::int32_t red, std::int32_t green, std::int32_t blue);

    static void define(cobrt::ClassDef<OmbrelsColor>& c);
};
