// "ombrels-tabbed-panel": a panel holding a tab strip and, below or above it,
// a binder panel with one page per tab. It hands its tab items to the strip,
// keeps the binder panel's pages in line with them, maps each page back to its
// tab, and passes the strip's item events and value changes on with itself as
// the source. Orientation, selection and value live in the strip.
#pragma once

#include <cobol/windows/OmbrelsPanel.h>

class COBRT_API OmbrelsTabbedPanel : public OmbrelsPanel {
public:
    using Super = OmbrelsPanel;
    static constexpr std::string_view cobol_name = "ombrels-tabbed-panel";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view orientation, cobrt::Ref window);
    // An empty orientation goes to the strip as "TOPS".
    void initialize(cobrt::Ref placement, std::string_view orientation, cobrt::Ref window);
    void item_state_change(cobrt::Ref event);
    // The strip's value-change event, passed on; a value text from the bridge
    // goes to the component's own value change.
    cobrt::Value value_changed(cobrt::ArgSpan args);
    std::int32_t get_tab_count();
    cobrt::Ref get_tab_items();
    cobrt::Ref get_tab_item_at(std::int32_t position);
    // Null for a page no listed tab has.
    cobrt::Ref get_tab_for_page(cobrt::Ref page);
    // Adds the pages not yet held, removes those no longer listed.
    void set_tab_items(cobrt::Ref items);
    cobrt::Flag has_page(cobrt::Ref items, cobrt::Ref page);
    cobrt::Ref get_selected_tab();
    void set_selected_tab(cobrt::Ref item);
    void get_orientation(cobrt::Field out);
    // "Tabs.TOP" or "Tabs.BOTTOM"; anything else raises and changes nothing.
    void set_orientation(std::string_view orientation, std::string_view qualifier);
    cobrt::Ref get_tab_color();
    void set_tab_color(cobrt::Ref colour, std::string_view qualifier);
    cobrt::Ref get_selected_tab_color();
    void set_selected_tab_color(cobrt::Ref colour, std::string_view qualifier);
    cobrt::Ref get_tabs_component() const { return FTabs; }
    cobrt::Ref get_binder_panel() const { return FBinder; }
    void get_value(cobrt::Field out);
    void set_value(std::string_view value);
    cobrt::Ref get_borders() const { return FBorders; }
    // The strip gets the borders, the binder panel all sides but the one
    // facing the strip; the panel itself none.
    void set_borders(cobrt::Ref borders, std::string_view qualifier);
    cobrt::Ref add_item_listener(cobrt::Ref listener, std::string_view method);
    void remove_item_listener(cobrt::Ref callback);
    void copy_borders(cobrt::Ref source, cobrt::Ref target, std::int32_t side);
    // Nothing before the first set-borders.
    void adjust_borders(std::string_view qualifier);

    static void define(cobrt::ClassDef<OmbrelsTabbedPanel>& c);

private:
    cobrt::Ref FTabs;
    cobrt::Ref FItemListeners;
    cobrt::Ref FBinder;
    cobrt::Ref FPageMap;
    cobrt::Ref FBorders;
};
