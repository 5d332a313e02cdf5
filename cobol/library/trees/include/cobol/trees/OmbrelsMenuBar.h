// "ombrels-menu-bar": the root of a window's menus. It hands out the tags
// ("mi2", "mi3", ...; never one twice), keeps every tag it handed out, builds
// the escaped description the client receives and dispatches the client's
// selections by tag.
#pragma once

#include "cobol/trees/OmbrelsMenuComponent.h"

#include <string>
#include <unordered_map>

class COBRT_API OmbrelsMenuBar : public OmbrelsMenuComponent {
public:
    using Super = OmbrelsMenuComponent;
    static constexpr std::string_view cobol_name = "ombrels-menu-bar";

    static cobrt::Ref create(cobrt::Ref cls);
    void initialize();
    // Null for null, a component with a parent, or one that encloses the bar.
    cobrt::Ref add(cobrt::Ref component);
    // Backslash doubled, line feed as backslash-n, all else copied.
    void escape_string(std::string_view text, cobrt::Field out);
    cobrt::Ref get_menu_bar_component() const { return FComponent; }
    void get_protocol_description(cobrt::Field out);
    void register_menu_item(cobrt::Ref item);
    std::int32_t get_next_tag() { return ++FTagCounter; }
    void set_menu_bar_component(cobrt::Ref component) { FComponent = component; }
    // Items that are not enabled, or lie in a menu that is not, are not told.
    void on_menu_item_selected(std::string_view tag);

    static std::string Escape(std::string_view text);
    // Registers every item anew, then describes the menus, escaped.
    std::string Description();

    static void define(cobrt::ClassDef<OmbrelsMenuBar>& c);

private:
    std::int32_t FTagCounter = 1;
    cobrt::Ref FMenus;
    std::unordered_map<std::string, cobrt::Ref> FRegistry;
    cobrt::Ref FComponent;
};
