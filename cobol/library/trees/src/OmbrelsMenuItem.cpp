// "ombrels-menu-item": state, description and updates of one item.
#include "cobol/trees/OmbrelsMenuItem.h"

#include "TreesSupport.h"

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

// Keeps the state of one menu item, writes its entry of the menu description and reports changes
// to the component that shows the bar. The setters for label and enabled state store a new value
// first and then call Update, which finds the component through the bar and passes it the item.
// The component reads the new state from the item, so the order of storing and reporting matters.
const cobrt::Registrar<OmbrelsMenuItem> gClass;

} // namespace

Ref OmbrelsMenuItem::create(Ref cls, std::string_view label, std::string_view command)
{
    return create_instance(cls, label, command);
}

void OmbrelsMenuItem::initialize(std::string_view label, std::string_view command)
{
    MakeListeners();
    if (!label.empty())
        cobrt::invoke(self(), "set-label", label);
    if (!command.empty())
        cobrt::invoke(self(), "set-action-command", command);
    // A new item has no parent yet, so the climb to the bar finds nothing and the setters called
    // here send no update.
    cobrt::invoke(self(), "set-enabled", Flag{1});
}

void OmbrelsMenuItem::get_action_command(Field out) { OmbWriteZ(FCommand, out); }
void OmbrelsMenuItem::get_label(Field out) { OmbWriteZ(FLabel, out); }
void OmbrelsMenuItem::get_protocol_description(Field out) { OmbWriteZ(Description(), out); }
void OmbrelsMenuItem::get_tag(Field out) { OmbWriteZ(FTag, out); }
void OmbrelsMenuItem::get_behave_like(Field out) { OmbWriteZ(FBehaveLike, out); }

// An item registers just itself; a menu does this for its whole subtree.
void OmbrelsMenuItem::register_with_menu_bar(Ref bar) { cobrt::invoke(bar, "register-menu-item", self()); }

void OmbrelsMenuItem::Update(std::string_view method)
{
    const Ref bar = cobrt::invoke(self(), "get-menu-bar").ref();
    // An item outside a bar, or in a bar not yet shown, sends nothing. The change is not lost,
    // since a later description reads the current state.
    if (!bar)
        return;
    const Ref component = cobrt::invoke(bar, "get-menu-bar-component").ref();
    if (component)
        cobrt::invoke(component, method, self());
}

void OmbrelsMenuItem::set_enabled(Flag enabled)
{
    // An equal value sends nothing. The description and the component count just the value 1 as
    // enabled.
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    Update("frame-update-menu-item-enabled");
}

void OmbrelsMenuItem::set_label(std::string_view label)
{
    if (cobrt::invoke(self(), "is-string-equal", std::string_view(FLabel), label).flag() == 1)
        return;
    FLabel = label;
    Update("frame-update-menu-item-label");
}

std::string OmbrelsMenuItem::ShownLabel() const
{
    std::string label = FLabel;
    // The description is made of lines, so a break inside a label would shift what follows it. CR
    // and LF become one space each, CR LF thus two, and the stored label keeps its breaks.
    for (char& ch : label)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return label;
}

void OmbrelsMenuItem::AppendHeader(std::string& out, std::string_view kind) const
{
    // Kind, enabled digit and tag stand together without separators. An enabled item of kind N1
    // with tag mi5 and label "Save" gives the lines N11mi5 and Save.
    out += kind;
    out += FEnabled == 1 ? '1' : '0';
    out += FTag;
    out += '\n';
    out += ShownLabel();
    out += '\n';
}

std::string OmbrelsMenuItem::Description() const
{
    std::string out;
    AppendHeader(out, "N1");
    return out;
}

void OmbrelsMenuItem::define(cobrt::ClassDef<OmbrelsMenuItem>& c)
{
    using I = OmbrelsMenuItem;
    c.factory("create", &I::create)
        .method("initialize", &I::initialize)
        .method("get-action-command", &I::get_action_command)
        .method("get-label", &I::get_label)
        .method("get-protocol-description", &I::get_protocol_description)
        .method("get-tag", &I::get_tag)
        .method("is-enabled", &I::is_enabled)
        .method("register-with-menu-bar", &I::register_with_menu_bar)
        .method("set-action-command", &I::set_action_command)
        .method("set-enabled", &I::set_enabled)
        .method("set-label", &I::set_label)
        .method("set-tag", &I::set_tag)
        .method("get-behave-like", &I::get_behave_like)
        .method("set-behave-like", &I::set_behave_like)
        .method("is-string-equal", &I::is_string_equal);
}
