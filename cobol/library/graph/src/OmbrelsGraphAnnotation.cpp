// "ombrels-graph-annotation": the renderer and the keyed properties.
#include "cobol/graph/OmbrelsGraphAnnotation.h"

#include "GraphSupport.h"

using cobrt::ArgSpan;
using cobrt::Ref;
using cobrt::Value;

namespace {

// Keeps an annotation's settings in its renderer and not in fields here: the legend text, colour,
// thickness, position and style calls each send a short key such as "gath" to FRenderer. The
// renderer is either created directly for a window, by initialize, or asked of a graph model, by
// initialize_graph_model, and one of these has to come before the settings are used. A getter and
// its setter must share the same key, or a value set would not be read back.
OmbClassRef gRenderer("ombrels-annotation-comp-rend");

const cobrt::Registrar<OmbrelsGraphAnnotation> gClass;

} // namespace

// Joins the fixed arguments in lead, such as the key and a default, with the caller's own args for
// one renderer call. Getters that take nothing from the caller pass an empty span.
template <class... A>
Value OmbrelsGraphAnnotation::Render(std::string_view method, ArgSpan args, A&&... lead)
{
    return omb_graph::Forward(FRenderer, method, args, std::forward<A>(lead)...);
}

Ref OmbrelsGraphAnnotation::create(Ref cls, std::int32_t number, Ref window)
{
    return create_instance(cls, number, window);
}

Ref OmbrelsGraphAnnotation::create_with_graph(Ref cls, std::int32_t number, Ref graph_model)
{
    // MakeWith is given the name of the set-up method to run, so this string has to match the one
    // registered in define.
    return omb_graph::MakeWith(cls, "initialize-graph-model", number, graph_model);
}

void OmbrelsGraphAnnotation::initialize(std::int32_t number, Ref window)
{
    // The renderer is handed self(), so the annotation must already exist as an object when this
    // runs.
    FRenderer = cobrt::invoke(gRenderer.get(), "create", self(), number, window).ref();
}

void OmbrelsGraphAnnotation::initialize_graph_model(std::int32_t number, Ref graph_model)
{
    // With a null model FRenderer is left as it is; on a new annotation added_to_graph and
    // get_legend_text then do nothing.
    if (graph_model)
        FRenderer = cobrt::invoke(graph_model, "make-annotation-proxy", self(), number).ref();
}

// Invoked by name from the Notify of the graph or of its proxy, after they have found the graph to
// be in a window.
void OmbrelsGraphAnnotation::added_to_graph(Ref graph)
{
    if (FRenderer)
        cobrt::invoke(FRenderer, "added-to-graph", graph);
}

void OmbrelsGraphAnnotation::get_legend_text(cobrt::Field out)
{
    // Without a renderer the caller's field is not touched, so it keeps whatever it held before.
    if (FRenderer)
        cobrt::invoke(FRenderer, "get-string-attribute", "galt", omb_graph::ZLiteral(""), out);
}

// Unlike the other getters here, this one sends no default along with the key.
Value OmbrelsGraphAnnotation::get_color() { return Render("get-color-attribute", {}, "gargb"); }

// (colour[, extra]): the colour goes on as its spec text.
Value OmbrelsGraphAnnotation::set_color(ArgSpan args)
{
    const cobrt::detail::ScalarParam<Ref> colour(args.empty() ? cobrt::Arg{} : args[0]);
    // One or two arguments are allowed, and the first must be an object reference; a null
    // reference passes this test.
    if (args.empty() || args.size() > 2 || !colour.ok) {
        omb_graph::WrongArguments(self(), "set-color");
        return {};
    }
    // A null colour is no error: nothing is sent, and the colour set earlier stays.
    if (!colour.v)
        return {};
    // For (colour, extra) the caller's part shrinks to (extra), and for (colour) to nothing, as
    // the colour itself already travels as text among the lead arguments.
    return Render("set-string-attribute", args.subspan(1), "gargb", omb_graph::SpecOf(colour.v));
}

// The default is spelled as an int32_t so that its kind is fixed for the call; a unit that was not
// set reads as 1.
Value OmbrelsGraphAnnotation::get_thickness_unit() { return Render("get-int-attribute", {}, "gatu", std::int32_t{1}); }

Value OmbrelsGraphAnnotation::get_style() { return Render("get-int-attribute", {}, "gasty", std::int32_t{2}); }

Value OmbrelsGraphAnnotation::set_legend_text(ArgSpan args) { return Render("set-string-attribute", args, "galt"); }

// Key and default lead, and the caller's args supply the rest, in line with a get-double-attribute
// that takes key, fallback and result.
Value OmbrelsGraphAnnotation::get_thickness(ArgSpan args) { return Render("get-double-attribute", args, "gath", 0.0); }

Value OmbrelsGraphAnnotation::set_thickness(ArgSpan args) { return Render("set-double-attribute", args, "gath"); }

Value OmbrelsGraphAnnotation::set_thickness_unit(ArgSpan args) { return Render("set-int-attribute", args, "gatu"); }

Value OmbrelsGraphAnnotation::get_position(ArgSpan args) { return Render("get-double-attribute", args, "gapos", 0.0); }

Value OmbrelsGraphAnnotation::set_position(ArgSpan args) { return Render("set-double-attribute", args, "gapos"); }

Value OmbrelsGraphAnnotation::set_style(ArgSpan args) { return Render("set-int-attribute", args, "gasty"); }

void OmbrelsGraphAnnotation::define(cobrt::ClassDef<OmbrelsGraphAnnotation>& c)
{
    using A = OmbrelsGraphAnnotation;
    c.factory("create", &A::create)
        .factory("create-with-graph", &A::create_with_graph)
        .method("initialize", &A::initialize)
        .method("initialize-graph-model", &A::initialize_graph_model)
        .method("get-proxy", &A::get_proxy)
        .method("added-to-graph", &A::added_to_graph)
        .method("get-legend-text", &A::get_legend_text)
        .method("set-legend-text", &A::set_legend_text)
        .method("get-color", &A::get_color)
        .method("set-color", &A::set_color)
        .method("get-thickness", &A::get_thickness)
        .method("set-thickness", &A::set_thickness)
        .method("get-thickness-unit", &A::get_thickness_unit)
        .method("set-thickness-unit", &A::set_thickness_unit)
        .method("get-position", &A::get_position)
        .method("set-position", &A::set_position)
        .method("get-style", &A::get_style)
        .method("set-style", &A::set_style);
}
