// The test model and the live table.
#include "table_fixture.h"

namespace table_test {

namespace {

// Implements the test doubles and helpers the table tests share: a model and a listener that write
// each call they get as a line of text, and functions that build a live table and read back what
// was recorded. The registrars make both classes available by name, so the table calls them like
// any application class. A test usually creates a model, passes it to LiveTable, starts the table
// itself, acts, and then compares the heard lines, the sent attributes and the raised texts.
const cobrt::Registrar<TableTestModel> gModel;
const cobrt::Registrar<TableTestListener> gListener;

} // namespace

std::int32_t IntOf(Ref object, std::string_view getter) { return cobrt::invoke(object, getter).int32(); }

// Gives row, column, row count and column count joined by commas, the same form the client
// messages use, so "4,0,1,4" is one full row of a table with 4 columns.
std::string RectangleText(Ref r)
{
    std::string out;
    for (const char* getter : {"get-row", "get-column", "get-row-count", "get-column-count"})
        out += (out.empty() ? "" : ",") + std::to_string(IntOf(r, getter));
    return out;
}

// The getter fills a field of 100 characters, so longer texts come back cut; expectations on long
// values have to be cut the same way.
std::string Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

void TableTestListener::heard(Ref event)
{
    // The reference is kept after the event has ended, so a test can still ask whether the object
    // is alive. It must check that before reading from an old event.
    Events.push_back(event);
    std::string what = FName;
    // The class of the event picks the fields to write. An event of a class not listed below
    // yields only the listener's name.
    const std::string cls = cobrt::class_name_of(event);
    if (cls == "ombrels-table-model-event") {
        for (const char* getter : {"get-event-type", "get-row", "get-column", "get-row-count", "get-column-count"})
            what += " " + std::to_string(IntOf(event, getter));
    } else if (cls == "ombrels-table-cell-change-evt") {
        what += " " + Text(event, "get-edit-id") + "|" + Text(event, "get-string-value") + "|" +
                std::to_string(cobrt::invoke(event, "get-boolean-value").flag()) + "|" +
                std::to_string(IntOf(event, "get-selected-choice"));
    } else if (cls == "ombrels-attribute-change-evt") {
        what += " attribute " + Text(event, "get-attribute-name") + " " + Text(event, "get-new-value");
    } else if (cls == "ombrels-action-event") {
        what += " action " + Text(event, "get-action-command") + " " + Text(event, "get-args");
    } else if (cls == "ombrels-selection-event") {
        const Ref r = cobrt::invoke(event, "get-rectangular-selection").ref();
        what += " selection " + RectangleText(r);
    } else if (cls == "ombrels-key-press-event") {
        what += " key " + std::to_string(IntOf(event, "get-key")) + " '" + Text(event, "get-key-name") + "'";
        for (const char* getter : {"is-alt-down", "is-alt-graph-down", "is-control-down", "is-meta-down",
                                   "is-shift-down"})
            what += std::to_string(cobrt::invoke(event, getter).flag());
    } else if (cls == "ombrels-click-event") {
        what += " click " + std::to_string(cobrt::invoke(event, "get-is-double-click").flag());
    }
    Hear(what);
    // Makes the configured call once, after the line has been recorded. RemoveFrom is emptied
    // before the call, because the call may notify this same listener again and would otherwise
    // repeat itself without end.
    if (RemoveFrom)
        cobrt::invoke(std::exchange(RemoveFrom, Ref()), RemoveMethod, RemoveCallback);
}

void TableTestListener::define(cobrt::ClassDef<TableTestListener>& c)
{
    c.method("initialize", &TableTestListener::initialize).method("heard", &TableTestListener::heard);
}

// The dimension object is created once and then initialized again in place, so whoever holds a
// reference to it sees the new size. No event is fired; a test does that itself.
void TableTestModel::Resize(std::int32_t rows, std::int32_t columns)
{
    if (!FSize)
        FSize = cobrt::invoke(cobrt::find_class("ombrels-table-dimension"), "create", rows, columns).ref();
    else
        cobrt::invoke(FSize, "initialize", rows, columns);
}

Ref TableTestModel::get_cell_value(Ref coords)
{
    // Keeps the coordinate objects the table passes in, so that a test can examine them after the
    // call.
    HandedCoords.push_back(coords);
    const std::string text =
        "r" + std::to_string(IntOf(coords, "get-row")) + "c" + std::to_string(IntOf(coords, "get-column"));
    // Recorded before the FNoCells check, so a request that gets a null answer is still heard.
    Hear("cell " + std::to_string(IntOf(coords, "get-row")) + "," + std::to_string(IntOf(coords, "get-column")));
    if (FNoCells)
        return {};
    // One cell object serves all requests, and its text is overwritten by the next one. A caller
    // must therefore use the value before asking for another cell.
    if (!FCell)
        FCell = cobrt::invoke(cobrt::find_class("ombrels-table-cell-str-value"), "create", text).ref();
    else
        cobrt::invoke(FCell, "set-text", text);
    return FCell;
}

void TableTestModel::data_range_prefetch(Ref rectangle)
{
    HandedRectangles.push_back(rectangle);
    Hear("prefetch " + std::to_string(IntOf(rectangle, "get-row")) + "," +
         std::to_string(IntOf(rectangle, "get-column")) + "," + std::to_string(IntOf(rectangle, "get-row-count")) +
         "," + std::to_string(IntOf(rectangle, "get-column-count")));
}

Ref TableTestModel::get_column(std::int32_t column)
{
    // A column set by the test wins; a negative index or one past the end of Columns falls back to
    // the base model.
    if (column >= 0 && static_cast<std::size_t>(column) < Columns.size())
        return Columns[static_cast<std::size_t>(column)];
    return Super::get_column(column);
}

// The three add methods and the three remove methods record a line and then let the base class do
// the real work, so events still arrive while the order of registration can be checked.
Ref TableTestModel::add_data_changed_listener(Ref listener, std::string_view method)
{
    Hear("add data " + std::string(method));
    return Super::add_data_changed_listener(listener, method);
}
Ref TableTestModel::add_row_inserted_listener(Ref listener, std::string_view method)
{
    Hear("add inserted " + std::string(method));
    return Super::add_row_inserted_listener(listener, method);
}
Ref TableTestModel::add_row_deleted_listener(Ref listener, std::string_view method)
{
    Hear("add deleted " + std::string(method));
    return Super::add_row_deleted_listener(listener, method);
}
void TableTestModel::remove_data_changed_listener(Ref callback)
{
    // Only the callback is passed on removal, not the method name, so the line carries the value
    // of Stamp() instead.
    Hear("remove data " + std::to_string(Stamp()));
    Super::remove_data_changed_listener(callback);
}
void TableTestModel::remove_row_inserted_listener(Ref callback)
{
    Hear("remove inserted " + std::to_string(Stamp()));
    Super::remove_row_inserted_listener(callback);
}
void TableTestModel::remove_row_deleted_listener(Ref callback)
{
    Hear("remove deleted " + std::to_string(Stamp()));
    Super::remove_row_deleted_listener(callback);
}

// The names here must match those the table invokes, or the call would not reach these recording
// versions.
void TableTestModel::define(cobrt::ClassDef<TableTestModel>& c)
{
    using C = TableTestModel;
    c.method("add-data-changed-listener", &C::add_data_changed_listener)
        .method("add-row-inserted-listener", &C::add_row_inserted_listener)
        .method("add-row-deleted-listener", &C::add_row_deleted_listener)
        .method("remove-data-changed-listener", &C::remove_data_changed_listener)
        .method("remove-row-inserted-listener", &C::remove_row_inserted_listener)
        .method("remove-row-deleted-listener", &C::remove_row_deleted_listener)
        .method("get-model-size", &TableTestModel::get_model_size)
        .method("get-cell-value", &TableTestModel::get_cell_value)
        .method("data-range-prefetch", &TableTestModel::data_range_prefetch)
        .method("get-column", &TableTestModel::get_column);
}

Ref TTableTest::NewModel(std::int32_t rows, std::int32_t columns)
{
    const Ref model = cobrt::invoke(Cls("table-test-model"), "new").ref();
    cobrt::invoke(model, "initialize");
    ModelOf(model)->Resize(rows, columns);
    return model;
}

// The window and the table must both be in place before Build() for the table to be live. The
// traffic of building is then dropped. The table is not started here; tests call "start-table"
// themselves.
Ref TTableTest::LiveTable(Ref model)
{
    const Ref window = NewWindow();
    const Ref table = cobrt::invoke(Cls("ombrels-table-component"), "create", Placement(0, 0, 1, 1), window, model).ref();
    cobrt::invoke(Application, "add-window", window);
    cobrt::invoke(window, "add-component", table);
    Build();
    Session.Clear();
    ClearHeard();
    return table;
}

Ref TTableTest::NewListener(std::string_view name)
{
    // The name is handed to the listener's "initialize" and becomes the first word of each line it
    // records.
    return OmbBase::create_instance(Cls("table-test-listener"), name);
}

// Returns the attributes sent for this one table, in order, as "name value". The prefix with the
// table's tag leaves out calls for other components.
Strings TTableTest::Sent(Ref table) const
{
    const std::string prefix = "SetComponentAttribute|MainWindow|" + Tag(table) + "|";
    Strings sent;
    for (std::string call : Session.Calls(prefix)) {
        call.erase(0, prefix.size());
        // After the prefix is gone the call reads "t_sel_|4,0,1,4". Only the first bar is
        // replaced, giving "t_sel_ 4,0,1,4", so bars inside a value are kept.
        call[call.find('|')] = ' ';
        sent.push_back(call);
    }
    return sent;
}

Ref TTableTest::Column(std::string_view label, std::int32_t weight, std::string_view alignment, Flag wrap,
                       std::int32_t span)
{
    return cobrt::invoke(Cls("ombrels-table-column"), "create2", label, weight, alignment, wrap, span).ref();
}

// Flattens the texts of all raises into one list in order. Nothing is cleared, so a second look at
// the same handler includes the earlier texts again.
Strings RaiseTexts(const foundation_test::TRecordingHandler& handler)
{
    Strings texts;
    for (const foundation_test::TRaise& raise : handler.raises())
        for (const std::string& text : raise.texts)
            texts.push_back(text);
    return texts;
}

} // namespace table_test
