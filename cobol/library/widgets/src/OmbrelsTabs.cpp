// "ombrels-tabs": the tab list on the wire and the two selection paths.
#include "cobol/widgets/OmbrelsTabs.h"

#include "ListElements.h"

#include <cobol/BaseFunctions.h>

#include <charconv>
#include <string>
#include <utility>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Holds the tab items of a strip and the selected one, and keeps the client in step with both. The
// program selects through set_selected_tab or set_value, which send the index and tell no item
// listeners. The client selects through attribute_changed_hook and on_custom_attribute_changed,
// which tell the listeners but send no index back. Both paths end in activate_selected_page. The
// list itself goes out as a whole in update_item_list, after a new list and on reset.
OmbClassRef gCollection("ordrdcll");
OmbClassRef gCallback("callback");
OmbClassRef gItemEvent("ombrels-item-event");
OmbClassRef gTabItem("ombrels-tab-item");
OmbClassRef gBorders("ombrels-borders");

const cobrt::Registrar<OmbrelsTabs> gClass;

constexpr std::string_view kArchive = "ombrel-components.zip";
constexpr std::string_view kAdapter = "com.ombrels.client.components.OcTabsAdapter";

bool IsTabItem(Ref element) { return cobrt::is_type_of(element, gTabItem.get()) == 1; }

// A tab item's name; empty for anything else.
std::string NameOf(Ref element)
{
    if (!IsTabItem(element))
        return {};
    cobrt::PicX<100> name;
    cobrt::invoke(element, "get-name", name);
    return std::string(name.z());
}

// A decimal index; anything else reads as -1 (no tab).
std::int64_t ReportedIndex(std::string_view text)
{
    std::int64_t index = -1;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, index);
    // The whole text must be the number: "3" gives 3, while "3x", " 3" and empty text give -1.
    // "-2" comes through as -2, and the caller takes any index below 0 as no tab.
    return text.empty() || error != std::errc() || next != end ? -1 : index;
}

} // namespace

Ref OmbrelsTabs::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

void OmbrelsTabs::initialize(Ref placement, Ref window)
{
    cobrt::invoke(self(), "initialize-custom-component", placement, kArchive, kAdapter, window);
    // Empty collections from the start, so that get-tab-count has something to ask and the first
    // set_tab_items a list to replace.
    FTabItems = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
    FItemListeners = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
    FSelected = Ref();
    OmbStoreText(FSelectedName, "");
}

std::int32_t OmbrelsTabs::get_tab_count() { return cobrt::invoke(FTabItems, "size").int32(); }

// Positions count from 1 here, unlike the "sel" index and IndexOf, which count from 0.
Ref OmbrelsTabs::get_tab_item_at(std::int32_t position) { return cobrt::invoke(FTabItems, "at", position).ref(); }

void OmbrelsTabs::set_tab_items(Ref items)
{
    // The strip keeps a list of its own, so later changes to the caller's collection do not reach
    // it.
    const std::vector<Ref> elements = omb_widgets::Elements(items);
    const Ref copy =
        cobrt::invoke(gCollection.get(), "ofreferences", static_cast<std::int32_t>(elements.size())).ref();
    for (const Ref element : elements)
        cobrt::invoke(copy, "add", element);
    // A list that get-tab-items gave out may still be held; no one else has the strip's own.
    if (!std::exchange(FTabItemsHandedOut, false))
        cobrt::invoke(FTabItems, "finalize");
    // The flag has gone back to false above, as this new list has not been given out yet.
    FTabItems = copy;
    // Only the list is sent. FSelected and its name stay as they are.
    cobrt::invoke(self(), "update-item-list");
}

void OmbrelsTabs::update_item_list()
{
    const std::vector<Ref> items = omb_widgets::Elements(FTabItems);
    // The order on the wire is "init" with the count, one "tab" for each item, then "update".
    cobrt::invoke(self(), "send-custom-action", "init", cobrt::edited_integer(static_cast<std::int64_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An element of another type still takes its place as "Unknown". If it were skipped, the
        // indexes the client reports would no longer fit FTabItems.
        std::string name = "Unknown", image;
        std::int32_t row = 0;
        if (IsTabItem(items[i])) {
            cobrt::PicX<100> text;
            name = NameOf(items[i]);
            cobrt::invoke(items[i], "get-image-name", text);
            image = text.z();
            row = cobrt::invoke(items[i], "get-row").int32();
        } else
            BaseDebugMsg("Unexpected type in tabs");
        // The number counts from 1. A first tab Home with image h.gif in row 2 gives
        // "1|Home|h.gif|2"; with row 0 the last part is left out, so it gives "1|Home|h.gif".
        std::string tab = std::to_string(i + 1) + "|" + name + "|" + image;
        if (row != 0)
            tab += "|" + cobrt::edited_integer(row);
        cobrt::invoke(self(), "send-custom-action", "tab", tab);
    }
    cobrt::invoke(self(), "send-custom-action", "update", "");
}

void OmbrelsTabs::reset()
{
    Super::reset();
    // The stored list commands go first, because update-item-list sends a full set again and the
    // tabs would otherwise arrive twice.
    DropStoredCommands({"X-init", "X-tab", "X-update"});
    // "C-sel" is an attribute and goes with the strip; the client keeps it
    // across a new list, as it does live.
    if (get_tab_count() > 0)
        cobrt::invoke(self(), "update-item-list");
}

// Position from 0, or -1 for an item not in the list. The search runs from the end, so an item
// listed twice gives its last place; with three items the body sees 2, 1 and 0.
std::int32_t OmbrelsTabs::IndexOf(Ref item) const
{
    const std::vector<Ref> items = omb_widgets::Elements(FTabItems);
    for (std::size_t i = items.size(); i-- > 0;)
        if (items[i] == item)
            return static_cast<std::int32_t>(i);
    return -1;
}

// The shared end of both program paths. FSelected is set first because activate-selected-page
// reads it; index -1 goes with a null item and clears the selection.
void OmbrelsTabs::Select(Ref item, std::int32_t index)
{
    FSelected = item;
    cobrt::invoke(self(), "set-int-custom-attribute", "sel", index);
    cobrt::invoke(self(), "activate-selected-page");
}

void OmbrelsTabs::set_selected_tab(Ref item)
{
    // Selecting the current tab again sends nothing and does not activate its page a second time.
    if (item == FSelected)
        return;
    const std::int32_t index = IndexOf(item);
    // An item that is not in the list clears the selection: empty name, null item, index -1.
    OmbStoreText(FSelectedName, index < 0 ? std::string() : NameOf(item));
    Select(index < 0 ? Ref() : item, index);
}

void OmbrelsTabs::set_value(std::string_view name)
{
    const std::vector<Ref> items = omb_widgets::Elements(FTabItems);
    Ref found;
    std::int32_t index = -1;
    // There is no stop at the first match, so of several tabs with the same name the last is
    // taken.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (IsTabItem(items[i]) && NameOf(items[i]) == name) {
            found = items[i];
            index = static_cast<std::int32_t>(i);
        }
    // Stored as given, even if no tab has this name. set_selected_tab differs: it stores empty
    // text when it finds nothing.
    OmbStoreText(FSelectedName, name);
    if (found != FSelected)
        Select(found, index);
}

void OmbrelsTabs::on_custom_attribute_changed(std::string_view key, std::string_view value)
{
    if (key != "sel")
        return;
    const std::vector<Ref> items = omb_widgets::Elements(FTabItems);
    std::int64_t index = ReportedIndex(value);
    // An index past the end falls back to the first tab. With three tabs, 2 picks the third, 5 the
    // first and -1 none.
    if (index >= static_cast<std::int64_t>(items.size()))
        index = 0;
    // The test for an empty list is needed as well: the fallback above may have set the index to 0
    // where there is no element 0.
    const Ref item = index < 0 || items.empty() ? Ref() : items[static_cast<std::size_t>(index)];
    if (item == FSelected)
        return;
    // Kept for the event about the tab that is left, as FSelected is overwritten before the
    // listeners run.
    const Ref old = FSelected;
    const std::string name = NameOf(item);
    // The listeners read the new selection already.
    FSelected = item;
    OmbStoreText(FSelectedName, name);
    if (old)
        cobrt::invoke(self(), "notify-listeners", old, Flag{0}, "");
    // Item and name are locals, so a listener that changes the selection during the first call
    // does not alter what is reported here. With no tab chosen the item is null and the name
    // empty.
    cobrt::invoke(self(), "notify-listeners", item, Flag{1}, name);
    // Reads FSelected only now, so if a listener selected another tab, that tab's page is
    // activated.
    cobrt::invoke(self(), "activate-selected-page");
}

void OmbrelsTabs::activate_selected_page()
{
    if (!IsTabItem(FSelected))
        return;
    // A tab without a page can be selected, but then nothing is activated.
    if (const Ref page = cobrt::invoke(FSelected, "get-binder-page").ref())
        cobrt::invoke(page, "activate");
}

void OmbrelsTabs::notify_listeners(Ref item, Flag selected, std::string_view name)
{
    // State 1 means selected and 2 deselected.
    const std::int32_t state = selected == 1 ? 1 : 2;
    const Ref event = cobrt::invoke(gItemEvent.get(), "create", self(), item, state).ref();
    cobrt::notify(FItemListeners, event);
    // Client selections must not grow the number of live objects.
    cobrt::invoke(event, "finalize");
    // Only the newly selected tab fires a value change. Going from A to B gives item events for A
    // with 2 and B with 1, but one value change, B.
    if (selected == 1 && !name.empty())
        cobrt::invoke(self(), "fire-value-change-event", name);
}

Flag OmbrelsTabs::attribute_changed_hook(std::string_view key, std::string_view value)
{
    // Returns 1 for a key it handled and 0 for others. Both spellings are passed on as plain
    // "sel", the only key the next method accepts.
    if (key != "C-sel" && key != "sel")
        return 0;
    cobrt::invoke(self(), "on-custom-attribute-changed", "sel", value);
    return 1;
}

Ref OmbrelsTabs::add_item_listener(Ref listener, std::string_view method)
{
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(FItemListeners, "add", callback);
    // The caller passes this callback to remove_item_listener, which looks for it and not for the
    // listener.
    return callback;
}

void OmbrelsTabs::remove_item_listener(Ref callback) { cobrt::invoke(FItemListeners, "remove", callback); }

void OmbrelsTabs::get_orientation(cobrt::Field out)
{
    cobrt::PicX<100> fallback;
    fallback.set_z("T");
    cobrt::invoke(self(), "get-string-custom-attribute", "dir", fallback, out);
}

void OmbrelsTabs::set_orientation(std::string_view orientation, std::string_view qualifier)
{
    cobrt::invoke(self(), "set-string-custom-attribute", "dir", orientation, qualifier);
}

Ref OmbrelsTabs::get_borders()
{
    // Made on the first request and then kept, so later calls get the same object until
    // set_borders replaces it.
    if (!FBorders)
        FBorders = cobrt::invoke(gBorders.get(), "create", std::int32_t{0}, Ref()).ref();
    return FBorders;
}

void OmbrelsTabs::set_borders(Ref borders, std::string_view qualifier)
{
    FBorders = borders;
    if (!qualifier.empty())
        BaseDebugMsg("ombrels-tabs: set-borders: unimplemented");
}

void OmbrelsTabs::SetColor(std::string_view name, Ref colour, std::string_view qualifier)
{
    // Both tab colours pass through here, so an empty qualifier becomes a single blank for either.
    cobrt::invoke(self(), "set-color-custom-attribute", name, colour, qualifier.empty() ? " " : qualifier);
}

Ref OmbrelsTabs::get_tab_color() { return cobrt::invoke(self(), "get-color-custom-attribute", "tabrgb").ref(); }

void OmbrelsTabs::set_tab_color(Ref colour, std::string_view qualifier) { SetColor("tabrgb", colour, qualifier); }

Ref OmbrelsTabs::get_selected_tab_color()
{
    return cobrt::invoke(self(), "get-color-custom-attribute", "selrgb").ref();
}

void OmbrelsTabs::set_selected_tab_color(Ref colour, std::string_view qualifier)
{
    SetColor("selrgb", colour, qualifier);
}

void OmbrelsTabs::define(cobrt::ClassDef<OmbrelsTabs>& c)
{
    using C = OmbrelsTabs;
    // Many steps above run through these names by invoke on self(), among them update-item-list,
    // notify-listeners and activate-selected-page, so a name changed here must change there too.
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-tab-count", &C::get_tab_count)
        .method("get-tab-items", &C::get_tab_items)
        .method("get-tab-item-at", &C::get_tab_item_at)
        .method("set-tab-items", &C::set_tab_items)
        .method("update-item-list", &C::update_item_list)
        .method("reset", &C::reset)
        .method("get-selected-tab", &C::get_selected_tab)
        .method("set-selected-tab", &C::set_selected_tab)
        .method("add-item-listener", &C::add_item_listener)
        .method("remove-item-listener", &C::remove_item_listener)
        .method("get-orientation", &C::get_orientation)
        .method("set-orientation", &C::set_orientation)
        .method("get-borders", &C::get_borders)
        .method("set-borders", &C::set_borders)
        .method("get-tab-color", &C::get_tab_color)
        .method("set-tab-color", &C::set_tab_color)
        .method("get-selected-tab-color", &C::get_selected_tab_color)
        .method("set-selected-tab-color", &C::set_selected_tab_color)
        .method("get-value", &C::get_value)
        .method("set-value", &C::set_value)
        .method("on-custom-attribute-changed", &C::on_custom_attribute_changed)
        .method("activate-selected-page", &C::activate_selected_page)
        .method("notify-listeners", &C::notify_listeners)
        .method("attribute-changed-hook", &C::attribute_changed_hook);
}
