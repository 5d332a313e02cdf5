// "ombrels-graph-plot": one series of data points in a graph, and the base of
// the bar and line plots. It keeps nothing but its renderer, made with it
// (live for a window, or by the graph model it is made with), and turns each
// operation into one call of that renderer. Without a renderer it does
// nothing.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsGraphPlot : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-graph-plot";

    static cobrt::Ref create(cobrt::Ref cls, std::string_view type, cobrt::Ref window);
    static cobrt::Ref create_with_graph(cobrt::Ref cls, std::string_view type, cobrt::Ref graph_model);
    void initialize(std::string_view type, cobrt::Ref window);
    void initialize_graph_model(std::string_view type, cobrt::Ref graph_model);
    cobrt::Ref get_proxy() const { return FRenderer; }
    void added_to_graph(cobrt::Ref graph) { Render("added-to-graph", graph); }

    // "gdp" with the point's text; a changed point is "index\tpoint".
    void add_data_point(cobrt::Ref point);
    void change_data_point(std::int32_t index, cobrt::Ref point);
    void remove_all_data_points() { Render("remove-all-data-points"); }
    void set_max_x(cobrt::Ref value) { SetRange("gxmx", value); }
    void set_max_y(cobrt::Ref value) { SetRange("gymx", value); }
    void set_min_x(cobrt::Ref value) { SetRange("gxmn", value); }
    void set_min_y(cobrt::Ref value) { SetRange("gymn", value); }
    cobrt::Value get_auto_min_max_x() { return Render("get-bool-attribute", "gaxmm", cobrt::Flag{1}); }
    cobrt::Value get_auto_min_max_y() { return Render("get-bool-attribute", "gaymm", cobrt::Flag{1}); }
    void set_auto_min_max_x(cobrt::Flag flag) { Render("set-bool-attribute", "gaxmm", flag, ""); }
    void set_auto_min_max_y(cobrt::Flag flag) { Render("set-bool-attribute", "gaymm", flag, ""); }
    cobrt::Value get_is_editable() { return Render("get-bool-attribute", "gie", cobrt::Flag{0}); }
    void set_is_editable(cobrt::Flag flag) { Render("set-bool-attribute", "gie", flag, ""); }
    // Hint template and legend text: accepted, nothing kept or sent.
    cobrt::Value accept(cobrt::ArgSpan) { return {}; }

    static void define(cobrt::ClassDef<OmbrelsGraphPlot>& c);

protected:
    // For the plot kinds: "initialize-model" with the graph model.
    static cobrt::Ref create_with_model(cobrt::Ref cls, cobrt::Ref graph_model);
    // The renderer's answer to the method; none without a renderer.
    template <class... A>
    cobrt::Value Render(std::string_view method, A&&... args)
    {
        const cobrt::Ref renderer = cobrt::invoke(self(), "get-proxy").ref();
        return renderer ? cobrt::invoke(renderer, method, std::forward<A>(args)...) : cobrt::Value();
    }
    // The colour's spec under the key, with the caller's extra text.
    void SetColour(std::string_view key, cobrt::Ref colour, std::string_view extra);

private:
    void SetRange(std::string_view key, cobrt::Ref value);

    cobrt::Ref FRenderer;
};
