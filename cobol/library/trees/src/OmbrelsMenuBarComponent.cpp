// "ombrels-menu-bar-component": the bar's description, selections, updates.
#include "cobol/trees/OmbrelsMenuBarComponent.h"

#include "cobol/trees/OmbrelsMenuBar.h"
#include "cobol/trees/OmbrelsMenuItem.h"

#include <string>

using cobrt::Ref;

namespace {

// Connects a menu bar with the window component that shows it. At the start it passes the bar's
// description on as an argument and makes itself known to the bar. Later, selections come in
// through action and go to the bar by tag, while changes of an item's label or enabled state go
// out as attributes keyed by that tag.
const cobrt::Registrar<OmbrelsMenuBarComponent> gClass;

} // namespace

Ref OmbrelsMenuBarComponent::create(Ref cls, Ref window, Ref bar) { return create_instance(cls, window, bar); }

void OmbrelsMenuBarComponent::initialize_bar(Ref window, Ref bar)
{
    OmbrelsComponent::initialize("U", Ref(), "", window);
    // Anything but a menu bar shows an empty menu and is not told.
    std::string description;
    if (const auto menuBar = cobrt::pin<OmbrelsMenuBar>(bar)) {
        // Besides giving the text, this call registers the items, so they have the tags that later
        // updates and selections depend on.
        description = menuBar->Description();
        FBar = bar;
    }
    cobrt::invoke(self(), "set-arg", description);
    FMenuWindow = window;
    if (FBar)
        cobrt::invoke(FBar, "set-menu-bar-component", self());
}

void OmbrelsMenuBarComponent::action(std::string_view action, std::string_view value)
{
    // The value of an "S" action is the tag of the chosen item. All actions, this one included,
    // still go on to the base class.
    if (FBar && cobrt::invoke(self(), "is-string-equal", action, "S").flag() == 1)
        cobrt::invoke(FBar, "on-menu-item-selected", value);
    OmbrelsComponent::action(action, value);
}

void OmbrelsMenuBarComponent::frame_update_menu_item_enabled(Ref item)
{
    const auto i = cobrt::pin<OmbrelsMenuItem>(item);
    if (!i)
        return;
    // An item with tag mi7 that gets disabled sends the key m_mi7 with the value e0.
    const std::string key = "m_" + i->Tag();
    cobrt::invoke(self(), "send-command-attribute", key, i->is_enabled() == 1 ? "e1" : "e0");
}

void OmbrelsMenuBarComponent::frame_update_menu_item_label(Ref item)
{
    const auto i = cobrt::pin<OmbrelsMenuItem>(item);
    if (!i)
        return;
    const std::string key = "m_" + i->Tag();
    // The leading l tells a label from the e values of the enabled state; "Save" is sent as lSave.
    cobrt::invoke(self(), "send-command-attribute", key, "l" + i->ShownLabel());
}

void OmbrelsMenuBarComponent::define(cobrt::ClassDef<OmbrelsMenuBarComponent>& c)
{
    using B = OmbrelsMenuBarComponent;
    c.factory("create", &B::create)
        .method("initialize", &B::initialize_bar)
        .method("action", &B::action)
        .method("frame-update-menu-item-enabled", &B::frame_update_menu_item_enabled)
        .method("frame-update-menu-item-label", &B::frame_update_menu_item_label)
        .method("is-string-equal", &B::is_string_equal);
}
