// "ombrels-line-plot": a plot of type "LG" with line and symbol colours, kept
// by its renderer.
#pragma once

#include "cobol/graph/OmbrelsGraphPlot.h"

// Fixes the plot type at "LG" whether the plot is made from a window or from a graph model, and
// ties each colour to one renderer key, which its getter and setter must share.
class COBRT_API OmbrelsLinePlot : public OmbrelsGraphPlot {
public:
    using Super = OmbrelsGraphPlot;
    static constexpr std::string_view cobol_name = "ombrels-line-plot";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window) { return create_instance(cls, window); }
    void initialize(cobrt::Ref window) { OmbrelsGraphPlot::initialize("LG", window); }
    void initialize_model(cobrt::Ref graph_model) { initialize_graph_model("LG", graph_model); }

    // Render answers an empty value when there is no renderer, so a caller may get no colour.
    cobrt::Value get_line_color() { return Render("get-color-attribute", "gllrgb"); }
    void set_line_color(cobrt::Ref colour, std::string_view extra) { SetColour("gllrgb", colour, extra); }
    cobrt::Value get_symbol_color() { return Render("get-color-attribute", "glsrgb"); }
    void set_symbol_color(cobrt::Ref colour, std::string_view extra) { SetColour("glsrgb", colour, extra); }

    static void define(cobrt::ClassDef<OmbrelsLinePlot>& c);
};
