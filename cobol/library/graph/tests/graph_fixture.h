// The graph classes over the window tests' bridged application: graphs,
// plots and annotations made by name, the host-side components of their
// proxies, and test classes: data points with a given text, and items that
// record being announced.
#pragma once

#include "windows_fixture.h"

#include <cobol/BaseFunctions.h>

#include <string>

namespace graph_test {

using namespace windows_test;
using cobrt::Value;

// The text a getter writes into a 100-character field.
std::string Text(Ref object, std::string_view getter);

class TGraphTest : public TWindowsTest {
protected:
    // The run time's reports start empty after the application is made.
    void SetUp() override;
    // A graph at the placement in the window; freed at the test's end.
    Ref NewGraph(Ref window, Ref placement = Ref());
    // "create-with-graph-model" of the plot class with the graph model.
    Ref NewPlot(std::string_view cls, Ref model);
    // "create-with-graph" of an annotation with the number and graph model.
    Ref NewAnnotation(std::int32_t number, Ref model);
    // The component of a plot's or annotation's live renderer.
    Ref ProxyOf(Ref item);
    // A data point whose "get-spec1" writes the text.
    static Ref Point(std::string_view text);
    static Ref Colour(std::int32_t red, std::int32_t green, std::int32_t blue);
    // A test item that records "<name> added to <graph tag>".
    static Ref Item(std::string_view name);
    // The colour's spec, or "null".
    static std::string SpecOrNull(Ref colour);
    // The attribute as the host-side component holds it: "$qualifier$value",
    // or "<unset>".
    static std::string Attribute(Ref component, const std::string& key);
    // The window made and added to the application, with the graph in its
    // main panel.
    Ref ShownGraph();
};

} // namespace graph_test
