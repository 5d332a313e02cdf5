// "ombrels-menu": children, their registration and the menu's description.
#include "cobol/trees/OmbrelsMenu.h"

#include "TreesSupport.h"

#include <vector>

using cobrt::Ref;
using omb_trees::Debug;

namespace {

// Builds nested menus and turns a menu with everything below it into tags at a menu bar or into
// one text. The other add methods create an item and hand it to add-menu-item-with-item, which
// checks it, stores it, sets its parent and, when a bar is already above, registers it there.
// Registration and description share one depth-first walk, so tags and text follow the same order.
// Registration has to run first, because the description contains the tags.
OmbClassRef gMenuItem("ombrels-menu-item");

const cobrt::Registrar<OmbrelsMenu> gClass;

std::vector<Ref> Elements(Ref list)
{
    const auto l = cobrt::pin<cobrt::Sequence>(list);
    return l ? l->elements() : std::vector<Ref>();
}

// Visits the menu and everything below it in document order, depth first, in
// a loop; `visit` answers the children of a menu it is given.
template <class Visit>
void Walk(Ref menu, Visit&& visit)
{
    // One open menu on the path down to the current component: its children, copied when it was
    // visited, and the index of the next one to visit.
    struct Level {
        std::vector<Ref> children;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({visit(menu)});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.children.size()) {
            levels.pop_back();
            continue;
        }
        // The child is copied out and the index advanced before anything is pushed, because
        // push_back can move the levels and leave `level` dangling.
        const Ref child = level.children[level.next++];
        std::vector<Ref> below = visit(child);
        if (!below.empty())
            levels.push_back({std::move(below)});
    }
}

} // namespace

Ref OmbrelsMenu::create(Ref cls, std::string_view label) { return create_instance(cls, label); }

void OmbrelsMenu::initialize_menu(std::string_view label)
{
    FChildren = omb_trees::NewList();
    // An empty label skips the item's initialize, which would also make the listener list, so it
    // is made here for both cases; a second call keeps the list there is.
    MakeListeners();
    if (!label.empty())
        OmbrelsMenuItem::initialize(label, "");
}

Ref OmbrelsMenu::add_menu_item_with_item(Ref item)
{
    if (!cobrt::pin<OmbrelsMenuItem>(item)) {
        Debug("Expecting valid menu item");
        return {};
    }
    if (cobrt::invoke(item, "get-parent").ref()) {
        Debug("A menu item cannot be added to more than one menu.");
        return {};
    }
    // The top menu of a hierarchy has no parent and so passes the check above. This test is what
    // stops it from going below itself, which would close a loop and make the walks endless.
    if (EnclosesOrIs(item)) {
        Debug("A menu cannot be added to itself or to one of its submenus.");
        return {};
    }
    cobrt::invoke(FChildren, "add", item);
    cobrt::invoke(item, "set-parent", self());
    // Just the item is registered here. The children of an added submenu get their tags when the
    // bar next asks for registration of the whole hierarchy.
    if (const Ref bar = cobrt::invoke(self(), "get-menu-bar").ref())
        cobrt::invoke(bar, "register-menu-item", item);
    return item;
}

Ref OmbrelsMenu::add_menu_item_with_string(std::string_view label)
{
    if (label.empty()) {
        Debug("Expecting a valid label.");
        return {};
    }
    const Ref item = cobrt::invoke(gMenuItem.get(), "create", label, "").ref();
    return cobrt::invoke(self(), "add-menu-item-with-item", item).ref();
}

Ref OmbrelsMenu::add_menu_item_with_lab_comm(std::string_view label, std::string_view command)
{
    if (label.empty()) {
        Debug("Expecting a valid label.");
        return {};
    }
    if (command.empty()) {
        Debug("Expecting a valid action command.");
        return {};
    }
    const Ref item = cobrt::invoke(gMenuItem.get(), "create", label, command).ref();
    return cobrt::invoke(self(), "add-menu-item-with-item", item).ref();
}

void OmbrelsMenu::add_separator()
{
    // A separator is an ordinary item with the label "-" and no command, so it is tagged and
    // described like the others.
    const Ref item = cobrt::invoke(gMenuItem.get(), "create", "-", "").ref();
    cobrt::invoke(self(), "add-menu-item-with-item", item);
}

void OmbrelsMenu::register_with_menu_bar(Ref bar)
{
    Walk(self(), [&](Ref component) {
        cobrt::invoke(bar, "register-menu-item", component);
        const auto menu = cobrt::pin<OmbrelsMenu>(component);
        return menu ? Elements(menu->FChildren) : std::vector<Ref>();
    });
}

std::string OmbrelsMenu::Description() const
{
    std::string out;
    // The child count tells a reader where a menu ends, since no closing line is written. An
    // enabled menu "File" with tag mi1 and one enabled item "Open" with tag mi2 give the lines
    // M21mi1, File, 1, N11mi2, Open.
    Walk(self(), [&](Ref component) {
        if (const auto menu = cobrt::pin<OmbrelsMenu>(component)) {
            std::vector<Ref> children = Elements(menu->FChildren);
            menu->AppendHeader(out, "M2");
            out += cobrt::edited_integer(static_cast<std::int64_t>(children.size()));
            out += '\n';
            return children;
        }
        if (const auto item = cobrt::pin<OmbrelsMenuItem>(component))
            item->AppendHeader(out, "N1");
        return std::vector<Ref>();
    });
    return out;
}

void OmbrelsMenu::define(cobrt::ClassDef<OmbrelsMenu>& c)
{
    using M = OmbrelsMenu;
    c.factory("create", &M::create)
        .method("initialize", &M::initialize_menu)
        .method("add-menu-item-with-item", &M::add_menu_item_with_item)
        .method("add-menu-item-with-string", &M::add_menu_item_with_string)
        .method("add-menu-item-with-lab-comm", &M::add_menu_item_with_lab_comm)
        .method("add-separator", &M::add_separator)
        .method("register-with-menu-bar", &M::register_with_menu_bar)
        .method("get-protocol-description", &M::get_protocol_description);
}
