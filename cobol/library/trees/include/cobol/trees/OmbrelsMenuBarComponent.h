// "ombrels-menu-bar-component": the window component ("U") that shows a menu
// bar: the bar's description is its argument, made once; the client's "S"
// selections go to the bar, then to the component's action listeners; item
// changes go out as "m_" command attributes.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsMenuBarComponent : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-menu-bar-component";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window, cobrt::Ref bar);
    void initialize_bar(cobrt::Ref window, cobrt::Ref bar);
    void action(std::string_view action, std::string_view value);
    void frame_update_menu_item_enabled(cobrt::Ref item);
    void frame_update_menu_item_label(cobrt::Ref item);
    cobrt::Flag is_string_equal(std::string_view a, std::string_view b) { return a == b ? 1 : 0; }

    static void define(cobrt::ClassDef<OmbrelsMenuBarComponent>& c);

private:
    cobrt::Ref FMenuWindow;
    cobrt::Ref FBar;
};
