// The event classes.
#include "cobol/foundation/Events.h"

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

// Builds the objects that tell a listener what happened, on which component and with what details.
// Each "create" factory goes through create_instance, which sends "new" to the class it was
// invoked on and then "initialize" to the new object; initialize fills the fields, and the getters
// read them back. Component, node, item and rectangle references are stored as handed in, while
// texts are copied into fixed fields. The define functions tie COBOL message names to these
// methods, so a name or an argument list changed here must change for its senders too.
const cobrt::Registrar<OmbrelsActionEvent> gActionEvent;
const cobrt::Registrar<OmbrelsValueChangeEvent> gValueChangeEvent;
const cobrt::Registrar<OmbrelsAttributeChangeEvt> gAttributeChangeEvt;
const cobrt::Registrar<OmbrelsTreeEvent> gTreeEvent;
const cobrt::Registrar<OmbrelsClickEvent> gClickEvent;
const cobrt::Registrar<OmbrelsTreeClickEvent> gTreeClickEvent;
const cobrt::Registrar<OmbrelsSelectionEvent> gSelectionEvent;
const cobrt::Registrar<OmbrelsItemEvent> gItemEvent;

} // namespace

// ---------------------------------------------------------------------------
// ombrels-action-event

Ref OmbrelsActionEvent::create(Ref cls, Ref source, std::string_view action, std::string_view args)
{
    // The arguments travel in this order to the "initialize" message, so create and initialize
    // must keep matching parameter lists. As "new" goes to cls, a subclass that inherits this
    // factory gets an object of its own class.
    return create_instance(cls, source, action, args);
}

void OmbrelsActionEvent::initialize(Ref source, std::string_view action, std::string_view args)
{
    FSource = source;
    // A text shorter than the field is followed by a NUL and then blanks: "Click" takes bytes 0 to
    // 4, the NUL is byte 5. A text that fills the field or exceeds it leaves no room for a NUL, so
    // readers can't count on finding one.
    OmbStoreText(FAction, action);
    OmbStoreText(FArgs, args);
}

Ref OmbrelsActionEvent::get_source_component() { return FSource; }
// The whole field is moved, NUL and blanks included. A 3-byte area reading "Click" receives "Cli"
// with no NUL; an area longer than the field is blank-padded behind it.
void OmbrelsActionEvent::get_action(Field out) { OmbMoveText(FAction, out); }
void OmbrelsActionEvent::get_args(Field out) { OmbMoveText(FArgs, out); }

void OmbrelsActionEvent::define(cobrt::ClassDef<OmbrelsActionEvent>& c)
{
    // "get-action-command" and "get-action" are two names for one method, so both answer the same
    // field.
    c.factory("create", &OmbrelsActionEvent::create)
        .method("initialize", &OmbrelsActionEvent::initialize)
        .method("get-source-component", &OmbrelsActionEvent::get_source_component)
        .method("get-action-command", &OmbrelsActionEvent::get_action)
        .method("get-action", &OmbrelsActionEvent::get_action)
        .method("get-args", &OmbrelsActionEvent::get_args);
}

// ---------------------------------------------------------------------------
// ombrels-value-change-event

Ref OmbrelsValueChangeEvent::create(Ref cls, Ref source, std::string_view value)
{
    return create_instance(cls, source, value);
}

void OmbrelsValueChangeEvent::initialize(Ref source, std::string_view value)
{
    FSource = source;
    // An empty value is stored as a NUL in byte 0 followed by blanks, which tells it from a value
    // made of blanks.
    OmbStoreText(FValue, value);
}

Ref OmbrelsValueChangeEvent::get_source_component() { return FSource; }
void OmbrelsValueChangeEvent::get_new_value(Field out) { OmbMoveText(FValue, out); }

void OmbrelsValueChangeEvent::define(cobrt::ClassDef<OmbrelsValueChangeEvent>& c)
{
    c.factory("create", &OmbrelsValueChangeEvent::create)
        .method("initialize", &OmbrelsValueChangeEvent::initialize)
        .method("get-source-component", &OmbrelsValueChangeEvent::get_source_component)
        .method("get-new-value", &OmbrelsValueChangeEvent::get_new_value);
}

// ---------------------------------------------------------------------------
// ombrels-attribute-change-evt

Ref OmbrelsAttributeChangeEvt::create(Ref cls, Ref source, std::string_view name, std::string_view value)
{
    // Name and value have the same type, so swapping them here or in initialize would still
    // compile and quietly exchange the two.
    return create_instance(cls, source, name, value);
}

void OmbrelsAttributeChangeEvt::initialize(Ref source, std::string_view name, std::string_view value)
{
    FSource = source;
    OmbStoreText(FName, name);
    OmbStoreText(FValue, value);
}

Ref OmbrelsAttributeChangeEvt::get_source_component() { return FSource; }
void OmbrelsAttributeChangeEvt::get_attribute_name(Field out) { OmbMoveText(FName, out); }
void OmbrelsAttributeChangeEvt::get_new_value(Field out) { OmbMoveText(FValue, out); }

void OmbrelsAttributeChangeEvt::define(cobrt::ClassDef<OmbrelsAttributeChangeEvt>& c)
{
    c.factory("create", &OmbrelsAttributeChangeEvt::create)
        .method("initialize", &OmbrelsAttributeChangeEvt::initialize)
        .method("get-source-component", &OmbrelsAttributeChangeEvt::get_source_component)
        .method("get-attribute-name", &OmbrelsAttributeChangeEvt::get_attribute_name)
        .method("get-new-value", &OmbrelsAttributeChangeEvt::get_new_value);
}

// ---------------------------------------------------------------------------
// ombrels-tree-event

Ref OmbrelsTreeEvent::create(Ref cls, Ref tree, std::int32_t type, Ref node)
{
    // The type passes as a plain number and isn't checked against the Type values, so
    // "get-event-type" answers whatever number the caller gave.
    return create_instance(cls, tree, type, node);
}

namespace {
// Shared by the factories for one fixed type. It sends "create" as a message instead of calling
// the function, so a subclass with its own "create" has it used here as well. For a selected event
// the path is "create" with tree, selected and node, then "new", then "initialize", which sets
// FType to selected. The cast is needed because the message takes a 32-bit number in that place,
// not the enum.
Ref CreateTreeEvent(Ref cls, Ref tree, OmbrelsTreeEvent::Type type, Ref node)
{
    return cobrt::invoke(cls, "create", tree, static_cast<std::int32_t>(type), node).ref();
}
} // namespace

// Callers of these factories pass tree and node only; the type goes between them, in the order
// that "create" expects.
Ref OmbrelsTreeEvent::create_selected_event(Ref cls, Ref tree, Ref node)
{
    return CreateTreeEvent(cls, tree, selected, node);
}
Ref OmbrelsTreeEvent::create_unselected_event(Ref cls, Ref tree, Ref node)
{
    return CreateTreeEvent(cls, tree, unselected, node);
}
Ref OmbrelsTreeEvent::create_will_expand_event(Ref cls, Ref tree, Ref node)
{
    return CreateTreeEvent(cls, tree, will_expand, node);
}
Ref OmbrelsTreeEvent::create_will_collapse_event(Ref cls, Ref tree, Ref node)
{
    return CreateTreeEvent(cls, tree, will_collapse, node);
}
Ref OmbrelsTreeEvent::create_checkbox_changed_event(Ref cls, Ref tree, Ref node)
{
    return CreateTreeEvent(cls, tree, checkbox_changed, node);
}

void OmbrelsTreeEvent::initialize(Ref tree, std::int32_t type, Ref node)
{
    FTree = tree;
    FNode = node;
    FType = type;
}

Ref OmbrelsTreeEvent::get_source_tree() { return FTree; }
Ref OmbrelsTreeEvent::get_tree_node() { return FNode; }
std::int32_t OmbrelsTreeEvent::get_event_type() { return FType; }

void OmbrelsTreeEvent::define(cobrt::ClassDef<OmbrelsTreeEvent>& c)
{
    // CreateTreeEvent finds "create" by this name, so renaming the entry would break the typed
    // factories at run time, not at compile time.
    c.factory("create", &OmbrelsTreeEvent::create)
        .factory("create-selected-event", &OmbrelsTreeEvent::create_selected_event)
        .factory("create-unselected-event", &OmbrelsTreeEvent::create_unselected_event)
        .factory("create-will-expand-event", &OmbrelsTreeEvent::create_will_expand_event)
        .factory("create-will-collapse-event", &OmbrelsTreeEvent::create_will_collapse_event)
        .factory("create-checkbox-changed-event", &OmbrelsTreeEvent::create_checkbox_changed_event)
        .method("initialize", &OmbrelsTreeEvent::initialize)
        .method("get-source-tree", &OmbrelsTreeEvent::get_source_tree)
        .method("get-tree-node", &OmbrelsTreeEvent::get_tree_node)
        .method("get-event-type", &OmbrelsTreeEvent::get_event_type);
}

// ---------------------------------------------------------------------------
// ombrels-click-event, ombrels-tree-click-event

Ref OmbrelsClickEvent::create(Ref cls, Ref source, Flag double_click)
{
    return create_instance(cls, source, double_click);
}

void OmbrelsClickEvent::initialize(Ref source, Flag double_click)
{
    FSource = source;
    FDoubleClick = double_click;
}

Ref OmbrelsClickEvent::get_source_component() { return FSource; }
Flag OmbrelsClickEvent::get_is_double_click() { return FDoubleClick; }
// Changes the event in place: everyone who holds a reference to this event reads the new flag from
// then on.
void OmbrelsClickEvent::set_is_double_click(Flag double_click) { FDoubleClick = double_click; }
// Lets a listener that gets either kind of click ask before it sends "get-tree-node", which this
// class doesn't define. The tree version answers the same message with 1.
Flag OmbrelsClickEvent::is_tree_click_event() { return 0; }

void OmbrelsClickEvent::define(cobrt::ClassDef<OmbrelsClickEvent>& c)
{
    c.factory("create", &OmbrelsClickEvent::create)
        .method("initialize", &OmbrelsClickEvent::initialize)
        .method("get-source-component", &OmbrelsClickEvent::get_source_component)
        .method("get-is-double-click", &OmbrelsClickEvent::get_is_double_click)
        .method("set-is-double-click", &OmbrelsClickEvent::set_is_double_click)
        .method("is-tree-click-event", &OmbrelsClickEvent::is_tree_click_event);
}

// Takes the node between source and flag, unlike the plain click event's "create", so a caller
// must know which of the two classes it is addressing.
Ref OmbrelsTreeClickEvent::create(Ref cls, Ref tree, Ref node, Flag double_click)
{
    return create_instance(cls, tree, node, double_click);
}

void OmbrelsTreeClickEvent::initialize(Ref tree, Ref node, Flag double_click)
{
    // Called directly, not sent as a message: "initialize" sent to this object would arrive at
    // this same method again. The superclass keeps the tree as its source component, so
    // "get-source-component" and "get-source-tree" answer the same reference.
    Super::initialize(tree, double_click);
    FNode = node;
}

Ref OmbrelsTreeClickEvent::get_source_tree() { return get_source_component(); }
Ref OmbrelsTreeClickEvent::get_tree_node() { return FNode; }
Flag OmbrelsTreeClickEvent::is_tree_click_event() { return 1; }

void OmbrelsTreeClickEvent::define(cobrt::ClassDef<OmbrelsTreeClickEvent>& c)
{
    // Lists just the messages that this class adds or answers in its own way; the double-click
    // getter and setter stay with the superclass.
    c.factory("create", &OmbrelsTreeClickEvent::create)
        .method("initialize", &OmbrelsTreeClickEvent::initialize)
        .method("get-source-tree", &OmbrelsTreeClickEvent::get_source_tree)
        .method("get-tree-node", &OmbrelsTreeClickEvent::get_tree_node)
        .method("is-tree-click-event", &OmbrelsTreeClickEvent::is_tree_click_event);
}

// ---------------------------------------------------------------------------
// ombrels-selection-event

Ref OmbrelsSelectionEvent::create(Ref cls, Ref source, Ref rectangle)
{
    return create_instance(cls, source, rectangle);
}

void OmbrelsSelectionEvent::initialize(Ref source, Ref rectangle)
{
    FSource = source;
    // The event keeps a reference to the rectangle, not a copy of its bounds.
    FRectangle = rectangle;
}

Ref OmbrelsSelectionEvent::get_source_component() { return FSource; }
Ref OmbrelsSelectionEvent::get_rectangular_selection() { return FRectangle; }

Flag OmbrelsSelectionEvent::is_selection_empty()
{
    // The rectangle is asked anew on every call, so the answer follows its present row count, not
    // the one at the time of the event. Just a count of exactly 0 means empty; columns aren't
    // looked at.
    return cobrt::invoke(FRectangle, "get-row-count").int32() == 0 ? 1 : 0;
}

void OmbrelsSelectionEvent::define(cobrt::ClassDef<OmbrelsSelectionEvent>& c)
{
    c.factory("create", &OmbrelsSelectionEvent::create)
        .method("initialize", &OmbrelsSelectionEvent::initialize)
        .method("get-source-component", &OmbrelsSelectionEvent::get_source_component)
        .method("get-rectangular-selection", &OmbrelsSelectionEvent::get_rectangular_selection)
        .method("is-selection-empty", &OmbrelsSelectionEvent::is_selection_empty);
}

// ---------------------------------------------------------------------------
// ombrels-item-event

Ref OmbrelsItemEvent::create(Ref cls, Ref selectable, Ref item, std::int32_t state_change)
{
    return create_instance(cls, selectable, item, state_change);
}

void OmbrelsItemEvent::initialize(Ref selectable, Ref item, std::int32_t state_change)
{
    FSelectable = selectable;
    FItem = item;
    // Stored unchecked and handed back unchanged; its meaning is a matter between the sender and
    // the listener.
    FStateChange = state_change;
}

Ref OmbrelsItemEvent::get_item_selectable() { return FSelectable; }
Ref OmbrelsItemEvent::get_item() { return FItem; }
std::int32_t OmbrelsItemEvent::get_state_change() { return FStateChange; }

void OmbrelsItemEvent::define(cobrt::ClassDef<OmbrelsItemEvent>& c)
{
    c.factory("create", &OmbrelsItemEvent::create)
        .method("initialize", &OmbrelsItemEvent::initialize)
        .method("get-item-selectable", &OmbrelsItemEvent::get_item_selectable)
        .method("get-item", &OmbrelsItemEvent::get_item)
        .method("get-state-change", &OmbrelsItemEvent::get_state_change);
}
