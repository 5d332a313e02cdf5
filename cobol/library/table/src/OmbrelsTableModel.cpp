// "ombrels-table-model".
#include "cobol/table/OmbrelsTableModel.h"

#include "cobol/table/OmbrelsTableCellValue.h"

using cobrt::Ref;

namespace {

OmbClassRef gCollection("ordrdcll");
OmbClassRef gCallback("callback");
OmbClassRef gEvent("ombrels-table-model-event");
OmbClassRef gColumn("ombrels-table-column");

const cobrt::Registrar<OmbrelsTableModel> gClass;

Ref MakeList() { return cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref(); }

// Appends a new callback for the listener and method and returns it; that callback, not the
// listener, is what the remove methods take. The list comes by reference so that one made here
// lands in the model's field. Adding the same pair twice gives two callbacks.
Ref AddListener(Ref& list, Ref listener, std::string_view method)
{
    if (!list)
        list = MakeList();
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(list, "add", callback);
    return callback;
}

// A model whose list was never made has nothing to remove, so the call does nothing.
void RemoveListener(Ref list, Ref callback)
{
    if (list)
        cobrt::invoke(list, "remove", callback);
}

} // namespace

// Puts three new lists in place, so a second call leaves behind the callbacks registered before
// it. Models that skip it still work, because AddListener makes a list on demand and Fire accepts
// a null one.
void OmbrelsTableModel::initialize()
{
    FDataChanged = MakeList();
    FRowsDeleted = MakeList();
    FRowsInserted = MakeList();
}

Ref OmbrelsTableModel::add_data_changed_listener(Ref listener, std::string_view method)
{
    return AddListener(FDataChanged, listener, method);
}
void OmbrelsTableModel::remove_data_changed_listener(Ref callback) { RemoveListener(FDataChanged, callback); }

Ref OmbrelsTableModel::add_row_inserted_listener(Ref listener, std::string_view method)
{
    return AddListener(FRowsInserted, listener, method);
}
void OmbrelsTableModel::remove_row_inserted_listener(Ref callback) { RemoveListener(FRowsInserted, callback); }

Ref OmbrelsTableModel::add_row_deleted_listener(Ref listener, std::string_view method)
{
    return AddListener(FRowsDeleted, listener, method);
}
void OmbrelsTableModel::remove_row_deleted_listener(Ref callback) { RemoveListener(FRowsDeleted, callback); }

// Takes over the event: it is finalized here even when there is no list, so callers must not touch
// it afterwards.
void OmbrelsTableModel::Fire(Ref list, Ref event)
{
    if (list)
        cobrt::notify(list, event);
    // Has to follow the notify, since the listeners read the event during it. A listener that
    // wants the values later must copy them.
    cobrt::invoke(event, "finalize");
}

void OmbrelsTableModel::fire_data_changed_event(Ref rectangle)
{
    Fire(FDataChanged, cobrt::invoke(gEvent.get(), "create-data-changed-event", self(), rectangle).ref());
}

void OmbrelsTableModel::fire_rows_inserted_event(std::int32_t row, std::int32_t rows)
{
    Fire(FRowsInserted, cobrt::invoke(gEvent.get(), "create-rows-inserted-event", self(), row, rows).ref());
}

void OmbrelsTableModel::fire_rows_deleted_event(std::int32_t row, std::int32_t rows)
{
    Fire(FRowsDeleted, cobrt::invoke(gEvent.get(), "create-rows-deleted-event", self(), row, rows).ref());
}

Ref OmbrelsTableModel::get_column(std::int32_t column)
{
    cobrt::PicX<kOmbTableTextArea> label;
    // Label and weight are asked of self() by name, so a model that registers its own
    // get-column-label or get-column-weight changes the column without replacing this method.
    cobrt::invoke(self(), "get-column-label", column, label);
    const std::int32_t weight = cobrt::invoke(self(), "get-column-weight", column).int32();
    return cobrt::invoke(gColumn.get(), "create", label.z(), weight, "L").ref();
}

// The number is padded to nine digits with leading zeros: column 12 gives "Column 000000012".
void OmbrelsTableModel::get_column_label(std::int32_t column, cobrt::Field out)
{
    out.set_z("Column " + cobrt::pic9(column, 9));
}

void OmbrelsTableModel::define(cobrt::ClassDef<OmbrelsTableModel>& c)
{
    using C = OmbrelsTableModel;
    c.method("initialize", &C::initialize)
        .method("add-data-changed-listener", &C::add_data_changed_listener)
        .method("remove-data-changed-listener", &C::remove_data_changed_listener)
        .method("add-row-inserted-listener", &C::add_row_inserted_listener)
        .method("remove-row-inserted-listener", &C::remove_row_inserted_listener)
        .method("add-row-deleted-listener", &C::add_row_deleted_listener)
        .method("remove-row-deleted-listener", &C::remove_row_deleted_listener)
        .method("fire-data-changed-event", &C::fire_data_changed_event)
        .method("fire-rows-inserted-event", &C::fire_rows_inserted_event)
        .method("fire-rows-deleted-event", &C::fire_rows_deleted_event)
        .method("get-column", &C::get_column)
        .method("get-column-weight", &C::get_column_weight)
        .method("get-column-label", &C::get_column_label)
        .method("get-cell-value", &C::get_cell_value)
        .method("get-model-size", &C::get_model_size)
        .method("data-range-prefetch", &C::data_range_prefetch)
        .method("sort-data", &C::sort_data);
}
