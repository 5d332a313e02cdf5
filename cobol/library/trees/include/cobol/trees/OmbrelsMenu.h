// "ombrels-menu": a menu item that holds items and further menus, in the
// order added. Nothing leaves a menu; an item belongs to one menu, and a menu
// never contains itself.
#pragma once

#include "cobol/trees/OmbrelsMenuItem.h"

class COBRT_API OmbrelsMenu : public OmbrelsMenuItem {
public:
    using Super = OmbrelsMenuItem;
    static constexpr std::string_view cobol_name = "ombrels-menu";

    static cobrt::Ref create(cobrt::Ref cls, std::string_view label);
    // An empty label leaves the menu disabled, without label.
    void initialize_menu(std::string_view label);
    cobrt::Ref add_menu_item_with_item(cobrt::Ref item);
    cobrt::Ref add_menu_item_with_string(std::string_view label);
    cobrt::Ref add_menu_item_with_lab_comm(std::string_view label, std::string_view command);
    void add_separator();
    // This menu, then every item below it, depth first.
    void register_with_menu_bar(cobrt::Ref bar) override;

    std::string Description() const override;

    static void define(cobrt::ClassDef<OmbrelsMenu>& c);

private:
    cobrt::Ref FChildren;
};
