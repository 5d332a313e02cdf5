// "ombrels-annotation-print-rend": an annotation renderer for printing. It
// keeps the annotation, its number (2 until given) and every value in its
// attribute store; doubles are kept without their extra text.
#pragma once

#include "cobol/graph/OmbrelsAnnotationRenderer.h"

class COBRT_API OmbrelsAnnotationPrintRend : public OmbrelsAnnotationRenderer {
public:
    using Super = OmbrelsAnnotationRenderer;
    static constexpr std::string_view cobol_name = "ombrels-annotation-print-rend";

    // Takes no window, unlike the live renderer's "create".
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref annotation, std::int32_t number);
    void initialize(cobrt::Ref annotation, std::int32_t number);

    // The accessors hand their whole argument span to ToStore under a COBOL method name. The names
    // are plain strings, so a misspelt one still compiles.
    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return ToStore("set-string-attribute", args); }
    cobrt::Value get_string_attribute(cobrt::ArgSpan args) { return ToStore("get-string-attribute", args); }
    cobrt::Value set_int_attribute(cobrt::ArgSpan args) { return ToStore("set-int-attribute", args); }
    cobrt::Value get_int_attribute(cobrt::ArgSpan args) { return ToStore("get-int-attribute", args); }
    cobrt::Value get_color_attribute(cobrt::ArgSpan args) { return ToStore("get-color-attribute", args); }
    // Not a plain forward like its neighbours: the store keeps any extra text it is given, so that
    // argument has to be left out first.
    cobrt::Value set_double_attribute(cobrt::ArgSpan args);
    cobrt::Value get_double_attribute(cobrt::ArgSpan args) { return ToStore("get-double-attribute", args); }

    cobrt::Ref Annotation() const { return FAnnotation; }
    std::int32_t Number() const { return FNumber; }
    // Answers the handle, not a copy, so changes made through it show in later reads here.
    cobrt::Ref Store() const { return FStore; }

    static void define(cobrt::ClassDef<OmbrelsAnnotationPrintRend>& c);

private:
    cobrt::Value ToStore(std::string_view method, cobrt::ArgSpan args);

    cobrt::Ref FAnnotation;
    // Differs from the live renderer, which starts at 1.
    std::int32_t FNumber = 2;
    cobrt::Ref FStore;
};
