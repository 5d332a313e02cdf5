// "ombrels-font": a font name, a style letter and a size, fixed when made.
// Its spec text "name,style,size" is how components send a font; an absent
// font travels as "null".
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsFont : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-font";

    static cobrt::Ref create(cobrt::Ref cls, std::string_view name, std::string_view style, std::int32_t size);
    // The font's spec, or "null" for a null reference.
    static void get_safe_spec(cobrt::Ref cls, cobrt::Ref font, cobrt::Field out);
    void initialize(std::string_view name, std::string_view style, std::int32_t size);
    // "name,style,size" and a NUL, cut to the caller's field.
    void get_spec(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsFont>& c);

private:
    cobrt::PicX<100> FName;
    cobrt::PicX<100> FStyle;
    std::int32_t FSize = 0;
};
