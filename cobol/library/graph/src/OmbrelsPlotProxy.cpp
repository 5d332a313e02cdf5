// "ombrels-plot-proxy": the plot's component and its pending commands.
#include "cobol/graph/OmbrelsPlotProxy.h"

#include "GraphSupport.h"

#include <charconv>

using cobrt::Ref;
using cobrt::Value;

namespace {

// FPoints is the list of data points as the commands so far have left it. Keep updates it on the
// way to the client, and reset replays it when the window is built again.
const cobrt::Registrar<OmbrelsPlotProxy> gClass;

} // namespace

void OmbrelsPlotProxy::initialize(std::string_view type, Ref placement, Ref window)
{
    // The empty text is the component's argument; it stays empty until the plot joins a graph and
    // receives that graph's tag.
    OmbrelsComponent::initialize(type, placement, "", window);
}

Value OmbrelsPlotProxy::set_bool_attribute(cobrt::ArgSpan args)
{
    // Flags and numbers are held without their extra text: a bar width of 15 given with "q" is
    // stored as "15", not "$q$15".
    return OmbrelsComponent::set_bool_attribute(omb_graph::WithoutExtra(args));
}

Value OmbrelsPlotProxy::set_int_attribute(cobrt::ArgSpan args)
{
    return OmbrelsComponent::set_int_attribute(omb_graph::WithoutExtra(args));
}

Ref OmbrelsPlotProxy::get_color_attribute(std::string_view key) { return omb_graph::ColourAttribute(self(), key); }

void OmbrelsPlotProxy::Keep(std::string_view key, std::string_view value)
{
    // "gradp" empties the list whatever its value is, so a later reset has no old points to bring
    // back.
    if (key == "gradp") {
        FPoints.clear();
        return;
    }
    if (key != "gdp")
        return;
    // A value with a separator is a change and one without is a new point. "1,5" is appended,
    // while "0\t1,6" replaces point 0 with "1,6".
    const std::size_t separator = value.find(omb_graph::kFieldSeparator);
    std::int64_t index = 0;
    // Without a separator the range to parse is empty, so from_chars reads nothing.
    const char* end = value.data() + (separator == std::string_view::npos ? 0 : separator);
    const auto [next, error] = std::from_chars(value.data(), end, index);
    // The whole text before the separator has to be a number; "1x\t5" fails because parsing stops
    // at the x, and the full value is then kept as a new point.
    if (separator == std::string_view::npos || separator == 0 || error != std::errc() || next != end) {
        FPoints.emplace_back(value);
        return;
    }
    // An index the chart does not have changes nothing there either.
    if (index >= 0 && index < static_cast<std::int64_t>(FPoints.size()))
        FPoints[static_cast<std::size_t>(index)] = value.substr(separator + omb_graph::kFieldSeparator.size());
}

void OmbrelsPlotProxy::send_command_attribute(std::string_view key, std::string_view value)
{
    // The list is updated whether or not the client is there; a command that was just sent on
    // would be lost at the next reset.
    Keep(key, value);
    SendCommandAttribute(key, value);
}

// Going through the named command makes Keep empty FPoints too. Calling SendCommandAttribute
// directly would leave the points in the list, and the next reset would send them again.
void OmbrelsPlotProxy::remove_all_data_points() { cobrt::invoke(self(), "send-command-attribute", "gradp", ""); }

void OmbrelsPlotProxy::reset()
{
    OmbrelsComponent::reset();
    // Point commands stored while the client was away are already reflected in FPoints. Leaving
    // them stored would send those points twice.
    DropStoredCommands({"gdp", "gradp"});
    // The points are sent past Keep on purpose: Keep would append to FPoints while this loop runs
    // over it. Two adds and one change go out as two "gdp" commands, with the change already
    // applied.
    for (const std::string& point : FPoints)
        SendCommandAttribute("gdp", point);
}

void OmbrelsPlotProxy::define(cobrt::ClassDef<OmbrelsPlotProxy>& c)
{
    using P = OmbrelsPlotProxy;
    c.factory("create", &P::create)
        .method("initialize", &P::initialize)
        .method("get-string-attribute", &P::get_string_attribute)
        .method("set-string-attribute", &P::set_string_attribute)
        .method("set-bool-attribute", &P::set_bool_attribute)
        .method("set-int-attribute", &P::set_int_attribute)
        .method("get-color-attribute", &P::get_color_attribute)
        .method("send-command-attribute", &P::send_command_attribute)
        .method("remove-all-data-points", &P::remove_all_data_points)
        .method("reset", &P::reset);
}
