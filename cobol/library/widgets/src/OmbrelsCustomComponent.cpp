// "ombrels-custom-component": registration, the two channels and the value.
#include "cobol/widgets/OmbrelsCustomComponent.h"

#include "WidgetSupport.h"

#include <cobol/BaseFunctions.h>

#include <charconv>

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

OmbClassRef gColor("ombrels-color");

const cobrt::Registrar<OmbrelsCustomComponent> gClass;

// "r,g,b": exactly three decimal numbers.
bool ParseColor(std::string_view text, std::int32_t (&rgb)[3])
{
    // The first two rounds cut at the next comma and the third takes the whole rest. "255,200,0"
    // gives 255 and leaves "200,0", then 200 and leaves "0", then 0. With fewer than two commas an
    // early round finds none and fails.
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = i < 2 ? text.find(',') : text.size();
        if (comma == std::string_view::npos)
            return false;
        const std::string_view field = text.substr(0, comma);
        const char* end = field.data() + field.size();
        // Channels are written as they are read, so after a false result rgb may be partly filled
        // and must not be used.
        const auto [next, error] = std::from_chars(field.data(), end, rgb[i]);
        // The number must fill its field: "12a" and " 12" fail, and so does "1,2,3,4", whose third
        // field is "3,4" and stops at the comma. A number too large for 32 bits gives an error
        // code. Channel range is not checked here.
        if (field.empty() || error != std::errc() || next != end)
            return false;
        text.remove_prefix(i < 2 ? comma + 1 : comma);
    }
    return text.find(',') == std::string_view::npos;
}

} // namespace

// Leaves the text to the object itself, which must answer "get-spec" as the colours do.
void OmbrelsCustomComponent::to_string(Ref, Ref object, cobrt::Field out) { cobrt::invoke(object, "get-spec", out); }

// Takes any arguments and does nothing with them. The component is set up by
// initialize-custom-with-attrib, directly or by way of initialize-custom-component.
Value OmbrelsCustomComponent::initialize(cobrt::ArgSpan) { return {}; }

void OmbrelsCustomComponent::initialize_custom_with_attrib(Ref placement, std::string_view archive,
                                                           std::string_view adapter,
                                                           std::string_view value_attribute, Ref window)
{
    // The type is "CC" and the creation text joins the two names with a comma: "a" and "b" give
    // "a,b".
    OmbrelsComponent::initialize("CC", placement, std::string(archive) + "," + std::string(adapter), window);
    // This name decides where the value lives: get-value and set-value read and write the custom
    // attribute it names, and while it is empty the component has no value.
    OmbStoreText(FValueAttribute, value_attribute);
}

void OmbrelsCustomComponent::initialize_custom_component(Ref placement, std::string_view archive,
                                                         std::string_view adapter, Ref window)
{
    // The empty attribute name means that get-value and set-value, unless a subclass replaces
    // them, only write a debug line.
    cobrt::invoke(self(), "initialize-custom-with-attrib", placement, archive, adapter, "", window);
}

// Without a value attribute, out is left untouched, so a caller must not take what it holds for a
// value.
void OmbrelsCustomComponent::get_value(cobrt::Field out)
{
    if (FValueAttribute.is_empty()) {
        BaseDebugMsg("throws exception in custom component");
        return;
    }
    // The fallback for an attribute that has not been set.
    cobrt::PicX<100> none = cobrt::PicX<100>::empty_text();
    cobrt::invoke(self(), "get-string-custom-attribute", FValueAttribute.z(), none, out);
}

// Accepts the value with or without a second text. That text is ignored, and the attribute is set
// with an empty qualifier.
Value OmbrelsCustomComponent::set_value(cobrt::ArgSpan args)
{
    return omb_widgets::WithOptionalText<std::string_view>(self(), "set-value", args,
                                                          [this](std::string_view value, std::string_view) {
        if (FValueAttribute.is_empty())
            BaseDebugMsg("throws exception in custom component");
        else
            cobrt::invoke(self(), "set-string-custom-attribute", FValueAttribute.z(), value, "");
    });
}

void OmbrelsCustomComponent::send_custom_action(std::string_view name, std::string_view argument)
{
    // The prefix makes "init" into "X-init" and marks it as an action. It goes out as a command,
    // not through the attribute setters below.
    cobrt::invoke(self(), "send-command-attribute", "X-" + std::string(name), argument);
}

// The chain runs from here to set-string-attribute and on to set-attribute. Each step is invoked
// through self, so a subclass can step in at any of them.
void OmbrelsCustomComponent::set_string_custom_attribute(std::string_view name, std::string_view value,
                                                         std::string_view qualifier)
{
    cobrt::invoke(self(), "set-string-attribute", AttributeKey(name), value, qualifier);
}

void OmbrelsCustomComponent::get_string_custom_attribute(std::string_view name, cobrt::Field fallback,
                                                         cobrt::Field out)
{
    // The key must be built by AttributeKey just as in the setter, or the stored value would not
    // be found.
    cobrt::invoke(self(), "get-string-attribute", AttributeKey(name), fallback, out);
}

std::int32_t OmbrelsCustomComponent::get_int_custom_attribute(std::string_view name, std::int32_t fallback)
{
    return cobrt::invoke(self(), "get-int-attribute", AttributeKey(name), fallback).int32();
}

void OmbrelsCustomComponent::set_int_custom_attribute(std::string_view name, std::int32_t value)
{
    cobrt::invoke(self(), "set-int-attribute", AttributeKey(name), value);
}

void OmbrelsCustomComponent::get_double_custom_attribute(std::string_view name, double fallback, double& out)
{
    // The result comes back through the reference, not as a return value as with the int and bool
    // getters.
    cobrt::invoke(self(), "get-double-attribute", AttributeKey(name), fallback, cobrt::by_ref(out));
}

void OmbrelsCustomComponent::set_double_custom_attribute(std::string_view name, double value,
                                                         std::string_view qualifier)
{
    cobrt::invoke(self(), "set-double-attribute", AttributeKey(name), value, qualifier);
}

Flag OmbrelsCustomComponent::get_bool_custom_attribute(std::string_view name, Flag fallback)
{
    return cobrt::invoke(self(), "get-bool-attribute", AttributeKey(name), fallback).flag();
}

void OmbrelsCustomComponent::set_bool_custom_attribute(std::string_view name, Flag flag)
{
    cobrt::invoke(self(), "set-bool-attribute", AttributeKey(name), flag);
}

void OmbrelsCustomComponent::set_color_custom_attribute(std::string_view name, Ref colour,
                                                        std::string_view qualifier)
{
    // A null colour sends nothing, so the attribute keeps its earlier value; null does not clear
    // it.
    if (!colour)
        return;
    cobrt::PicX<100> spec;
    cobrt::invoke(colour, "get-spec", spec);
    cobrt::invoke(self(), "set-string-custom-attribute", name, spec.z(), qualifier);
}

// Called as (name) or (name, default). The arguments are checked by hand because the second is
// optional and must be a reference; any other shape reports wrong arguments and returns an empty
// value.
Value OmbrelsCustomComponent::get_color_custom_attribute(cobrt::ArgSpan args)
{
    const cobrt::detail::TextParam name(args.empty() ? cobrt::Arg{} : args[0]);
    const bool withDefault = args.size() == 2 && args[1].kind == cobrt::Kind::ref;
    if (!name.ok || (args.size() != 1 && !withDefault)) {
        omb_widgets::WrongArguments(self(), "get-color-custom-attribute");
        return {};
    }
    // Without a default the answer for a missing or unreadable colour is null.
    const Ref fallback = withDefault ? cobrt::detail::ScalarParam<Ref>(args[1]).get() : Ref();
    cobrt::PicX<100> text;
    cobrt::PicX<100> none = cobrt::PicX<100>::empty_text();
    cobrt::invoke(self(), "get-string-custom-attribute", name.v, none, text);
    std::int32_t rgb[3];
    // An unset attribute gives the empty text, which has no comma and so ends up here with the
    // fallback.
    if (!ParseColor(text.z(), rgb))
        return Value::of_ref(fallback);
    // Each successful call makes a new colour, even where the channels match a shared constant:
    // "255,0,0" is equal to red but is another object. Channels outside 0 to 255 meet the range
    // check in the colour's own initialize.
    return cobrt::invoke(gColor.get(), "create", rgb[0], rgb[1], rgb[2]);
}

// The string setter for plain keys, which custom string and colour attributes also pass through
// once their key is built; it hands all three texts to set-attribute unchanged.
void OmbrelsCustomComponent::set_string_attribute(std::string_view key, std::string_view value,
                                                  std::string_view qualifier)
{
    cobrt::invoke(self(), "set-attribute", key, value, qualifier);
}

void OmbrelsCustomComponent::define(cobrt::ClassDef<OmbrelsCustomComponent>& c)
{
    using C = OmbrelsCustomComponent;
    // "to-string" belongs to the class and takes the object as an argument; the rest are instance
    // methods. The names here are the ones the invoke calls above use, so a renamed entry must be
    // changed there as well.
    c.factory("to-string", &C::to_string)
        .method("initialize", &C::initialize)
        .method("initialize-custom-with-attrib", &C::initialize_custom_with_attrib)
        .method("initialize-custom-component", &C::initialize_custom_component)
        .method("get-value", &C::get_value)
        .method("set-value", &C::set_value)
        .method("send-custom-action", &C::send_custom_action)
        .method("set-string-custom-attribute", &C::set_string_custom_attribute)
        .method("get-string-custom-attribute", &C::get_string_custom_attribute)
        .method("get-int-custom-attribute", &C::get_int_custom_attribute)
        .method("set-int-custom-attribute", &C::set_int_custom_attribute)
        .method("get-double-custom-attribute", &C::get_double_custom_attribute)
        .method("set-double-custom-attribute", &C::set_double_custom_attribute)
        .method("get-bool-custom-attribute", &C::get_bool_custom_attribute)
        .method("set-bool-custom-attribute", &C::set_bool_custom_attribute)
        .method("set-color-custom-attribute", &C::set_color_custom_attribute)
        .method("get-color-custom-attribute", &C::get_color_custom_attribute)
        .method("set-string-attribute", &C::set_string_attribute)
        .method("is-focus-traversable-default", &C::is_focus_traversable_default);
}
