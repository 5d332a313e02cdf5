// "ombrels-image-component": one image in a window, named by an image set or
// a url (optionally through a redirector) and placed by an image mode. Each
// setter sends one attribute; the getters read the stored attributes back.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsImageComponent : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-image-component";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view text, cobrt::Ref window);
    // Type "IM" with the text as creation text, sized to its image from the start.
    void initialize(cobrt::Ref placement, std::string_view text, cobrt::Ref window);
    void get_image_set_name(cobrt::Field out);
    void set_image_set_name(std::string_view name);
    void get_image_url(cobrt::Field out);
    // (url[, qualifier])
    cobrt::Value set_image_url(cobrt::ArgSpan args);
    void get_redirector_url(cobrt::Field out);
    // (url[, qualifier])
    cobrt::Value set_redirector_url(cobrt::ArgSpan args);
    // The constant of the stored name, a new "center" mode when none was set,
    // null for a mode of another name.
    cobrt::Ref get_image_mode();
    // (mode[, unused]); a null mode sends nothing.
    cobrt::Value set_image_mode(cobrt::ArgSpan args);
    cobrt::Flag get_save_on_double_click();
    void set_save_on_double_click(cobrt::Flag flag);
    cobrt::Flag get_is_resize_handle();
    void set_is_resize_handle(cobrt::Flag flag);

    static void define(cobrt::ClassDef<OmbrelsImageComponent>& c);
};
