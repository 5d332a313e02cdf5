// "ombrels-table-model": the base class of an application's table model. It
// keeps three listener lists, fires the model events, builds default columns
// and declares the data methods that a subclass overrides by name
// ("get-model-size", "get-cell-value", and the optional ones).
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsTableModel : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-model";

    // The three empty lists; a model never initialized gets each on first use.
    void initialize();
    // Each add answers a new callback, the only handle its remove takes;
    // removing one that is not there does nothing.
    cobrt::Ref add_data_changed_listener(cobrt::Ref listener, std::string_view method);
    void remove_data_changed_listener(cobrt::Ref callback);
    cobrt::Ref add_row_inserted_listener(cobrt::Ref listener, std::string_view method);
    void remove_row_inserted_listener(cobrt::Ref callback);
    cobrt::Ref add_row_deleted_listener(cobrt::Ref listener, std::string_view method);
    void remove_row_deleted_listener(cobrt::Ref callback);
    // One event to the list as it stands (a listener removed before its turn
    // is skipped), released after the last listener.
    void fire_data_changed_event(cobrt::Ref rectangle);
    void fire_rows_inserted_event(std::int32_t row, std::int32_t rows);
    void fire_rows_deleted_event(std::int32_t row, std::int32_t rows);
    // A column of "get-column-label" and "get-column-weight", asked of itself
    // by name, alignment "L".
    cobrt::Ref get_column(std::int32_t column);
    std::int32_t get_column_weight(std::int32_t) { return 1; }
    // "Column " and the number in nine digits.
    void get_column_label(std::int32_t column, cobrt::Field out);
    // None: a subclass answers these.
    cobrt::Ref get_cell_value(cobrt::Ref) { return {}; }
    cobrt::Ref get_model_size() { return {}; }
    void data_range_prefetch(cobrt::Ref) {}
    void sort_data(std::int32_t, cobrt::Flag, std::int32_t, cobrt::Flag, cobrt::Ref) {}

    static void define(cobrt::ClassDef<OmbrelsTableModel>& c);

private:
    void Fire(cobrt::Ref list, cobrt::Ref event);

    cobrt::Ref FDataChanged;
    cobrt::Ref FRowsDeleted;
    cobrt::Ref FRowsInserted;
};
