// "ombrels-table-component": selection, keys, clicks, drops and their
// listeners; sorting; the model's changes told to the client.
#include "cobol/table/OmbrelsTableComponent.h"

#include <cobol/BaseFunctions.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <utility>

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

OmbClassRef gCallback("callback");
OmbClassRef gRectangle("ombrels-table-cell-rectangle");
OmbClassRef gSelectionEvent("ombrels-selection-event");
OmbClassRef gKeyPressEvent("ombrels-key-press-event");

std::int32_t IntOf(Ref object, std::string_view getter) { return cobrt::invoke(object, getter).int32(); }

// Saturates instead of wrapping: 2147483648 becomes 2147483647. The selection arithmetic below
// runs in 64 bits and passes through here before it goes back to methods that take 32-bit numbers.
std::int32_t Clamp32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The callback built from listener and method is both stored in the list and returned. The caller
// must keep it, because the remove methods take the callback and not the listener.
Ref AddListener(Ref list, Ref listener, std::string_view method)
{
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(list, "add", callback);
    return callback;
}

// Numbers as the protocol buffer writes them, joined by ",".
std::string Joined(std::initializer_list<std::int64_t> numbers)
{
    std::string text;
    // The comma goes in front of every number but the first, which is recognised by the text still
    // being empty.
    for (const std::int64_t number : numbers)
        text.append(text.empty() ? "" : ",").append(cobrt::edited_integer(number));
    return text;
}

// A flag as the protocol buffer writes it.
std::int64_t Bit(Flag flag) { return flag == 1 ? 1 : 0; }

// The order is row, column, row count, column count, the same as the arguments of the rectangle's
// "create". The selection attribute and the data-changed command both rely on it.
std::string RectangleText(Ref rectangle)
{
    return Joined({IntOf(rectangle, "get-row"), IntOf(rectangle, "get-column"), IntOf(rectangle, "get-row-count"),
                   IntOf(rectangle, "get-column-count")});
}

// The drag-and-drop methods, how many arguments each takes at least and at
// most, and whether it answers an object.
struct TDropMethod {
    // Serves twice: DefineEvents registers the method under this name, and forward_drop calls the
    // same name on the drag-and-drop support object.
    std::string_view Name;
    std::size_t MinArgs;
    std::size_t MaxArgs;
    // Matters only while there is no support object: it decides whether forward_drop answers a
    // null reference or an empty value.
    bool AnswersObject = false;
};
// A row's position is the template argument of forward_drop. DefineEvents walks the whole array,
// so a new row here is registered without further code.
constexpr std::array kDropMethods{
    TDropMethod{"add-accept-drop", 1, 1},        TDropMethod{"remove-accept-drop", 1, 1},
    TDropMethod{"set-drag-over-bg-color", 1, 2}, TDropMethod{"set-drag-over-fg-color", 1, 2},
    TDropMethod{"add-drop-listener", 2, 2, true}, TDropMethod{"remove-drop-listener", 1, 1},
};

// Callers return an empty value right after this, so they do not depend on the raise leaving the
// method.
void WrongArguments(Ref self, std::string_view method)
{
    cobrt::raise(self, 1003, "Wrong arguments for method \"" + std::string(method) + "\"");
}

} // namespace

// ---------------------------------------------------------------------------
// Selection

void OmbrelsTableComponent::set_rectangular_selection(Ref rectangle)
{
    // Without a valid model FSelection stays the same object. process_sort_data relies on this to
    // find out that nothing was replaced.
    if (!ModelValid())
        return;
    std::int64_t row = IntOf(rectangle, "get-row");
    std::int64_t column = IntOf(rectangle, "get-column");
    std::int64_t rows = IntOf(rectangle, "get-row-count");
    std::int64_t columns = IntOf(rectangle, "get-column-count");
    const std::int32_t mode = cobrt::invoke(self(), "get-selection-mode").int32();
    const Ref size = ModelSize();
    const std::int64_t modelRows = IntOf(size, "get-row-count");
    const std::int64_t modelColumns = IntOf(size, "get-column-count");
    const auto clamp = [this](std::int64_t value, std::int64_t lower, std::int64_t upper) -> std::int64_t {
        return cobrt::invoke(self(), "constrain-int", Clamp32(value), Clamp32(lower), Clamp32(upper)).int32();
    };
    // A negative row means no selection and is normalised to -1, -1, 0, 0. The test comes before
    // the mode is looked at, so clearing works in every mode.
    if (row < 0) {
        row = column = -1;
        rows = columns = 0;
    } else if (mode == 3) {
        // One cell. In a model of 10 rows, row 12 becomes 9. With no rows at all the bounds are 0
        // and -1, the row comes out as -1, and is_selection_empty still answers 1 although the row
        // count is 1.
        row = clamp(row, 0, modelRows - 1);
        column = clamp(column, 0, modelColumns - 1);
        rows = columns = 1;
    } else if (mode == 0) {
        // One whole row: the column and both counts that were asked for are ignored.
        row = clamp(row, 0, modelRows - 1);
        column = 0;
        rows = 1;
        columns = modelColumns;
    } else if (mode == 1) {
        // A run of whole rows may start at the first row; it ends at the last.
        row = clamp(row, 0, modelRows - 1);
        column = 0;
        // In a model of 10 rows, a start at row 7 with 5 rows asked for leaves room for 10 - 7 =
        // 3, so rows 7 to 9 are selected. A count of 0 is raised to 1.
        rows = clamp(rows, 1, modelRows - row);
        columns = modelColumns;
    } else {
        // An unknown mode leaves here before a new rectangle is created, so the old selection
        // stays in force and no listener is called.
        cobrt::invoke(self(), "raise-illegal-parameter", "Table selection mode");
        return;
    }
    // Whoever was given the old rectangle keeps it as it was; no one else holds it.
    const Ref old = FSelection;
    // The flag belongs to the rectangle being replaced. It starts again at false because the new
    // rectangle has not been given to anyone yet.
    const bool handedOut = std::exchange(FSelectionHandedOut, false);
    FSelection = cobrt::invoke(gRectangle.get(), "create", Clamp32(row), Clamp32(column), Clamp32(rows),
                               Clamp32(columns))
                     .ref();
    // The client is told before the listeners. The old rectangle is retired only after both, when
    // the notification has already replaced the event that was created with it.
    cobrt::invoke(self(), "send-selection");
    cobrt::invoke(self(), "notify-selection-listeners");
    if (!handedOut)
        RetireSelection(old);
}

void OmbrelsTableComponent::RetireSelection(Ref rectangle)
{
    // While listeners are running, an event created with this rectangle may still be in use. The
    // rectangle then joins the retired events, and notify_selection_listeners finalizes them
    // together when the outermost delivery ends.
    if (FSelectionNotifying > 0)
        FRetiredSelectionEvents.push_back(rectangle);
    else
        cobrt::invoke(rectangle, "finalize");
}

// Writes into the existing rectangle instead of creating a new one, so anyone holding FSelection
// sees the new numbers. The selection is not sent to the client from here, only the listeners are
// told.
void OmbrelsTableComponent::process_selection(Ref rectangle)
{
    if (!ModelValid())
        return;
    const std::int32_t row = IntOf(rectangle, "get-row");
    cobrt::invoke(FSelection, "set-row", row);
    cobrt::invoke(FSelection, "set-column", IntOf(rectangle, "get-column"));
    cobrt::invoke(FSelection, "set-row-count",
                  cobrt::invoke(self(), "selection-validation-helper", row, IntOf(rectangle, "get-row-count")));
    cobrt::invoke(FSelection, "set-column-count", IntOf(rectangle, "get-column-count"));
    cobrt::invoke(self(), "notify-selection-listeners");
}

Flag OmbrelsTableComponent::is_selection_empty()
{
    // Both tests are needed: clearing stores row -1 with count 0, but selection_validation_helper
    // stores count -1 for row -1, which only the row test catches.
    return IntOf(FSelection, "get-row-count") == 0 || IntOf(FSelection, "get-row") < 0 ? 1 : 0;
}

void OmbrelsTableComponent::send_selection()
{
    if (!ModelValid())
        return;
    // The numbers are the attribute's value, as the client reports its own selection.
    cobrt::invoke(self(), "set-attribute", "t_sel_", RectangleText(FSelection));
}

std::int32_t OmbrelsTableComponent::constrain_int(std::int32_t value, std::int32_t lower, std::int32_t upper)
{
    // The lower bound is tested first, which decides the result when the bounds cross: with bounds
    // 0 and -1, a value of 0 or more gives -1, while -1 gives 0.
    if (value < lower)
        return lower;
    return value > upper ? upper : value;
}

std::int32_t OmbrelsTableComponent::selection_validation_helper(std::int32_t row, std::int32_t rows)
{
    // Row -1 stands for no selection and takes the count -1 with it. For other rows a count of 0
    // becomes 1, so a selected row spans at least itself; other counts pass unchanged.
    if (row == -1)
        return -1;
    return rows == 0 ? 1 : rows;
}

void OmbrelsTableComponent::set_selection_mode(std::int32_t mode)
{
    // Only the attribute is written, the current selection is not refitted.
    // set_rectangular_selection reads the mode afresh on its next call.
    cobrt::invoke(self(), "set-int-attribute", "tsn", mode);
}

std::int32_t OmbrelsTableComponent::get_selection_mode()
{
    // The fallback is 0, the mode that selects a single whole row.
    return cobrt::invoke(self(), "get-int-attribute", "tsn", std::int32_t{0}).int32();
}

void OmbrelsTableComponent::set_keys_enabled(Flag flag)
{
    cobrt::invoke(self(), "set-bool-attribute", "t_wantkeys", flag);
}

Flag OmbrelsTableComponent::get_keys_enabled()
{
    return cobrt::invoke(self(), "get-bool-attribute", "t_wantkeys", Flag{0}).flag();
}

void OmbrelsTableComponent::MoveSelection(std::int64_t row, std::int64_t rows)
{
    // The row is clamped before the helper sees it, so the stored row and count agree. Columns
    // stay untouched, and the caller has to send the selection and notify the listeners itself.
    const std::int32_t newRow = Clamp32(row);
    cobrt::invoke(FSelection, "set-row", newRow);
    cobrt::invoke(FSelection, "set-row-count",
                  cobrt::invoke(self(), "selection-validation-helper", newRow, Clamp32(rows)));
}

// ---------------------------------------------------------------------------
// Listeners

Ref OmbrelsTableComponent::add_selection_listener(Ref listener, std::string_view method)
{
    return AddListener(FSelectionListeners, listener, method);
}

void OmbrelsTableComponent::remove_selection_listener(Ref callback)
{
    cobrt::invoke(FSelectionListeners, "remove", callback);
}

Ref OmbrelsTableComponent::add_key_press_listener(Ref listener, std::string_view method)
{
    return AddListener(FKeyPressListeners, listener, method);
}

void OmbrelsTableComponent::remove_key_press_listener(Ref callback)
{
    cobrt::invoke(FKeyPressListeners, "remove", callback);
}

Ref OmbrelsTableComponent::add_click_listener(Ref listener, std::string_view method)
{
    // Click listeners are kept by the click support object and not in a list of this class, so the
    // returned callback must be removed through it as well.
    return cobrt::invoke(FClickSupport, "add-click-listener", listener, method).ref();
}

void OmbrelsTableComponent::remove_click_listener(Ref callback)
{
    cobrt::invoke(FClickSupport, "remove-click-listener", callback);
}

void OmbrelsTableComponent::notify_selection_listeners()
{
    // The event is created with the live FSelection, so it must be built after the selection has
    // its new numbers.
    const Ref event = cobrt::invoke(gSelectionEvent.get(), "create", self(), FSelection).ref();
    // A listener may keep the event until the next one; one still being
    // delivered by an outer notification waits for its end.
    if (const Ref old = std::exchange(FSelectionEvent, event)) {
        if (FSelectionNotifying > 0)
            FRetiredSelectionEvents.push_back(old);
        else
            cobrt::invoke(old, "finalize");
    }
    // Counts nested deliveries, since a listener may change the selection and come back here. Say
    // the outer call delivers event A: the inner call creates B and queues A, the count goes 2, 1,
    // then 0, and only then is A finalized. B stays in FSelectionEvent until the next notification
    // or finalize.
    ++FSelectionNotifying;
    cobrt::notify(FSelectionListeners, event);
    // The exchange empties the member before the loop starts, so an entry added while finalizing
    // would not disturb the iteration.
    if (--FSelectionNotifying == 0)
        for (const Ref retired : std::exchange(FRetiredSelectionEvents, {}))
            cobrt::invoke(retired, "finalize");
}

void OmbrelsTableComponent::notify_key_press_listeners(std::int32_t key)
{
    const Ref event = cobrt::invoke(gKeyPressEvent.get(), "create", self(), key).ref();
    cobrt::notify(FKeyPressListeners, event);
    // Unlike a selection event, a key event ends with its delivery, so a listener must not keep
    // it.
    cobrt::invoke(event, "finalize");
}

Ref OmbrelsTableComponent::finalize()
{
    // Both members are emptied before their contents are finalized, so a second call finds nothing
    // left to release. The base class comes last.
    for (const Ref event : std::exchange(FRetiredSelectionEvents, {}))
        cobrt::invoke(event, "finalize");
    if (const Ref event = std::exchange(FSelectionEvent, Ref()))
        cobrt::invoke(event, "finalize");
    return Super::finalize();
}

// ---------------------------------------------------------------------------
// Drops

template <std::size_t I>
Value OmbrelsTableComponent::forward_drop(cobrt::ArgSpan args)
{
    // One template serves all the drop methods; the index chosen at registration picks the name
    // and the argument limits.
    const TDropMethod& method = kDropMethods[I];
    // "set-drag-over-bg-color" accepts one or two arguments, so none or three raise the error.
    // Only the number is checked here, the values are passed on as they came.
    if (args.size() < method.MinArgs || args.size() > method.MaxArgs) {
        WrongArguments(self(), method.Name);
        return {};
    }
    // Without a support object a correct call does nothing. A method that answers an object still
    // gives a null reference, so its caller gets a value of the expected kind.
    if (!FDragDropSupport)
        return method.AnswersObject ? Value::of_ref(Ref()) : Value();
    return cobrt::invoke_args(FDragDropSupport, method.Name, args);
}

// ---------------------------------------------------------------------------
// Sorting

void OmbrelsTableComponent::show_sort(std::int32_t primary, Flag primary_flag, std::int32_t secondary,
                                      Flag secondary_flag)
{
    // Each column is followed by its own flag, the primary pair first. A flag other than 1 is sent
    // as 0.
    SendCommand("showsrt", Joined({primary, Bit(primary_flag), secondary, Bit(secondary_flag)}));
}

Value OmbrelsTableComponent::set_sort_on_click(cobrt::ArgSpan args)
{
    if (args.empty() || args.size() > 2) {
        WrongArguments(self(), "set-sort-on-click");
        return {};
    }
    // The second argument is optional and is passed on only if the caller gave it; otherwise
    // "set-bool-attribute" is called without it.
    if (args.size() == 2)
        cobrt::invoke(self(), "set-bool-attribute", "sort", args[0], args[1]);
    else
        cobrt::invoke(self(), "set-bool-attribute", "sort", args[0]);
    return {};
}

Flag OmbrelsTableComponent::get_sort_on_click()
{
    return cobrt::invoke(self(), "get-bool-attribute", "sort", Flag{0}).flag();
}

void OmbrelsTableComponent::set_show_secondary_sort(Flag flag)
{
    cobrt::invoke(self(), "set-bool-attribute", "sssrt", flag);
}

void OmbrelsTableComponent::set_lock_secondary_sort(std::int32_t column, Flag flag)
{
    // Column and flag share one attribute value, so they are always replaced together.
    cobrt::invoke(self(), "set-attribute", "lssrt", Joined({column, Bit(flag)}));
}

void OmbrelsTableComponent::process_sort_data(std::int32_t primary, Flag primary_flag, std::int32_t secondary,
                                              Flag secondary_flag)
{
    // The model is lent the old selection for the call; one that was given out
    // before stays with whoever has it.
    const Ref own = FSelection;
    // Read before the getter runs, because the flag is needed as it stood earlier: it is put back
    // if nothing was replaced, and it decides at the end whether the old rectangle may be retired.
    const bool handedOut = FSelectionHandedOut;
    const Ref before = cobrt::invoke(self(), "get-rectangular-selection").ref();
    // Row -1 takes the clearing branch of set_rectangular_selection, which reads only the numbers
    // and creates its own rectangle. This one can therefore be finalized straight after the call.
    const Ref cleared = cobrt::invoke(gRectangle.get(), "create", -1, 0, 0, 0).ref();
    cobrt::invoke(self(), "set-rectangular-selection", cleared);
    cobrt::invoke(cleared, "finalize");
    // Without a model the selection stays and the model is not asked.
    if (FSelection == own) {
        FSelectionHandedOut = handedOut;
        return;
    }
    // By now the client and the listeners have been told of the empty selection. The model gets
    // the old rectangle as an argument, so it must stay alive until this call returns.
    cobrt::invoke(FModel, "sort-data", primary, primary_flag, secondary, secondary_flag, before);
    // Retired only if it is this component's own rectangle and nobody had been given it earlier.
    // RetireSelection also covers a sort started from within a selection listener.
    if (!handedOut && before == own)
        RetireSelection(before);
}

// ---------------------------------------------------------------------------
// Model changes

void OmbrelsTableComponent::handle_data_changed(Ref event)
{
    // This method finalizes the rectangle it gets from the event, and does so only after sending,
    // which reads the numbers from it.
    const Ref rectangle = cobrt::invoke(event, "get-rectangle").ref();
    cobrt::invoke(self(), "send-data-changed", rectangle);
    if (rectangle)
        cobrt::invoke(rectangle, "finalize");
    // Sent for every data change, whether or not it touches the selected rows.
    cobrt::invoke(self(), "notify-selection-listeners");
}

void OmbrelsTableComponent::send_data_changed(Ref rectangle)
{
    // The model is checked here but not for inserted or deleted rows, which are reported to the
    // client in any case.
    if (ModelValid())
        SendCommand("t_dch", RectangleText(rectangle));
}

void OmbrelsTableComponent::send_rows_inserted(std::int32_t row, std::int32_t count)
{
    SendCommand("t_rins", Joined({row, count}));
}

void OmbrelsTableComponent::send_rows_deleted(std::int32_t row, std::int32_t count)
{
    SendCommand("t_rdel", Joined({row, count}));
}

void OmbrelsTableComponent::handle_rows_inserted(Ref event)
{
    // 64 bits: the event's numbers are taken as they come.
    const std::int64_t selected = IntOf(FSelection, "get-row");
    const std::int32_t first = IntOf(event, "get-row");
    const std::int32_t count = IntOf(event, "get-row-count");
    const std::int64_t selectedRows = IntOf(FSelection, "get-row-count");
    bool moved = false;
    std::int64_t row = selected, rows = selectedRows;
    // Take rows 3 to 5 selected and two rows inserted. At row 4 the selection grows to 3 to 7, at
    // row 3 it moves to 5 to 7, and at row 6 it stays. With nothing selected the row is -1 and an
    // insertion at row 0 or later changes nothing.
    if (first > selected) {
        // Inside the selection, below its first row: it grows.
        if (first < selected + selectedRows) {
            rows = selectedRows + count;
            moved = true;
        }
    } else if (selected >= 0) {
        // At or above its first row: it moves down with its rows.
        row = selected + count;
        moved = true;
    }
    // The insertion goes out before the selection, whose new numbers already count the inserted
    // rows.
    cobrt::invoke(self(), "send-rows-inserted", first, count);
    if (!moved)
        return;
    MoveSelection(row, rows);
    cobrt::invoke(self(), "send-selection");
    cobrt::invoke(self(), "notify-selection-listeners");
}

void OmbrelsTableComponent::handle_rows_deleted(Ref event)
{
    const Ref size = ModelSize();
    const std::int32_t first = IntOf(event, "get-row");
    const std::int32_t count = IntOf(event, "get-row-count");
    if (!size) {
        // The client still learns of the deletion; the selection cannot be fitted.
        cobrt::invoke(self(), "raise-assert", "Invalid table model");
        cobrt::invoke(self(), "send-rows-deleted", first, count);
        return;
    }
    // Taken as the number of rows that remain after the deletion, so 0 means that the table is now
    // empty.
    const std::int64_t left = IntOf(size, "get-row-count");
    bool moved = false;
    if (left == 0) {
        cobrt::invoke(FSelection, "set-row", -1);
        cobrt::invoke(FSelection, "set-row-count", 0);
        moved = true;
    }
    // Read only after the block above: in an emptied table it is -1, and a deletion starting at
    // row 0 or later then skips the adjustment.
    const std::int64_t selected = IntOf(FSelection, "get-row");
    if (first > selected) {
        BaseDebugMsg("handle-rows-deleted: do nothing");
    } else {
        std::int64_t row = 0;
        if (std::int64_t{first} + count > selected)
            // Its first row went: the row now in its place, or the last row.
            row = left > std::int64_t{first} + count - 1 ? first : std::int64_t{first} - 1;
        else
            row = selected - count;
        // The calculation can give -1 when the deletion began at row 0. With two of three rows
        // deleted from row 0 and row 0 selected, the result is -1, and the one remaining row is
        // selected instead.
        if (row < 0 && left > 0)
            row = 0;
        cobrt::invoke(FSelection, "set-row", Clamp32(row));
        // A selection adjusted here shrinks to one row, however many it had; without a selection
        // the count is 0.
        cobrt::invoke(FSelection, "set-row-count", selected >= 0 ? 1 : 0);
        moved = true;
    }
    cobrt::invoke(self(), "send-rows-deleted", first, count);
    if (moved)
        cobrt::invoke(self(), "notify-selection-listeners");
}

void OmbrelsTableComponent::DefineEvents(cobrt::ClassDef<OmbrelsTableComponent>& c)
{
    using C = OmbrelsTableComponent;
    // The methods above call each other through self() by these names, so a name changed here must
    // also be changed in those strings.
    c.method("set-rectangular-selection", &C::set_rectangular_selection)
        .method("get-rectangular-selection", &C::get_rectangular_selection)
        .method("process-selection", &C::process_selection)
        .method("is-selection-empty", &C::is_selection_empty)
        .method("send-selection", &C::send_selection)
        .method("constrain-int", &C::constrain_int)
        .method("selection-validation-helper", &C::selection_validation_helper)
        .method("set-selection-mode", &C::set_selection_mode)
        .method("get-selection-mode", &C::get_selection_mode)
        .method("set-keys-enabled", &C::set_keys_enabled)
        .method("get-keys-enabled", &C::get_keys_enabled)
        .method("add-selection-listener", &C::add_selection_listener)
        .method("remove-selection-listener", &C::remove_selection_listener)
        .method("add-key-press-listener", &C::add_key_press_listener)
        .method("remove-key-press-listener", &C::remove_key_press_listener)
        .method("add-click-listener", &C::add_click_listener)
        .method("remove-click-listener", &C::remove_click_listener)
        .method("notify-selection-listeners", &C::notify_selection_listeners)
        .method("notify-key-press-listeners", &C::notify_key_press_listeners)
        .method("finalize", &C::finalize)
        .method("show-sort", &C::show_sort)
        .method("set-sort-on-click", &C::set_sort_on_click)
        .method("get-sort-on-click", &C::get_sort_on_click)
        .method("set-show-secondary-sort", &C::set_show_secondary_sort)
        .method("set-lock-secondary-sort", &C::set_lock_secondary_sort)
        .method("process-sort-data", &C::process_sort_data)
        .method("handle-data-changed", &C::handle_data_changed)
        .method("handle-rows-inserted", &C::handle_rows_inserted)
        .method("handle-rows-deleted", &C::handle_rows_deleted)
        .method("send-data-changed", &C::send_data_changed)
        .method("send-rows-inserted", &C::send_rows_inserted)
        .method("send-rows-deleted", &C::send_rows_deleted);
    // Expands to one registration for each row of kDropMethods, pairing the row's name with the
    // forward_drop instance of the same index.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (c.method(kDropMethods[I].Name, &C::forward_drop<I>), ...);
    }(std::make_index_sequence<kDropMethods.size()>{});
}
