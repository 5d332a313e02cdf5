// The event classes that the library's components hand to their listeners:
// data only, filled once by "initialize" (through a create factory) and then
// read. Text getters move the stored fixed field into the caller's area.
#pragma once

#include "cobol/foundation/OmbBase.h"

// An action on a component or a chosen menu item.
class COBRT_API OmbrelsActionEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-action-event";

    // The first argument is the class object on which "create" is invoked; the others are those of
    // initialize, in the same order.
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref source, std::string_view action, std::string_view args);
    // Both texts may come in at any length but are kept in fields of 100 characters, so no more
    // than 100 of each can be read back.
    void initialize(cobrt::Ref source, std::string_view action, std::string_view args);
    cobrt::Ref get_source_component();
    // "get-action-command" and "get-action" are synonyms.
    void get_action(cobrt::Field out);
    // The text goes into the caller's own area and no length is returned, so the size of that area
    // is the caller's affair.
    void get_args(cobrt::Field out);
    static void define(cobrt::ClassDef<OmbrelsActionEvent>& c);

private:
    // A Ref does not keep its object alive: the host tests hold Refs whose objects have ended. The
    // source has to be used while it still exists.
    cobrt::Ref FSource;
    cobrt::PicX<100> FAction;
    cobrt::PicX<100> FArgs;
};

// A value changed by the client: the whole value text, 100 characters.
class COBRT_API OmbrelsValueChangeEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-value-change-event";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref source, std::string_view value);
    // The value is stored beside the source and not looked up in it later, so the event keeps the
    // text it was given even if the component changes again.
    void initialize(cobrt::Ref source, std::string_view value);
    cobrt::Ref get_source_component();
    void get_new_value(cobrt::Field out);
    static void define(cobrt::ClassDef<OmbrelsValueChangeEvent>& c);

private:
    cobrt::Ref FSource;
    cobrt::PicX<100> FValue;
};

// An attribute of the source component has a new value. The name and the value are both kept as
// fields of 100 characters, and the old value is not carried.
class COBRT_API OmbrelsAttributeChangeEvt : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-attribute-change-evt";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref source, std::string_view name, std::string_view value);
    void initialize(cobrt::Ref source, std::string_view name, std::string_view value);
    cobrt::Ref get_source_component();
    void get_attribute_name(cobrt::Field out);
    void get_new_value(cobrt::Field out);
    static void define(cobrt::ClassDef<OmbrelsAttributeChangeEvt>& c);

private:
    cobrt::Ref FSource;
    cobrt::PicX<100> FName;
    cobrt::PicX<100> FValue;
};

// Tree selection and expansion: the type says what happened.
class COBRT_API OmbrelsTreeEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-tree-event";
    // get_event_type hands these numbers out as a plain integer, so callers depend on the values
    // themselves. Changing or reordering them changes what existing listeners understand.
    enum Type : std::int32_t { selected = 0, unselected = 1, will_expand = 2, will_collapse = 3, checkbox_changed = 4 };

    // The general factory takes the type as a number. The five below leave it out and are each
    // named after one enumerator, will_expand being 2.
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref tree, std::int32_t type, cobrt::Ref node);
    static cobrt::Ref create_selected_event(cobrt::Ref cls, cobrt::Ref tree, cobrt::Ref node);
    static cobrt::Ref create_unselected_event(cobrt::Ref cls, cobrt::Ref tree, cobrt::Ref node);
    static cobrt::Ref create_will_expand_event(cobrt::Ref cls, cobrt::Ref tree, cobrt::Ref node);
    static cobrt::Ref create_will_collapse_event(cobrt::Ref cls, cobrt::Ref tree, cobrt::Ref node);
    static cobrt::Ref create_checkbox_changed_event(cobrt::Ref cls, cobrt::Ref tree, cobrt::Ref node);
    void initialize(cobrt::Ref tree, std::int32_t type, cobrt::Ref node);
    cobrt::Ref get_source_tree();
    cobrt::Ref get_tree_node();
    std::int32_t get_event_type();
    static void define(cobrt::ClassDef<OmbrelsTreeEvent>& c);

private:
    cobrt::Ref FTree;
    cobrt::Ref FNode;
    // Starts at 0, which is also the number of "selected", so the type means nothing until
    // initialize has run.
    std::int32_t FType = 0;
};

// A click on a component, and the base of the tree click below. It is the one event class here
// with a setter, so its double-click flag can change after creation.
class COBRT_API OmbrelsClickEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-click-event";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref source, cobrt::Flag double_click);
    void initialize(cobrt::Ref source, cobrt::Flag double_click);
    cobrt::Ref get_source_component();
    cobrt::Flag get_is_double_click();
    void set_is_double_click(cobrt::Flag double_click);
    // Lets a listener that was handed a click event find out whether it is the tree kind before
    // asking for a tree node, which only the derived class offers.
    virtual cobrt::Flag is_tree_click_event();
    static void define(cobrt::ClassDef<OmbrelsClickEvent>& c);

private:
    cobrt::Flag FDoubleClick = 0;
    cobrt::Ref FSource;
};

// A click on a tree node: the tree is the source component.
class COBRT_API OmbrelsTreeClickEvent : public OmbrelsClickEvent {
public:
    using Super = OmbrelsClickEvent;
    static constexpr std::string_view cobol_name = "ombrels-tree-click-event";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref tree, cobrt::Ref node, cobrt::Flag double_click);
    // Hides the base class's initialize and does not override it, as the parameters differ. The
    // node stands between the tree and the flag.
    void initialize(cobrt::Ref tree, cobrt::Ref node, cobrt::Flag double_click);
    // The class has no field for the tree, and the base's source field is private, so the tree has
    // to come through the base's own methods.
    cobrt::Ref get_source_tree();
    cobrt::Ref get_tree_node();
    cobrt::Flag is_tree_click_event() override;
    static void define(cobrt::ClassDef<OmbrelsTreeClickEvent>& c);

private:
    cobrt::Ref FNode;
};

// A table's selection: a cell rectangle of the table.
class COBRT_API OmbrelsSelectionEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-selection-event";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref source, cobrt::Ref rectangle);
    // Only a Ref to the rectangle is kept, with no row or column numbers beside it. Whether the
    // selection is empty is therefore asked of the rectangle, which must still be alive at that
    // time.
    void initialize(cobrt::Ref source, cobrt::Ref rectangle);
    cobrt::Ref get_source_component();
    cobrt::Ref get_rectangular_selection();
    // True when the rectangle's "get-row-count" answers 0.
    cobrt::Flag is_selection_empty();
    static void define(cobrt::ClassDef<OmbrelsSelectionEvent>& c);

private:
    cobrt::Ref FRectangle;
    cobrt::Ref FSource;
};

// An item's state changed: 1 selected, 2 deselected.
class COBRT_API OmbrelsItemEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-item-event";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref selectable, cobrt::Ref item, std::int32_t state_change);
    // The selectable is the component that offers the choice, and the item is the one entry in it
    // whose state changed.
    void initialize(cobrt::Ref selectable, cobrt::Ref item, std::int32_t state_change);
    cobrt::Ref get_item_selectable();
    cobrt::Ref get_item();
    std::int32_t get_state_change();
    static void define(cobrt::ClassDef<OmbrelsItemEvent>& c);

private:
    cobrt::Ref FItem;
    cobrt::Ref FSelectable;
    // The initial 0 is neither 1 nor 2, so an event that has not been initialised reports neither
    // change.
    std::int32_t FStateChange = 0;
};
