// "GR": a frame holding a graph with a bar plot, a line plot and an
// annotation; a client action on the graph prints the window and changes the
// chart live. Beside it, a graph printer whose renderers keep their values,
// and a graph-model name the graph lacks.
#include "CobolDemos.h"

#include <cobol/graph/OmbrelsDataPoint.h>

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Builds one frame with a live chart and, apart from it, checks a graph printer. BuildGRDemo makes
// the graph, its plots and its annotation, puts the graph in the frame's main panel, and hands the
// frame to the application only when all of that is wired. The listener keeps references to those
// same objects, so a client action changes the chart that is on show, not a copy. The points of
// both plots are plain texts wrapped in a registered class. The printer check shares no object
// with the chart and ends in one log line.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

Ref Colour(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return cobrt::invoke(Cls("ombrels-color"), "create", red, green, blue).ref();
}

// The demo's data points: "x,y" texts.
class GrPoint : public OmbrelsDataPoint {
public:
    using Super = OmbrelsDataPoint;
    static constexpr std::string_view cobol_name = "gr-point";
    // The text is kept whole and is neither split nor checked, so a point made from "1,5" gives
    // back exactly "1,5" in get_spec1.
    void initialize(std::string_view text) { FText = text; }
    void get_spec1(cobrt::Field out) { OmbWriteZ(FText, out); }
    static void define(cobrt::ClassDef<GrPoint>& c)
    {
        c.method("initialize", &GrPoint::initialize).method("get-spec1", &GrPoint::get_spec1);
    }

private:
    std::string FText;
};

// Finds the class by its COBOL name, so the registrar gPoint must have run first. Each call makes
// a new instance, which lets a replacement point such as "1,6" stand beside the one it replaces.
Ref Point(std::string_view text) { return OmbBase::create_instance(Cls("gr-point"), text); }

// Prints the frame and changes the chart while it is on the client.
class GrListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "gr-listener";
    // All four arguments have the type Ref, so the compiler cannot catch a swapped pair: the order
    // here must match the create_instance call in BuildGRDemo.
    void initialize(Ref frame, Ref graph, Ref bar, Ref annotation)
    {
        FFrame = frame;
        FGraph = graph;
        FBar = bar;
        FAnnotation = annotation;
    }
    // The event is not looked at, so whatever action arrives runs the whole sequence, and a second
    // action runs it again on the chart as the first one left it.
    void on_action(Ref)
    {
        cobrt::invoke(FFrame, "printwindow", "graph");
        cobrt::invoke(FBar, "add-data-point", Point("3,9"));
        // Comes after the add on purpose of order: the points "1,6" and "2,7" from the build and
        // the new "3,9" are all there to be removed. Swapped, "3,9" would remain.
        cobrt::invoke(FBar, "remove-all-data-points");
        cobrt::invoke(FAnnotation, "set-position", 0.75, "");
        cobrt::invoke(FGraph, "set-legend-vertical-position", 0, 10, "");
        cobrt::invoke(FGraph, "set-xaxis-data-type", "D");
    }
    static void define(cobrt::ClassDef<GrListener>& c)
    {
        // The text "on-action" is what BuildGRDemo passes to add-action-listener. The two are
        // matched by name at run time, so rename them together.
        c.method("initialize", &GrListener::initialize).method("on-action", &GrListener::on_action);
    }

private:
    Ref FFrame, FGraph, FBar, FAnnotation;
};

// Namespace-scope objects, constructed as the library loads, so both names can be found before the
// application's start builds the demo.
const cobrt::Registrar<GrPoint> gPoint;
const cobrt::Registrar<GrListener> gListener;

// A printer's renderers keep what they are given: written to the system log.
void CheckPrinter()
{
    const Ref printer = cobrt::invoke(Cls("ombrels-graph-printer"), "create").ref();
    cobrt::invoke(printer, "set-added-to-window", Flag{1});
    const Ref bar = cobrt::invoke(Cls("ombrels-bar-plot"), "create-with-graph-model", printer).ref();
    const Ref note = cobrt::invoke(Cls("ombrels-graph-annotation"), "create-with-graph", 2, printer).ref();
    cobrt::invoke(printer, "add-plot", bar);
    cobrt::invoke(printer, "add-annotation", note);
    cobrt::invoke(bar, "set-bar-width", 15, "q");
    cobrt::invoke(note, "set-thickness", 2.5, "");
    // Filled through by_ref, not by a returned value. std::to_string prints a double with six
    // decimals, so 2.5 shows as 2.500000 in the report.
    double thickness = 0;
    cobrt::invoke(note, "get-thickness", cobrt::by_ref(thickness));
    const std::string report =
        "GR printer: " + cobrt::class_name_of(cobrt::invoke(bar, "get-proxy").ref()) + " bar width " +
        std::to_string(cobrt::invoke(bar, "get-bar-width").int32()) + " auto " +
        std::to_string(cobrt::invoke(bar, "get-auto-bar-width").flag()) + ", " +
        cobrt::class_name_of(cobrt::invoke(note, "get-proxy").ref()) + " style " +
        std::to_string(cobrt::invoke(note, "get-style").int32()) + " thickness " + std::to_string(thickness);
    cobrt::invoke(Cls("ombrels-log"), "write-info", report);
}

} // namespace

void BuildGRDemo(Ref application)
{
    const Ref frame = cobrt::invoke(Cls("ombrels-frame"), "create", application, Flag{1}).ref();
    cobrt::invoke(frame, "set-title", "GR demo");
    const Ref placement = cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1).ref();
    const Ref graph = cobrt::invoke(Cls("ombrels-graph"), "create", placement, frame).ref();
    cobrt::invoke(graph, "set-xaxis-data-type", "D");
    cobrt::invoke(graph, "set-legend-visible", Flag{1}, "");
    cobrt::invoke(graph, "set-legend-horizontal-position", 1, 5, "");
    cobrt::invoke(graph, "set-zoomable", Flag{0}, "");

    const Ref bar = cobrt::invoke(Cls("ombrels-bar-plot"), "create-with-graph-model", graph).ref();
    cobrt::invoke(bar, "set-bar-color", Colour(255, 0, 0), "");
    cobrt::invoke(bar, "set-bar-width", 15, "q");
    // A Flag carries a number, here 2, so it is not limited to 0 and 1.
    cobrt::invoke(bar, "set-auto-bar-width", Flag{2});
    cobrt::invoke(bar, "set-is-editable", Flag{1});
    cobrt::invoke(bar, "set-max-x", Point("10"));
    cobrt::invoke(bar, "add-data-point", Point("1,5"));
    cobrt::invoke(bar, "add-data-point", Point("2,7"));
    // Replaces the point at index 0 before the plot joins the graph, so the chart starts with
    // "1,6" and "2,7".
    cobrt::invoke(bar, "change-data-point", 0, Point("1,6"));
    cobrt::invoke(graph, "add-plot", bar);

    const Ref line = cobrt::invoke(Cls("ombrels-line-plot"), "create-with-graph-model", graph).ref();
    cobrt::invoke(line, "set-line-color", Colour(0, 0, 255), "");
    cobrt::invoke(line, "set-symbol-color", Colour(0, 255, 0), "s");
    cobrt::invoke(line, "add-data-point", Point("5,5"));
    cobrt::invoke(graph, "add-plot", line);

    const Ref note = cobrt::invoke(Cls("ombrels-graph-annotation"), "create-with-graph", 3, graph).ref();
    cobrt::invoke(note, "set-legend-text", "Total", "");
    cobrt::invoke(note, "set-color", Colour(255, 200, 0), "");
    cobrt::invoke(note, "set-thickness", 2.5, "");
    cobrt::invoke(note, "set-thickness-unit", 4, "x");
    cobrt::invoke(note, "set-style", 1, "");
    cobrt::invoke(graph, "add-annotation", note);
    // Replaces the "D" set above now that the plots and the annotation are attached. The window
    // therefore opens with "N", and the listener's later "D" is a real change.
    cobrt::invoke(graph, "set-xaxis-data-type", "N");

    cobrt::invoke(cobrt::invoke(frame, "get-main-panel").ref(), "add-component", graph);
    const Ref listener = OmbBase::create_instance(Cls("gr-listener"), frame, graph, bar, note);
    cobrt::invoke(graph, "add-action-listener", listener, "on-action");
    // Last: on a started session the application builds the window at once.
    cobrt::invoke(application, "add-window", frame);

    CheckPrinter();
    cobrt::PicX<100> type;
    // Spelled "x-axis", unlike the "xaxis" of the setter used above. It stays the last call, after
    // the window is added and the printer checked, and its answer is not read.
    cobrt::invoke(graph, "get-x-axis-data-type", type);
}
