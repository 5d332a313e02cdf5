// "ombrels-text-label": the label's text and its five attributes.
#include "cobol/widgets/OmbrelsTextLabel.h"

#include "WidgetSupport.h"

using cobrt::Flag;
using cobrt::Ref;
using omb_widgets::CallComponent;

namespace {

// Registers the text label and keeps its width, alignment, shadow, margin and move handle as
// component attributes, each with a getter that supplies a default. A label is set up either by
// initialize, with text and value, or by initialize_type, through which a subclass names its own
// type. The drag-and-drop method names are also registered, and all of them lead to one shared
// method.
const cobrt::Registrar<OmbrelsTextLabel> gClass;

} // namespace

Ref OmbrelsTextLabel::create(Ref cls, Ref placement, std::string_view text, Ref window)
{
    return create_instance(cls, placement, text, window);
}

void OmbrelsTextLabel::initialize(Ref placement, std::string_view text, Ref window)
{
    // The text is used twice, as creation text here and as the value below, so "Hello" gives
    // "L:Hello:Hello".
    Super::initialize("L", placement, text, window);
    Super::set_value(text);
}

void OmbrelsTextLabel::initialize_type(std::string_view type, Ref placement, Ref window)
{
    // Neither creation text nor value is set on this path: type "I" gives "I::". A subclass that
    // wants a text has to set it afterwards.
    Super::initialize(type, placement, "", window);
}

void OmbrelsTextLabel::set_width(std::int32_t width)
{
    CallComponent(*this, &Super::set_int_attribute, "w", width);
}

std::int32_t OmbrelsTextLabel::get_width() { return Super::get_int_attribute("w", 0); }

cobrt::Value OmbrelsTextLabel::set_alignment(cobrt::ArgSpan args)
{
    // The lead argument must be a text, so a number such as 3 raises and leaves the alignment
    // alone. "R" with the qualifier "q" goes out as "$q$R" under "j".
    return omb_widgets::WithOptionalText<std::string_view>(
        self(), "set-alignment", args,
        [&](std::string_view alignment, std::string_view qualifier) { SetAttribute("j", alignment, qualifier); });
}

void OmbrelsTextLabel::get_alignment(cobrt::Field out)
{
    // The base getter takes its default as a COBOL field, so "L" is first placed in a local one.
    // The answer goes into the caller's field and is bounded by that field's size.
    cobrt::PicX<100> fallback;
    fallback.set_z("L");
    Super::get_string_attribute("j", fallback.field(), out);
}

void OmbrelsTextLabel::set_shadow(Flag shadow)
{
    CallComponent(*this, &Super::set_bool_attribute, "shadow", shadow);
}

// The default is 1 here, so a label whose shadow was never set reports one; the move handle
// defaults to 0.
Flag OmbrelsTextLabel::get_shadow() { return Super::get_bool_attribute("shadow", cobrt::Value::of_flag(1)); }

void OmbrelsTextLabel::set_margin(std::int32_t margin)
{
    CallComponent(*this, &Super::set_int_attribute, "margin", margin);
}

std::int32_t OmbrelsTextLabel::get_margin() { return Super::get_int_attribute("margin", 0); }

// The parameter hides the method of the same name, so the Super:: qualifier is needed to reach the
// base operation.
void OmbrelsTextLabel::action(std::string_view action, std::string_view args) { Super::action(action, args); }

void OmbrelsTextLabel::set_is_move_handle(Flag move)
{
    CallComponent(*this, &Super::set_bool_attribute, "move", move);
}

Flag OmbrelsTextLabel::get_is_move_handle() { return Super::get_bool_attribute("move", cobrt::Value::of_flag(0)); }

void OmbrelsTextLabel::define(cobrt::ClassDef<OmbrelsTextLabel>& c)
{
    using C = OmbrelsTextLabel;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("initialize-type", &C::initialize_type)
        .method("set-width", &C::set_width)
        .method("get-width", &C::get_width)
        .method("set-alignment", &C::set_alignment)
        .method("get-alignment", &C::get_alignment)
        .method("set-shadow", &C::set_shadow)
        .method("get-shadow", &C::get_shadow)
        .method("set-margin", &C::set_margin)
        .method("get-margin", &C::get_margin)
        .method("action", &C::action)
        .method("set-is-move-handle", &C::set_is_move_handle)
        .method("get-is-move-handle", &C::get_is_move_handle);
    // Nine names share one method, so callers can still invoke each of them on a label. A new
    // drag-and-drop name only needs adding to this list.
    for (const char* ignored : {"create-drop-event-obj", "get-drag-over-bg-color", "get-drag-over-fg-color",
                                "set-drag-over-bg-color", "set-drag-over-fg-color", "add-drop-listener",
                                "remove-drop-listener", "add-accept-drop", "remove-accept-drop"})
        c.method(ignored, &C::ignore_drag_and_drop);
    c.method("is-focus-traversable-default", &C::is_focus_traversable_default);
}
