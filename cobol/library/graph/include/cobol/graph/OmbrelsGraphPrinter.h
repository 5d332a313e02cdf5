// "ombrels-graph-printer": a graph renderer for a printed graph. It is its
// own graph proxy: with its shown flag at 1, each plot or annotation added
// to it (made with it as graph model) has its printer renderer collected, in
// order. Chart settings are taken and not kept. The print hooks write
// nothing; the drawing program's command line is composed, never run.
#pragma once

#include "cobol/graph/OmbrelsGraphRenderer.h"

#include <string>
#include <vector>

class COBRT_API OmbrelsGraphPrinter : public OmbrelsGraphRenderer {
public:
    using Super = OmbrelsGraphRenderer;
    static constexpr std::string_view cobol_name = "ombrels-graph-printer";

    static cobrt::Ref create(cobrt::Ref cls) { return create_instance(cls); }
    void initialize();

    cobrt::Value accept(cobrt::ArgSpan) { return {}; }
    // "java [-cp <class path> ]com.ombrels.drawplot.Main <second> <first> <width> <height> "
    static std::string JpegCommandLine(std::string_view first, std::string_view second, std::int32_t width,
                                       std::int32_t height, std::string_view class_path);
    void generate_jpeg_file(std::string_view first, std::string_view second, std::int32_t width,
                            std::int32_t height, std::string_view class_path);

    cobrt::Flag is_added_to_window() const { return FAdded; }
    // Kept as given; nothing is announced.
    void set_added_to_window(cobrt::Flag added) { FAdded = added; }
    void notify_add_plot(cobrt::Ref plot) { Collect(FPlotRenderers, plot); }
    void notify_add_annotation(cobrt::Ref annotation) { Collect(FAnnotationRenderers, annotation); }
    // Nothing is kept: the default is the answer.
    void get_string_attribute(std::string_view, cobrt::Field fallback, cobrt::Field out);
    cobrt::Value get_bool_attribute(std::string_view, const cobrt::Value& fallback) { return fallback; }

    cobrt::Ref make_plot_proxy(cobrt::Ref plot, std::string_view type);
    cobrt::Ref make_annotation_proxy(cobrt::Ref annotation, std::int32_t number);

    std::vector<cobrt::Ref> PlotRenderers() const;
    std::vector<cobrt::Ref> AnnotationRenderers() const;

    static void define(cobrt::ClassDef<OmbrelsGraphPrinter>& c);

private:
    // The item's renderer ("get-proxy") appended to the list.
    void Collect(cobrt::Ref list, cobrt::Ref item);

    cobrt::Flag FAdded = 0;
    cobrt::Ref FPlotRenderers;
    cobrt::Ref FAnnotationRenderers;
};
