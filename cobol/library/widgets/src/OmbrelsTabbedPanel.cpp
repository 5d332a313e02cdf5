// "ombrels-tabbed-panel": its two parts, the page bookkeeping, orientation and
// borders.
#include "cobol/widgets/OmbrelsTabbedPanel.h"

#include "ListElements.h"
#include "WidgetSupport.h"

#include <string>

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

// Joins a tab strip (FTabs) and a binder panel (FBinder) into one panel and hands most calls on to
// the strip. set_tab_items keeps the binder's pages and FPageMap, which leads from a page to its
// tab, in step with the strip's list. Events of the strip arrive in item_state_change and
// value_changed and are raised again with this panel as their source. Changes of borders or
// orientation end in adjust_borders, which gives the binder its own set of borders.
OmbClassRef gTabs("ombrels-tabs");
OmbClassRef gBinderPanel("ombrels-binder-panel");
OmbClassRef gPlacement("ombrels-layout-placement");
OmbClassRef gBorders("ombrels-borders");
OmbClassRef gItemEvent("ombrels-item-event");
OmbClassRef gTabItem("ombrels-tab-item");
OmbClassRef gCollection("ordrdcll");
OmbClassRef gCallback("callback");
OmbClassRef gDictionary("idictnry");
OmbClassRef gSet("iset");

const cobrt::Registrar<OmbrelsTabbedPanel> gClass;

constexpr std::string_view kTop = "Tabs.TOP";
constexpr std::string_view kBottom = "Tabs.BOTTOM";
// One bit for each side. The code here passes one side at a time, and the same number serves to
// read the old border and to set the new one.
enum Side : std::int32_t { top = 1, left = 2, bottom = 4, right = 8 };

// A tab item's page; null for a tab without one and for anything else.
Ref PageOf(Ref element)
{
    // Lists may hold other things than tab items, so the type is checked before get-binder-page is
    // sent. Callers skip an element when the result is null.
    if (cobrt::is_type_of(element, gTabItem.get()) != 1)
        return {};
    return cobrt::invoke(element, "get-binder-page").ref();
}

} // namespace

Ref OmbrelsTabbedPanel::create(Ref cls, Ref placement, std::string_view orientation, Ref window)
{
    return create_instance(cls, placement, orientation, window);
}

void OmbrelsTabbedPanel::initialize(Ref placement, std::string_view orientation, Ref window)
{
    // The base panel comes first, because both parts are added to self() below.
    OmbrelsPanel::initialize_typed_panel("G", 1, placement, Ref(), window);
    const Ref cell =
        cobrt::invoke(gPlacement.get(), "create", std::int32_t{0}, std::int32_t{0}, std::int32_t{1}, std::int32_t{1})
            .ref();
    FTabs = cobrt::invoke(gTabs.get(), "create", cell, window).ref();
    cobrt::invoke(FTabs, "set-orientation", orientation.empty() ? std::string_view("TOPS") : orientation, "");
    // The strip has vertical weight 0 and the binder 100, so spare height goes to the pages and
    // not to the tabs.
    cobrt::invoke(FTabs, "set-weight-y", std::int32_t{0});
    cobrt::invoke(FTabs, "set-fill", "B");
    cobrt::invoke(self(), "add-component", FTabs);
    // One placement serves both parts. The strip has been created with it by now, so it can move
    // on to the binder's cell.
    cobrt::invoke(cell, "next-cell-down");
    FBinder = cobrt::invoke(gBinderPanel.get(), "create", cell, self(), window).ref();
    cobrt::invoke(FBinder, "set-weight-x", std::int32_t{100});
    cobrt::invoke(FBinder, "set-weight-y", std::int32_t{100});
    cobrt::invoke(FBinder, "set-fill", "B");
    cobrt::invoke(self(), "add-component", FBinder);
    // Keyed by page, with the tab item as the value. This map and the listener list are made
    // before the panel signs up with the strip, since the handlers rely on them.
    FPageMap = cobrt::invoke(gDictionary.get(), "ofreferences", std::int32_t{10}).ref();
    FItemListeners = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
    cobrt::invoke(FTabs, "add-item-listener", self(), "item-state-change ");
    cobrt::invoke(FTabs, "add-value-change-listener", self(), "value-changed ");
    cobrt::invoke(cell, "finalize");
}

void OmbrelsTabbedPanel::item_state_change(Ref event)
{
    if (!event)
        return;
    const Ref item = cobrt::invoke(event, "get-item").ref();
    const std::int32_t state = cobrt::invoke(event, "get-state-change").int32();
    // A new event with the same item and state, so that listeners see the panel as the source and
    // not the strip inside it.
    const Ref own = cobrt::invoke(gItemEvent.get(), "create", self(), item, state).ref();
    cobrt::notify(FItemListeners, own);
    // Client selections must not grow the number of live objects.
    cobrt::invoke(own, "finalize");
}

// Serves two kinds of call under one name. The strip's listener call brings one event reference,
// whose new value is fired again from this panel; a call with one text goes to the base class.
// Other arguments are reported through WrongArguments.
Value OmbrelsTabbedPanel::value_changed(cobrt::ArgSpan args)
{
    if (args.size() == 1 && args[0].kind == cobrt::Kind::ref) {
        const Ref event = cobrt::detail::ScalarParam<Ref>(args[0]).get();
        cobrt::PicX<100> value;
        cobrt::invoke(event, "get-new-value", value);
        cobrt::invoke(self(), "fire-value-change-event", value.z());
        return {};
    }
    // With a count other than one an empty Arg stands in, so that args[0] is not read from an
    // empty span.
    const cobrt::detail::TextParam text(args.size() == 1 ? args[0] : cobrt::Arg{});
    if (text.ok)
        OmbrelsComponent::value_changed(text.v);
    else
        omb_widgets::WrongArguments(self(), "value-changed");
    return {};
}

std::int32_t OmbrelsTabbedPanel::get_tab_count() { return cobrt::invoke(FTabs, "get-tab-count").int32(); }

Ref OmbrelsTabbedPanel::get_tab_items() { return cobrt::invoke(FTabs, "get-tab-items").ref(); }

Ref OmbrelsTabbedPanel::get_tab_item_at(std::int32_t position)
{
    return cobrt::invoke(FTabs, "get-tab-item-at", position).ref();
}

Ref OmbrelsTabbedPanel::get_tab_for_page(Ref page)
{
    // Asks the map first, so that "at" is sent only for a page it holds. An unknown page gives
    // null.
    if (cobrt::invoke(FPageMap, "includeskey", page).flag() != 1)
        return {};
    return cobrt::invoke(FPageMap, "at", page).ref();
}

// Hands the new list to the strip, then brings in its pages, then drops the old pages that are no
// longer used. From pages A, B to B, C: B is mapped to its new tab but not added again, C is added
// to map and binder, and A leaves both.
void OmbrelsTabbedPanel::set_tab_items(Ref items)
{
    // Must be read before the strip gets the new list. Asking for it also marks it as given out,
    // which keeps the strip from finalizing it while the second loop still needs it.
    const Ref old = cobrt::invoke(self(), "get-tab-items").ref();
    const Ref kept = cobrt::invoke(gSet.get(), "ofreferences", std::int32_t{10}).ref();
    cobrt::invoke(FTabs, "set-tab-items", items);
    for (const Ref item : omb_widgets::Elements(items)) {
        const Ref page = PageOf(item);
        // A page found in kept was handled with an earlier tab, so the first tab that lists a page
        // stays its entry in the map.
        if (!page || cobrt::invoke(kept, "includes", page).flag() == 1)
            continue;
        // Done for pages that stay as well, since the page may now belong to a different tab item.
        cobrt::invoke(FPageMap, "atput", page, item);
        if (cobrt::invoke(self(), "has-page", old, page).flag() != 1)
            cobrt::invoke(FBinder, "add-page", page);
        cobrt::invoke(kept, "add", page);
    }
    for (const Ref item : omb_widgets::Elements(old)) {
        const Ref page = PageOf(item);
        // A page listed twice in the old list goes once.
        if (!page || cobrt::invoke(kept, "includes", page).flag() == 1 ||
            cobrt::invoke(FPageMap, "includeskey", page).flag() != 1)
            continue;
        // The removal from the map is what makes the includeskey test above stop a second visit to
        // the same page.
        cobrt::invoke(FBinder, "remove-page", page);
        cobrt::invoke(FPageMap, "removekey", page);
    }
    cobrt::invoke(kept, "finalize");
}

Flag OmbrelsTabbedPanel::has_page(Ref items, Ref page)
{
    Flag found = 0;
    // The test for a null page matters: PageOf gives null for a tab without one, and two nulls
    // would count as a match.
    for (const Ref item : omb_widgets::Elements(items))
        if (page && PageOf(item) == page)
            found = 1;
    return found;
}

Ref OmbrelsTabbedPanel::get_selected_tab() { return cobrt::invoke(FTabs, "get-selected-tab").ref(); }

void OmbrelsTabbedPanel::set_selected_tab(Ref item) { cobrt::invoke(FTabs, "set-selected-tab", item); }

void OmbrelsTabbedPanel::get_orientation(cobrt::Field out) { cobrt::invoke(FTabs, "get-orientation", out); }

void OmbrelsTabbedPanel::set_orientation(std::string_view orientation, std::string_view qualifier)
{
    // Anything but these two exact texts is reported before the strip or the binder is touched.
    if (orientation != kTop && orientation != kBottom) {
        cobrt::invoke(self(), "raise-illegal-parameter", "set-orientation to TOPS or BOTTOMS only.");
        return;
    }
    const bool onTop = orientation == kTop;
    cobrt::invoke(FTabs, "set-orientation", orientation, qualifier);
    // The parts swap rows: with the tabs on top the strip has row 0 and the binder row 1,
    // otherwise the strip has 1 and the binder 0.
    cobrt::invoke(FTabs, "set-grid-y", std::int32_t{onTop ? 0 : 1});
    cobrt::invoke(FBinder, "set-grid-y", std::int32_t{onTop ? 1 : 0});
    // Comes last because adjust_borders reads the orientation back from the strip.
    cobrt::invoke(self(), "adjust-borders", qualifier);
}

Ref OmbrelsTabbedPanel::get_tab_color() { return cobrt::invoke(FTabs, "get-tab-color").ref(); }

void OmbrelsTabbedPanel::set_tab_color(Ref colour, std::string_view qualifier)
{
    // An empty qualifier goes on as a single blank, here and for the selected colour.
    cobrt::invoke(FTabs, "set-tab-color", colour, qualifier.empty() ? " " : qualifier);
}

Ref OmbrelsTabbedPanel::get_selected_tab_color() { return cobrt::invoke(FTabs, "get-selected-tab-color").ref(); }

void OmbrelsTabbedPanel::set_selected_tab_color(Ref colour, std::string_view qualifier)
{
    cobrt::invoke(FTabs, "set-selected-tab-color", colour, qualifier.empty() ? " " : qualifier);
}

void OmbrelsTabbedPanel::get_value(cobrt::Field out) { cobrt::invoke(FTabs, "get-value", out); }

// The panel has no value of its own; reading and writing both go to the strip.
void OmbrelsTabbedPanel::set_value(std::string_view value) { cobrt::invoke(FTabs, "set-value", value); }

void OmbrelsTabbedPanel::set_borders(Ref borders, std::string_view qualifier)
{
    // Kept because a later change of orientation builds the binder's borders from it again.
    FBorders = borders;
    const std::string own = qualifier.empty() ? std::string(" ") : std::string(qualifier);
    // A qualifier "x" becomes "xTabs" for the strip, while adjust_borders turns the same "x" into
    // "xContent" for the binder.
    cobrt::invoke(FTabs, "set-borders", borders, qualifier.empty() ? own : own + "Tabs");
    cobrt::invoke(self(), "adjust-borders", own);
}

Ref OmbrelsTabbedPanel::add_item_listener(Ref listener, std::string_view method)
{
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(FItemListeners, "add", callback);
    // The caller needs this callback to remove the listener again, as the collection holds
    // callbacks and not listeners.
    return callback;
}

void OmbrelsTabbedPanel::remove_item_listener(Ref callback) { cobrt::invoke(FItemListeners, "remove", callback); }

// Carries thickness and colour of one side from source to target, so a caller needs one call for
// each side.
void OmbrelsTabbedPanel::copy_borders(Ref source, Ref target, std::int32_t side)
{
    const std::int32_t thickness = cobrt::invoke(source, "get-thickness", side).int32();
    const Ref colour = cobrt::invoke(source, "get-color", side).ref();
    cobrt::invoke(target, "set-border-sides", side, thickness, colour);
}

void OmbrelsTabbedPanel::adjust_borders(std::string_view qualifier)
{
    // As long as no borders were set, a change of orientation leaves the binder's borders alone.
    if (!FBorders)
        return;
    // A separate object, so that FBorders keeps all its sides for the next change of orientation.
    const Ref fresh = cobrt::invoke(gBorders.get(), "create", std::int32_t{0}, Ref()).ref();
    cobrt::PicX<100> orientation;
    cobrt::invoke(FTabs, "get-orientation", orientation);
    // The side that meets the tabs is left out: with tabs at the bottom the binder gets top, left
    // and right, with tabs on top it gets bottom, left and right.
    if (orientation.z() == kBottom)
        cobrt::invoke(self(), "copy-borders", FBorders, fresh, std::int32_t{top});
    else if (orientation.z() == kTop)
        cobrt::invoke(self(), "copy-borders", FBorders, fresh, std::int32_t{bottom});
    cobrt::invoke(self(), "copy-borders", FBorders, fresh, std::int32_t{left});
    cobrt::invoke(self(), "copy-borders", FBorders, fresh, std::int32_t{right});
    const std::string content = qualifier.empty() ? std::string() : std::string(qualifier) + "Content";
    cobrt::invoke(FBinder, "set-borders", fresh, content);
    // The binder panel sent the borders text and keeps no reference.
    cobrt::invoke(fresh, "finalize");
}

void OmbrelsTabbedPanel::define(cobrt::ClassDef<OmbrelsTabbedPanel>& c)
{
    using C = OmbrelsTabbedPanel;
    // The class calls has-page, copy-borders and adjust-borders by these names, and the strip's
    // listeners use two more, so a renamed entry needs its callers changed too.
    // "get-tab-for-pagex" is a second name for get_tab_for_page.
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("item-state-change", &C::item_state_change)
        .method("value-changed", &C::value_changed)
        .method("get-tab-count", &C::get_tab_count)
        .method("get-tab-items", &C::get_tab_items)
        .method("get-tab-item-at", &C::get_tab_item_at)
        .method("get-tab-for-page", &C::get_tab_for_page)
        .method("get-tab-for-pagex", &C::get_tab_for_page)
        .method("set-tab-items", &C::set_tab_items)
        .method("has-page", &C::has_page)
        .method("get-selected-tab", &C::get_selected_tab)
        .method("set-selected-tab", &C::set_selected_tab)
        .method("get-orientation", &C::get_orientation)
        .method("set-orientation", &C::set_orientation)
        .method("get-tab-color", &C::get_tab_color)
        .method("set-tab-color", &C::set_tab_color)
        .method("get-selected-tab-color", &C::get_selected_tab_color)
        .method("set-selected-tab-color", &C::set_selected_tab_color)
        .method("get-tabs-component", &C::get_tabs_component)
        .method("get-binder-panel", &C::get_binder_panel)
        .method("get-value", &C::get_value)
        .method("set-value", &C::set_value)
        .method("get-borders", &C::get_borders)
        .method("set-borders", &C::set_borders)
        .method("add-item-listener", &C::add_item_listener)
        .method("remove-item-listener", &C::remove_item_listener)
        .method("copy-borders", &C::copy_borders)
        .method("adjust-borders", &C::adjust_borders);
}
