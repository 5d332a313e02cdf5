// "ombrels-graph": the chart, a panel shown as a "GrP" component. It keeps no
// chart state: its renderer (an "ombrels-graph-proxy") holds the plots and
// annotations and keeps the settings as attributes of the graph's component,
// reached through a second graph proxy whose target is the graph. Plots and
// annotations made with the graph as graph model get live renderers in the
// graph's window, and are placed inside the graph once it is shown.
#pragma once

#include <cobol/windows/OmbrelsPanel.h>

class COBRT_API OmbrelsGraph : public OmbrelsPanel {
public:
    using Super = OmbrelsPanel;
    static constexpr std::string_view cobol_name = "ombrels-graph";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    void initialize(cobrt::Ref placement, cobrt::Ref window);

    void add_plot(cobrt::Ref plot) { cobrt::invoke(FRenderer, "add-plot", plot); }
    void add_annotation(cobrt::Ref annotation) { cobrt::invoke(FRenderer, "add-annotation", annotation); }
    // The item's "added-to-graph" with the graph, while the graph is shown.
    void notify_add_plot(cobrt::Ref plot) { Notify(plot); }
    void notify_add_annotation(cobrt::Ref annotation) { Notify(annotation); }
    // The panel's step, then the renderer's announcements.
    void set_added_to_window(cobrt::Flag added) override;

    void get_xaxis_data_type(cobrt::Field out) { cobrt::invoke(FRenderer, "get-xaxis-data-type", out); }
    void set_xaxis_data_type(std::string_view type) { cobrt::invoke(FRenderer, "set-xaxis-data-type", type); }
    void get_yaxis_data_type(cobrt::Field out) { cobrt::invoke(FRenderer, "get-yaxis-data-type", out); }
    void set_yaxis_data_type(std::string_view type) { cobrt::invoke(FRenderer, "set-yaxis-data-type", type); }
    cobrt::Value get_legend_visible() { return cobrt::invoke(FRenderer, "get-legend-visible"); }
    void set_legend_visible(cobrt::Flag visible, std::string_view extra);
    cobrt::Value get_legend_horizontal_alignment();
    cobrt::Value get_legend_horizontal_margin();
    void set_legend_horizontal_position(std::int32_t alignment, std::int32_t margin, std::string_view extra);
    cobrt::Value get_legend_vertical_alignment();
    cobrt::Value get_legend_vertical_margin();
    void set_legend_vertical_position(std::int32_t alignment, std::int32_t margin, std::string_view extra);
    cobrt::Value get_xtick_labels() { return cobrt::invoke(FRenderer, "get-xtick-labels"); }
    // The labels alone reach the renderer.
    void set_xtick_labels(cobrt::Ref labels, std::string_view);
    cobrt::Value get_zoomable() { return cobrt::invoke(FRenderer, "get-zoomable"); }
    void set_zoomable(cobrt::Flag zoomable, std::string_view extra);
    cobrt::Flag is_focus_traversable_default() { return 0; }

    // For the renderer: attributes of the graph's own component.
    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return set_attribute(args); }
    // The extra text stays behind.
    cobrt::Value set_bool_attribute(cobrt::ArgSpan args);

    cobrt::Ref make_plot_proxy(cobrt::Ref plot, std::string_view type);
    cobrt::Ref make_annotation_proxy(cobrt::Ref annotation, std::int32_t number);

    static void define(cobrt::ClassDef<OmbrelsGraph>& c);

private:
    void Notify(cobrt::Ref item);

    cobrt::Ref FRenderer;
};
