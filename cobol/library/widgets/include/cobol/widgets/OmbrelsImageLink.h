// "ombrels-image-link": a hyperlink drawn as an image, leading to a target
// url. Each setter sends one attribute; the getters read them back.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsImageLink : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-image-link";

    // Always with an empty creation text.
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    // Type "IL"; sends nothing else.
    void initialize(cobrt::Ref placement, std::string_view text, cobrt::Ref window);
    void get_image_name(cobrt::Field out);
    void set_image_name(std::string_view name);
    void get_image_url(cobrt::Field out);
    // (url[, qualifier]), as the two setters after it.
    cobrt::Value set_image_url(cobrt::ArgSpan args);
    void get_redirector_url(cobrt::Field out);
    cobrt::Value set_redirector_url(cobrt::ArgSpan args);
    void get_target_url(cobrt::Field out);
    cobrt::Value set_target_url(cobrt::ArgSpan args);
    cobrt::Flag get_force_use_redirector();
    void set_force_use_redirector(cobrt::Flag flag);
    // True until set.
    cobrt::Flag get_use_image_size();
    void set_use_image_size(cobrt::Flag flag);
    // -1 until set.
    std::int32_t get_width();
    void set_width(std::int32_t width);
    std::int32_t get_height();
    void set_height(std::int32_t height);
    cobrt::Flag is_focus_traversable_default() { return 0; }

    static void define(cobrt::ClassDef<OmbrelsImageLink>& c);

private:
    cobrt::Value SetUrl(cobrt::ArgSpan args, std::string_view method, std::string_view key);
};
