// "ombrels-menu-bar": tags, registry, description and selection dispatch.
#include "cobol/trees/OmbrelsMenuBar.h"

#include "cobol/trees/OmbrelsMenuItem.h"
#include "TreesSupport.h"

using cobrt::Field;
using cobrt::Ref;

namespace {

// Holds the top components of a menu bar, gives registered items their tags and leads a selected
// tag back to its item. Description registers the whole hierarchy first and then joins the texts,
// since the tags are part of them. A selection brings back such a tag, which is looked up in the
// registry; if the item and the menus around it are enabled, its command goes to the listeners.
const cobrt::Registrar<OmbrelsMenuBar> gClass;

} // namespace

Ref OmbrelsMenuBar::create(Ref cls) { return create_instance(cls); }

void OmbrelsMenuBar::initialize()
{
    FMenus = omb_trees::NewList();
    OmbrelsMenuComponent::initialize();
}

Ref OmbrelsMenuBar::add(Ref component)
{
    if (!cobrt::pin<OmbrelsMenuComponent>(component))
        return {};
    // A component has one parent at most and the bar may not end up below itself, so climbs along
    // the parents come to an end. A refusal answers an empty Ref.
    if (cobrt::invoke(component, "get-parent").ref() || EnclosesOrIs(component))
        return {};
    cobrt::invoke(FMenus, "add", component);
    cobrt::invoke(component, "set-parent", self());
    return component;
}

std::string OmbrelsMenuBar::Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char ch : text) {
        // The backslash is doubled so that a typed backslash and n stay distinct from an escaped
        // line break: the first gives two backslashes and n, the second one backslash and n.
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

void OmbrelsMenuBar::escape_string(std::string_view text, Field out) { OmbWriteZ(Escape(text), out); }

std::string OmbrelsMenuBar::Description()
{
    const auto menus = cobrt::pin<cobrt::Sequence>(FMenus);
    const std::vector<Ref> top = menus ? menus->elements() : std::vector<Ref>();
    // This loop must finish before the texts are read, or they would carry missing or old tags. It
    // runs again on each call.
    for (const Ref component : top)
        cobrt::invoke(component, "register-with-menu-bar", self());
    std::string text;
    for (const Ref component : top)
        if (const auto item = cobrt::pin<OmbrelsMenuItem>(component))
            text += item->Description();
    // Escaping covers the joined text, so the breaks between its lines are escaped too and the
    // result holds no raw line feed.
    return Escape(text);
}

void OmbrelsMenuBar::get_protocol_description(Field out) { OmbWriteZ(Description(), out); }

void OmbrelsMenuBar::register_menu_item(Ref item)
{
    if (!item) {
        omb_trees::Debug("Expecting valid menu item");
        return;
    }
    std::string tag = "mi" + cobrt::edited_integer(cobrt::invoke(self(), "get-next-tag").int32());
    // The item gets its tag before the move below gives the string away to the registry.
    cobrt::invoke(item, "set-tag", tag);
    FRegistry[std::move(tag)] = item;
}

void OmbrelsMenuBar::on_menu_item_selected(std::string_view tag)
{
    const auto found = FRegistry.find(std::string(tag));
    if (found == FRegistry.end())
        return;
    const Ref item = found->second;
    const auto selected = cobrt::pin<OmbrelsMenuItem>(item);
    if (!selected)
        return;
    // The client's menu may be stale, or the tag made up: a disabled item, or
    // one in a disabled menu, is not chosen.
    for (Ref c = item; c && c != self();) {
        // A parent that is no menu item has no enabled state to check. It ends the climb, and the
        // choice still goes through.
        const auto part = cobrt::pin<OmbrelsMenuItem>(c);
        if (!part)
            break;
        if (part->is_enabled() != 1) {
            omb_trees::Debug("Menu item not enabled: " + std::string(tag));
            return;
        }
        c = part->get_parent();
    }
    // An item without a command reports its label instead, so "Open" with no command sends "Open".
    const std::string command = selected->Command().empty() ? selected->Label() : selected->Command();
    cobrt::invoke(item, "notify-action-listener", command);
}

void OmbrelsMenuBar::define(cobrt::ClassDef<OmbrelsMenuBar>& c)
{
    using B = OmbrelsMenuBar;
    c.factory("create", &B::create)
        .method("initialize", &B::initialize)
        .method("add", &B::add)
        .method("escape-string", &B::escape_string)
        .method("get-menu-bar-component", &B::get_menu_bar_component)
        .method("get-protocol-description", &B::get_protocol_description)
        .method("register-menu-item", &B::register_menu_item)
        .method("get-next-tag", &B::get_next_tag)
        .method("set-menu-bar-component", &B::set_menu_bar_component)
        .method("on-menu-item-selected", &B::on_menu_item_selected);
}
