// "ombrels-component": bridge component, attributes and listeners.
#include "cobol/windows/OmbrelsComponent.h"

#include "WindowArgs.h"

#include <cobol/BaseFunctions.h>

#include <string>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;
using omb_windows::ArgText;
using omb_windows::Z;
using omb_windows::WrongArguments;

namespace {

OmbClassRef gCollection("ordrdcll");
OmbClassRef gCallback("callback");
OmbClassRef gActionEvent("ombrels-action-event");
OmbClassRef gValueChangeEvent("ombrels-value-change-event");
OmbClassRef gAttributeChangeEvent("ombrels-attribute-change-evt");
OmbClassRef gFont("ombrels-font");
OmbClassRef gInsets("ombrels-insets");

const cobrt::Registrar<OmbrelsComponent> gClass;

// How the bridge hands texts back: 100 bytes, 2,000 for a specification.
constexpr std::size_t kText = 100;
constexpr std::size_t kSpecification = 2000;
// The typed getters read only the head of the value.
constexpr std::size_t kNumberText = 20;
constexpr std::size_t kDoubleText = 30;

Ref MakeList() { return cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref(); }

// A list made on first add when initialize never ran.
Ref AddListener(Ref& list, Ref listener, std::string_view method)
{
    if (!list)
        list = MakeList();
    // The callback, not the listener, is what the remove methods expect, so a caller that wants to
    // unsubscribe has to keep the returned reference.
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(list, "add", callback);
    return callback;
}

// A bridge text of N bytes, copied into the caller's field ending with a NUL there.
template <std::size_t N, class F>
void ReadBridgeText(Field out, F&& read)
{
    // The bridge writes into a buffer of its own fixed size, so the length of the caller's field
    // has no bearing on how much it may write.
    cobrt::PicX<N> text;
    read(text.data());
    out.set_z_nul_filled(text.z());
}

} // namespace

Ref OmbrelsComponent::create_do_not_use(Ref cls, std::string_view type, Ref placement, std::string_view argument,
                                        Ref window)
{
    return create_instance(cls, type, placement, argument, window);
}

void OmbrelsComponent::initialize(std::string_view type, Ref placement, std::string_view argument, Ref window)
{
    FParent = Ref();
    // The lists are made before the bridge is given this object's id, so an event naming the
    // object finds them in place.
    FActionListeners = MakeList();
    FValueListeners = MakeList();
    FAttributeListeners = MakeList();
    std::int32_t token = 0;
    // A component may be created before its window is known. It then starts with token 0, and
    // set_window supplies the real token later.
    if (window)
        token = cobrt::invoke(window, "get-token").int32();
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    // The placement fills the four numbers by reference; without one they all stay 0.
    if (placement)
        cobrt::invoke(placement, "get-coords", cobrt::by_ref(left), cobrt::by_ref(top), cobrt::by_ref(width),
                      cobrt::by_ref(height));
    // This call fills FHandle, which the other bridge calls in this class pass along, so
    // initialize has to run before any of them. The object's own id goes the other way and lets
    // the bridge refer to this component.
    BaseCreateComponent(&FHandle, self().id, Z(type).c_str(), left, top, width, height, Z(argument).c_str(),
                        static_cast<std::uint32_t>(token));
    FWindow = window;
}

void OmbrelsComponent::get_specification(Field out)
{
    ReadBridgeText<kSpecification>(out, [&](char* text) { BaseGetSpecification(FHandle, text); });
}

void OmbrelsComponent::get_tag(Field out)
{
    ReadBridgeText<kText>(out, [&](char* text) { BaseGetTag(FHandle, text); });
}

// A string_view need not end in a NUL, but the bridge reads C strings, so texts pass through Z
// first. The temporary string lives until the call returns, which means its pointer is good for
// that call only.
void OmbrelsComponent::set_tag(std::string_view tag) { BaseSetTag(FHandle, Z(tag).c_str()); }

void OmbrelsComponent::set_arg(std::string_view argument) { BaseSetArg(FHandle, Z(argument).c_str()); }

// At most 100 bytes are read here; get_value_with_size is the way to a longer value.
void OmbrelsComponent::get_value(Field out)
{
    ReadBridgeText<kText>(out, [&](char* text) { BaseGetValue(FHandle, text); });
}

void OmbrelsComponent::get_value_with_size(std::int32_t size, Field out)
{
    // A size of 0 or less leaves the caller's field unchanged. The test must precede the
    // conversion below, which would turn a negative size into a huge one.
    if (size < 1)
        return;
    std::string text(static_cast<std::size_t>(size), '\0');
    BaseGetValueWithSize(FHandle, text.data(), size);
    out.set_z_nul_filled(Field(text.data(), text.size()).z());
}

void OmbrelsComponent::set_value(std::string_view value)
{
    // The bridge reports through this byte, but no caller here needs the answer, so it is dropped.
    std::uint8_t changed = 0;
    BaseSetValue(FHandle, &changed, Z(value).c_str(), 1);
}

void OmbrelsComponent::set_parent(Ref parent)
{
    if (FParent)
        BaseDebugMsg("Illegal state: cannot set parent twice");
    if (!parent)
        BaseDebugMsg("Illegal argument: parent cannot be null");
    FParent = parent;
}

void OmbrelsComponent::reset() { BaseReset(FHandle); }

void OmbrelsComponent::set_window(Ref window)
{
    if (!window) {
        BaseDebugMsg("ERROR: component.set-window NULL window");
        return;
    }
    // The first window is bound for good, and its token is sent to the bridge to complete a
    // component that was created without a window.
    if (!FWindow) {
        FWindow = window;
        BaseSetWindow(FHandle, static_cast<std::uint32_t>(cobrt::invoke(window, "get-token").int32()));
    }
    // Right after the first binding the two are equal, so the message appears only when a
    // different window is passed later. The component then keeps its first window.
    if (FWindow != window)
        BaseDebugMsg("ERROR: component.set-window reset window");
}

// ---------------------------------------------------------------------------
// Attributes

void OmbrelsComponent::SetAttribute(std::string_view key, std::string_view value, std::string_view qualifier)
{
    std::uint8_t changed = 0;
    // The bridge takes the qualifier before the value, while this class's own methods put the
    // value second and the optional qualifier last.
    BaseSetAttribute(FHandle, &changed, Z(key).c_str(), Z(qualifier).c_str(), Z(value).c_str());
}

void OmbrelsComponent::SendCommandAttribute(std::string_view key, std::string_view value)
{
    BaseSendCommandAttribute(FHandle, Z(key).c_str(), Z(value).c_str());
}

void OmbrelsComponent::DropStoredCommands(std::initializer_list<std::string_view> names)
{
    for (const std::string_view name : names)
        BaseDropStoredCommands(FHandle, Z(name).c_str());
}

void OmbrelsComponent::send_command_attribute(std::string_view key, std::string_view value)
{
    SendCommandAttribute(key, value);
}

void OmbrelsComponent::get_attribute(std::string_view key, Field out)
{
    ReadBridgeText<kText>(out, [&](char* text) { BaseGetAttribute(FHandle, text, Z(key).c_str(), ""); });
}

// An attribute that was never set and one set to an empty text look the same here: both give the
// fallback, cut to 100 bytes. The read goes through "get-attribute" by name, so an override
// applies to this getter too.
void OmbrelsComponent::get_string_attribute(std::string_view key, Field fallback, Field out)
{
    cobrt::invoke(self(), "get-attribute", key, out);
    if (out.is_empty())
        out.set_padded(fallback.bytes().substr(0, kText));
}

void OmbrelsComponent::set_item_list_attribute(std::string_view key, Ref list)
{
    // The list is passed by its object id; its items are not turned into text here.
    BaseSetItemListAttribute(FHandle, Z(key).c_str(), list.id);
}

Value OmbrelsComponent::set_attribute(cobrt::ArgSpan args)
{
    std::string_view key, value, qualifier;
    // The qualifier is optional, so the arguments arrive as a span and are checked by hand. Two or
    // three texts are accepted, and nothing reaches the bridge until all of them have been read;
    // an omitted qualifier stays empty.
    if (args.size() < 2 || args.size() > 3 || !ArgText(args[0], key) || !ArgText(args[1], value) ||
        (args.size() == 3 && !ArgText(args[2], qualifier))) {
        WrongArguments(self(), "set-attribute");
        return {};
    }
    SetAttribute(key, value, qualifier);
    return {};
}

// Common body of the boolean, integer and double setters. It turns the value into text and hands
// it to "set-attribute" by name, so an override of that one method sees typed values as well. The
// method name selects the accepted kinds and also appears in the error report.
Value OmbrelsComponent::SetTypedAttribute(cobrt::ArgSpan args, std::string_view method)
{
    std::string_view key, qualifier;
    std::string text;
    bool ok = (args.size() == 2 || args.size() == 3) && ArgText(args[0], key) &&
              (args.size() == 2 || ArgText(args[2], qualifier));
    if (ok) {
        const cobrt::detail::ValueParam value(args[1]);
        // A boolean may come as a flag or as an integer, and anything but 0 becomes "1", so 5 is
        // sent as "1". The other two setters are strict: an integer given to
        // "set-double-attribute" is reported as a wrong argument, not converted.
        if (method == "set-bool-attribute" && value.ok && value.v.kind() == cobrt::Kind::flag)
            text = value.v.flag() != 0 ? "1" : "0";
        else if (method == "set-bool-attribute" && value.ok && value.v.kind() == cobrt::Kind::int32)
            text = value.v.int32() != 0 ? "1" : "0";
        else if (method == "set-int-attribute" && value.ok && value.v.kind() == cobrt::Kind::int32)
            text = cobrt::edited_integer(value.v.int32());
        else if (method == "set-double-attribute" && value.ok && value.v.kind() == cobrt::Kind::real) {
            char area[kBaseFormatDoubleSize];
            const double d = value.v.real();
            BaseFormatDouble(area, &d);
            text = area;
        } else
            ok = false;
    }
    if (!ok) {
        WrongArguments(self(), method);
        return {};
    }
    // The qualifier is passed on only if the caller gave one, so "set-attribute" receives as many
    // arguments as the typed setter did.
    if (args.size() == 3)
        cobrt::invoke(self(), "set-attribute", key, text, qualifier);
    else
        cobrt::invoke(self(), "set-attribute", key, text);
    return {};
}

Value OmbrelsComponent::set_bool_attribute(cobrt::ArgSpan args) { return SetTypedAttribute(args, "set-bool-attribute"); }
Value OmbrelsComponent::set_int_attribute(cobrt::ArgSpan args) { return SetTypedAttribute(args, "set-int-attribute"); }
Value OmbrelsComponent::set_double_attribute(cobrt::ArgSpan args)
{
    return SetTypedAttribute(args, "set-double-attribute");
}

// The fallback is used only for an empty attribute, and an integer fallback is first reduced to 0
// or 1. Any other text is true unless it is exactly "0", so "false" and "00" both answer 1.
Flag OmbrelsComponent::get_bool_attribute(std::string_view key, const Value& fallback)
{
    cobrt::PicX<kText> value;
    cobrt::invoke(self(), "get-attribute", key, value);
    const std::string_view text = value.z().substr(0, kNumberText);
    if (text.empty())
        return fallback.kind() == cobrt::Kind::int32 ? Flag(fallback.int32() != 0) : fallback.flag();
    return text == "0" ? 0 : 1;
}

std::int32_t OmbrelsComponent::get_int_attribute(std::string_view key, std::int32_t fallback)
{
    cobrt::PicX<kText> value;
    cobrt::invoke(self(), "get-attribute", key, value);
    const std::string_view text = value.z().substr(0, kNumberText);
    // The text is tested as a number before it is converted. With a fallback of -1, both an empty
    // attribute and "abc" give -1, while "12" gives 12.
    if (text.empty() || !cobrt::numval(text))
        return fallback;
    return cobrt::numval_int32(text);
}

// The result is returned through the reference and is set on every path: the parsed number, or the
// fallback when the text is empty or not numeric.
void OmbrelsComponent::get_double_attribute(std::string_view key, double fallback, double& result)
{
    cobrt::PicX<kText> value;
    cobrt::invoke(self(), "get-attribute", key, value);
    const std::string_view text = value.z().substr(0, kDoubleText);
    const std::optional<double> number = text.empty() ? std::nullopt : cobrt::numval(text);
    result = number ? *number : fallback;
}

// The colour is turned into its spec at once and the object is not kept, so changing the attribute
// later takes another call. The caller must pass a colour, since the spec is asked of the object
// itself.
void OmbrelsComponent::set_color_attribute(std::string_view key, Ref colour)
{
    cobrt::PicX<kText> spec;
    cobrt::invoke(colour, "get-spec", spec);
    cobrt::invoke(self(), "set-attribute", key, spec.z());
}

Ref OmbrelsComponent::get_color_attribute(std::string_view) { return {}; }

void OmbrelsComponent::set_tool_tip(std::string_view text) { cobrt::invoke(self(), "set-attribute", "ttip", text); }

void OmbrelsComponent::request_focus() { cobrt::invoke(self(), "send-command-attribute", "rfoc", ""); }

void OmbrelsComponent::set_enabled(Flag flag) { cobrt::invoke(self(), "set-bool-attribute", "enabled", flag); }

void OmbrelsComponent::set_opaque(Flag flag) { cobrt::invoke(self(), "set-bool-attribute", "opaque", flag); }

Flag OmbrelsComponent::get_opaque()
{
    return cobrt::invoke(self(), "get-bool-attribute", "opaque", Flag{0}).flag();
}

// Callers may pass a flag or an integer. Both are reduced to 0 or 1 here, so 7 is forwarded as 1
// and "set-bool-attribute" is always given a flag.
void OmbrelsComponent::set_visible(const Value& flag)
{
    const Flag visible = flag.kind() == cobrt::Kind::int32 ? Flag(flag.int32() != 0) : Flag(flag.flag() != 0);
    cobrt::invoke(self(), "set-bool-attribute", "visible", visible);
}

// The button is named by its tag, which is read at this moment. The tag therefore has to be set
// beforehand, and a later change to it is not followed.
void OmbrelsComponent::set_enter_button(Ref button)
{
    cobrt::PicX<kText> tag;
    cobrt::invoke(button, "get-tag", tag);
    cobrt::invoke(self(), "set-attribute", "eb", tag.z());
}

void OmbrelsComponent::set_font(Ref font)
{
    cobrt::PicX<kText> spec;
    // The spec is asked of the font class with the font as an argument, so the font reference is
    // not itself the receiver of the call.
    cobrt::invoke(gFont.get(), "get-safe-spec", font, spec);
    cobrt::invoke(self(), "set-attribute", "fn", spec.z());
}

void OmbrelsComponent::set_fg_color(Ref colour) { cobrt::invoke(self(), "set-color-attribute", "fc", colour); }
void OmbrelsComponent::set_bg_color(Ref colour) { cobrt::invoke(self(), "set-color-attribute", "bc", colour); }

// ---------------------------------------------------------------------------
// Layout constraints

void OmbrelsComponent::SetIntConstraint(std::string_view key, std::int32_t value)
{
    // Layout constraints are ordinary integer attributes. The keys must match those used for
    // reading: get_grid_x and get_grid_y look up the same "gridx" and "gridy" that are set below.
    cobrt::invoke(self(), "set-int-attribute", key, value);
}

void OmbrelsComponent::set_grid_x(std::int32_t column) { SetIntConstraint("gridx", column); }
void OmbrelsComponent::set_grid_y(std::int32_t row) { SetIntConstraint("gridy", row); }
void OmbrelsComponent::set_grid_width(std::int32_t cells) { SetIntConstraint("gridwidth", cells); }
void OmbrelsComponent::set_grid_height(std::int32_t cells) { SetIntConstraint("gridheight", cells); }
void OmbrelsComponent::set_ipad_x(std::int32_t pad) { SetIntConstraint("ipadx", pad); }
void OmbrelsComponent::set_ipad_y(std::int32_t pad) { SetIntConstraint("ipady", pad); }
void OmbrelsComponent::set_weight_x(std::int32_t weight) { SetIntConstraint("wx", weight); }
void OmbrelsComponent::set_weight_y(std::int32_t weight) { SetIntConstraint("wy", weight); }

Value OmbrelsComponent::set_insets(cobrt::ArgSpan args)
{
    // This line runs before the number of arguments is checked, so an empty span is given a
    // default argument instead of having its first element read.
    const cobrt::detail::ScalarParam<Ref> insets(args.empty() ? cobrt::Arg{} : args[0]);
    std::string_view qualifier;
    if (args.empty() || args.size() > 2 || !insets.ok || (args.size() == 2 && !ArgText(args[1], qualifier))) {
        WrongArguments(self(), "set-insets");
        return {};
    }
    cobrt::PicX<kText> spec;
    // Null insets are accepted. The spec is then left as it was created and the attribute is still
    // sent.
    if (insets.v)
        cobrt::invoke(insets.v, "get-spec", spec);
    // The qualifier is always passed here, empty if the caller gave none, so an override of
    // "set-attribute" must accept three arguments.
    cobrt::invoke(self(), "set-attribute", "in", spec.z(), qualifier);
    return {};
}

void OmbrelsComponent::set_insets_nwse(std::int32_t north, std::int32_t west, std::int32_t south, std::int32_t east)
{
    const Ref insets = cobrt::invoke(gInsets.get(), "create", north, west, south, east).ref();
    cobrt::invoke(self(), "set-insets", insets);
    // The insets object only serves to produce the spec, and set_insets has already turned it into
    // text, so it can be finalized as soon as that call returns.
    cobrt::invoke(insets, "finalize");
}

// Common body of set_fill and set_anchor, which supply the key. The caller gives the value and, if
// wanted, a qualifier; any other number or kind of arguments is reported under the public method
// name.
Value OmbrelsComponent::SetTextConstraint(cobrt::ArgSpan args, std::string_view key, std::string_view method)
{
    std::string_view value, qualifier;
    if (args.empty() || args.size() > 2 || !ArgText(args[0], value) ||
        (args.size() == 2 && !ArgText(args[1], qualifier))) {
        WrongArguments(self(), method);
        return {};
    }
    cobrt::invoke(self(), "set-attribute", key, value, qualifier);
    return {};
}

Value OmbrelsComponent::set_fill(cobrt::ArgSpan args) { return SetTextConstraint(args, "f", "set-fill"); }
Value OmbrelsComponent::set_anchor(cobrt::ArgSpan args) { return SetTextConstraint(args, "a", "set-anchor"); }

// Null borders are allowed and still send the attribute, with the spec left as created. As with
// colours, later changes to the borders object need another call.
void OmbrelsComponent::set_borders_attribute(std::string_view key, Ref borders)
{
    cobrt::PicX<kText> spec;
    if (borders)
        cobrt::invoke(borders, "get-spec", spec);
    cobrt::invoke(self(), "set-attribute", key, spec.z());
}

Value OmbrelsComponent::GetGrid(cobrt::ArgSpan args, std::string_view key, std::string_view method)
{
    // The optional argument receives the result, so it must be an integer passed by reference.
    // This check is what makes the cast and the write through its pointer below valid.
    if (args.size() > 1 || (args.size() == 1 && (args[0].kind != cobrt::Kind::int32 || !args[0].by_ref))) {
        WrongArguments(self(), method);
        return {};
    }
    // The value -1 stands for a position that was never set or is not a number.
    const std::int32_t value = cobrt::invoke(self(), "get-int-attribute", key, std::int32_t{-1}).int32();
    if (args.size() == 1)
        *static_cast<std::int32_t*>(args[0].u.p) = value;
    // The value is returned in both forms of the call, including the one that has already stored
    // it in the caller's variable.
    return Value::of_int32(value);
}

Value OmbrelsComponent::get_grid_x(cobrt::ArgSpan args) { return GetGrid(args, "gridx", "get-grid-x"); }
Value OmbrelsComponent::get_grid_y(cobrt::ArgSpan args) { return GetGrid(args, "gridy", "get-grid-y"); }

// ---------------------------------------------------------------------------
// Events

void OmbrelsComponent::Deliver(Ref listeners, Ref event)
{
    // The listeners are told first and the event is finalized as soon as notify returns. A
    // listener must therefore take what it needs from the event during its call and not keep the
    // event for later.
    cobrt::notify(listeners, event);
    // Client actions must not grow the number of live objects.
    cobrt::invoke(event, "finalize");
}

// The hook decides first: a subclass that handles the action itself answers a nonzero flag, and
// the listeners are then not told. Only 0 lets the action go on to "fire-action-event". Both steps
// are called by name, so either can be overridden alone.
void OmbrelsComponent::action(std::string_view action, std::string_view args)
{
    if (cobrt::invoke(self(), "action-hook", action, args).flag() == 0)
        cobrt::invoke(self(), "fire-action-event", action, args);
}

void OmbrelsComponent::fire_action_event(std::string_view action, std::string_view args)
{
    // The event carries this component as its source, so one listener can serve several components
    // and still tell them apart.
    Deliver(FActionListeners, cobrt::invoke(gActionEvent.get(), "create", self(), action, args).ref());
}

Ref OmbrelsComponent::add_action_listener(Ref listener, std::string_view method)
{
    return AddListener(FActionListeners, listener, method);
}

void OmbrelsComponent::remove_action_listener(Ref callback) { cobrt::invoke(FActionListeners, "remove", callback); }

// Works like action, but with a hook and a listener list of its own. A nonzero answer from
// "value-changed-hook" stops only this value event; action listeners are not involved.
void OmbrelsComponent::value_changed(std::string_view value)
{
    if (cobrt::invoke(self(), "value-changed-hook", value).flag() == 0)
        cobrt::invoke(self(), "fire-value-change-event", value);
}

void OmbrelsComponent::fire_value_change_event(std::string_view value)
{
    Deliver(FValueListeners, cobrt::invoke(gValueChangeEvent.get(), "create", self(), value).ref());
}

Ref OmbrelsComponent::add_value_change_listener(Ref listener, std::string_view method)
{
    return AddListener(FValueListeners, listener, method);
}

// Expects the callback that add_value_change_listener returned, not the listener object.
void OmbrelsComponent::remove_value_change_listener(Ref callback)
{
    cobrt::invoke(FValueListeners, "remove", callback);
}

// The third event path, with the same rule: the hook is asked first and listeners hear of the
// change only if it answers 0. The list it serves is the one filled by
// add_attribute_change_listener.
void OmbrelsComponent::attribute_changed(std::string_view name, std::string_view value)
{
    if (cobrt::invoke(self(), "attribute-changed-hook", name, value).flag() == 0)
        cobrt::invoke(self(), "fire-attribute-change-event", name, value);
}

void OmbrelsComponent::fire_attribute_change_event(std::string_view name, std::string_view value)
{
    Deliver(FAttributeListeners, cobrt::invoke(gAttributeChangeEvent.get(), "create", self(), name, value).ref());
}

Ref OmbrelsComponent::add_attribute_change_listener(Ref listener, std::string_view method)
{
    return AddListener(FAttributeListeners, listener, method);
}

void OmbrelsComponent::remove_attribute_listener(Ref callback)
{
    cobrt::invoke(FAttributeListeners, "remove", callback);
}

// The strings here are the names that cobrt::invoke looks up, also for calls within this class.
// Renaming "get-attribute", for instance, would break the typed getters, and the compiler would
// not notice. Internal helpers such as SetTypedAttribute and Deliver are not listed, so they can
// be reached only from C++.
void OmbrelsComponent::define(cobrt::ClassDef<OmbrelsComponent>& c)
{
    using C = OmbrelsComponent;
    c.factory("create-do-not-use", &C::create_do_not_use)
        .method("initialize", &C::initialize)
        .method("get-token", &C::get_token)
        .method("get-window", &C::get_window)
        .method("set-memento", &C::set_memento)
        .method("get-memento", &C::get_memento)
        .method("get-specification", &C::get_specification)
        .method("get-tag", &C::get_tag)
        .method("set-tag", &C::set_tag)
        .method("set-arg", &C::set_arg)
        .method("get-value", &C::get_value)
        .method("get-value-with-size", &C::get_value_with_size)
        .method("set-value", &C::set_value)
        .method("set-parent", &C::set_parent)
        .method("reset", &C::reset)
        .method("invalidate", &C::invalidate)
        .method("is-container", &C::is_container)
        .method("is-added-to-window", &C::is_added_to_window)
        .method("set-added-to-window", &C::set_added_to_window)
        .method("set-window", &C::set_window)
        .method("send-command-attribute", &C::send_command_attribute)
        .method("get-attribute", &C::get_attribute)
        .method("get-string-attribute", &C::get_string_attribute)
        .method("set-item-list-attribute", &C::set_item_list_attribute)
        .method("set-attribute", &C::set_attribute)
        .method("get-bool-attribute", &C::get_bool_attribute)
        .method("set-bool-attribute", &C::set_bool_attribute)
        .method("set-tool-tip", &C::set_tool_tip)
        .method("request-focus", &C::request_focus)
        .method("get-int-attribute", &C::get_int_attribute)
        .method("set-int-attribute", &C::set_int_attribute)
        .method("get-double-attribute", &C::get_double_attribute)
        .method("set-double-attribute", &C::set_double_attribute)
        .method("set-enabled", &C::set_enabled)
        .method("set-opaque", &C::set_opaque)
        .method("get-opaque", &C::get_opaque)
        .method("set-visible", &C::set_visible)
        .method("set-enter-button", &C::set_enter_button)
        .method("set-font", &C::set_font)
        .method("get-color-attribute", &C::get_color_attribute)
        .method("set-color-attribute", &C::set_color_attribute)
        .method("set-fg-color", &C::set_fg_color)
        .method("set-bg-color", &C::set_bg_color)
        .method("set-grid-x", &C::set_grid_x)
        .method("set-grid-y", &C::set_grid_y)
        .method("set-grid-width", &C::set_grid_width)
        .method("set-grid-height", &C::set_grid_height)
        .method("set-ipad-x", &C::set_ipad_x)
        .method("set-ipad-y", &C::set_ipad_y)
        .method("set-weight-x", &C::set_weight_x)
        .method("set-weight-y", &C::set_weight_y)
        .method("set-insets", &C::set_insets)
        .method("set-insets-nwse", &C::set_insets_nwse)
        .method("set-fill", &C::set_fill)
        .method("set-anchor", &C::set_anchor)
        .method("set-borders-attribute", &C::set_borders_attribute)
        .method("get-grid-x", &C::get_grid_x)
        .method("get-grid-y", &C::get_grid_y)
        .method("action", &C::action)
        .method("action-hook", &C::action_hook)
        .method("fire-action-event", &C::fire_action_event)
        .method("add-action-listener", &C::add_action_listener)
        .method("remove-action-listener", &C::remove_action_listener)
        .method("value-changed", &C::value_changed)
        .method("value-changed-hook", &C::value_changed_hook)
        .method("fire-value-change-event", &C::fire_value_change_event)
        .method("add-value-change-listener", &C::add_value_change_listener)
        .method("remove-value-change-listener", &C::remove_value_change_listener)
        .method("attribute-changed", &C::attribute_changed)
        .method("attribute-changed-hook", &C::attribute_changed_hook)
        .method("fire-attribute-change-event", &C::fire_attribute_change_event)
        .method("add-attribute-change-listener", &C::add_attribute_change_listener)
        .method("remove-attribute-listener", &C::remove_attribute_listener);
}
