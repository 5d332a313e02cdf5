// "ombrels-plot-component-rend": the live renderer of a plot. It makes the
// plot's proxy component in the window at once and passes every setting to
// it; once the plot's graph is shown it places the proxy inside the graph,
// with the graph's tag as the proxy's argument.
#pragma once

#include "cobol/graph/OmbrelsPlotRenderer.h"

class COBRT_API OmbrelsPlotComponentRend : public OmbrelsPlotRenderer {
public:
    using Super = OmbrelsPlotRenderer;
    static constexpr std::string_view cobol_name = "ombrels-plot-component-rend";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref plot, std::string_view type, cobrt::Ref window);
    void initialize(cobrt::Ref plot, std::string_view type, cobrt::Ref window);
    cobrt::Ref get_proxy() const { return FProxy; }

    // A "DP" action goes through the data-point hook first.
    void action(std::string_view command, std::string_view value);
    // A client's data-point edit: three fields; anything else is ignored.
    void receive_data_point_changed(std::string_view value);
    void added_to_graph(cobrt::Ref graph);

    // To the proxy, unchanged.
    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return ToProxy("set-string-attribute", args); }
    cobrt::Value get_string_attribute(cobrt::ArgSpan args) { return ToProxy("get-string-attribute", args); }
    cobrt::Value get_bool_attribute(cobrt::ArgSpan args) { return ToProxy("get-bool-attribute", args); }
    cobrt::Value get_int_attribute(cobrt::ArgSpan args) { return ToProxy("get-int-attribute", args); }
    cobrt::Value set_int_attribute(cobrt::ArgSpan args) { return ToProxy("set-int-attribute", args); }
    cobrt::Value get_color_attribute(cobrt::ArgSpan args) { return ToProxy("get-color-attribute", args); }
    cobrt::Value send_command_attribute(cobrt::ArgSpan args) { return ToProxy("send-command-attribute", args); }
    cobrt::Value remove_all_data_points(cobrt::ArgSpan args) { return ToProxy("remove-all-data-points", args); }
    // To the proxy with an empty extra text.
    cobrt::Value set_bool_attribute(cobrt::ArgSpan args);

    static void define(cobrt::ClassDef<OmbrelsPlotComponentRend>& c);

private:
    cobrt::Value ToProxy(std::string_view method, cobrt::ArgSpan args);

    cobrt::Ref FPlot;
    cobrt::Ref FProxy;
};
