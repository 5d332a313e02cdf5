// What the graph classes share: forwarding a call with the caller's own
// arguments, the texts they split and build, and the joining of a plot's or
// annotation's proxy to its graph.
#pragma once

#include <cobrt/cobrt.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace omb_graph {

// The two characters (backslash, t) between the fields of a two-part text.
inline constexpr std::string_view kFieldSeparator = "\\t";

// The method on the target with the leading arguments, then the caller's
// arguments unchanged (by reference where the caller's are); no target, no
// call and no answer.
template <class... A>
cobrt::Value Forward(cobrt::Ref target, std::string_view method, cobrt::ArgSpan rest, A&&... lead)
{
    if (!target)
        return {};
    std::vector<cobrt::Arg> args{cobrt::make_arg(std::forward<A>(lead))...};
    args.insert(args.end(), rest.begin(), rest.end());
    return cobrt::invoke_args(target, method, args);
}

// "new" on the class, then the named initialiser with the arguments.
template <class... A>
cobrt::Ref MakeWith(cobrt::Ref cls, std::string_view initializer, A&&... args)
{
    const cobrt::Ref object = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(object, initializer, std::forward<A>(args)...);
    return object;
}

// A literal as the library passes one: its characters and one NUL, so a
// default copied into a caller's field ends there.
inline std::string ZLiteral(std::string_view text) { return std::string(text) + '\0'; }

// A setter's (key, value[, extra]) to the target with an empty extra text in
// place of the caller's; other counts go on unchanged, for the target to refuse.
cobrt::Value ForwardWithEmptyExtra(cobrt::Ref target, std::string_view method, cobrt::ArgSpan args);

// A component setter's arguments without the extra text, the third; other
// counts stay as they are, for the component to refuse.
inline cobrt::ArgSpan WithoutExtra(cobrt::ArgSpan args) { return args.size() == 3 ? args.first(2) : args; }

// A new ordered collection of references, and its elements as they are now.
cobrt::Ref MakeList();
std::vector<cobrt::Ref> Elements(cobrt::Ref list);

// The run time's "Wrong arguments" exception, raised on the object.
void WrongArguments(cobrt::Ref self, std::string_view method);

// The fields of a two-part text, cut at every backslash-t pair.
std::vector<std::string_view> SplitFields(std::string_view text);
// Field 1 or 2 of a legend position ("a\tm", or "a,m" as the setters write
// it) as an integer; the default when missing or not a number.
std::int32_t PositionField(std::string_view text, std::size_t field, std::int32_t fallback);
// A new colour from "r,g,b"; null when empty or malformed.
cobrt::Ref ColourFromSpec(std::string_view spec);
// The component's colour attribute as a new colour; null when unset or malformed.
cobrt::Ref ColourAttribute(cobrt::Ref component, std::string_view key);
// The colour's spec text ("r,g,b").
std::string SpecOf(cobrt::Ref colour);

// A proxy component at cell 0,0,1,1: made with the class's "create", then
// "initialize" with the leading arguments, the placement and the window.
template <class... A>
cobrt::Ref MakeProxy(cobrt::Ref cls, cobrt::Ref window, A&&... lead)
{
    const cobrt::Ref placement =
        cobrt::invoke(cobrt::find_class("ombrels-layout-placement"), "create", 0, 0, 1, 1).ref();
    const cobrt::Ref proxy = cobrt::invoke(cls, "create").ref();
    cobrt::invoke(proxy, "initialize", std::forward<A>(lead)..., placement, window);
    cobrt::invoke(placement, "finalize");
    return proxy;
}

// The proxy's argument becomes the graph's tag and the suffix; then its
// window (the graph's when it has none) places it inside the graph.
void JoinGraph(cobrt::Ref proxy, cobrt::Ref graph, std::string_view suffix);

} // namespace omb_graph
