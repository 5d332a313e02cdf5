// "ombrels-layout-placement": a grid cell (left, top, width, height) used as a
// cursor while a container's children are created. A component reads it once,
// at its creation; the values are stored as given, without bounds.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsLayoutPlacement : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-layout-placement";

    static cobrt::Ref create0(cobrt::Ref cls);
    static cobrt::Ref create(cobrt::Ref cls, std::int32_t left, std::int32_t top, std::int32_t width,
                             std::int32_t height);
    void initialize(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void get_coords(std::int32_t& left, std::int32_t& top, std::int32_t& width, std::int32_t& height) const;
    void next_cell_down();
    // Left to 0, one row down; width and height stay.
    void next_row();
    void next_cell_right();
    void set_left(std::int32_t value) { FLeft = value; }
    void set_top(std::int32_t value) { FTop = value; }
    void set_width(std::int32_t value) { FWidth = value; }
    void set_height(std::int32_t value) { FHeight = value; }

    static void define(cobrt::ClassDef<OmbrelsLayoutPlacement>& c);

private:
    std::int32_t FLeft = 0;
    std::int32_t FTop = 0;
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
};
