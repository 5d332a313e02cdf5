// "ombrels-text-field": attributes, commands and the preview path.
#include "cobol/widgets/OmbrelsTextField.h"

#include "WidgetSupport.h"

#include <cobol/BaseFunctions.h>

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;
using omb_widgets::CallComponent;
using omb_widgets::WithOptionalText;

namespace {

// Registers the single-line text field and maps its methods onto attributes and commands of the
// component below it. Setters with an optional qualifier first pass through WithOptionalText,
// which raises on arguments that do not fit, and then call the component's own operation past any
// override. Getters read the same keys back with a default of 0. Selections are sent as commands
// and are not kept as attributes.
const cobrt::Registrar<OmbrelsTextField> gClass;

} // namespace

Ref OmbrelsTextField::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

// The creation text is empty and no value is set, so a new field describes itself as "E::".
void OmbrelsTextField::initialize(Ref placement, Ref window) { Super::initialize("E", placement, "", window); }

std::int32_t OmbrelsTextField::get_width() { return Super::get_int_attribute("w", 0); }

Value OmbrelsTextField::set_width(cobrt::ArgSpan args)
{
    return WithOptionalText<std::int32_t>(self(), "set-width", args, [&](std::int32_t width, std::string_view q) {
        // Unlike the text area, the field passes the text on as a qualifier: 12 with "q" appears
        // in the specification as "$q$12" under "w".
        CallComponent(*this, &Super::set_int_attribute, "w", width, q);
    });
}

std::int32_t OmbrelsTextField::get_height() { return Super::get_int_attribute("h", 0); }

Value OmbrelsTextField::set_height(cobrt::ArgSpan args)
{
    return WithOptionalText<std::int32_t>(self(), "set-height", args, [&](std::int32_t height, std::string_view q) {
        CallComponent(*this, &Super::set_int_attribute, "h", height, q);
    });
}

Flag OmbrelsTextField::get_send_preview() { return Super::get_bool_attribute("sendpreview", Value::of_flag(0)); }

Value OmbrelsTextField::set_send_preview(cobrt::ArgSpan args)
{
    // Lead is Flag, so a plain number 1 is refused with the wrong-arguments exception and nothing
    // is stored. A flag of 2 is stored as "1".
    return WithOptionalText<Flag>(self(), "set-send-preview", args, [&](Flag flag, std::string_view q) {
        CallComponent(*this, &Super::set_bool_attribute, "sendpreview", flag, q);
    });
}

Flag OmbrelsTextField::get_password_mode() { return Super::get_bool_attribute("pwm", Value::of_flag(0)); }

Value OmbrelsTextField::set_password_mode(cobrt::ArgSpan args)
{
    return WithOptionalText<Flag>(self(), "set-password-mode", args, [&](Flag flag, std::string_view q) {
        CallComponent(*this, &Super::set_bool_attribute, "pwm", flag, q);
    });
}

std::int32_t OmbrelsTextField::get_max_length() { return Super::get_int_attribute("maxlength", 0); }

void OmbrelsTextField::set_max_length(std::int32_t length)
{
    // One typed argument, so there is no qualifier here. Setting 0 stores "0", which the getter
    // cannot tell from a length that was never set.
    CallComponent(*this, &Super::set_int_attribute, "maxlength", length);
}

// The text is stored as given, without Escaped: "x,y" followed by a newline and "z" keeps both the
// comma and the newline.
void OmbrelsTextField::auto_complete(std::string_view text) { SetAttribute("autocomplete", text, ""); }

void OmbrelsTextField::select_all() { SendCommandAttribute("selatxt", ""); }

void OmbrelsTextField::select_only(std::int32_t first, std::int32_t second)
{
    // Same command key as the text area's select-text, under another method name. The order is
    // kept, so 7 and 2 send "7,2".
    SendCommandAttribute("seltxt", omb_widgets::JoinedIntegers(first, second));
}

void OmbrelsTextField::set_valid_pattern(std::string_view pattern)
{
    // Escaped before it is stored, so the attribute holds the escaped form: a newline becomes a
    // backslash and an "n". The call goes by name through self(), not through CallComponent, so an
    // override of "set-attribute" is honoured.
    cobrt::invoke(self(), "set-attribute", "pat", omb_widgets::Escaped(pattern));
}

void OmbrelsTextField::attribute_changed(std::string_view key, std::string_view value)
{
    if (key == "preview")
        BaseDebugMsg("have to write the method fire preview event");
    else
        Super::attribute_changed(key, value);
}

void OmbrelsTextField::define(cobrt::ClassDef<OmbrelsTextField>& c)
{
    using C = OmbrelsTextField;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-width", &C::get_width)
        .method("set-width", &C::set_width)
        .method("get-height", &C::get_height)
        .method("set-height", &C::set_height)
        .method("get-send-preview", &C::get_send_preview)
        .method("set-send-preview", &C::set_send_preview)
        .method("get-password-mode", &C::get_password_mode)
        .method("set-password-mode", &C::set_password_mode)
        .method("get-max-length", &C::get_max_length)
        .method("set-max-length", &C::set_max_length)
        .method("auto-complete", &C::auto_complete)
        .method("select-all", &C::select_all)
        .method("select-only", &C::select_only)
        .method("set-valid-pattern", &C::set_valid_pattern)
        .method("attribute-changed", &C::attribute_changed);
}
