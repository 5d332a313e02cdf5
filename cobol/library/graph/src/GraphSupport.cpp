// Forwarding, two-part texts, colours and joining a graph.
#include "GraphSupport.h"

#include <cobol/BaseFunctions.h>

namespace omb_graph {

namespace {

// How the component classes hand texts back.
constexpr std::size_t kText = 100;

// Supplies the text parsing, forwarding and graph joining that the renderers build on. Split feeds
// PositionField and ColourFromSpec, with WholeNumber turning each field into an integer or a
// refusal. Split yields one field more than there are separators, so "1,,3" gives "1", "" and "3",
// and an empty text gives one empty field. The fields are views into the caller's text, which must
// outlive them.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> fields;
    for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;) {
        fields.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    fields.push_back(text);
    return fields;
}

// No value, rather than 0, marks a text that is not a number, so callers can tell it from a real
// zero.
std::optional<std::int32_t> WholeNumber(std::string_view text)
{
    const std::optional<double> number = cobrt::numval(text);
    if (!number)
        return std::nullopt;
    return cobrt::numval_int32(text);
}

} // namespace

cobrt::Ref MakeList()
{
    return cobrt::invoke(cobrt::find_class("ordrdcll"), "ofreferences", std::int32_t{1}).ref();
}

std::vector<cobrt::Ref> Elements(cobrt::Ref list)
{
    const auto sequence = cobrt::pin<cobrt::Sequence>(list);
    // A list that cannot be pinned as a sequence gives an empty vector, so callers can loop
    // without a test.
    return sequence ? sequence->elements() : std::vector<cobrt::Ref>();
}

void WrongArguments(cobrt::Ref self, std::string_view method)
{
    cobrt::raise(self, 1003, "Wrong arguments for method \"" + std::string(method) + "\"");
}

cobrt::Value ForwardWithEmptyExtra(cobrt::Ref target, std::string_view method, cobrt::ArgSpan args)
{
    if (args.size() != 2 && args.size() != 3)
        return Forward(target, method, args);
    // A two-argument call grows to three here, so the target gets an empty extra text either way.
    const cobrt::Arg list[] = {args[0], args[1], cobrt::make_arg("")};
    return Forward(target, method, list);
}

std::vector<std::string_view> SplitFields(std::string_view text) { return Split(text, kFieldSeparator); }

std::int32_t PositionField(std::string_view text, std::size_t field, std::int32_t fallback)
{
    const std::vector<std::string_view> fields =
        text.find(kFieldSeparator) != std::string_view::npos ? SplitFields(text) : Split(text, ",");
    // Fields count from 1: for "2,20", field 2 gives 20 and field 3 the fallback. Zero must be
    // refused before the subtraction below, which would wrap round.
    if (field == 0 || field > fields.size())
        return fallback;
    return WholeNumber(fields[field - 1]).value_or(fallback);
}

cobrt::Ref ColourFromSpec(std::string_view spec)
{
    const std::vector<std::string_view> fields = Split(spec, ",");
    if (fields.size() != 3)
        return {};
    std::int32_t channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<std::int32_t> channel = WholeNumber(fields[i]);
        // One bad channel refuses the whole colour: "255,0,16" passes, "256,0,0" gives null.
        if (!channel || *channel < 0 || *channel > 255)
            return {};
        channels[i] = *channel;
    }
    return cobrt::invoke(cobrt::find_class("ombrels-color"), "create", channels[0], channels[1], channels[2]).ref();
}

cobrt::Ref ColourAttribute(cobrt::Ref component, std::string_view key)
{
    cobrt::PicX<kText> spec;
    cobrt::invoke(component, "get-attribute", key, spec);
    return ColourFromSpec(spec.z());
}

std::string SpecOf(cobrt::Ref colour)
{
    cobrt::PicX<kText> spec;
    cobrt::invoke(colour, "get-spec", spec);
    return std::string(spec.z());
}

void JoinGraph(cobrt::Ref proxy, cobrt::Ref graph, std::string_view suffix)
{
    if (!proxy || !graph)
        return;
    cobrt::PicX<kText> tag;
    cobrt::invoke(graph, "get-tag", tag);
    // The argument is set before the window is looked for, so it changes even when the graph has
    // no window and the proxy is not placed.
    cobrt::invoke(proxy, "set-arg", std::string(tag.z()) + std::string(suffix));
    // A proxy that has a window keeps it; the graph's window is only a substitute.
    cobrt::Ref window = cobrt::invoke(proxy, "get-window").ref();
    if (!window) {
        window = cobrt::invoke(graph, "get-window").ref();
        if (!window) {
            BaseDebugMsg("graph has no window");
            return;
        }
        cobrt::invoke(proxy, "set-window", window);
    }
    cobrt::invoke(window, "add-component-to-panel", graph, proxy);
}

} // namespace omb_graph
