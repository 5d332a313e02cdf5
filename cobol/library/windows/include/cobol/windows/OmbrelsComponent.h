// "ombrels-component": the base class of every component of the library. Each
// one owns a component of the bridge, made when it initialises, and forwards
// its tag, value, argument text and attributes to it; the client's actions,
// value changes and attribute changes come back to its listeners. Subclasses
// override by name; what the class invokes on itself goes by name too, so an
// application's subclass sees it.
#pragma once

#include <cobol/foundation/OmbBase.h>

#include <initializer_list>
#include <string>
#include <string_view>

class COBRT_API OmbrelsComponent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-component";

    static cobrt::Ref create_do_not_use(cobrt::Ref cls, std::string_view type, cobrt::Ref placement,
                                        std::string_view argument, cobrt::Ref window);
    // Makes the bridge component at the placement's cell (0,0,0,0 without
    // one), bound to the window when there is one.
    void initialize(std::string_view type, cobrt::Ref placement, std::string_view argument, cobrt::Ref window);

    // Identity and binding
    std::int32_t get_token() const { return static_cast<std::int32_t>(FHandle); }
    cobrt::Ref get_window() const { return FWindow; }
    // An object or a number; the class never looks into it.
    void set_memento(const cobrt::Value& memento) { FMemento = memento; }
    cobrt::Value get_memento() const { return FMemento; }
    void get_specification(cobrt::Field out);
    void get_tag(cobrt::Field out);
    void set_tag(std::string_view tag);
    void set_arg(std::string_view argument);
    void get_value(cobrt::Field out);
    // The value up to size - 1 bytes (not cut to 99), NUL-ended in the caller's field.
    void get_value_with_size(std::int32_t size, cobrt::Field out);
    void set_value(std::string_view value);
    void set_parent(cobrt::Ref parent);
    void reset();
    void invalidate() { FValid = 0; }
    virtual cobrt::Flag is_container() { return 0; }
    cobrt::Flag is_added_to_window() const { return FAdded; }
    virtual void set_added_to_window(cobrt::Flag added) { FAdded = added; }
    // The first window stays for good.
    void set_window(cobrt::Ref window);

    // Attributes; the qualifier of the setters may be left out.
    void send_command_attribute(std::string_view key, std::string_view value);
    void get_attribute(std::string_view key, cobrt::Field out);
    void get_string_attribute(std::string_view key, cobrt::Field fallback, cobrt::Field out);
    void set_item_list_attribute(std::string_view key, cobrt::Ref list);
    cobrt::Value set_attribute(cobrt::ArgSpan args);
    cobrt::Value set_bool_attribute(cobrt::ArgSpan args);
    cobrt::Flag get_bool_attribute(std::string_view key, const cobrt::Value& fallback);
    cobrt::Value set_int_attribute(cobrt::ArgSpan args);
    std::int32_t get_int_attribute(std::string_view key, std::int32_t fallback);
    cobrt::Value set_double_attribute(cobrt::ArgSpan args);
    void get_double_attribute(std::string_view key, double fallback, double& result);
    void set_color_attribute(std::string_view key, cobrt::Ref colour);
    // Null here: subclasses that read colours back override it.
    cobrt::Ref get_color_attribute(std::string_view key);
    void set_tool_tip(std::string_view text);
    void request_focus();
    void set_enabled(cobrt::Flag flag);
    void set_opaque(cobrt::Flag flag);
    cobrt::Flag get_opaque();
    void set_visible(const cobrt::Value& flag);
    void set_enter_button(cobrt::Ref button);
    void set_font(cobrt::Ref font);
    void set_fg_color(cobrt::Ref colour);
    void set_bg_color(cobrt::Ref colour);

    // Layout constraints: attributes of the component that the client applies.
    void set_grid_x(std::int32_t column);
    void set_grid_y(std::int32_t row);
    void set_grid_width(std::int32_t cells);
    void set_grid_height(std::int32_t cells);
    void set_ipad_x(std::int32_t pad);
    void set_ipad_y(std::int32_t pad);
    void set_weight_x(std::int32_t weight);
    void set_weight_y(std::int32_t weight);
    // (insets[, qualifier]): "in" with the insets' spec.
    cobrt::Value set_insets(cobrt::ArgSpan args);
    // Through an insets object made for the call and finalized after it.
    void set_insets_nwse(std::int32_t north, std::int32_t west, std::int32_t south, std::int32_t east);
    // (text[, qualifier]): "f" and "a".
    cobrt::Value set_fill(cobrt::ArgSpan args);
    cobrt::Value set_anchor(cobrt::ArgSpan args);
    // The borders' spec under the caller's key; a null borders sends "".
    void set_borders_attribute(std::string_view key, cobrt::Ref borders);
    // ([column]): -1 while never set, whatever the placement gave; also
    // stored into an integer passed by reference.
    cobrt::Value get_grid_x(cobrt::ArgSpan args);
    cobrt::Value get_grid_y(cobrt::ArgSpan args);

    // Events: the hook first; unless it claims the event, the listeners in
    // the order added. Each event is finalized after its last listener.
    void action(std::string_view action, std::string_view args);
    cobrt::Flag action_hook(std::string_view, std::string_view) { return 0; }
    void fire_action_event(std::string_view action, std::string_view args);
    cobrt::Ref add_action_listener(cobrt::Ref listener, std::string_view method);
    void remove_action_listener(cobrt::Ref callback);
    void value_changed(std::string_view value);
    cobrt::Flag value_changed_hook(std::string_view) { return 0; }
    void fire_value_change_event(std::string_view value);
    cobrt::Ref add_value_change_listener(cobrt::Ref listener, std::string_view method);
    void remove_value_change_listener(cobrt::Ref callback);
    void attribute_changed(std::string_view name, std::string_view value);
    cobrt::Flag attribute_changed_hook(std::string_view, std::string_view) { return 0; }
    void fire_attribute_change_event(std::string_view name, std::string_view value);
    cobrt::Ref add_attribute_change_listener(cobrt::Ref listener, std::string_view method);
    void remove_attribute_listener(cobrt::Ref callback);

    static void define(cobrt::ClassDef<OmbrelsComponent>& c);

protected:
    // The component's own attribute calls, for subclasses' SUPER calls.
    void SetAttribute(std::string_view key, std::string_view value, std::string_view qualifier);
    void SendCommandAttribute(std::string_view key, std::string_view value);
    // Forgets the commands of these names ("name" or "name-...") that wait
    // for a client away: for a reset that sends again what they built.
    void DropStoredCommands(std::initializer_list<std::string_view> names);
    cobrt::Flag IsValid() const { return FValid; }

private:
    // Hands the event to the listeners as the list stands now, then finalizes it.
    static void Deliver(cobrt::Ref listeners, cobrt::Ref event);
    // "key, value[, qualifier]" after the value was turned into text.
    void SetIntConstraint(std::string_view key, std::int32_t value);
    cobrt::Value SetTextConstraint(cobrt::ArgSpan args, std::string_view key, std::string_view method);
    cobrt::Value GetGrid(cobrt::ArgSpan args, std::string_view key, std::string_view method);
    cobrt::Value SetTypedAttribute(cobrt::ArgSpan args, std::string_view method);

    std::uint32_t FHandle = 0;
    cobrt::Ref FWindow;
    cobrt::Ref FParent;
    cobrt::Flag FValid = 1;
    cobrt::Flag FAdded = 0;
    cobrt::Ref FValueListeners;
    cobrt::Ref FAttributeListeners;
    cobrt::Ref FActionListeners;
    cobrt::Value FMemento;
};
