// "ombrels-annotation-comp-rend": the proxy, its argument and the forwarding.
#include "cobol/graph/OmbrelsAnnotationCompRend.h"

#include "GraphSupport.h"

using cobrt::Ref;

namespace {

// Stands between an annotation and its component in the window. Initialize makes the proxy at
// once, attribute calls then pass through ToProxy, and added_to_graph later places the proxy in
// the graph. Initialize has to come first, because both later steps use the proxy it stores.
OmbClassRef gProxy("ombrels-annotation-proxy");

const cobrt::Registrar<OmbrelsAnnotationCompRend> gClass;

} // namespace

Ref OmbrelsAnnotationCompRend::create(Ref cls, Ref annotation, std::int32_t number, Ref window)
{
    return create_instance(cls, annotation, number, window);
}

void OmbrelsAnnotationCompRend::initialize(Ref annotation, std::int32_t number, Ref window)
{
    FAnnotation = annotation;
    FNumber = number;
    // No leading arguments are given, so the proxy's own "initialize" gets just the placement and
    // the window.
    FProxy = omb_graph::MakeProxy(gProxy.get(), window);
}

void OmbrelsAnnotationCompRend::added_to_graph(Ref graph)
{
    // With a graph tag of "g7" the argument starts with g7, a backslash and a t, followed by the
    // edited number.
    omb_graph::JoinGraph(FProxy, graph, std::string(omb_graph::kFieldSeparator) + cobrt::edited_integer(FNumber));
}

cobrt::Value OmbrelsAnnotationCompRend::ToProxy(std::string_view method, cobrt::ArgSpan args)
{
    return omb_graph::Forward(FProxy, method, args);
}

void OmbrelsAnnotationCompRend::define(cobrt::ClassDef<OmbrelsAnnotationCompRend>& c)
{
    using R = OmbrelsAnnotationCompRend;
    // Callers reach these methods by the texts given here, so a changed text breaks them even
    // though the code still builds.
    c.factory("create", &R::create)
        .method("initialize", &R::initialize)
        .method("added-to-graph", &R::added_to_graph)
        .method("set-string-attribute", &R::set_string_attribute)
        .method("get-string-attribute", &R::get_string_attribute)
        .method("set-double-attribute", &R::set_double_attribute)
        .method("get-double-attribute", &R::get_double_attribute)
        .method("get-int-attribute", &R::get_int_attribute)
        .method("set-int-attribute", &R::set_int_attribute)
        .method("get-color-attribute", &R::get_color_attribute);
}
