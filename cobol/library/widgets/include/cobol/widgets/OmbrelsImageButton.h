// "ombrels-image-button": a push button drawn from an image set, whose name is
// also its creation text. Clicks go to the click listeners, then as the
// action command (the label while none is set) to the action listeners.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

#include "cobol/widgets/ButtonClicks.h"

class COBRT_API OmbrelsImageButton : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-image-button";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view image_set, cobrt::Ref window);
    // Type "I"; the image set becomes the argument text and "image-name".
    void initialize(cobrt::Ref placement, std::string_view image_set, cobrt::Ref window);
    // (name[, qualifier])
    cobrt::Value set_image_set_name(cobrt::ArgSpan args);
    void get_image_set_name(cobrt::Field out);
    void set_user_image_size(cobrt::Flag flag);
    // True until set.
    cobrt::Flag get_use_image_size();
    void set_width(std::int32_t width);
    // -1 until set.
    std::int32_t get_width();
    void set_height(std::int32_t height);
    std::int32_t get_height();
    void get_action_command(cobrt::Field out);
    void set_action_command(std::string_view command);
    void get_label(cobrt::Field out);
    void set_label(std::string_view label);
    cobrt::Flag is_focus_traversable_default() { return 0; }
    void action(std::string_view action, std::string_view args);
    cobrt::Ref add_click_listener(cobrt::Ref listener, std::string_view method);
    void remove_click_listener(cobrt::Ref callback);

    static void define(cobrt::ClassDef<OmbrelsImageButton>& c);

private:
    TOmbButtonClicks FClicks;
};
