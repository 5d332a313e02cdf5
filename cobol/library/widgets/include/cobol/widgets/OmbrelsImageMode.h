// "ombrels-image-mode": how the client places an image in its component, sent
// by name. Seven shared constants stand for the modes the client knows; they
// are made once, before the class's first use, and never change.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsImageMode : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-image-mode";

    static void initializeclass(cobrt::Ref cls);
    // Any name is taken; only the constants are found by from-string.
    static cobrt::Ref create(cobrt::Ref cls, std::string_view name);
    static cobrt::Ref get_image_center(cobrt::Ref cls);
    static cobrt::Ref get_image_tile(cobrt::Ref cls);
    static cobrt::Ref get_image_tile_wrt_window(cobrt::Ref cls);
    static cobrt::Ref get_image_scale_both(cobrt::Ref cls);
    static cobrt::Ref get_image_scale_up(cobrt::Ref cls);
    static cobrt::Ref get_image_scale_down(cobrt::Ref cls);
    static cobrt::Ref get_image_fit(cobrt::Ref cls);
    // A new "center" mode on every call, never the constant.
    static cobrt::Ref get_default(cobrt::Ref cls);
    // The constant of exactly that name, or null.
    static cobrt::Ref from_string(cobrt::Ref cls, std::string_view name);
    void initialize(std::string_view name);
    void to_string(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsImageMode>& c);

private:
    cobrt::PicX<100> FName;
};
