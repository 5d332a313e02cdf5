// A window's reset through libcobol_app_api.so into the server's protocol
// writer with its output discarded: a tree of 10,000 nodes (100 under the
// root, 99 under each of those, every tenth checked) and a bar plot of
// 100,000 points, both built before the window is on the client, so that
// every line of the reset is the rebuild. Rounds alternate the tree's reset,
// the plot's and the whole application's (both, the window's definition and
// the rest), each answered as the server answers a request; medians and
// ratios to the 50 ms target close the output, then the heap that the nodes
// and the kept points take, per node and per point, and the heap after the
// first round and after the last (resets keep nothing).
//   cobol_reset_bench [rounds]
#include <cobapi/OmbrelsApplication.h>
#include <cobapi/OmbrelsAppfactory.h>
#include <cobapi/cobapi.h>
#include <cobol/graph/OmbrelsDataPoint.h>
#include <cobol/graph/OmbrelsPlotComponentRend.h>

#include "CobolBenchApp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using cobrt::Flag;
using cobrt::Ref;

constexpr int kTop = 100;
constexpr int kBelow = 99;
constexpr int kNodes = kTop * (1 + kBelow);
constexpr int kPoints = 100000;

std::atomic<std::uint64_t> gBytes{0};
std::atomic<std::uint64_t> gLines{0};

void Discard(TOmOutgoingMessage* message)
{
    const std::string& text = message->Text();
    gBytes.fetch_add(text.size(), std::memory_order_relaxed);
    gLines.fetch_add(static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')),
                     std::memory_order_relaxed);
    message->Release();
}

Ref Cls(std::string_view name) { return cobrt::find_class(name); }

std::size_t HeapBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One point object whose text the bench sets before each use.
class BenchPoint : public OmbrelsDataPoint {
public:
    using Super = OmbrelsDataPoint;
    static constexpr std::string_view cobol_name = "reset-bench-point";
    void get_spec1(cobrt::Field out) { OmbWriteZ(Text, out); }
    static void define(cobrt::ClassDef<BenchPoint>& c) { c.method("get-spec1", &BenchPoint::get_spec1); }
    std::string Text;
};

Ref gTree;
Ref gProxy;
std::size_t gNodeBytes = 0;
std::size_t gPointBytes = 0;

class BenchApplication : public OmbrelsApplication {
public:
    using Super = OmbrelsApplication;
    static constexpr std::string_view cobol_name = "reset-bench-application";
    void start() override
    {
        const Ref window = cobrt::invoke(Cls("ombrels-window"), "create", self(), Flag{1}, Flag{0}).ref();
        const Ref panel = cobrt::invoke(window, "get-main-panel").ref();
        const auto place = [](std::int32_t row) {
            return cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, row, 1, 1).ref();
        };

        gTree = cobrt::invoke(Cls("ombrels-tree"), "create", place(0), "", std::int32_t{0}, window).ref();
        cobrt::invoke(panel, "add-component", gTree);
        cobrt::invoke(gTree, "start");
        const Ref nodeClass = Cls("ombrels-tree-node");
        const std::size_t beforeNodes = HeapBytes();
        const Ref root = cobrt::invoke(gTree, "get-root").ref();
        for (int t = 0, n = 0; t < kTop; ++t) {
            const Ref top = cobrt::invoke(nodeClass, "create", "node " + std::to_string(n++), Ref(), -1).ref();
            cobrt::invoke(root, "add", top, std::int32_t{0});
            for (int b = 0; b < kBelow; ++b, ++n) {
                const Ref node = cobrt::invoke(nodeClass, "create", "node " + std::to_string(n), Ref(), -1).ref();
                if (n % 10 == 0)
                    cobrt::invoke(node, "set-checked", Flag{1});
                cobrt::invoke(top, "add", node, std::int32_t{0});
            }
        }
        gNodeBytes = HeapBytes() - beforeNodes;

        const Ref graph = cobrt::invoke(Cls("ombrels-graph"), "create", place(1), window).ref();
        const Ref bar = cobrt::invoke(Cls("ombrels-bar-plot"), "create-with-graph-model", graph).ref();
        cobrt::invoke(graph, "add-plot", bar);
        gProxy = cobrt::pin<OmbrelsPlotComponentRend>(cobrt::invoke(bar, "get-proxy").ref())->get_proxy();
        const Ref point = cobrt::invoke(Cls("reset-bench-point"), "new").ref();
        const auto p = cobrt::pin<BenchPoint>(point);
        const std::size_t beforePoints = HeapBytes();
        for (int i = 0; i < kPoints; ++i) {
            p->Text = std::to_string(i) + "," + std::to_string(i % 997);
            cobrt::invoke(bar, "add-data-point", point);
        }
        gPointBytes = HeapBytes() - beforePoints;
        cobrt::invoke(panel, "add-component", graph);
        cobrt::invoke(self(), "add-window", window);
    }
    static void define(cobrt::ClassDef<BenchApplication>& c) { c.method("start", &BenchApplication::start); }
};

class BenchFactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "reset-bench-appfactory";
    void getappname(cobrt::Field name) { name.set_z("ResetBench"); }
    Ref createapp(std::int32_t token) override
    {
        return cobrt::invoke(Cls("reset-bench-application"), "create", token).ref();
    }
    static void define(cobrt::ClassDef<BenchFactory>& c) { c.method("getappname", &BenchFactory::getappname); }
};

const cobrt::Registrar<BenchPoint> gPoint;
const cobrt::Registrar<BenchApplication> gApplication;
const cobrt::Registrar<BenchFactory> gFactory;

// Seconds and lines of one step, answered as the server answers a request.
template <class Step>
double Timed(TOmProtocolPacket* packet, Step&& step, std::uint64_t& lines)
{
    const std::uint64_t before = gLines.load();
    const auto start = Clock::now();
    step();
    packet->SendResponse();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lines = gLines.load() - before;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const auto [app, packet] = StartCobolBenchApp("ResetBench", gFactory.cls().id, &Discard);
    if (app == nullptr)
        return 1;

    std::vector<double> tree, plot, whole;
    std::uint64_t treeLines = 0, plotLines = 0, wholeLines = 0;
    std::size_t firstHeap = 0;
    for (int r = 0; r < rounds; ++r) {
        tree.push_back(Timed(packet, [] { CobComponentReset(gTree.id); }, treeLines));
        plot.push_back(Timed(packet, [] { CobComponentReset(gProxy.id); }, plotLines));
        whole.push_back(Timed(packet, [app] { app->Reset(); }, wholeLines));
        if (r == 0)
            firstHeap = HeapBytes();
    }
    const std::size_t lastHeap = HeapBytes();
    const auto report = [](const char* what, const std::vector<double>& times, std::uint64_t lines) {
        const double ms = Median(times) * 1e3;
        std::printf("  %-44s %8llu lines  %8.2f ms  (target < 50 ms: ratio %.2f)\n", what,
                    static_cast<unsigned long long>(lines), ms, ms / 50);
    };
    std::printf("reset through libcobol_app_api.so into the protocol writer, %d rounds (medians):\n", rounds);
    report("tree of 10,000 nodes, its reset:", tree, treeLines);
    report("plot of 100,000 points, its reset:", plot, plotLines);
    report("the application's reset (window and both):", whole, wholeLines);
    std::printf("  heap of the %d nodes: %zu bytes, %.0f per node\n", kNodes, gNodeBytes,
                static_cast<double>(gNodeBytes) / kNodes);
    std::printf("  heap of the %d kept points: %zu bytes, %.1f per point\n", kPoints, gPointBytes,
                static_cast<double>(gPointBytes) / kPoints);
    std::printf("  heap after the first round: %zu bytes, after %d: %zu bytes\n", firstHeap, rounds, lastHeap);
    std::printf("  protocol text written and discarded: %llu bytes\n",
                static_cast<unsigned long long>(gBytes.load()));

    app->Release();
    packet->Release();
    OmAppFinalize();
    return 0;
}
