// "ombrels-annotation-print-rend": the annotation's values, kept.
#include "cobol/graph/OmbrelsAnnotationPrintRend.h"

#include "GraphSupport.h"

using cobrt::Ref;
using cobrt::Value;

namespace {

// Keeps an annotation's values in an attribute store instead of passing them to a window
// component. Initialize creates the store, and the attribute calls then reach it through Forward,
// directly or with the extra text emptied. Until initialize has run there is no store, and such
// calls do nothing and answer an empty value.
OmbClassRef gStore("ombrels-attribute-handler");

const cobrt::Registrar<OmbrelsAnnotationPrintRend> gClass;

} // namespace

Ref OmbrelsAnnotationPrintRend::create(Ref cls, Ref annotation, std::int32_t number)
{
    return create_instance(cls, annotation, number);
}

void OmbrelsAnnotationPrintRend::initialize(Ref annotation, std::int32_t number)
{
    FAnnotation = annotation;
    FNumber = number;
    // Each renderer creates its own store, so annotations that use the same keys do not overwrite
    // one another.
    FStore = cobrt::invoke(gStore.get(), "create").ref();
}

Value OmbrelsAnnotationPrintRend::ToStore(std::string_view method, cobrt::ArgSpan args)
{
    return omb_graph::Forward(FStore, method, args);
}

Value OmbrelsAnnotationPrintRend::set_double_attribute(cobrt::ArgSpan args)
{
    // A call with key, value and extra text reaches the store with the extra text replaced by an
    // empty one.
    return omb_graph::ForwardWithEmptyExtra(FStore, "set-double-attribute", args);
}

void OmbrelsAnnotationPrintRend::define(cobrt::ClassDef<OmbrelsAnnotationPrintRend>& c)
{
    using R = OmbrelsAnnotationPrintRend;
    // Three of these names share accept, so a change to that method affects them all.
    c.factory("create", &R::create)
        .method("initialize", &R::initialize)
        .method("generate-spec", &R::accept)
        .method("generate-spec-attributes", &R::accept)
        .method("added-to-graph", &R::accept)
        .method("set-string-attribute", &R::set_string_attribute)
        .method("get-string-attribute", &R::get_string_attribute)
        .method("set-int-attribute", &R::set_int_attribute)
        .method("get-int-attribute", &R::get_int_attribute)
        .method("get-color-attribute", &R::get_color_attribute)
        .method("set-double-attribute", &R::set_double_attribute)
        .method("get-double-attribute", &R::get_double_attribute);
}
