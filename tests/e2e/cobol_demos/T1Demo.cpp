// "T1": a table over a model of 12 rows and 3 columns (names, a boolean and a
// choice per row, an image in the first cell), shown as the window opens. Its
// listeners start the table again, move the client's view, change display
// settings, and report the cell edits they get in a label's tool tip, which
// the client sees.
#include "CobolDemos.h"

#include <cobol/table/OmbrelsTableModel.h>

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Shows a table whose cells are worked out on request and lets client actions drive it. The table
// asks the model for its size, columns and cells; the model answers from a few value objects that
// it refills for each request. Edits and actions come back to the listener, which calls the table
// and writes what it learns to the label. The model must be initialized before a table is made
// over it, and the listener is made last because it holds the table, the model and the label.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

std::int32_t IntOf(Ref object, std::string_view getter) { return cobrt::invoke(object, getter).int32(); }

// Keeps its size, its columns and one cell value of each kind, which it sets
// for the cell asked for.
class T1Model : public OmbrelsTableModel {
public:
    using Super = OmbrelsTableModel;
    static constexpr std::string_view cobol_name = "t1-model";

    void initialize()
    {
        Super::initialize();
        // 12 rows and 3 columns. The 3 is repeated in the size of FColumns and in the bound in
        // get_column, so the three change together.
        FSize = cobrt::invoke(Cls("ombrels-table-dimension"), "create", 12, 3).ref();
        const Ref column = Cls("ombrels-table-column");
        FColumns[0] = cobrt::invoke(column, "create", "Name", 1, "L").ref();
        FColumns[1] = cobrt::invoke(column, "create2", "Paid", 1, "C", Flag{1}, 2).ref();
        FColumns[2] = cobrt::invoke(column, "create", "Size", 1, "R").ref();
        // One object serves all the text cells. Its text is empty until get_cell_value fills it
        // for the row asked for.
        FText = cobrt::invoke(Cls("ombrels-table-cell-str-value"), "create", "").ref();
        FImage = cobrt::invoke(Cls("ombrels-table-cell-image"), "create", "folder.gif").ref();
        cobrt::invoke(FImage, "set-alignment", 1);
        cobrt::invoke(FImage, "set-edit-id", "pic");
        FPaid = cobrt::invoke(Cls("ombrels-table-cell-bool-value"), "create", Flag{0}).ref();
        FSizeCell = cobrt::invoke(Cls("ombrels-table-cell-choice-val"), "create", "Large").ref();
        cobrt::invoke(FSizeCell, "set-alignment", 2);
    }
    Ref get_model_size() { return FSize; }
    // Valid columns are 0 to 2; a negative or larger number gets an empty Ref and never reads
    // outside the array.
    Ref get_column(std::int32_t column) { return column >= 0 && column < 3 ? FColumns[column] : Ref(); }
    Ref get_cell_value(Ref coords)
    {
        // The answers are shared objects: the next request for the same kind of cell overwrites
        // the last one. A caller has to use a value before it asks for another.
        const std::int32_t row = IntOf(coords, "get-row");
        const std::string r = std::to_string(row);
        switch (IntOf(coords, "get-column")) {
        case 0:
            if (row == 0)
                return FImage;
            cobrt::invoke(FText, "set-text", "r" + r + "c0");
            // Set on every request, not just for row 10, because the object is shared: without the
            // 0, bold would carry over to the rows asked for next. Row 10 gives a bold "r10c0",
            // row 9 a plain "r9c0".
            cobrt::invoke(FText, "set-is-bold", Flag(row == 10 ? 1 : 0));
            return FText;
        case 1:
            // Even rows are true and odd rows false: row 3 gives 0 and the edit id "paid-3". The
            // id carries the row, which is how an edit report tells the rows apart.
            cobrt::invoke(FPaid, "set-boolean", Flag(row % 2 == 0 ? 1 : 0));
            cobrt::invoke(FPaid, "set-edit-id", "paid-" + r);
            return FPaid;
        // Takes column 2 and any other number besides 0 and 1. The choice is the same for each
        // row; only the edit id differs, such as "size-4".
        default:
            cobrt::invoke(FSizeCell, "set-edit-id", "size-" + r);
            return FSizeCell;
        }
    }
    static void define(cobrt::ClassDef<T1Model>& c)
    {
        c.method("initialize", &T1Model::initialize)
            .method("get-model-size", &T1Model::get_model_size)
            .method("get-column", &T1Model::get_column)
            .method("get-cell-value", &T1Model::get_cell_value);
    }

private:
    Ref FSize;
    Ref FColumns[3];
    Ref FText;
    Ref FImage;
    Ref FPaid;
    Ref FSizeCell;
};

// The application's listeners on the table.
class T1Listener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "t1-listener";

    void initialize(Ref table, Ref model, Ref transcript)
    {
        FTable = table;
        FModel = model;
        FTranscript = transcript;
    }
    void on_cell_edit(Ref event)
    {
        // Kept beyond this call so that the next action can tell whether the event object is still
        // alive.
        FLastEdit = event;
        // Four fields joined by bars: edit id, text, boolean, choice. An edit with the id
        // "paid-3", no text, boolean 1 and choice 0 reads "paid-3||1|0".
        Report(DemoText(event, "get-edit-id") + "|" + DemoText(event, "get-string-value") + "|" +
               std::to_string(cobrt::invoke(event, "get-boolean-value").flag()) + "|" +
               std::to_string(IntOf(event, "get-selected-choice")));
    }
    void on_action(Ref event)
    {
        const std::string action = DemoText(event, "get-action-command");
        // Skipped until a first edit has come. After that each action reports it, and only through
        // cobrt::alive, without calling a method on an object that may be gone.
        if (FLastEdit)
            Report(std::string("edit event ") + (cobrt::alive(FLastEdit) ? "alive" : "dead"));
        if (action == "go")
            cobrt::invoke(FTable, "set-model", FModel);
        else if (action == "port") {
            // Read before the view is moved below, so the report gives the view the client had
            // when it sent the action. It replaces the edit event line just written to the same
            // tool tip.
            const Ref visible = cobrt::invoke(FTable, "get-visible-cell-rectangle").ref();
            Report("port " + std::to_string(IntOf(visible, "get-row")) + "," +
                   std::to_string(IntOf(visible, "get-column")) + "," +
                   std::to_string(IntOf(visible, "get-row-count")) + "," +
                   std::to_string(IntOf(visible, "get-column-count")));
            // Rows run from 0 to 11 and columns from 0 to 2, so 12,3 lies one past the last cell
            // in both directions.
            const Ref cell = cobrt::invoke(Cls("ombrels-table-cell-coords"), "create", 12, 3).ref();
            cobrt::invoke(FTable, "set-port-origin", cell);
            cobrt::invoke(FTable, "ensure-cell-is-shown", cell);
            // The coordinates are made for the two calls above and finalized only after both have
            // used them.
            cobrt::invoke(cell, "finalize");
        } else if (action == "look") {
            cobrt::invoke(FTable, "set-column-headers-visible", Flag{0});
            cobrt::invoke(FTable, "set-locked-top-rows", 2);
            cobrt::invoke(FTable, "set-min-scroll-content-width", -5);
            cobrt::invoke(FTable, "set-selection-bg-color", cobrt::invoke(Cls("ombrels-color"), "create", 255, 0, 0));
            cobrt::invoke(FTable, "set-local-store", Flag{1});
        }
    }
    static void define(cobrt::ClassDef<T1Listener>& c)
    {
        c.method("initialize", &T1Listener::initialize)
            .method("on-cell-edit", &T1Listener::on_cell_edit)
            .method("on-action", &T1Listener::on_action);
    }

private:
    // Sets the whole tool tip, so the label holds just the latest report.
    void Report(const std::string& line) { cobrt::invoke(FTranscript, "set-tool-tip", line); }

    Ref FTable;
    Ref FModel;
    Ref FTranscript;
    Ref FLastEdit;
};

const cobrt::Registrar<T1Model> gModel;
const cobrt::Registrar<T1Listener> gListener;

} // namespace

void BuildT1Demo(Ref application)
{
    const Ref window = cobrt::invoke(Cls("ombrels-window"), "create", application, Flag{1}, Flag{1}).ref();
    cobrt::invoke(window, "set-title", "T1 demo");
    const Ref model = cobrt::invoke(Cls("t1-model"), "new").ref();
    // "new" leaves the object without its size and columns. They are made here, before the table
    // is created over the model and can ask for them.
    cobrt::invoke(model, "initialize");
    const Ref table = cobrt::invoke(Cls("ombrels-table-component"), "create",
                                    cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1), window, model)
                          .ref();
    const Ref transcript = cobrt::invoke(Cls("ombrels-text-label"), "create",
                                         cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 1, 1, 1),
                                         "Transcript", window)
                               .ref();
    // The three arguments are all Refs, so their order has to follow T1Listener::initialize; a
    // mix-up would compile.
    const Ref listener = OmbBase::create_instance(Cls("t1-listener"), table, model, transcript);
    cobrt::invoke(table, "add-cellval-change-listener", listener, "on-cell-edit");
    cobrt::invoke(table, "add-action-listener", listener, "on-action");
    const Ref panel = cobrt::invoke(window, "get-main-panel").ref();
    cobrt::invoke(panel, "add-component", table);
    cobrt::invoke(panel, "add-component", transcript);
    // The panel is filled and the listeners are attached before the window goes to the
    // application.
    cobrt::invoke(application, "add-window", window);
    // The rows, once the table is on the client.
    cobrt::invoke(table, "set-model", model);
}
