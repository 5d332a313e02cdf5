// "ombrels-graph-renderer": what a graph holds and shows. It keeps the plots
// and annotations in the order added and announces them to its graph proxy
// when the graph is shown (again at every show), and keeps each chart setting
// as an attribute of the graph proxy. The axis data types are fixed once a
// plot or an annotation is held.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsGraphRenderer : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-graph-renderer";

    static cobrt::Ref create(cobrt::Ref cls);
    static cobrt::Ref create_with_proxy(cobrt::Ref cls, cobrt::Ref graph_proxy);
    void initialize();
    void initialize_proxy(cobrt::Ref graph_proxy);
    void set_graph_proxy(cobrt::Ref graph_proxy) { FGraphProxy = graph_proxy; }

    void add_plot(cobrt::Ref plot);
    void add_annotation(cobrt::Ref annotation);
    void set_added_to_window(cobrt::Flag added);

    void get_xaxis_data_type(cobrt::Field out);
    void set_xaxis_data_type(std::string_view type);
    void get_yaxis_data_type(cobrt::Field out);
    void set_yaxis_data_type(std::string_view type);
    cobrt::Value get_legend_visible();
    void set_legend_visible(cobrt::Flag visible, std::string_view extra);
    std::int32_t get_legend_horizontal_align() { return Position("glhpos", 1, kAlignment); }
    std::int32_t get_legend_horizontal_margin() { return Position("glhpos", 2, kMargin); }
    void set_legend_horizontal_position(std::int32_t alignment, std::int32_t margin, std::string_view extra);
    std::int32_t get_legend_vertical_align() { return Position("glvpos", 1, kAlignment); }
    std::int32_t get_legend_vertical_margin() { return Position("glvpos", 2, kMargin); }
    void set_legend_vertical_position(std::int32_t alignment, std::int32_t margin, std::string_view extra);
    // Kept and answered; nothing reaches the client.
    cobrt::Ref get_xtick_labels() const { return FTickLabels; }
    void set_xtick_labels(cobrt::Ref labels) { FTickLabels = labels; }
    cobrt::Value get_zoomable();
    void set_zoomable(cobrt::Flag zoomable, std::string_view extra);

    static void define(cobrt::ClassDef<OmbrelsGraphRenderer>& c);

private:
    static constexpr std::int32_t kAlignment = 2;
    static constexpr std::int32_t kMargin = 20;

    // Appends the item, and announces it when the graph is shown.
    void Add(cobrt::Ref& list, cobrt::Ref item, std::string_view notify);
    // The axis type, unless an item is held: then only the debug line.
    void SetAxisType(std::string_view key, std::string_view type, const char* refusal);
    std::int32_t Position(std::string_view key, std::size_t field, std::int32_t fallback);
    void SetPosition(std::string_view key, std::int32_t alignment, std::int32_t margin, std::string_view extra);
    // The graph proxy's answer; none without a graph proxy.
    template <class... A>
    cobrt::Value AskProxy(std::string_view method, A&&... args)
    {
        return FGraphProxy ? cobrt::invoke(FGraphProxy, method, std::forward<A>(args)...) : cobrt::Value();
    }

    cobrt::Ref FGraphProxy;
    cobrt::Ref FPlots;
    cobrt::Ref FAnnotations;
    cobrt::Ref FTickLabels;
};
