// "ombrels-tabs": the tab strip, a custom component drawn by the client's tabs
// adapter. It sends its tab list as custom actions ("X-init", one "X-tab" per
// tab, "X-update") and its selection as "C-sel" (zero-based, -1 for none). A
// selection from the server notifies nobody; one reported by the client
// ("C-sel" or "sel") notifies the item listeners (old tab deselected, new tab
// selected) and the value-change listeners (the new name). Both bring the
// selected tab's binder page to the front. The tab list is kept: each reset
// of the component (the window sent, or sent again) sends it once more, so
// a list set before the window reached the client is not lost.
#pragma once

#include "cobol/widgets/OmbrelsCustomComponent.h"

class COBRT_API OmbrelsTabs : public OmbrelsCustomComponent {
public:
    using Super = OmbrelsCustomComponent;
    static constexpr std::string_view cobol_name = "ombrels-tabs";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    std::int32_t get_tab_count();
    // The strip's own list; the next set-tab-items makes a new one and leaves
    // this one to the caller.
    cobrt::Ref get_tab_items()
    {
        FTabItemsHandedOut = true;
        return FTabItems;
    }
    cobrt::Ref get_tab_item_at(std::int32_t position);
    // Copies the list (null reads as empty) and sends it; the selection stays.
    void set_tab_items(cobrt::Ref items);
    void update_item_list();
    // "update-item-list" after the framework's reset, unless there are no tabs.
    void reset();
    cobrt::Ref get_selected_tab() const { return FSelected; }
    void set_selected_tab(cobrt::Ref item);
    cobrt::Ref add_item_listener(cobrt::Ref listener, std::string_view method);
    void remove_item_listener(cobrt::Ref callback);
    // "T" until set.
    void get_orientation(cobrt::Field out);
    void set_orientation(std::string_view orientation, std::string_view qualifier);
    // Made (thickness 0, no colour) on first use and kept.
    cobrt::Ref get_borders();
    void set_borders(cobrt::Ref borders, std::string_view qualifier);
    cobrt::Ref get_tab_color();
    // An empty qualifier goes as " ".
    void set_tab_color(cobrt::Ref colour, std::string_view qualifier);
    cobrt::Ref get_selected_tab_color();
    void set_selected_tab_color(cobrt::Ref colour, std::string_view qualifier);
    void get_value(cobrt::Field out) { OmbMoveText(FSelectedName, out); }
    // Selects the last tab of that name; the name stays the value either way.
    void set_value(std::string_view name);
    // "sel" with the reported index: at or above the count selects the first
    // tab, a negative or non-numeric one none.
    void on_custom_attribute_changed(std::string_view key, std::string_view value);
    void activate_selected_page();
    void notify_listeners(cobrt::Ref item, cobrt::Flag selected, std::string_view name);
    // The client's "C-sel" (or "sel") goes to on-custom-attribute-changed and
    // is claimed.
    cobrt::Flag attribute_changed_hook(std::string_view key, std::string_view value);

    static void define(cobrt::ClassDef<OmbrelsTabs>& c);

private:
    // Zero-based position of the last occurrence of the item, -1 when absent.
    std::int32_t IndexOf(cobrt::Ref item) const;
    void SetColor(std::string_view name, cobrt::Ref colour, std::string_view qualifier);
    void Select(cobrt::Ref item, std::int32_t index);

    cobrt::Ref FTabItems;
    // get-tab-items gave the list out: set-tab-items does not finalize it.
    bool FTabItemsHandedOut = false;
    cobrt::Ref FItemListeners;
    cobrt::PicX<100> FSelectedName;
    cobrt::Ref FSelected;
    cobrt::Ref FBorders;
};
