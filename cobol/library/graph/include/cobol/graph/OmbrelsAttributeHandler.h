// "ombrels-attribute-handler": the printer renderers' attribute store. It
// keeps typed values by key as texts, as a component does, with the extra
// text each came with, and sends nothing; a read answers the caller's
// default while the key holds no text.
#pragma once

#include <cobol/foundation/OmbBase.h>

#include <map>
#include <string>

class COBRT_API OmbrelsAttributeHandler : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-attribute-handler";

    static cobrt::Ref create(cobrt::Ref cls) { return create_instance(cls); }

    // (key, value[, extra])
    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return Store(args, "set-string-attribute"); }
    cobrt::Value set_bool_attribute(cobrt::ArgSpan args) { return Store(args, "set-bool-attribute"); }
    cobrt::Value set_int_attribute(cobrt::ArgSpan args) { return Store(args, "set-int-attribute"); }
    cobrt::Value set_double_attribute(cobrt::ArgSpan args) { return Store(args, "set-double-attribute"); }
    void get_string_attribute(std::string_view key, cobrt::Field fallback, cobrt::Field out);
    cobrt::Flag get_bool_attribute(std::string_view key, const cobrt::Value& fallback);
    std::int32_t get_int_attribute(std::string_view key, std::int32_t fallback);
    void get_double_attribute(std::string_view key, double fallback, double& result);
    // A new colour from "r,g,b"; null when unset or malformed.
    cobrt::Ref get_color_attribute(std::string_view key);

    // What the store holds under the key: the value's text and its extra text.
    struct TEntry {
        std::string Value;
        std::string Extra;
    };
    const TEntry* Find(std::string_view key) const;

    static void define(cobrt::ClassDef<OmbrelsAttributeHandler>& c);

private:
    // The value of the setter's kind as text, kept with the extra text.
    cobrt::Value Store(cobrt::ArgSpan args, std::string_view method);
    // The key's text; empty when it has none.
    std::string_view Text(std::string_view key) const;

    std::map<std::string, TEntry, std::less<>> FEntries;
};
