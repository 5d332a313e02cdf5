// "ombrels-panel": the container. Children added while the panel is outside a
// window are kept and handed to the window, in order, when the panel joins
// it; later children go to the window at once. So a tree of panels reaches
// the bridge top-down and depth first. Its argument text names the panel
// that contains it.
#pragma once

#include "cobol/windows/OmbrelsComponent.h"

class COBRT_API OmbrelsPanel : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-panel";

    static cobrt::Ref createnoparent(cobrt::Ref cls, cobrt::Ref window);
    // The parent is the window's main panel.
    static cobrt::Ref create2(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    // The parent is the given panel, or the window's main panel when null.
    static cobrt::Ref create3(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref parent, cobrt::Ref window);

    // What every panel's initialisation runs; a has-parent flag other than 1
    // names no parent.
    void initialize_typed_panel(std::string_view type, cobrt::Flag has_parent, cobrt::Ref placement,
                                cobrt::Ref parent, cobrt::Ref window);
    void add_component(cobrt::Ref component);
    void set_added_to_window(cobrt::Flag added) override;
    cobrt::Flag is_container() override { return 1; }
    void setparentpanelbytag(std::string_view tag);

    // Look: each sets one attribute; the panel keeps only the scroll-bar
    // visibility, 3 when made. The second texts are optional.
    // (borders[, unused text]): "borders".
    cobrt::Value set_borders(cobrt::ArgSpan args);
    // (text[, qualifier]): "imagef", "imageu", "imager", "imagem".
    cobrt::Value set_image_name(cobrt::ArgSpan args);
    cobrt::Value set_image_url(cobrt::ArgSpan args);
    cobrt::Value set_image_redirector(cobrt::ArgSpan args);
    cobrt::Value set_image_mode(cobrt::ArgSpan args);
    void set_size_to_image(cobrt::Flag flag);
    void set_is_move_handle(cobrt::Flag flag);
    // "sb": the stored visibility for a flag of 1, else 0.
    void set_is_scroll_panel_enabled(cobrt::Flag flag);
    // Stored; sent unless 0.
    void set_scrollbar_visibility(std::int32_t visibility);
    void set_min_scroll_content_width(std::int32_t width);
    void set_min_scroll_content_height(std::int32_t height);

    static void define(cobrt::ClassDef<OmbrelsPanel>& c);

private:
    cobrt::Value SetImageAttribute(cobrt::ArgSpan args, std::string_view key, std::string_view method);

    cobrt::Ref FChildren;
    std::int32_t FScrollBars = 0;
};
