// "T2": a table over a model of 10 rows and 4 columns that sorts, inserts and
// deletes its rows and fires the model's events. The application's listeners
// set selections, ask for inserts and deletes, set the sort settings and
// report what they hear in a label's tool tip, which the client sees.
#include "CobolDemos.h"

#include <cobol/table/OmbrelsTableModel.h>

#include <algorithm>
#include <string>
#include <vector>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Runs a table over rows that really change and logs what happens. A client action reaches the
// listener, which calls the table or the model; the model alters its row list, updates its size
// object and then fires the matching event. Listener and model write to one shared transcript,
// whose running number shows the order of reports from both. The transcript must exist before the
// model, and the model must be initialized before the table. Helpers turn rectangles into text and
// number texts back into values.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

std::int32_t IntOf(Ref object, std::string_view getter) { return cobrt::invoke(object, getter).int32(); }

std::string RectangleText(Ref r)
{
    // Row, column, row count, column count: the order in which "create" takes them and in which
    // the "select" action reads them, so a reported "2,0,3,4" can be sent back as it stands.
    return std::to_string(IntOf(r, "get-row")) + "," + std::to_string(IntOf(r, "get-column")) + "," +
           std::to_string(IntOf(r, "get-row-count")) + "," + std::to_string(IntOf(r, "get-column-count"));
}

// The numbers of a text "a,b,c,...", 0 where there is none.
std::vector<std::int32_t> Numbers(const std::string& text, std::size_t count)
{
    // Starts with count zeros, so callers may index up to count - 1 however short the text is.
    std::vector<std::int32_t> numbers(count);
    std::size_t at = 0;
    // The second condition ends the loop once the text is used up and keeps substr from starting
    // past its end. With "4,2" and a count of 4, at goes 0, 2, 4; 4 is past the length 3, so the
    // result is 4, 2, 0, 0.
    for (std::size_t i = 0; i < count && at <= text.size(); ++i) {
        // With no further comma, find gives npos, and min turns that into the end of the text.
        const std::size_t end = std::min(text.find(',', at), text.size());
        numbers[i] = cobrt::numval_int32(text.substr(at, end - at));
        at = end + 1;
    }
    return numbers;
}

// A label whose tool tip carries one numbered line per report.
class T2Transcript : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "t2-transcript";

    void initialize(Ref label) { FLabel = label; }
    void report(std::string_view line)
    {
        // The count is raised before use, so the first line is number 1. The number makes two
        // equal reports in a row differ, so the tool tip's text changes with each report.
        cobrt::invoke(FLabel, "set-tool-tip", std::to_string(++FCount) + " " + std::string(line));
    }
    static void define(cobrt::ClassDef<T2Transcript>& c)
    {
        c.method("initialize", &T2Transcript::initialize).method("report", &T2Transcript::report);
    }

private:
    Ref FLabel;
    int FCount = 0;
};

// Goes through the COBOL name, so model and listener need only a Ref to the transcript.
void Report(Ref transcript, const std::string& line) { cobrt::invoke(transcript, "report", line); }

// Rows are numbers; the cell of row id n, column c reads "r<n>c<c>".
class T2Model : public OmbrelsTableModel {
public:
    using Super = OmbrelsTableModel;
    static constexpr std::string_view cobol_name = "t2-model";
    static constexpr std::int32_t columns = 4;

    void initialize(Ref transcript)
    {
        // The base class is initialized first, before the model's own state is built.
        Super::initialize();
        FTranscript = transcript;
        for (std::int32_t id = 0; id < 10; ++id)
            FRows.push_back(id);
        // The first ten rows take the ids 0 to 9, so 10 is the first free one.
        FNext = 10;
        FSize = cobrt::invoke(Cls("ombrels-table-dimension"), "create", 10, columns).ref();
        FCell = cobrt::invoke(Cls("ombrels-table-cell-str-value"), "create", "").ref();
    }
    // Hands out the same object each time. Resized changes it in place, so the Ref stays the same
    // through inserts and deletes.
    Ref get_model_size() { return FSize; }
    Ref get_cell_value(Ref coords)
    {
        const std::int32_t row = IntOf(coords, "get-row");
        // Position and id are different things: after two rows are inserted at 2, position 2 holds
        // id 10 and column 1 there reads "r10c1". A position outside the list gives "?" in place
        // of the id and does not read the vector.
        const std::string id = row >= 0 && row < Count() ? std::to_string(FRows[static_cast<std::size_t>(row)]) : "?";
        cobrt::invoke(FCell, "set-text", "r" + id + "c" + std::to_string(IntOf(coords, "get-column")));
        return FCell;
    }
    // Every column of a row orders as its id: the primary flag 1 asks for
    // ascending order, as the client shows it.
    void sort_data(std::int32_t primary, Flag primary_flag, std::int32_t secondary, Flag secondary_flag, Ref selection)
    {
        // Reported before the rows move, so the selection is written down as it came with the
        // request.
        Report(FTranscript, "sort " + std::to_string(primary) + "," + std::to_string(primary_flag) + "," +
                           std::to_string(secondary) + "," + std::to_string(secondary_flag) + " " +
                           RectangleText(selection));
        // Ids are unique, so there are no ties for the secondary column to settle; it is reported
        // but does not affect the order. A primary flag other than 1 sorts downwards.
        std::stable_sort(FRows.begin(), FRows.end(),
                         [up = primary_flag == 1](std::int32_t a, std::int32_t b) { return up ? a < b : a > b; });
        // Any row may have moved, so the event covers the whole table, for example 0,0,10,4. The
        // number of rows is unchanged, which is why the size object is left alone.
        const Ref all = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", 0, 0, Count(), columns).ref();
        cobrt::invoke(self(), "fire-data-changed-event", all);
        // The rectangle is made for this one event and finalized after the event has been fired.
        cobrt::invoke(all, "finalize");
    }
    void insert_rows(std::int32_t at, std::int32_t count)
    {
        // The position may equal Count(), which appends. A negative position becomes 0.
        at = std::clamp(at, 0, Count());
        count = std::clamp(count, 0, 1000);
        // begin() is taken anew in each round because an insert can move the vector's storage.
        // Inserting 2 rows at 2 in the first list gives 0, 1, 10, 11, 2 and so on.
        for (std::int32_t i = 0; i < count; ++i)
            FRows.insert(FRows.begin() + at + i, FNext++);
        // Must precede the event: whoever asks for the size while handling it has to get the new
        // one. The event carries the clamped numbers, not the ones asked for.
        Resized();
        cobrt::invoke(self(), "fire-rows-inserted-event", at, count);
    }
    void delete_rows(std::int32_t at, std::int32_t count)
    {
        at = std::clamp(at, 0, Count());
        // Depends on the position clamped just above, so the range cannot run past the end. With
        // 10 rows, a request for 5 at 8 deletes 2; a request at 20 becomes position 10 and count
        // 0, which erases nothing but still fires the event.
        count = std::clamp(count, 0, Count() - at);
        FRows.erase(FRows.begin() + at, FRows.begin() + at + count);
        Resized();
        cobrt::invoke(self(), "fire-rows-deleted-event", at, count);
    }
    static void define(cobrt::ClassDef<T2Model>& c)
    {
        // These texts are the names the model is called by, among them "insert-rows" and
        // "delete-rows" from T2Listener, so a change must be made on both sides.
        c.method("initialize", &T2Model::initialize)
            .method("get-model-size", &T2Model::get_model_size)
            .method("get-cell-value", &T2Model::get_cell_value)
            .method("sort-data", &T2Model::sort_data)
            .method("insert-rows", &T2Model::insert_rows)
            .method("delete-rows", &T2Model::delete_rows);
    }

private:
    std::int32_t Count() const { return static_cast<std::int32_t>(FRows.size()); }
    // Runs "initialize" again on the existing object instead of creating another. Call it after
    // each change in the number of rows.
    void Resized() { cobrt::invoke(FSize, "initialize", Count(), columns); }

    Ref FTranscript;
    std::vector<std::int32_t> FRows;
    // Only ever goes up. Ids of deleted rows are not given out again, so a cell's text identifies
    // one row for the life of the model.
    std::int32_t FNext = 0;
    Ref FSize;
    Ref FCell;
};

// The application's listeners on the table.
class T2Listener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "t2-listener";

    void initialize(Ref table, Ref model, Ref transcript)
    {
        FTable = table;
        FModel = model;
        FTranscript = transcript;
    }
    void on_selection(Ref event)
    {
        Report(FTranscript, "sel " + RectangleText(cobrt::invoke(event, "get-rectangular-selection").ref()));
    }
    void on_key(Ref event)
    {
        std::string flags;
        // One digit per modifier, in this fixed order. Control and shift held together read
        // "00101".
        for (const char* getter :
             {"is-alt-down", "is-alt-graph-down", "is-control-down", "is-meta-down", "is-shift-down"})
            flags += std::to_string(cobrt::invoke(event, getter).flag());
        Report(FTranscript, "key " + std::to_string(IntOf(event, "get-key")) + " '" + DemoText(event, "get-key-name") +
                           "' " + flags);
    }
    void on_click(Ref event)
    {
        Report(FTranscript, "click " + std::to_string(cobrt::invoke(event, "get-is-double-click").flag()));
    }
    void on_attribute(Ref event)
    {
        Report(FTranscript, "attribute " + DemoText(event, "get-attribute-name") + " " + DemoText(event, "get-new-value"));
    }
    // "select|<mode or ->;<rectangle>", "ins|<at>,<count>", "del|<at>,<count>", "sortlook|".
    void on_action(Ref event)
    {
        const std::string action = DemoText(event, "get-action-command"), args = DemoText(event, "get-args");
        if (action == "select") {
            const std::size_t split = args.find(';');
            // A first part of exactly "-" leaves the selection mode as it is; anything else is
            // read as a number and set before the selection.
            if (args.compare(0, split, "-") != 0)
                cobrt::invoke(FTable, "set-selection-mode", cobrt::numval_int32(args.substr(0, split)));
            // Reads what follows the semicolon: "1;2,0,3,4" sets mode 1 and then selects 3 rows
            // and 4 columns from row 2, column 0. Numbers that are left out count as 0.
            const std::vector<std::int32_t> r = Numbers(args.substr(split + 1), 4);
            const Ref wanted = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", r[0], r[1], r[2], r[3]).ref();
            cobrt::invoke(FTable, "set-rectangular-selection", wanted);
            cobrt::invoke(wanted, "finalize");
            // Asks the table, not the rectangle sent to it, so the line shows the selection the
            // table now holds. The rectangle is already finalized here.
            Report(FTranscript, "now " + RectangleText(cobrt::invoke(FTable, "get-rectangular-selection").ref()));
        } else if (action == "ins" || action == "del") {
            const std::vector<std::int32_t> n = Numbers(args, 2);
            // The numbers go on unchecked; the model brings them into range and fires the event
            // itself.
            cobrt::invoke(FModel, action == "ins" ? "insert-rows" : "delete-rows", n[0], n[1]);
        } else if (action == "sortlook") {
            cobrt::invoke(FTable, "show-sort", 2, Flag{1}, 5, Flag{0});
            cobrt::invoke(FTable, "set-lock-secondary-sort", 0, Flag{1});
            cobrt::invoke(FTable, "set-sort-on-click", Flag{1});
        } else {
            // A command not known here is still reported with its arguments, so it shows in the
            // transcript.
            Report(FTranscript, "action " + action + " " + args);
        }
    }
    static void define(cobrt::ClassDef<T2Listener>& c)
    {
        c.method("initialize", &T2Listener::initialize)
            .method("on-selection", &T2Listener::on_selection)
            .method("on-key", &T2Listener::on_key)
            .method("on-click", &T2Listener::on_click)
            .method("on-attribute", &T2Listener::on_attribute)
            .method("on-action", &T2Listener::on_action);
    }

private:
    Ref FTable;
    Ref FModel;
    Ref FTranscript;
};

const cobrt::Registrar<T2Transcript> gTranscript;
const cobrt::Registrar<T2Model> gModel;
const cobrt::Registrar<T2Listener> gListener;

} // namespace

void BuildT2Demo(Ref application)
{
    const Ref window = cobrt::invoke(Cls("ombrels-window"), "create", application, Flag{1}, Flag{1}).ref();
    cobrt::invoke(window, "set-title", "T2 demo");
    const Ref label = cobrt::invoke(Cls("ombrels-text-label"), "create",
                                    cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 1, 1, 1),
                                    "Transcript", window)
                          .ref();
    // Made before the model and the listener because both take it when they are initialized.
    const Ref transcript = OmbBase::create_instance(Cls("t2-transcript"), label);
    const Ref model = cobrt::invoke(Cls("t2-model"), "new").ref();
    // Fills the rows and makes the size object, so it has to come before the table is created over
    // the model.
    cobrt::invoke(model, "initialize", transcript);
    const Ref table = cobrt::invoke(Cls("ombrels-table-component"), "create",
                                    cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1), window, model)
                          .ref();
    cobrt::invoke(table, "set-model", model);
    const Ref listener = OmbBase::create_instance(Cls("t2-listener"), table, model, transcript);
    // Each pair gives the listener object and the COBOL name of its method, which must be one that
    // T2Listener::define registers.
    cobrt::invoke(table, "add-selection-listener", listener, "on-selection");
    cobrt::invoke(table, "add-key-press-listener", listener, "on-key");
    cobrt::invoke(table, "add-click-listener", listener, "on-click");
    cobrt::invoke(table, "add-attribute-change-listener", listener, "on-attribute");
    cobrt::invoke(table, "add-action-listener", listener, "on-action");
    const Ref panel = cobrt::invoke(window, "get-main-panel").ref();
    cobrt::invoke(panel, "add-component", table);
    cobrt::invoke(panel, "add-component", label);
    // Last, when the model, the listeners and the panel are all in place.
    cobrt::invoke(application, "add-window", window);
}
