// "ombrels-menu-component": listeners, parent and the walk up to the bar.
#include "cobol/trees/OmbrelsMenuComponent.h"

#include "TreesSupport.h"

using cobrt::Ref;

namespace {

// Supplies what the parts of a menu hierarchy share: a list of action listeners and a link to the
// parent. The search for the bar and the delivery of an action both climb these links from the
// component itself, so the links must not form a loop. An action reaches the component's own
// listeners first and then those of its parents up to the top.
OmbClassRef gMenuBar("ombrels-menu-bar");
OmbClassRef gActionEvent("ombrels-action-event");

const cobrt::Registrar<OmbrelsMenuComponent> gClass;

Ref ParentOf(Ref component)
{
    const auto c = cobrt::pin<OmbrelsMenuComponent>(component);
    return c ? c->get_parent() : Ref();
}

} // namespace

Ref OmbrelsMenuComponent::create(Ref cls) { return create_instance(cls); }

void OmbrelsMenuComponent::initialize() { MakeListeners(); }

void OmbrelsMenuComponent::MakeListeners()
{
    // A menu with a label comes here twice while it is initialized, so an existing list must stay.
    if (!FListeners)
        FListeners = omb_trees::NewList();
}

Ref OmbrelsMenuComponent::add_action_listener(Ref listener, std::string_view method)
{
    return omb_trees::AddListener(FListeners, listener, method);
}

void OmbrelsMenuComponent::remove_action_listener(Ref callback)
{
    if (FListeners)
        cobrt::invoke(FListeners, "remove", callback);
}

Ref OmbrelsMenuComponent::get_menu_bar()
{
    // The component itself is tested first, so a bar answers itself. A climb that meets no bar
    // gives an empty Ref.
    for (Ref c = self(); c; c = ParentOf(c))
        if (cobrt::is_type_of(c, gMenuBar.get()) == 1)
            return c;
    return {};
}

void OmbrelsMenuComponent::notify_action_listener(std::string_view command)
{
    for (Ref c = self(); c;) {
        Ref listeners, next;
        if (const auto component = cobrt::pin<OmbrelsMenuComponent>(c)) {
            // List and parent are read before the delivery, so a listener that changes this
            // component's parent does not redirect the climb in progress.
            listeners = component->FListeners;
            next = component->FParent;
        }
        // Each level gets an event of its own, made with the component of that level and not with
        // the item first notified.
        omb_trees::Deliver(listeners, cobrt::invoke(gActionEvent.get(), "create", c, command, "").ref());
        c = next;
    }
}

bool OmbrelsMenuComponent::EnclosesOrIs(Ref component) { return omb_trees::IsSelfOrAncestor(component, self(), ParentOf); }

void OmbrelsMenuComponent::define(cobrt::ClassDef<OmbrelsMenuComponent>& c)
{
    using M = OmbrelsMenuComponent;
    c.factory("create", &M::create)
        .method("initialize", &M::initialize)
        .method("add-action-listener", &M::add_action_listener)
        .method("remove-action-listener", &M::remove_action_listener)
        .method("get-menu-bar", &M::get_menu_bar)
        .method("get-parent", &M::get_parent)
        .method("notify-action-listener", &M::notify_action_listener)
        .method("set-parent", &M::set_parent);
}
