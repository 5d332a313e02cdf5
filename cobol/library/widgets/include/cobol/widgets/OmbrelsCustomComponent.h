// "ombrels-custom-component": a component that the client draws with an
// adapter class loaded from an archive (type "CC", creation text "archive,
// adapter class"). Typed custom attributes travel under "C-" + name, custom
// actions as commands "X-" + name. A value, when the subclass names its
// attribute, lives in that custom attribute. The getters read the stored
// attributes: what was sent, or what the client reported.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

#include <string>

class COBRT_API OmbrelsCustomComponent : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-custom-component";

    // The object's get-spec.
    static void to_string(cobrt::Ref cls, cobrt::Ref object, cobrt::Field out);
    // Registers nothing: a custom component registers through the two below.
    cobrt::Value initialize(cobrt::ArgSpan args);
    void initialize_custom_with_attrib(cobrt::Ref placement, std::string_view archive, std::string_view adapter,
                                       std::string_view value_attribute, cobrt::Ref window);
    void initialize_custom_component(cobrt::Ref placement, std::string_view archive, std::string_view adapter,
                                     cobrt::Ref window);
    // Without a value attribute: a debug line, nothing else.
    void get_value(cobrt::Field out);
    // (value[, unused])
    cobrt::Value set_value(cobrt::ArgSpan args);
    void send_custom_action(std::string_view name, std::string_view argument);
    void set_string_custom_attribute(std::string_view name, std::string_view value, std::string_view qualifier);
    void get_string_custom_attribute(std::string_view name, cobrt::Field fallback, cobrt::Field out);
    std::int32_t get_int_custom_attribute(std::string_view name, std::int32_t fallback);
    void set_int_custom_attribute(std::string_view name, std::int32_t value);
    void get_double_custom_attribute(std::string_view name, double fallback, double& out);
    void set_double_custom_attribute(std::string_view name, double value, std::string_view qualifier);
    cobrt::Flag get_bool_custom_attribute(std::string_view name, cobrt::Flag fallback);
    void set_bool_custom_attribute(std::string_view name, cobrt::Flag flag);
    // The colour's spec as a text custom attribute; a null colour sends nothing.
    void set_color_custom_attribute(std::string_view name, cobrt::Ref colour, std::string_view qualifier);
    // (name[, default]): a new colour from a stored "r,g,b" of three decimal
    // numbers, else the default (none when not given).
    cobrt::Value get_color_custom_attribute(cobrt::ArgSpan args);
    void set_string_attribute(std::string_view key, std::string_view value, std::string_view qualifier);
    cobrt::Flag is_focus_traversable_default() { return 0; }

    static void define(cobrt::ClassDef<OmbrelsCustomComponent>& c);

protected:
    static std::string AttributeKey(std::string_view name) { return "C-" + std::string(name); }

private:
    cobrt::PicX<100> FValueAttribute;
};
