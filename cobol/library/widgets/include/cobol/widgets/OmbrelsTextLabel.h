// "ombrels-text-label": a label whose text is its value, with width "w",
// alignment "j" (default "L"), shadow (default true), margin and move-handle
// attributes. Client actions, "Click" included, reach the action listeners
// unchanged. Subclasses register their own type with initialize-type. The
// drag-and-drop methods are accepted and do nothing.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsTextLabel : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-text-label";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view text, cobrt::Ref window);
    // Type "L" with the text as creation text and as value.
    void initialize(cobrt::Ref placement, std::string_view text, cobrt::Ref window);
    // The caller's type, an empty creation text and an empty value.
    void initialize_type(std::string_view type, cobrt::Ref placement, cobrt::Ref window);
    void set_width(std::int32_t width);
    std::int32_t get_width();
    // (alignment[, qualifier])
    cobrt::Value set_alignment(cobrt::ArgSpan args);
    void get_alignment(cobrt::Field out);
    void set_shadow(cobrt::Flag shadow);
    cobrt::Flag get_shadow();
    void set_margin(std::int32_t margin);
    std::int32_t get_margin();
    void action(std::string_view action, std::string_view args);
    void set_is_move_handle(cobrt::Flag move);
    cobrt::Flag get_is_move_handle();
    cobrt::Flag is_focus_traversable_default() const { return 0; }
    // Every drag-and-drop method: no effect, no result.
    cobrt::Value ignore_drag_and_drop(cobrt::ArgSpan) { return {}; }

    static void define(cobrt::ClassDef<OmbrelsTextLabel>& c);
};
