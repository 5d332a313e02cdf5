// Node commands, menu selections and definition files through the real
// libcobol_app_api.so, as an application would drive them by name: a tree
// shown in a window gets 10,000 children under one node ("na" per second);
// a bar that handed out 100,000 tags takes "S" selections from the client
// (per second); a 100,000-byte definition file is read, parsed and built
// (milliseconds). Rounds alternate the three; medians and ratios to the
// targets close the output.
//   cobol_trees_bench [rounds]
#include <cobapi/OmbrelsApplication.h>
#include <cobapi/OmbrelsAppfactory.h>
#include <cobapi/cobapi.h>
#include <cobol/windows/OmbrelsWindow.h>
#include <om/IOmHostApp.h>
#include <omtest/RecordingSession.h>

#include "BenchStats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using cobrt::Ref;

constexpr int kChildren = 10000;
constexpr int kRegistrations = 100000;
constexpr int kSelections = 100000;
// WriteDefinition hits this size to the byte: it stops adding rows early and fills the rest with
// an XML comment, so the size printed at the end is the real one.
constexpr std::size_t kFileSize = 100000;

Ref Cls(std::string_view name) { return cobrt::find_class(name); }

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using bench::Median;

// Null until Show creates the bar, which it must do before it creates the window, because
// BenchWindow takes the bar from here while it is built.
Ref gBar;

class BenchApplication : public OmbrelsApplication {
public:
    using Super = OmbrelsApplication;
    static constexpr std::string_view cobol_name = "trees-bench-application";
    static void define(cobrt::ClassDef<BenchApplication>&) {}
};

class BenchFactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "trees-bench-appfactory";
    void getappname(cobrt::Field name) { name.set_z("B"); }
    // The application object, kept by createapp when the platform asks the factory for it. Every
    // window of the bench is created with it, so none can be made before OmAppCreateApp2 has
    // succeeded.
    static inline Ref Made;
    Ref createapp(std::int32_t token) override
    {
        return Made = cobrt::invoke(Cls("trees-bench-application"), "create", token).ref();
    }
    static void define(cobrt::ClassDef<BenchFactory>& c) { c.method("getappname", &BenchFactory::getappname); }
};

// Hands the bench's bar to itself while it is built.
class BenchWindow : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = "trees-bench-window";
    void add_all_components()
    {
        if (gBar)
            cobrt::invoke(self(), "set-menu-bar", gBar);
    }
    static void define(cobrt::ClassDef<BenchWindow>& c) { c.method("add-all-components", &BenchWindow::add_all_components); }
};

// Counts the selections that reach it.
class BenchListener : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "trees-bench-listener";
    // Static because the listener is created by class name and no C++ pointer to it is kept. The
    // count runs on from round to round unless it is set back to zero.
    static inline long Heard = 0;
    void heard(Ref) { ++Heard; }
    static void define(cobrt::ClassDef<BenchListener>& c) { c.method("heard", &BenchListener::heard); }
};

const cobrt::Registrar<BenchApplication> gApplication;
const cobrt::Registrar<BenchFactory> gFactory;
const cobrt::Registrar<BenchWindow> gWindow;
const cobrt::Registrar<BenchListener> gListener;

IOmHostApp* gApp = nullptr;
// Records the calls the application makes on its session. AddsPerSecond takes their number as its
// count of commands, so whatever makes other calls has to clear the session afterwards.
omtest::TRecordingSession gSession{0x22000};

// A tree, the bar's component and a button of each definition in one shown window.
struct TShown {
    Ref Tree, Parent, BarComponent;
    std::string OpenTag;
};

TShown Show()
{
    // The factory class is set before the application is created: creating "B" is what leads to
    // createapp and fills BenchFactory::Made, which the windows below need.
    const uint32_t factory = gFactory.cls().id;
    CobSetAppFactoryClass(&factory);
    OmAppInitialize2(nullptr);
    char error[500] = {};
    gApp = OmAppCreateApp2("B", &gSession, nullptr, error, sizeof error);
    if (!gApp) {
        std::fprintf(stderr, "no application: %s\n", error);
        std::exit(1);
    }
    // The bar has handed out its registrations before the window shows it.
    gBar = cobrt::invoke(Cls("ombrels-menu-bar"), "create").ref();
    const Ref file = cobrt::invoke(Cls("ombrels-menu"), "create", "File").ref();
    cobrt::invoke(gBar, "add", file);
    const Ref open = cobrt::invoke(file, "add-menu-item-with-lab-comm", "Open", "open-file").ref();
    cobrt::invoke(open, "add-action-listener", cobrt::invoke(Cls("trees-bench-listener"), "new").ref(), "heard");
    // Registers the same item again and again: the loop starts at 1 and so makes 99,999 calls.
    // They are all done before the window exists, and so stay out of the timed part.
    for (int i = 1; i < kRegistrations; ++i)
        cobrt::invoke(gBar, "register-menu-item", open);

    TShown shown;
    const Ref window = cobrt::invoke(Cls("trees-bench-window"), "create", BenchFactory::Made, cobrt::Flag{1},
                                     cobrt::Flag{0}).ref();
    shown.Tree = cobrt::invoke(Cls("ombrels-tree"), "create", Ref(), "", std::int32_t{0}, window).ref();
    cobrt::invoke(cobrt::invoke(window, "get-main-panel").ref(), "add-component", shown.Tree);
    cobrt::invoke(BenchFactory::Made, "add-window", window);
    gApp->Start();
    gApp->Reset();
    shown.BarComponent = cobrt::invoke(gBar, "get-menu-bar-component").ref();
    cobrt::PicX<100> tag;
    // The tag is read only after the registrations and after the application has started, so the
    // selections use the tag the item holds in the shown window. It is copied into a string
    // because the fixed field lives only in this function.
    cobrt::invoke(open, "get-tag", tag);
    shown.OpenTag = tag.z();
    cobrt::invoke(shown.Tree, "start");
    shown.Parent = cobrt::invoke(Cls("ombrels-tree-node"), "create", "parent", Ref(), std::int32_t{-1}).ref();
    cobrt::invoke(cobrt::invoke(shown.Tree, "get-root").ref(), "add", shown.Parent, std::int32_t{0});
    // Drops what the session recorded while the window and the parent node were set up; otherwise
    // the first round would count those calls along with its 10,000 adds.
    gSession.Clear();
    return shown;
}

// "na" commands per second: children added one by one under one node.
double AddsPerSecond(const TShown& shown)
{
    // The nodes are all created before the clock starts, so the rate covers only adding them to
    // the parent.
    std::vector<Ref> nodes;
    nodes.reserve(kChildren);
    const Ref nodeClass = Cls("ombrels-tree-node");
    for (int i = 0; i < kChildren; ++i)
        nodes.push_back(cobrt::invoke(nodeClass, "create", "child", Ref(), std::int32_t{-1}).ref());
    const auto start = Clock::now();
    for (const Ref node : nodes)
        cobrt::invoke(shown.Parent, "add", node, std::int32_t{0});
    const double seconds = Seconds(start);
    // Each add has to leave exactly one recorded call. A different number is reported on stderr,
    // but the rate is still returned, so a run that prints this line has measured something other
    // than one command per child.
    if (gSession.Calls().size() != kChildren)
        std::fprintf(stderr, "expected %d commands, saw %zu\n", kChildren, gSession.Calls().size());
    // Puts the tree back for the next round: the children leave the parent first and are finalized
    // after that, and the session is cleared last because the removal may record calls too.
    // Without this the next round would add to a parent that already has 10,000 children, and its
    // count would be off.
    cobrt::invoke(shown.Parent, "remove-all");
    for (const Ref node : nodes)
        cobrt::invoke(node, "finalize");
    gSession.Clear();
    return kChildren / seconds;
}

// Client selections per second of an item whose tag came after 100,000 others.
double SelectionsPerSecond(const TShown& shown)
{
    const std::string& tag = shown.OpenTag;
    // The count is static and still holds the previous round's 100,000, which would make the check
    // below fail from the second round on.
    BenchListener::Heard = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kSelections; ++i)
        CobComponentAction(shown.BarComponent.id, "S", tag.c_str());
    const double seconds = Seconds(start);
    // The count is read as soon as the loop ends, so each selection must reach the listener before
    // CobComponentAction returns. The rate is worked out from kSelections, whatever was heard.
    if (BenchListener::Heard != kSelections)
        std::fprintf(stderr, "expected %d selections, heard %ld\n", kSelections, BenchListener::Heard);
    return kSelections / seconds;
}

// A definition file of 100,000 bytes: panels of labels and buttons.
std::string WriteDefinition()
{
    std::string text = "<?xml version=\"1.0\"?>\n<window width=\"300\" height=\"200\"><components>\n";
    const std::string close = "</components></window>\n";
    // The 400 bytes kept free cover one more row and the filler. A row takes 328 bytes plus the
    // digits of its number, at most 331 here, as about 300 rows fit. More than 69 bytes therefore
    // remain after the last row, and the unsigned subtraction for the filler below can't wrap.
    for (int row = 0; text.size() + close.size() + 400 < kFileSize; ++row) {
        text += "<Panel GridX=\"0\" GridY=\"" + std::to_string(row) + "\" GridWidth=\"2\">";
        for (int col = 0; col < 3; ++col)
            text += "<Label GridX=\"" + std::to_string(col) + "\" GridY=\"0\" Value=\"Label " + std::to_string(col) +
                    "\"/><Button GridX=\"" + std::to_string(col) + "\" GridY=\"1\" Value=\"OK\" Name=\"b\"/>";
        text += "</Panel>\n";
    }
    // The 8 is the filler's own markup: four bytes to open the comment, and three to close it plus
    // the newline. With the closing tags added, the text is exactly kFileSize bytes long.
    text += "<!--" + std::string(kFileSize - text.size() - close.size() - 8, 'x') + "-->\n";
    text += close;
    const std::string path = "cobol_trees_bench.owd";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it. The path is relative to the working directory, and main removes
    // the file at the end.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Milliseconds to read, parse and build the file into a new window.
double DefinitionMilliseconds(const std::string& path)
{
    // Each round builds into a window of its own, since a used one would already hold the
    // components of the round before. It is created before the clock starts.
    const Ref window = cobrt::invoke(Cls("ombrels-window"), "create", BenchFactory::Made, cobrt::Flag{0},
                                     cobrt::Flag{1}).ref();
    const auto start = Clock::now();
    // Creating the handler and adding the components are timed together, so the figure holds
    // wherever the library does its reading and parsing.
    const Ref handler = cobrt::invoke(Cls("ombrels-owd-handler"), "create", path).ref();
    cobrt::invoke(handler, "add-all-components", window);
    return Seconds(start) * 1000;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, as are zero and negative values, so
    // each median has at least one sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Has to come first: the three measurements use the application, the bar and the tree it sets
    // up.
    const TShown shown = Show();
    const std::string path = WriteDefinition();
    std::vector<double> adds, selections, definitions;
    for (int r = 0; r < rounds; ++r) {
        adds.push_back(AddsPerSecond(shown));
        selections.push_back(SelectionsPerSecond(shown));
        definitions.push_back(DefinitionMilliseconds(path));
    }
    std::printf("COBOL trees, menus, window definitions, %d rounds (medians):\n", rounds);
    std::printf("  %d children under one node: %10.0f \"na\"/s  (target >= 50,000: ratio %.2f)\n", kChildren,
                Median(adds), Median(adds) / 50000);
    std::printf("  \"S\" for %s after %d registrations: %10.0f /s  (target >= 200,000: ratio %.2f)\n",
                shown.OpenTag.c_str(), kRegistrations,
                Median(selections), Median(selections) / 200000);
    // This ratio reads the other way round from the two above: they are rates and meet the target
    // at 1 or more, while this is a time and meets it below 1.
    std::printf("  %zu-byte definition read, parsed, built: %.2f ms  (target < 20 ms: ratio %.2f)\n", kFileSize,
                Median(definitions), Median(definitions) / 20);
    ::unlink(path.c_str());
    return 0;
}
