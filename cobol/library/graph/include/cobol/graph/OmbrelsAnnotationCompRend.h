// "ombrels-annotation-comp-rend": the live renderer of an annotation. It makes
// the annotation's "GA" proxy in the window at once and passes every setting
// to it; once the annotation's graph is shown it places the proxy inside the
// graph, with "<graph tag>\t<number>" as the proxy's argument.
#pragma once

#include "cobol/graph/OmbrelsAnnotationRenderer.h"

class COBRT_API OmbrelsAnnotationCompRend : public OmbrelsAnnotationRenderer {
public:
    using Super = OmbrelsAnnotationRenderer;
    static constexpr std::string_view cobol_name = "ombrels-annotation-comp-rend";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref annotation, std::int32_t number, cobrt::Ref window);
    void initialize(cobrt::Ref annotation, std::int32_t number, cobrt::Ref window);
    cobrt::Ref get_proxy() const { return FProxy; }
    void added_to_graph(cobrt::Ref graph);

    // To the proxy, unchanged.
    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return ToProxy("set-string-attribute", args); }
    cobrt::Value get_string_attribute(cobrt::ArgSpan args) { return ToProxy("get-string-attribute", args); }
    cobrt::Value set_double_attribute(cobrt::ArgSpan args) { return ToProxy("set-double-attribute", args); }
    cobrt::Value get_double_attribute(cobrt::ArgSpan args) { return ToProxy("get-double-attribute", args); }
    cobrt::Value get_int_attribute(cobrt::ArgSpan args) { return ToProxy("get-int-attribute", args); }
    cobrt::Value set_int_attribute(cobrt::ArgSpan args) { return ToProxy("set-int-attribute", args); }
    cobrt::Value get_color_attribute(cobrt::ArgSpan args) { return ToProxy("get-color-attribute", args); }

    static void define(cobrt::ClassDef<OmbrelsAnnotationCompRend>& c);

private:
    cobrt::Value ToProxy(std::string_view method, cobrt::ArgSpan args);

    cobrt::Ref FAnnotation;
    std::int32_t FNumber = 1;
    cobrt::Ref FProxy;
};
