// The table of the COBOL class library through libcobol_app_api.so, driven as
// the server delivers a client's action, into the server's protocol writer
// with its output discarded. Rounds alternate one "t_req" for every cell of a
// table of 100,000 rows x 4 columns with 1,000 requests of a 50 x 8 port (a
// table of 8 columns); medians and ratios to the targets close the output,
// then resident memory after the first and after all of the full requests.
// Sorting rounds: the client's "t_sort" then its "t_req" of a 50-row port, on
// a model of 100,000 rows that sorts its row index and on one that only says
// that every cell changed (the table's own part); then single-row insert and
// delete events that move a selection.
// glibc's threshold for mapped allocations is fixed at its default, 128 KiB:
// left to adjust itself it rises to the size of the first response freed and
// keeps every later one of that size on the heap, which says nothing of the
// table. The library's logs go to a private folder under /tmp.
//   cobol_table_bench [rounds] [full requests for the memory figure]
#include <cobapi/OmbrelsApplication.h>
#include <cobapi/OmbrelsAppfactory.h>
#include <cobol/table/OmbrelsTableModel.h>

#include "CobolBenchApp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using cobrt::Flag;
using cobrt::Ref;

constexpr std::int32_t kRows = 100000;
constexpr std::int32_t kPortRows = 50;
constexpr std::int32_t kPortColumns = 8;
constexpr int kPortRequests = 1000;
// Per round: sorts on each sort model, more on the one that only fires, and
// insert and delete pairs.
constexpr int kSorts = 10;
constexpr int kFiredSorts = 200;
constexpr int kRowEventPairs = 50000;

std::atomic<std::uint64_t> gBytes{0};

void Discard(TOmOutgoingMessage* message)
{
    gBytes.fetch_add(message->Text().size(), std::memory_order_relaxed);
    message->Release();
}

Ref Cls(std::string_view name) { return cobrt::find_class(name); }

// Rows of a text, a boolean, a choice and an image cell, then more text
// cells; one reused cell value per column.
class BenchTableModel : public OmbrelsTableModel {
public:
    using Super = OmbrelsTableModel;
    static constexpr std::string_view cobol_name = "bench-table-model";

    void initialize(std::int32_t columns)
    {
        Super::initialize();
        FSize = cobrt::invoke(Cls("ombrels-table-dimension"), "create", kRows, columns).ref();
        for (std::int32_t c = 0; c < columns; ++c) {
            Ref cell;
            switch (c) {
            case 1: cell = cobrt::invoke(Cls("ombrels-table-cell-bool-value"), "create", Flag{0}).ref(); break;
            case 2: cell = cobrt::invoke(Cls("ombrels-table-cell-choice-val"), "create", "Large").ref(); break;
            case 3: cell = cobrt::invoke(Cls("ombrels-table-cell-image"), "create", "folder.gif").ref(); break;
            default: cell = cobrt::invoke(Cls("ombrels-table-cell-str-value"), "create", "").ref();
            }
            FCells.push_back(cell);
        }
    }
    Ref get_model_size() { return FSize; }
    Ref get_cell_value(Ref coords)
    {
        const std::int32_t row = cobrt::invoke(coords, "get-row").int32();
        const std::int32_t column = cobrt::invoke(coords, "get-column").int32();
        const Ref cell = FCells[static_cast<std::size_t>(column)];
        if (column == 1)
            cobrt::invoke(cell, "set-boolean", Flag(row % 2));
        else if (column == 0 || column > 3)
            cobrt::invoke(cell, "set-text", "row " + std::to_string(row));
        return cell;
    }
    static void define(cobrt::ClassDef<BenchTableModel>& c)
    {
        c.method("initialize", &BenchTableModel::initialize)
            .method("get-model-size", &BenchTableModel::get_model_size)
            .method("get-cell-value", &BenchTableModel::get_cell_value);
    }

private:
    Ref FSize;
    std::vector<Ref> FCells;
};

// Row ids in a row index; a cell reads a number of its row id and column.
// "sort-data" stable-sorts the index on the two columns and flags (1 sorts
// down) when the model sorts, and in any case says that every cell changed.
class BenchSortModel : public OmbrelsTableModel {
public:
    using Super = OmbrelsTableModel;
    static constexpr std::string_view cobol_name = "bench-sort-model";
    static constexpr std::int32_t columns = 4;

    void initialize(Flag sorts)
    {
        Super::initialize();
        FSorts = sorts == 1;
        FIndex.resize(kRows);
        for (std::int32_t id = 0; id < kRows; ++id)
            FIndex[static_cast<std::size_t>(id)] = id;
        FSize = cobrt::invoke(Cls("ombrels-table-dimension"), "create", kRows, columns).ref();
        FCell = cobrt::invoke(Cls("ombrels-table-cell-str-value"), "create", "").ref();
        FAll = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", 0, 0, kRows, columns).ref();
    }
    static std::int32_t Key(std::int32_t id, std::int32_t column)
    {
        return static_cast<std::int32_t>((static_cast<std::int64_t>(id) * (2 * column + 7919)) % 1000);
    }
    Ref get_model_size() { return FSize; }
    Ref get_cell_value(Ref coords)
    {
        const std::int32_t row = cobrt::invoke(coords, "get-row").int32();
        const std::int32_t column = cobrt::invoke(coords, "get-column").int32();
        cobrt::invoke(FCell, "set-text", std::to_string(Key(FIndex[static_cast<std::size_t>(row)], column)));
        return FCell;
    }
    void sort_data(std::int32_t primary, Flag primaryDown, std::int32_t secondary, Flag secondaryDown, Ref)
    {
        if (FSorts) {
            const auto order = [](std::int32_t column, bool down, std::int32_t a, std::int32_t b) {
                if (column < 0)
                    return 0;
                const std::int32_t x = Key(a, column), y = Key(b, column);
                return x == y ? 0 : ((x < y) != down ? -1 : 1);
            };
            std::stable_sort(FIndex.begin(), FIndex.end(), [&](std::int32_t a, std::int32_t b) {
                const int first = order(primary, primaryDown == 1, a, b);
                return first != 0 ? first < 0 : order(secondary, secondaryDown == 1, a, b) < 0;
            });
        }
        cobrt::invoke(self(), "fire-data-changed-event", FAll);
    }
    static void define(cobrt::ClassDef<BenchSortModel>& c)
    {
        c.method("initialize", &BenchSortModel::initialize)
            .method("get-model-size", &BenchSortModel::get_model_size)
            .method("get-cell-value", &BenchSortModel::get_cell_value)
            .method("sort-data", &BenchSortModel::sort_data);
    }

private:
    bool FSorts = false;
    std::vector<std::int32_t> FIndex;
    Ref FSize;
    Ref FCell;
    Ref FAll;
};

// A selection listener that reads the selection it is told of.
class BenchSelectionListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "bench-selection-listener";
    void heard(Ref event)
    {
        Rows += cobrt::invoke(cobrt::invoke(event, "get-rectangular-selection").ref(), "get-row-count").int32();
    }
    static void define(cobrt::ClassDef<BenchSelectionListener>& c)
    {
        c.method("heard", &BenchSelectionListener::heard);
    }
    std::int64_t Rows = 0;
};

Ref gWide;
Ref gNarrow;
Ref gSorting;
Ref gFiring;
Ref gFiringModel;

class BenchTableApplication : public OmbrelsApplication {
public:
    using Super = OmbrelsApplication;
    static constexpr std::string_view cobol_name = "bench-table-application";
    void start() override
    {
        const Ref window = cobrt::invoke(Cls("ombrels-window"), "create", self(), Flag{1}, Flag{0}).ref();
        const Ref panel = cobrt::invoke(window, "get-main-panel").ref();
        for (const std::int32_t columns : {4, kPortColumns}) {
            const Ref model = cobrt::invoke(Cls("bench-table-model"), "new").ref();
            cobrt::invoke(model, "initialize", columns);
            const Ref table = cobrt::invoke(Cls("ombrels-table-component"), "create",
                                            cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1),
                                            window, model)
                                  .ref();
            cobrt::invoke(table, "start-table");
            cobrt::invoke(panel, "add-component", table);
            (columns == 4 ? gNarrow : gWide) = table;
        }
        const Ref listener = cobrt::invoke(Cls("bench-selection-listener"), "new").ref();
        for (const Flag sorts : {Flag{1}, Flag{0}}) {
            const Ref model = cobrt::invoke(Cls("bench-sort-model"), "new").ref();
            cobrt::invoke(model, "initialize", sorts);
            const Ref table = cobrt::invoke(Cls("ombrels-table-component"), "create",
                                            cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1),
                                            window, model)
                                  .ref();
            cobrt::invoke(table, "start-table");
            cobrt::invoke(table, "add-selection-listener", listener, "heard");
            cobrt::invoke(panel, "add-component", table);
            (sorts == 1 ? gSorting : gFiring) = table;
            if (sorts == 0)
                gFiringModel = model;
        }
        cobrt::invoke(self(), "add-window", window);
    }
    static void define(cobrt::ClassDef<BenchTableApplication>& c)
    {
        c.method("start", &BenchTableApplication::start);
    }
};

class BenchTableAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "bench-table-appfactory";
    void getappname(cobrt::Field name) { name.set_z("TableBench"); }
    Ref createapp(std::int32_t token) override
    {
        return cobrt::invoke(Cls("bench-table-application"), "create", token).ref();
    }
    static void define(cobrt::ClassDef<BenchTableAppfactory>& c)
    {
        c.method("getappname", &BenchTableAppfactory::getappname);
    }
};

const cobrt::Registrar<BenchTableModel> gModel;
const cobrt::Registrar<BenchSortModel> gSortModel;
const cobrt::Registrar<BenchSelectionListener> gSelectionListener;
const cobrt::Registrar<BenchTableApplication> gApplication;
const cobrt::Registrar<BenchTableAppfactory> gFactory;

std::string TagOf(Ref component)
{
    cobrt::PicX<100> tag;
    cobrt::invoke(component, "get-tag", tag);
    return std::string(tag.z());
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

struct TBench {
    IOmHostApp* App;
    TOmProtocolPacket* Packet;
    std::string Narrow;
    std::string Wide;
    std::string Sorting;
    std::string Firing;

    // One client action, answered as the server answers it.
    double Request(const std::string& tag, const std::string& argument)
    {
        const auto start = Clock::now();
        App->ComponentAction("MainWindow", tag.c_str(), "t_req", argument.c_str());
        Packet->SendResponse();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    double Full() { return Request(Narrow, "1,0,0," + std::to_string(kRows) + ",4"); }

    // A selection set by the application, then the client's sort and its
    // request for the first 50 rows, each answered as the server answers it.
    double Sort(Ref table, const std::string& tag, int turn)
    {
        const Ref selection = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", 5 + turn % 7, 0, 1, 1).ref();
        cobrt::invoke(table, "set-rectangular-selection", selection);
        cobrt::invoke(selection, "finalize");
        Packet->SendResponse();
        const std::string down = turn % 2 == 0 ? "1" : "0";
        const auto start = Clock::now();
        App->ComponentAction("MainWindow", tag.c_str(), "t_sort", ("1," + down + ",2,0").c_str());
        Packet->SendResponse();
        App->ComponentAction("MainWindow", tag.c_str(), "t_req", ("s,0,0," + std::to_string(kPortRows) + ",4").c_str());
        Packet->SendResponse();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Single-row inserts and deletes above a selected row, each pair answered
    // as a response: events per second.
    double RowEvents(Ref table, Ref model, int pairs)
    {
        const Ref selection = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", kRows / 2, 0, 1, 1).ref();
        cobrt::invoke(table, "set-rectangular-selection", selection);
        cobrt::invoke(selection, "finalize");
        Packet->SendResponse();
        const auto start = Clock::now();
        for (int i = 0; i < pairs; ++i) {
            cobrt::invoke(model, "fire-rows-inserted-event", i % 100, 1);
            cobrt::invoke(model, "fire-rows-deleted-event", i % 100, 1);
            Packet->SendResponse();
        }
        return 2.0 * pairs / std::chrono::duration<double>(Clock::now() - start).count();
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int fullRequests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const auto [app, packet] = StartCobolBenchApp("TableBench", gFactory.cls().id, &Discard);
    if (app == nullptr)
        return 1;
    TBench bench{app, packet, TagOf(gNarrow), TagOf(gWide), TagOf(gSorting), TagOf(gFiring)};

    std::vector<double> full, port;
    long firstKb = 0;
    for (int r = 0; r < rounds; ++r) {
        full.push_back(bench.Full());
        if (r == 0)
            firstKb = ResidentKb();
        for (int p = 0; p < kPortRequests; ++p) {
            const std::int32_t row = (p * 997) % (kRows - kPortRows);
            port.push_back(bench.Request(bench.Wide, "p," + std::to_string(row) + ",0," + std::to_string(kPortRows) +
                                                         "," + std::to_string(kPortColumns)));
        }
    }
    std::vector<double> sorted, fired, rowEvents;
    int turn = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < kSorts; ++i) {
            sorted.push_back(bench.Sort(gSorting, bench.Sorting, turn));
            fired.push_back(bench.Sort(gFiring, bench.Firing, turn++));
        }
        for (int i = 0; i < kFiredSorts - kSorts; ++i)
            fired.push_back(bench.Sort(gFiring, bench.Firing, turn++));
        rowEvents.push_back(bench.RowEvents(gFiring, gFiringModel, kRowEventPairs));
    }
    const double cellsPerSecond = 4.0 * kRows / Median(full);
    const double portMs = Median(port) * 1e3;
    std::printf("table of %d x 4 through libcobol_app_api.so, %d rounds (medians):\n", kRows, rounds);
    std::printf("  one t_req of every cell: %.3f s, %.0f cells/s (target >= 150000, ratio %.2f)\n", Median(full),
                cellsPerSecond, cellsPerSecond / 150000);
    std::printf("  a %d x %d port, median of %zu: %.3f ms (target < 5 ms, ratio %.2f)\n", kPortRows, kPortColumns,
                port.size(), portMs, portMs / 5);

    std::printf("  t_sort then a %d-row t_req, model sorting %d rows, median of %zu: %.2f ms (target < 60 ms, "
                "ratio %.2f)\n",
                kPortRows, kRows, sorted.size(), Median(sorted) * 1e3, Median(sorted) * 1e3 / 60);
    std::printf("  the same, model only firing its event, median of %zu: %.3f ms (target < 3 ms, ratio %.2f)\n",
                fired.size(), Median(fired) * 1e3, Median(fired) * 1e3 / 3);
    std::printf("  single-row insert and delete events moving a selection: %.0f events/s (target >= 100000, "
                "ratio %.2f)\n",
                Median(rowEvents), Median(rowEvents) / 100000);

    for (int r = rounds; r < fullRequests; ++r)
        bench.Full();
    const long lastKb = ResidentKb();
    std::printf("  resident memory after 1 full request: %ld kB, after %d: %ld kB (growth %ld kB, target <= 1024)\n",
                firstKb, std::max(fullRequests, rounds), lastKb, lastKb - firstKb);
    std::printf("  protocol text written and discarded: %llu bytes\n",
                static_cast<unsigned long long>(gBytes.load()));

    app->Release();
    packet->Release();
    OmAppFinalize();
    return 0;
}
