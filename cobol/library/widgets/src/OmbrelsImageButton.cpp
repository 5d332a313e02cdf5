// "ombrels-image-button": attributes through the component's own methods, and
// the clicks.
#include "cobol/widgets/OmbrelsImageButton.h"

#include "WidgetSupport.h"

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

// Presents a clickable image whose settings live as attributes in the component base, while
// FClicks holds the action command and the listeners. Setters turn flags and numbers into text,
// and getters read them back under the same key with a default of their own. An action goes to
// FClicks, with the base's action handed along. initialize must run before the click methods,
// since it makes FClicks.
const cobrt::Registrar<OmbrelsImageButton> gClass;

} // namespace

Ref OmbrelsImageButton::create(Ref cls, Ref placement, std::string_view image_set, Ref window)
{
    // The arguments after cls stand in the order initialize takes them.
    return create_instance(cls, placement, image_set, window);
}

void OmbrelsImageButton::initialize(Ref placement, std::string_view image_set, Ref window)
{
    OmbrelsComponent::initialize("I", placement, image_set, window);
    // Sent by name to self, so a subclass's set-image-set-name is the one used; the empty text is
    // the qualifier.
    cobrt::invoke(self(), "set-image-set-name", image_set, "");
    FClicks.Make(self());
}

Value OmbrelsImageButton::set_image_set_name(cobrt::ArgSpan args)
{
    return omb_widgets::WithOptionalText<std::string_view>(
        self(), "set-image-set-name", args, [this](std::string_view name, std::string_view qualifier) {
            // The name goes to two places, the component's arg and the image-name attribute, so
            // both are written together here. The qualifier goes only to the attribute.
            OmbrelsComponent::set_arg(name);
            SetAttribute("image-name", name, qualifier);
        });
}

void OmbrelsImageButton::get_image_set_name(cobrt::Field out) { OmbrelsComponent::get_attribute("image-name", out); }

void OmbrelsImageButton::set_user_image_size(Flag flag) { SetAttribute("useimgsz", flag ? "1" : "0", ""); }

Flag OmbrelsImageButton::get_use_image_size()
{
    // The default passed is yes, the opposite of the flags in OmbrelsImageComponent.
    return OmbrelsComponent::get_bool_attribute("useimgsz", Value::of_flag(1));
}

void OmbrelsImageButton::set_width(std::int32_t width) { SetAttribute("w", cobrt::edited_integer(width), ""); }

// The default of -1 tells an unset width from a stored 0.
std::int32_t OmbrelsImageButton::get_width() { return OmbrelsComponent::get_int_attribute("w", -1); }

void OmbrelsImageButton::set_height(std::int32_t height) { SetAttribute("h", cobrt::edited_integer(height), ""); }

std::int32_t OmbrelsImageButton::get_height() { return OmbrelsComponent::get_int_attribute("h", -1); }

void OmbrelsImageButton::get_action_command(cobrt::Field out) { FClicks.GetCommand(self(), out); }

void OmbrelsImageButton::set_action_command(std::string_view command) { FClicks.SetCommand(command); }

void OmbrelsImageButton::get_label(cobrt::Field out) { OmbrelsComponent::get_value(out); }

void OmbrelsImageButton::set_label(std::string_view label) { OmbrelsComponent::set_value(label); }

void OmbrelsImageButton::action(std::string_view action, std::string_view args)
{
    // The base's action is called by its qualified name; an unqualified call would come back to
    // this method and hand the action to FClicks again.
    FClicks.Action(self(), action, args, [this](std::string_view a, std::string_view b) {
        OmbrelsComponent::action(a, b);
    });
}

Ref OmbrelsImageButton::add_click_listener(Ref listener, std::string_view method)
{
    // Keep the returned callback: it, not the listener, is what remove_click_listener takes.
    return FClicks.AddListener(listener, method);
}

void OmbrelsImageButton::remove_click_listener(Ref callback) { FClicks.RemoveListener(callback); }

void OmbrelsImageButton::define(cobrt::ClassDef<OmbrelsImageButton>& c)
{
    using C = OmbrelsImageButton;
    // initialize calls set-image-set-name by this text, so a renamed entry must be renamed there
    // too.
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("set-image-set-name", &C::set_image_set_name)
        .method("get-image-set-name", &C::get_image_set_name)
        .method("set-user-image-size", &C::set_user_image_size)
        .method("get-use-image-size", &C::get_use_image_size)
        .method("set-width", &C::set_width)
        .method("get-width", &C::get_width)
        .method("set-height", &C::set_height)
        .method("get-height", &C::get_height)
        .method("get-action-command", &C::get_action_command)
        .method("set-action-command", &C::set_action_command)
        .method("get-label", &C::get_label)
        .method("set-label", &C::set_label)
        .method("is-focus-traversable-default", &C::is_focus_traversable_default)
        .method("action", &C::action)
        .method("add-click-listener", &C::add_click_listener)
        .method("remove-click-listener", &C::remove_click_listener);
}
