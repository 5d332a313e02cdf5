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

    // Client input: "t_req", "dx"; the attribute "t_port".
    cobrt::Flag action_hook(std::string_view action, std::string_view argument);
    cobrt::Flag attribute_changed_hook(std::string_view name, std::string_view value);

    // Display settings, kept as the component's attributes.
    template <std::size_t I>
    cobrt::Value set_display(cobrt::ArgSpan args);
    cobrt::Flag get_column_headers_visible();
    std::int32_t get_grid_lines();
    cobrt::Flag get_local_store();
    cobrt::Flag get_scroll_bar_visible();

    cobrt::Ref add_cellval_change_listener(cobrt::Ref listener, std::string_view method);
    void remove_cellval_change_listener(cobrt::Ref callback);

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
    std::string_view Encode(cobrt::Ref value, cobrt::PicX<kOmbTableTextArea>& area);
    void ReplaceVisible(cobrt::Ref rectangle);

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
};
