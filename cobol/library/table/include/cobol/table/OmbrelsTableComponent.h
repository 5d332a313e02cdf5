// "ombrels-table-component": a table on the client over an application's table
// model. The table holds no data: it tells the client the model's size and
// columns, answers the client's data requests cell by cell from the model,
// hands the client's cell edits to its listeners and keeps the client's port.
// Everything it asks of the model, and of what the model or the application
// hands it, goes by method name.
#pragma once

#include "cobol/table/OmbrelsTableCellValue.h"

#include <cobol/windows/OmbrelsComponent.h>

#include <string>
#include <vector>

class COBRT_API OmbrelsTableComponent : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-table-component";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window, cobrt::Ref model);
    // Type "G2", empty text; a null model or one without columns is raised
    // and kept. Sends nothing and registers nothing.
    void initialize(cobrt::Ref placement, cobrt::Ref window, cobrt::Ref model);
    // Size and columns to the client, then the three model listeners (the
    // table's earlier registrations removed first).
    void start_table();
    void add_model_listeners();
    // Nothing when the table is not registered.
    void remove_model_listeners();
    void set_model(cobrt::Ref model);
    // The window sent (again): a started table sends its size and columns
    // again, since commands made before the component was live were dropped.
    void reset();
    void assert_model_valid() { ModelValid(); }
    void send_column_weight(std::int32_t column, std::int32_t weight);
    void send_column_span(std::int32_t column, std::int32_t span);
    void send_column_wrap(std::int32_t column, cobrt::Flag wrap);
    void send_column_label(std::int32_t column, std::string_view label);
    void send_column_alignment(std::int32_t column, std::string_view alignment);
    void send_model_size(cobrt::Ref dimension);

    // Data requests and cell replies
    void process_data_request(std::string_view id, cobrt::Ref rectangle);
    void process_data_changed(std::string_view id, std::string_view value);
    void send_updatable(cobrt::Flag flag);
    void send_next_cell_value(cobrt::Ref value);
    void send_cell_value(std::string_view id, std::int32_t first, std::int32_t second, cobrt::Ref value);
    void set_port_origin(cobrt::Ref coords);
    void ensure_cell_is_shown(cobrt::Ref coords);
    // New coordinates; the caller releases them.
    cobrt::Ref get_port_origin();
    // The rectangle itself, which the table then no longer releases.
    cobrt::Ref get_visible_cell_rectangle();

    // Client input: clicks, drops, "t_req", "key", "t_sort", "dx"; the
    // attributes "t_port" and "t_sel_". What they leave goes to the listeners.
    cobrt::Flag action_hook(std::string_view action, std::string_view argument);
    cobrt::Flag attribute_changed_hook(std::string_view name, std::string_view value);

    // Display settings, kept as the component's attributes.
    template <std::size_t I>
    cobrt::Value set_display(cobrt::ArgSpan args);
    cobrt::Flag get_column_headers_visible();
    std::int32_t get_grid_lines();
    cobrt::Flag get_local_store();
    cobrt::Flag get_scroll_bar_visible();

    // Every cell edit that the client reports reaches these listeners,
    // whatever its id: a listener acts only on ids it made editable.
    cobrt::Ref add_cellval_change_listener(cobrt::Ref listener, std::string_view method);
    void remove_cellval_change_listener(cobrt::Ref callback);

    // Selection: one shared rectangle. The application's selection is fitted
    // to the mode and the model's size and replaces the rectangle; the
    // client's is taken as it comes, into the rectangle in place.
    void set_rectangular_selection(cobrt::Ref rectangle);
    cobrt::Ref get_rectangular_selection()
    {
        FSelectionHandedOut = true;
        return FSelection;
    }
    void process_selection(cobrt::Ref rectangle);
    cobrt::Flag is_selection_empty();
    // "t_sel_" with the selection's four numbers as its value.
    void send_selection();
    std::int32_t constrain_int(std::int32_t value, std::int32_t lower, std::int32_t upper);
    std::int32_t selection_validation_helper(std::int32_t row, std::int32_t rows);
    void set_selection_mode(std::int32_t mode);
    std::int32_t get_selection_mode();
    void set_keys_enabled(cobrt::Flag flag);
    cobrt::Flag get_keys_enabled();

    // Listeners of selections, keys and clicks.
    cobrt::Ref add_selection_listener(cobrt::Ref listener, std::string_view method);
    void remove_selection_listener(cobrt::Ref callback);
    cobrt::Ref add_key_press_listener(cobrt::Ref listener, std::string_view method);
    void remove_key_press_listener(cobrt::Ref callback);
    cobrt::Ref add_click_listener(cobrt::Ref listener, std::string_view method);
    void remove_click_listener(cobrt::Ref callback);
    // A new selection event, which the table keeps until it makes the next one.
    void notify_selection_listeners();
    // A new key-press event, finalized after the last listener.
    void notify_key_press_listeners(std::int32_t key);

    // Drops: forwarded by name to a drag-and-drop support, of which the table
    // has none; then they do nothing and answer nothing.
    template <std::size_t I>
    cobrt::Value forward_drop(cobrt::ArgSpan args);

    // Sorting: settings for the client; requests go to the model.
    void show_sort(std::int32_t primary, cobrt::Flag primary_flag, std::int32_t secondary, cobrt::Flag secondary_flag);
    cobrt::Value set_sort_on_click(cobrt::ArgSpan args);
    cobrt::Flag get_sort_on_click();
    void set_show_secondary_sort(cobrt::Flag flag);
    void set_lock_secondary_sort(std::int32_t column, cobrt::Flag flag);
    // Clears the selection, then hands the request and the old selection to the model.
    void process_sort_data(std::int32_t primary, cobrt::Flag primary_flag, std::int32_t secondary,
                           cobrt::Flag secondary_flag);

    // Model changes: told to the client; the selection follows inserted and deleted rows.
    void handle_data_changed(cobrt::Ref event);
    void handle_rows_inserted(cobrt::Ref event);
    void handle_rows_deleted(cobrt::Ref event);
    void send_data_changed(cobrt::Ref rectangle);
    void send_rows_inserted(std::int32_t row, std::int32_t count);
    void send_rows_deleted(std::int32_t row, std::int32_t count);

    // Releases the last selection event.
    cobrt::Ref finalize() override;

    static void define(cobrt::ClassDef<OmbrelsTableComponent>& c);

private:
    // Raises "Invalid table model" unless the model answers a size with columns.
    bool ModelValid();
    // The model's size, or null.
    cobrt::Ref ModelSize();
    // Size and columns, as "start-table" sends them.
    bool SendShape();
    void SendCommand(const std::string& key, std::string_view value);
    // The cell's encoding; "s-" for a model that answered no cell value.
    std::string_view Encode(cobrt::Ref value);
    void ReplaceVisible(cobrt::Ref rectangle);
    // A sort request's columns are -1 or columns of the model.
    bool SortColumnsValid(std::int32_t primary, std::int32_t secondary);
    // The methods of selections, keys, clicks, drops, sorting and model changes.
    static void DefineEvents(cobrt::ClassDef<OmbrelsTableComponent>& c);
    // The selection's row and row count, the count as the validation helper answers it.
    void MoveSelection(std::int64_t row, std::int64_t rows);
    // Finalizes a replaced selection rectangle now, or once the notification
    // under way ends.
    void RetireSelection(cobrt::Ref rectangle);

    cobrt::Ref FDragDropSupport;
    cobrt::Ref FVisible;
    cobrt::Ref FSelection;
    cobrt::Ref FModel;
    cobrt::Ref FKeyPressListeners;
    cobrt::Ref FClickSupport;
    cobrt::Ref FSelectionListeners;
    cobrt::Ref FCellValueChangeListeners;
    cobrt::Ref FDataChangedCallback;
    cobrt::Ref FRowsInsertedCallback;
    cobrt::Ref FRowsDeletedCallback;
    // The model holds the three callbacks above.
    bool FRegistered = false;
    // "start-table" has run: "reset" sends the shape again.
    bool FStarted = false;
    // The visible rectangle was handed out, so a port report does not release it.
    bool FVisibleHandedOut = false;
    // The same for the selection rectangle and set-rectangular-selection.
    bool FSelectionHandedOut = false;
    // The latest selection event; those replaced during a notification wait
    // until it ends, as do replaced selection rectangles that events carry.
    cobrt::Ref FSelectionEvent;
    std::vector<cobrt::Ref> FRetiredSelectionEvents;
    int FSelectionNotifying = 0;
    // The area that cell values encode into, made once: cells go out by the
    // hundred thousand.
    std::string FArea = std::string(kOmbTableTextArea, '\0');
};
