// Printing: the graph printer collects the printer renderers of the plots and
// annotations added to it while its flag is 1; those renderers keep their
// values and commands; the drawing program's command line is composed only.
#include "graph_fixture.h"

#include <cobol/graph/OmbrelsAnnotationPrintRend.h>
#include <cobol/graph/OmbrelsAttributeHandler.h>
#include <cobol/graph/OmbrelsGraphPrinter.h>
#include <cobol/graph/OmbrelsPlotPrinterRenderer.h>

namespace {

using namespace graph_test;

using Printing = TGraphTest;

// The tests drive the objects by method name through cobrt::invoke and pin the typed C++ object to
// read what it holds: lists, stores and commands. A plot or annotation is made against a printer
// and answers its renderer through "get-proxy"; what is then set on it is read back from it, and
// partly from that renderer's store. Each test makes its own printer.
std::vector<Ref> Plots(Ref printer) { return cobrt::pin<OmbrelsGraphPrinter>(printer)->PlotRenderers(); }
std::vector<Ref> Annotations(Ref printer) { return cobrt::pin<OmbrelsGraphPrinter>(printer)->AnnotationRenderers(); }

TEST_F(Printing, APrinterCollectsTheRenderersAddedWhileItsFlagIsOne)
{
    const Ref printer = cobrt::invoke(Cls("ombrels-graph-printer"), "create").ref();
    EXPECT_EQ(cobrt::invoke(printer, "is-added-to-window").flag(), 0);
    // The flag is kept as given, not reduced to 0 or 1, so 2 can be used below to show that other
    // nonzero values do not switch collecting on.
    cobrt::invoke(printer, "set-added-to-window", Flag{2});
    EXPECT_EQ(cobrt::invoke(printer, "is-added-to-window").flag(), 2);

    const Ref a = NewPlot("ombrels-bar-plot", printer), b = NewPlot("ombrels-line-plot", printer);
    const Ref note = NewAnnotation(4, printer);
    cobrt::invoke(printer, "add-plot", a);
    EXPECT_TRUE(Plots(printer).empty());
    cobrt::invoke(printer, "set-added-to-window", Flag{1});
    // Adding a twice gives two entries, in the order of the calls. The add made under flag 2 is
    // not caught up once the flag is 1, or ra would stand in the list three times.
    for (const Ref plot : {a, b, a})
        cobrt::invoke(printer, "add-plot", plot);
    const Ref ra = cobrt::invoke(a, "get-proxy").ref(), rb = cobrt::invoke(b, "get-proxy").ref();
    EXPECT_EQ(Plots(printer), (std::vector<Ref>{ra, rb, ra}));
    EXPECT_TRUE(Annotations(printer).empty());
    // Annotations have a list of their own, which the plots added above left empty.
    cobrt::invoke(printer, "add-annotation", note);
    EXPECT_EQ(Annotations(printer), std::vector<Ref>{cobrt::invoke(note, "get-proxy").ref()});
    EXPECT_EQ(cobrt::class_name_of(ra), "ombrels-plot-printer-renderer");
    EXPECT_EQ(cobrt::pin<OmbrelsPlotPrinterRenderer>(rb)->Type(), "LG");
    EXPECT_EQ(cobrt::pin<OmbrelsPlotPrinterRenderer>(rb)->Plot(), b);

    // Chart settings are taken and not kept; the defaults answer.
    cobrt::invoke(printer, "set-legend-visible", Flag{1}, "");
    // Neither number comes back: the margin still answers 20 below, not 5.
    cobrt::invoke(printer, "set-legend-horizontal-position", 1, 5, "");
    cobrt::invoke(printer, "generate-spec-to-stream");
    EXPECT_EQ(cobrt::invoke(printer, "get-legend-visible").flag(), 0);
    EXPECT_EQ(cobrt::invoke(printer, "get-legend-horizontal-margin").int32(), 20);
    EXPECT_EQ(Text(printer, "get-xaxis-data-type"), "N");
}

TEST_F(Printing, ThePlotPrinterRendererKeepsValuesAndCommands)
{
    const Ref printer = cobrt::invoke(Cls("ombrels-graph-printer"), "create").ref();
    const Ref bar = NewPlot("ombrels-bar-plot", printer);
    const auto renderer = cobrt::pin<OmbrelsPlotPrinterRenderer>(cobrt::invoke(bar, "get-proxy").ref());
    // Stops the test here, since the lines below dereference the renderer.
    ASSERT_TRUE(renderer);
    EXPECT_EQ(cobrt::invoke(bar, "get-bar-width").int32(), 10);
    EXPECT_EQ(cobrt::invoke(bar, "get-auto-bar-width").flag(), 1);
    EXPECT_EQ(SpecOrNull(cobrt::invoke(bar, "get-bar-color").ref()), "null");
    cobrt::invoke(bar, "set-bar-width", 15, "q");
    cobrt::invoke(bar, "set-bar-color", Colour(9, 8, 7), "c");
    // Goes to the renderer itself, not through the plot. The extra text "x" is not kept with this
    // flag: its entry reads back empty below, while "q" and "c" stay with the width and colour.
    cobrt::invoke(renderer->self(), "set-bool-attribute", "gbasz", Flag{0}, "x");
    EXPECT_EQ(cobrt::invoke(bar, "get-bar-width").int32(), 15);
    EXPECT_EQ(cobrt::invoke(bar, "get-auto-bar-width").flag(), 0);
    EXPECT_EQ(SpecOrNull(cobrt::invoke(bar, "get-bar-color").ref()), "9,8,7");
    const auto store = cobrt::pin<OmbrelsAttributeHandler>(renderer->Store());
    EXPECT_EQ(store->Find("gbsz")->Extra, "q");
    EXPECT_EQ(store->Find("gbrrgb")->Extra, "c");
    EXPECT_EQ(store->Find("gbasz")->Extra, "");

    const Ref point = Point("1,5");
    cobrt::invoke(bar, "add-data-point", point);
    // The same point object again: each add makes its own command, so "1,5" appears twice.
    cobrt::invoke(bar, "add-data-point", point);
    cobrt::invoke(bar, "change-data-point", 2, Point("x"));
    // A change is appended as a command and does not rewrite the second point. Its text is the
    // number 2, a backslash and the letter t (two characters, not a tab), then the point's "x".
    EXPECT_EQ(renderer->Commands(), (std::vector<std::string>{"1,5", "1,5", "2\\tx"}));
    cobrt::invoke(bar, "remove-all-data-points");
    EXPECT_TRUE(renderer->Commands().empty());
    // Removing from an already empty list must leave it empty.
    cobrt::invoke(bar, "remove-all-data-points");
    EXPECT_TRUE(renderer->Commands().empty());
}

TEST_F(Printing, TheAnnotationPrinterRendererKeepsItsNumberAndValues)
{
    // Made with "new" alone the number is 2, so the 0 expected further down comes from the
    // annotation's own number and is not a default.
    EXPECT_EQ(cobrt::pin<OmbrelsAnnotationPrintRend>(cobrt::invoke(Cls("ombrels-annotation-print-rend"), "new").ref())
                  ->Number(),
              2);
    const Ref printer = cobrt::invoke(Cls("ombrels-graph-printer"), "create").ref();
    const Ref a = NewAnnotation(0, printer);
    const auto renderer = cobrt::pin<OmbrelsAnnotationPrintRend>(cobrt::invoke(a, "get-proxy").ref());
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->Number(), 0);
    EXPECT_EQ(renderer->Annotation(), a);
    EXPECT_EQ(cobrt::invoke(a, "get-style").int32(), 2);
    cobrt::invoke(a, "set-thickness", 2.5, "x");
    cobrt::invoke(a, "set-style", 4, "s");
    cobrt::invoke(a, "set-legend-text", "Total");
    cobrt::invoke(a, "set-color", Colour(1, 2, 3), "");
    double thickness = 0;
    // The result comes back through the argument. It starts at 0, so 2.5 can only have been
    // written by the call; 2.5 is exact in binary, which allows the plain comparison.
    cobrt::invoke(a, "get-thickness", cobrt::by_ref(thickness));
    EXPECT_EQ(thickness, 2.5);
    EXPECT_EQ(cobrt::invoke(a, "get-style").int32(), 4);
    EXPECT_EQ(Text(a, "get-legend-text"), "Total");
    EXPECT_EQ(SpecOrNull(cobrt::invoke(a, "get-color").ref()), "1,2,3");
    const auto store = cobrt::pin<OmbrelsAttributeHandler>(renderer->Store());
    // The extra text "x" passed with the thickness is dropped, whereas the style keeps its "s".
    EXPECT_EQ(store->Find("gath")->Extra, "");
    EXPECT_EQ(store->Find("gasty")->Extra, "s");
}

TEST_F(Printing, TheDrawingProgramsCommandLineIsComposedOnly)
{
    // The output name comes before the spec in the command, the reverse of the parameter order,
    // and the line ends with a space.
    EXPECT_EQ(OmbrelsGraphPrinter::JpegCommandLine("a.spec", "out.jpg", 640, 480, "/cp"),
              "java -cp /cp com.ombrels.drawplot.Main out.jpg a.spec 640 480 ");
    // An empty class path leaves out "-cp" altogether, and sizes such as -1 and 0 are written as
    // they are.
    EXPECT_EQ(OmbrelsGraphPrinter::JpegCommandLine("a.spec", "out.jpg", -1, 0, ""),
              "java com.ombrels.drawplot.Main out.jpg a.spec -1 0 ");
    const Ref printer = cobrt::invoke(Cls("ombrels-graph-printer"), "create").ref();
    // The method is watched only through the reports: composing the command must add none.
    cobrt::invoke(printer, "generate-jpeg-file", "a.spec", "out.jpg", 640, 480, "/cp");
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

} // namespace
