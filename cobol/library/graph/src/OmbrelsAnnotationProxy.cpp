// "ombrels-annotation-proxy": the annotation's component.
#include "cobol/graph/OmbrelsAnnotationProxy.h"

#include "GraphSupport.h"

namespace {

// Passes an annotation's attribute calls on, changing them slightly on the way. The int setter
// runs its arguments through WithoutExtra before the base class sees them, and the colour getter
// hands self() and the key to a shared helper that returns the colour.
const cobrt::Registrar<OmbrelsAnnotationProxy> gClass;

} // namespace

cobrt::Value OmbrelsAnnotationProxy::set_int_attribute(cobrt::ArgSpan args)
{
    // The base call is qualified by class, since an unqualified one would call this same method
    // again without end.
    return OmbrelsComponent::set_int_attribute(omb_graph::WithoutExtra(args));
}

cobrt::Ref OmbrelsAnnotationProxy::get_color_attribute(std::string_view key)
{
    return omb_graph::ColourAttribute(self(), key);
}

void OmbrelsAnnotationProxy::define(cobrt::ClassDef<OmbrelsAnnotationProxy>& c)
{
    using P = OmbrelsAnnotationProxy;
    c.factory("create", &P::create)
        .method("initialize", &P::initialize)
        .method("get-string-attribute", &P::get_string_attribute)
        .method("set-string-attribute", &P::set_string_attribute)
        .method("set-int-attribute", &P::set_int_attribute)
        .method("get-color-attribute", &P::get_color_attribute);
}
