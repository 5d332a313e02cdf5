// "ombrels-insets": four margins (top, left, bottom, right). Its spec, the
// value of a component's "in" attribute, is the four in that order joined by
// commas; an insets can be made back from such a spec.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsInsets : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-insets";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t top, std::int32_t left, std::int32_t bottom,
                             std::int32_t right);
    // Each field read as a whole decimal number: a missing or non-numeric one
    // reads as 0, and the new insets raises the illegal-parameter exception once.
    static cobrt::Ref create_inset_from_spec(cobrt::Ref cls, std::string_view spec);
    void initialize(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right);
    std::int32_t get_top() const { return FTop; }
    std::int32_t get_left() const { return FLeft; }
    std::int32_t get_bottom() const { return FBottom; }
    std::int32_t get_right() const { return FRight; }
    void set_top(std::int32_t value) { FTop = value; }
    void set_left(std::int32_t value) { FLeft = value; }
    void set_bottom(std::int32_t value) { FBottom = value; }
    void set_right(std::int32_t value) { FRight = value; }
    // "top,left,bottom,right" and a NUL, cut to the field.
    void get_spec(cobrt::Field out);
    // 1 for the receiver itself (nothing read) or an insets of the same four values.
    cobrt::Flag obj_equals(cobrt::Ref other);

    static void define(cobrt::ClassDef<OmbrelsInsets>& c);

private:
    std::int32_t FTop = 0;
    std::int32_t FLeft = 0;
    std::int32_t FBottom = 0;
    std::int32_t FRight = 0;
};
