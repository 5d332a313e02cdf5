// "ombrels-color": colours with the thirteen shared named constants, made once
// when the class is first used and kept for the life of the process. Sent to
// the class, get-red, get-green and get-blue answer constants; sent to a
// colour, its channels.
#pragma once

#include "cobol/widgets/OmbrelsColorBase.h"

class COBRT_API OmbrelsColor : public OmbrelsColorBase {
public:
    using Super = OmbrelsColorBase;
    static constexpr std::string_view cobol_name = "ombrels-color";

    static void initializeclass(cobrt::Ref cls);
    static cobrt::Ref create(cobrt::Ref cls, std::int32_t red, std::int32_t green, std::int32_t blue);
    void initialize(std::int32_t red, std::int32_t green, std::int32_t blue);

    static void define(cobrt::ClassDef<OmbrelsColor>& c);
};
