// "ombrels-annotation-proxy": the "GA" component that stands for an
// annotation in the client's window, at cell 0,0,1,1. Integers reach the
// client without an extra text; doubles with it.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsAnnotationProxy : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-annotation-proxy";

    // The object only: the renderer initialises it.
    static cobrt::Ref create(cobrt::Ref cls) { return cobrt::invoke(cls, "new").ref(); }
    void initialize(cobrt::Ref placement, cobrt::Ref window)
    {
        OmbrelsComponent::initialize("GA", placement, "", window);
    }

    // The attribute's text as it stands; the default is not used.
    void get_string_attribute(std::string_view key, cobrt::Field, cobrt::Field out) { get_attribute(key, out); }
    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return set_attribute(args); }
    cobrt::Value set_int_attribute(cobrt::ArgSpan args);
    // A colour from the attribute's "r,g,b"; null when there is none.
    cobrt::Ref get_color_attribute(std::string_view key);

    static void define(cobrt::ClassDef<OmbrelsAnnotationProxy>& c);
};
