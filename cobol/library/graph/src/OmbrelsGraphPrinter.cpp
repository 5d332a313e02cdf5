// "ombrels-graph-printer": the collected renderers and the print hooks.
#include "cobol/graph/OmbrelsGraphPrinter.h"

#include "GraphSupport.h"

using cobrt::Ref;

namespace {

// Takes the place of a graph when plots are printed: it makes printer renderers for plots and
// annotations and gathers the renderers of items in two lists. It names itself as its own graph
// proxy, so attribute questions meant for a proxy come back to it, and the string getter answers
// with the caller's fallback. PlotRenderers and AnnotationRenderers read the gathered lists.
OmbClassRef gPlotRenderer("ombrels-plot-printer-renderer");
OmbClassRef gAnnotationRenderer("ombrels-annotation-print-rend");

const cobrt::Registrar<OmbrelsGraphPrinter> gClass;

} // namespace

void OmbrelsGraphPrinter::initialize()
{
    // Both lists are made before the proxy is set, because Collect drops a renderer when its list
    // is null.
    FPlotRenderers = omb_graph::MakeList();
    FAnnotationRenderers = omb_graph::MakeList();
    // Passing self() closes the loop: requests to the graph proxy land on the methods registered
    // below.
    initialize_proxy(self());
}

// Builds the line in the order second, first, width, height. With "a", "b", 640, 480 and no class
// path it is java, the main class, then "b a 640 480" and a closing blank. A class path adds -cp
// and its value right after java.
std::string OmbrelsGraphPrinter::JpegCommandLine(std::string_view first, std::string_view second,
                                                 std::int32_t width, std::int32_t height,
                                                 std::string_view class_path)
{
    std::string line = "java ";
    if (!class_path.empty())
        line.append("-cp ").append(class_path).append(" ");
    line.append("com.ombrels.drawplot.Main ").append(second).append(" ").append(first).append(" ");
    return line + cobrt::edited_integer(width) + " " + cobrt::edited_integer(height) + " ";
}

void OmbrelsGraphPrinter::generate_jpeg_file(std::string_view first, std::string_view second, std::int32_t width,
                                             std::int32_t height, std::string_view class_path)
{
    // Composed only: no drawing program is started from here.
    (void)JpegCommandLine(first, second, width, height, class_path);
}

void OmbrelsGraphPrinter::get_string_attribute(std::string_view, cobrt::Field fallback, cobrt::Field out)
{
    // The key is not looked at. When the x axis type is asked for with the default "N", for
    // instance, the answer is that "N".
    out.set_padded(fallback.bytes());
}

void OmbrelsGraphPrinter::Collect(Ref list, Ref item)
{
    // The item's renderer is gathered, not the item itself. A null item, an item without a
    // renderer and a null list are all passed over quietly.
    const Ref renderer = item ? cobrt::invoke(item, "get-proxy").ref() : Ref();
    if (renderer && list)
        cobrt::invoke(list, "add", renderer);
}

Ref OmbrelsGraphPrinter::make_plot_proxy(Ref plot, std::string_view type)
{
    // No window is passed here, unlike in OmbrelsGraph::make_plot_proxy. The plot reaches this
    // through the same method name, so it need not know that it is being printed.
    return cobrt::invoke(gPlotRenderer.get(), "create", plot, type).ref();
}

Ref OmbrelsGraphPrinter::make_annotation_proxy(Ref annotation, std::int32_t number)
{
    // The same for annotations, again without a window.
    return cobrt::invoke(gAnnotationRenderer.get(), "create", annotation, number).ref();
}

// The vector is built anew on each call, so a caller that holds one does not see renderers added
// later.
std::vector<Ref> OmbrelsGraphPrinter::PlotRenderers() const { return omb_graph::Elements(FPlotRenderers); }

std::vector<Ref> OmbrelsGraphPrinter::AnnotationRenderers() const { return omb_graph::Elements(FAnnotationRenderers); }

void OmbrelsGraphPrinter::define(cobrt::ClassDef<OmbrelsGraphPrinter>& c)
{
    using P = OmbrelsGraphPrinter;
    // Names bound to accept can be invoked on a printer just as on a graph, and they share that
    // one method.
    c.factory("create", &P::create)
        .method("initialize", &P::initialize)
        .method("generate-spec-to-stream", &P::accept)
        .method("generate-spec-plots", &P::accept)
        .method("generate-spec-annotations", &P::accept)
        .method("generate-spec-attributes", &P::accept)
        .method("generate-jpeg-file", &P::generate_jpeg_file)
        .method("is-added-to-window", &P::is_added_to_window)
        .method("set-added-to-window", &P::set_added_to_window)
        .method("notify-add-plot", &P::notify_add_plot)
        .method("notify-add-annotation", &P::notify_add_annotation)
        .method("set-attribute", &P::accept)
        .method("get-attribute", &P::accept)
        .method("set-string-attribute", &P::accept)
        .method("get-string-attribute", &P::get_string_attribute)
        .method("set-bool-attribute", &P::accept)
        .method("get-bool-attribute", &P::get_bool_attribute)
        .method("make-plot-proxy", &P::make_plot_proxy)
        .method("make-annotation-proxy", &P::make_annotation_proxy);
}
