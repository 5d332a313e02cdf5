// "ombrels-label-button": its attributes and clicks.
#include "cobol/widgets/OmbrelsLabelButton.h"

using cobrt::Ref;

namespace {

// Makes a text label clickable and gives it two displacements, three sets of borders and an image
// set name. The displacements and the image set name are text attributes of the base; borders are
// kept as references and also sent on under a key. The command and the listeners belong to
// FClicks, which initialize makes, so initialize must run before the click methods. An action goes
// to FClicks together with the text label's own handler.
const cobrt::Registrar<OmbrelsLabelButton> gClass;

} // namespace

Ref OmbrelsLabelButton::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

void OmbrelsLabelButton::initialize(Ref placement, Ref window)
{
    // The type "I" is the one OmbrelsImageButton passes as well.
    OmbrelsTextLabel::initialize_type("I", placement, window);
    SetAttribute("drawValue", "1", "");
    FClicks.Make(self());
}

// The label is the component's value, so set_label and the base's set_value change the same text.
void OmbrelsLabelButton::get_label(cobrt::Field out) { OmbrelsComponent::get_value(out); }

void OmbrelsLabelButton::set_label(std::string_view label) { OmbrelsComponent::set_value(label); }

std::int32_t OmbrelsLabelButton::get_horizontal_displacement()
{
    // The default is 0, so an unset offset reads as no displacement.
    return OmbrelsComponent::get_int_attribute("downOffX", 0);
}

void OmbrelsLabelButton::set_horizontal_displacement(std::int32_t offset)
{
    SetAttribute("downOffX", cobrt::edited_integer(offset), "");
}

std::int32_t OmbrelsLabelButton::get_vertical_displacement()
{
    return OmbrelsComponent::get_int_attribute("downOffY", 0);
}

void OmbrelsLabelButton::set_vertical_displacement(std::int32_t offset)
{
    SetAttribute("downOffY", cobrt::edited_integer(offset), "");
}

void OmbrelsLabelButton::set_text_displacement(std::int32_t horizontal, std::int32_t vertical)
{
    // Both are sent by name, so a subclass that replaces one of the two setters is still obeyed
    // here.
    cobrt::invoke(self(), "set-horizontal-displacement", horizontal);
    cobrt::invoke(self(), "set-vertical-displacement", vertical);
}

// The first argument is the caller's own field, one of the three borders members, and key is the
// attribute that goes with it. The field takes the reference even when it is null, but a null is
// not sent on to set-borders-attribute.
void OmbrelsLabelButton::SetBorders(Ref& kept, std::string_view key, Ref borders)
{
    kept = borders;
    if (borders)
        cobrt::invoke(self(), "set-borders-attribute", key, borders);
}

void OmbrelsLabelButton::set_up_borders(Ref borders) { SetBorders(FUpBorders, "upb", borders); }
void OmbrelsLabelButton::set_over_borders(Ref borders) { SetBorders(FOverBorders, "ovb", borders); }
void OmbrelsLabelButton::set_down_borders(Ref borders) { SetBorders(FDownBorders, "dnb", borders); }

void OmbrelsLabelButton::get_image_set_name(cobrt::Field out) { OmbrelsComponent::get_attribute("imagename", out); }

// The key has no hyphen, unlike the "image-name" of OmbrelsImageButton.
void OmbrelsLabelButton::set_image_set_name(std::string_view name) { SetAttribute("imagename", name, ""); }

void OmbrelsLabelButton::get_action_command(cobrt::Field out) { FClicks.GetCommand(self(), out); }

void OmbrelsLabelButton::set_action_command(std::string_view command) { FClicks.SetCommand(command); }

void OmbrelsLabelButton::action(std::string_view action, std::string_view args)
{
    // The text label's action is handed over as a callable; its qualified name keeps the call from
    // returning to this method.
    FClicks.Action(self(), action, args, [this](std::string_view a, std::string_view b) {
        OmbrelsTextLabel::action(a, b);
    });
}

Ref OmbrelsLabelButton::add_click_listener(Ref listener, std::string_view method)
{
    return FClicks.AddListener(listener, method);
}

// Takes the callback that add_click_listener returned, not the listener.
void OmbrelsLabelButton::remove_click_listener(Ref callback) { FClicks.RemoveListener(callback); }

void OmbrelsLabelButton::define(cobrt::ClassDef<OmbrelsLabelButton>& c)
{
    using C = OmbrelsLabelButton;
    // set_text_displacement calls the two displacement setters by these names, so the texts must
    // match.
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-label", &C::get_label)
        .method("set-label", &C::set_label)
        .method("get-horizontal-displacement", &C::get_horizontal_displacement)
        .method("set-horizontal-displacement", &C::set_horizontal_displacement)
        .method("get-vertical-displacement", &C::get_vertical_displacement)
        .method("set-vertical-displacement", &C::set_vertical_displacement)
        .method("set-text-displacement", &C::set_text_displacement)
        .method("get-up-borders", &C::get_up_borders)
        .method("set-up-borders", &C::set_up_borders)
        .method("get-over-borders", &C::get_over_borders)
        .method("set-over-borders", &C::set_over_borders)
        .method("get-down-borders", &C::get_down_borders)
        .method("set-down-borders", &C::set_down_borders)
        .method("get-image-set-name", &C::get_image_set_name)
        .method("set-image-set-name", &C::set_image_set_name)
        .method("is-focus-traversable-default", &C::is_focus_traversable_default)
        .method("get-action-command", &C::get_action_command)
        .method("set-action-command", &C::set_action_command)
        .method("action", &C::action)
        .method("add-click-listener", &C::add_click_listener)
        .method("remove-click-listener", &C::remove_click_listener);
}
