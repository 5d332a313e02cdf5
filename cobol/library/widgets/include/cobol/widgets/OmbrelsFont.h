// "ombrels-font": a font name, a style letter (P plain, B bold, I italic, O
// bold and italic) and a size, fixed when made. Its spec text
// "name,style,size" is how components send a font; an absent font travels as
// "null", which reads back as the default "Dialog,P,11".
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsFont : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-font";

    static cobrt::Ref create(cobrt::Ref cls, std::string_view name, std::string_view style, std::int32_t size);
    // The font's spec, or "null" for a null reference.
    static void get_safe_spec(cobrt::Ref cls, cobrt::Ref font, cobrt::Field out);
    // Fields split at commas, untrimmed; a missing field, or a size that is
    // not a decimal number, comes from the default spec; a fourth is ignored.
    static cobrt::Ref create_font_from_spec(cobrt::Ref cls, std::string_view spec);
    void initialize(std::string_view name, std::string_view style, std::int32_t size);
    // The whole 100-byte field, moved into the caller's.
    void get_name(cobrt::Field out);
    void get_style(cobrt::Field out);
    std::int32_t get_size() const { return FSize; }
    cobrt::Flag is_bold() const;
    cobrt::Flag is_italic() const;
    cobrt::Flag is_plain() const;
    // "name,style,size" and a NUL, cut to the caller's field.
    void get_spec(cobrt::Field out);
    // 1 when the other is a font with the same name, style and size.
    cobrt::Flag equals(cobrt::Ref other);

    static void define(cobrt::ClassDef<OmbrelsFont>& c);

private:
    bool StyleIs(std::string_view letter) const { return FStyle.z() == letter; }

    cobrt::PicX<100> FName;
    cobrt::PicX<100> FStyle;
    std::int32_t FSize = 0;
};
