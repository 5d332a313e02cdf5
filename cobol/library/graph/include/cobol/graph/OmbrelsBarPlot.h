// "ombrels-bar-plot": a plot of type "BG" with bar and outline colours, a bar
// width and an automatic-width switch, all kept by its renderer.
#pragma once

#include "cobol/graph/OmbrelsGraphPlot.h"

class COBRT_API OmbrelsBarPlot : public OmbrelsGraphPlot {
public:
    using Super = OmbrelsGraphPlot;
    static constexpr std::string_view cobol_name = "ombrels-bar-plot";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window) { return create_instance(cls, window); }
    void initialize(cobrt::Ref window) { OmbrelsGraphPlot::initialize("BG", window); }
    // Names the same "BG" type as initialize, but starts from a graph model instead of a window;
    // keep the two type texts equal.
    void initialize_model(cobrt::Ref graph_model) { initialize_graph_model("BG", graph_model); }

    cobrt::Value get_bar_color() { return Render("get-color-attribute", "gbrrgb"); }
    // Getter and setter must use the same key, or a colour that was set would never be read back.
    void set_bar_color(cobrt::Ref colour, std::string_view extra) { SetColour("gbrrgb", colour, extra); }
    cobrt::Value get_outline_color() { return Render("get-color-attribute", "gborgb"); }
    void set_outline_color(cobrt::Ref colour, std::string_view extra) { SetColour("gborgb", colour, extra); }
    // The 10 is the fallback passed with the read. Its type is spelled out to match the 32-bit
    // width that the setter sends.
    cobrt::Value get_bar_width() { return Render("get-int-attribute", "gbsz", std::int32_t{10}); }
    void set_bar_width(std::int32_t width, std::string_view extra)
    {
        Render("set-int-attribute", "gbsz", width, extra);
    }
    // The fallback is 1, so automatic width counts as on until it is set.
    cobrt::Value get_auto_bar_width() { return Render("get-bool-attribute", "gbasz", cobrt::Flag{1}); }
    // No extra text is taken from the caller, so an empty one fills its place.
    void set_auto_bar_width(cobrt::Flag flag) { Render("set-bool-attribute", "gbasz", flag, ""); }

    static void define(cobrt::ClassDef<OmbrelsBarPlot>& c);
};
