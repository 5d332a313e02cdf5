// The table classes over the window tests' bridged application: a test model
// that records what the table asks of it, and a table on a window that is on
// the (recording) client.
#pragma once

#include "windows_fixture.h"

#include <cobol/table/OmbrelsTableCellValue.h>
#include <cobol/table/OmbrelsTableModel.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace table_test {

using namespace windows_test;

// A model of rows x columns whose cells are text cells "r<row>c<column>".
// It keeps its size and one cell value, as models are written, records
// "prefetch r,c,nr,nc" and "cell r,c", and keeps the objects it was handed.
class TableTestModel : public OmbrelsTableModel {
public:
    using Super = OmbrelsTableModel;
    static constexpr std::string_view cobol_name = "table-test-model";

    void Resize(std::int32_t rows, std::int32_t columns);
    cobrt::Ref get_model_size() { return FNoSize ? cobrt::Ref() : FSize; }
    cobrt::Ref get_cell_value(cobrt::Ref coords);
    void data_range_prefetch(cobrt::Ref rectangle);
    cobrt::Ref get_column(std::int32_t column);
    // Registrations recorded as "add <list> <method>" and "remove <list> <n>",
    // n the number of the table's messages sent by then (see Stamp).
    cobrt::Ref add_data_changed_listener(cobrt::Ref listener, std::string_view method);
    cobrt::Ref add_row_inserted_listener(cobrt::Ref listener, std::string_view method);
    cobrt::Ref add_row_deleted_listener(cobrt::Ref listener, std::string_view method);
    void remove_data_changed_listener(cobrt::Ref callback);
    void remove_row_inserted_listener(cobrt::Ref callback);
    void remove_row_deleted_listener(cobrt::Ref callback);
    static void define(cobrt::ClassDef<TableTestModel>& c);

    std::function<std::size_t()> Stamp = [] { return std::size_t{0}; };

    // Columns that the model answers in place of the default ones.
    std::vector<cobrt::Ref> Columns;
    // Answers no size, or no cell value.
    bool FNoSize = false;
    bool FNoCells = false;
    std::vector<cobrt::Ref> HandedCoords;
    std::vector<cobrt::Ref> HandedRectangles;

private:
    cobrt::Ref FSize;
    cobrt::Ref FCell;
};

// Its "heard" records "<name> <what the event says>" and keeps the event; it
// may then remove a callback (by the owner's remove method).
class TableTestListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "table-test-listener";

    void initialize(std::string_view name) { FName = name; }
    void heard(Ref event);
    static void define(cobrt::ClassDef<TableTestListener>& c);

    std::vector<Ref> Events;
    Ref RemoveFrom;
    std::string RemoveMethod;
    Ref RemoveCallback;

private:
    std::string FName;
};

class TTableTest : public TWindowsTest {
protected:
    // A test model (its "initialize" run) of that size.
    Ref NewModel(std::int32_t rows, std::int32_t columns);
    static cobrt::Pinned<TableTestModel> ModelOf(Ref model) { return cobrt::pin<TableTestModel>(model); }
    // A table at (0,0,1,1) in a window that the client has; nothing recorded yet.
    Ref LiveTable(Ref model);
    // The table's commands and attributes sent since, as "key value".
    Strings Sent(Ref table) const;
    static Ref NewListener(std::string_view name);
    static cobrt::Pinned<TableTestListener> ListenerOf(Ref listener)
    {
        return cobrt::pin<TableTestListener>(listener);
    }
    // "ombrels-table-column" create2.
    static Ref Column(std::string_view label, std::int32_t weight, std::string_view alignment = "L",
                      Flag wrap = 0, std::int32_t span = 1);
};

std::int32_t IntOf(Ref object, std::string_view getter);
// "row,column,row count,column count".
std::string RectangleText(Ref rectangle);

// The texts of the raises seen, in order.
Strings RaiseTexts(const foundation_test::TRecordingHandler& handler);

} // namespace table_test
