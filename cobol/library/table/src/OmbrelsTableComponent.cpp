// "ombrels-table-component": set-up, model binding and columns, data requests
// and cell replies, port, cell edits and display settings.
#include "cobol/table/OmbrelsTableComponent.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

OmbClassRef gCollection("ordrdcll");
OmbClassRef gCallback("callback");
OmbClassRef gRectangle("ombrels-table-cell-rectangle");
OmbClassRef gCoords("ombrels-table-cell-coords");
OmbClassRef gClickSupport("ombrels-clickable-support");
OmbClassRef gParser("omb-protocol-parser");
OmbClassRef gCellChangeEvent("ombrels-table-cell-change-evt");

const cobrt::Registrar<OmbrelsTableComponent> gClass;

const char kInvalidModel[] = "Invalid table model";
// The shares of the column weights add up to this.
constexpr std::int64_t kWeightTotal = 10000;

Ref MakeList() { return cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref(); }

std::int32_t IntOf(Ref object, std::string_view getter) { return cobrt::invoke(object, getter).int32(); }

std::string Number(std::int64_t value) { return cobrt::edited_integer(value); }

// "row,column,1,1" of cell coordinates.
std::string CellText(Ref coords)
{
    return Number(IntOf(coords, "get-row")) + "," + Number(IntOf(coords, "get-column")) + ",1,1";
}

// Integer shares of kWeightTotal in proportion to the weights, the remainder
// to column 0; equal shares when the weights add up to nothing.
std::vector<std::int64_t> WeightShares(const std::vector<std::int32_t>& weights)
{
    // The sum is kept in 64 bits, since several large 32-bit weights would overflow a 32-bit one.
    std::int64_t sum = 0;
    for (const std::int32_t w : weights)
        sum += w;
    std::vector<std::int64_t> shares(weights.size());
    std::int64_t given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Multiplying before dividing keeps the fraction: three weights of 1 give 1 * 10000 / 3 =
        // 3333 each, where dividing first would give 0. The product is 64-bit because kWeightTotal
        // is. Four weights of 0 take the other branch and get 2500 each.
        shares[i] = sum > 0 ? weights[i] * kWeightTotal / sum : kWeightTotal / static_cast<std::int64_t>(weights.size());
        given += shares[i];
    }
    // Division drops fractions, so three shares of 3333 make 9999 and column 0 gets the missing 1,
    // ending at 3334. Without columns there is no element to correct.
    if (!shares.empty())
        shares[0] += kWeightTotal - given;
    return shares;
}

// A share can leave the 32-bit range when weights are negative: 2147483647 and -2147483646 add up
// to 1, which makes the first share 21474836470000.
std::int32_t Clamp32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A parser over the text, released at the end of scope with its last tokens,
// which a parser leaves to whoever used it.
class TParser {
public:
    TParser() : FParser(cobrt::invoke(gParser.get(), "create").ref()) {}
    ~TParser()
    {
        // The tokens are fetched before the parser is finalized, because afterwards it can no
        // longer be asked for them. The elements go next, counted from 1, and the list itself
        // last.
        const Ref tokens = cobrt::invoke(FParser, "get-string-array").ref();
        cobrt::invoke(FParser, "finalize");
        if (!tokens)
            return;
        const std::int32_t count = IntOf(tokens, "size");
        for (std::int32_t i = 1; i <= count; ++i)
            cobrt::invoke(cobrt::invoke(tokens, "at", i).ref(), "finalize");
        cobrt::invoke(tokens, "finalize");
    }
    // A copy would finalize the same parser and tokens a second time.
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;
    // Answers the number of tokens, which callers compare with the number of fields they expect
    // before reading any of them.
    std::int32_t Split(std::string_view text)
    {
        cobrt::invoke(FParser, "set-protocol-str", text, ",");
        return Count();
    }
    std::int32_t SplitFirst(std::string_view text)
    {
        cobrt::invoke(FParser, "split-protocol-str", text, ",");
        return Count();
    }
    std::int32_t IntAt(std::int32_t token) { return cobrt::invoke(FParser, "get-int-at", token).int32(); }
    Flag BoolAt(std::int32_t token) { return cobrt::invoke(FParser, "get-bool-at", token).flag(); }
    // The whole token: ids are not cut to a field.
    std::string TextAt(std::int32_t token)
    {
        const auto array = cobrt::pin<cobrt::CharArray>(cobrt::invoke(FParser, "get-string-at", token).ref());
        return array ? array->text() : std::string();
    }

private:
    std::int32_t Count() { return cobrt::invoke(FParser, "get-token-count").int32(); }
    Ref FParser;
};

// The display settings: method, the component's setter, key, and how many
// arguments the method takes at most (the second is optional).
struct TDisplaySetting {
    std::string_view Method;
    std::string_view Setter;
    std::string_view Key;
    std::size_t MaxArgs;
};
// These three are method names of the component. set_display also compares a row's setter with
// kColor to decide about the second argument.
constexpr std::string_view kBool = "set-bool-attribute";
constexpr std::string_view kInt = "set-int-attribute";
constexpr std::string_view kColor = "set-color-attribute";
// A row's position is the template argument of set_display, and define registers one method for
// each row, so a new setting needs only a new row. The keys "chvis", "tgl", "localstore" and
// "tsbv" are repeated in the getters further down and must stay the same in both places.
constexpr std::array kDisplaySettings{
    TDisplaySetting{"set-column-headers-visible", kBool, "chvis", 2},
    TDisplaySetting{"set-horiz-scrollbar-visible", kBool, "thsbv", 2},
    TDisplaySetting{"set-vertical-scrollbar-visible", kBool, "tsbv", 2},
    TDisplaySetting{"set-allow-column-header-resize", kBool, "tacr", 2},
    TDisplaySetting{"set-min-scroll-content-width", kInt, "tmsw", 2},
    TDisplaySetting{"set-locked-top-rows", kInt, "tntl", 2},
    TDisplaySetting{"set-locked-bottom-rows", kInt, "tnbl", 2},
    TDisplaySetting{"set-locked-left-columns", kInt, "tnll", 2},
    TDisplaySetting{"set-locked-right-columns", kInt, "tnrl", 2},
    TDisplaySetting{"set-focus-color", kColor, "tfc", 2},
    TDisplaySetting{"set-read-only-focus-color", kColor, "tfrc", 2},
    TDisplaySetting{"set-column-header-bg-color", kColor, "chbg", 2},
    TDisplaySetting{"set-column-header-fg-color", kColor, "chfg", 2},
    TDisplaySetting{"set-grid-lines", kInt, "tgl", 2},
    TDisplaySetting{"set-grid-line-color", kColor, "tglc", 1},
    TDisplaySetting{"set-selection-bg-color", kColor, "sbg", 2},
    TDisplaySetting{"set-selection-fg-color", kColor, "sfg", 2},
    TDisplaySetting{"set-local-store", kBool, "localstore", 1},
};

} // namespace

// ---------------------------------------------------------------------------
// Set-up, model binding and columns

Ref OmbrelsTableComponent::create(Ref cls, Ref placement, Ref window, Ref model)
{
    return create_instance(cls, placement, window, model);
}

void OmbrelsTableComponent::initialize(Ref placement, Ref window, Ref model)
{
    // The lists are made before the base class is initialized, so they already exist while it sets
    // itself up.
    FKeyPressListeners = MakeList();
    FSelectionListeners = MakeList();
    FCellValueChangeListeners = MakeList();
    Super::initialize("G2", placement, "", window);
    // Row and column -1 with no rows or columns mean that nothing is visible or selected yet. The
    // two are separate objects, because the visible rectangle is finalized on its own when the
    // client reports a new one.
    FVisible = cobrt::invoke(gRectangle.get(), "create", -1, -1, 0, 0).ref();
    FSelection = cobrt::invoke(gRectangle.get(), "create", -1, -1, 0, 0).ref();
    FClickSupport = cobrt::invoke(gClickSupport.get(), "create", self()).ref();
    // A null model is not asked for its size. A model without rows is accepted, one without
    // columns is not.
    const Ref size = model ? cobrt::invoke(model, "get-model-size").ref() : Ref();
    if (!size || IntOf(size, "get-column-count") <= 0)
        cobrt::invoke(self(), "raise-illegal-parameter", "Table model is null or no columns");
    // Only the reference is stored. Nothing is sent and no listener is registered until
    // "start-table" is called.
    FModel = model;
}

// The model is asked again each time, so a size that changes between two calls is seen. Null when
// there is no model or the model answers none, as the base model does.
Ref OmbrelsTableComponent::ModelSize() { return FModel ? cobrt::invoke(FModel, "get-model-size").ref() : Ref(); }

// Reports a bad model and answers false. Only process_data_request stops on that answer; the send
// methods report and then send all the same.
bool OmbrelsTableComponent::ModelValid()
{
    const Ref size = ModelSize();
    if (size && IntOf(size, "get-column-count") > 0)
        return true;
    cobrt::invoke(self(), "raise-assert", kInvalidModel);
    return false;
}

// Commands leave through this one by-name call, so an override of "send-command-attribute" sees
// all the table commands built here.
void OmbrelsTableComponent::SendCommand(const std::string& key, std::string_view value)
{
    cobrt::invoke(self(), "send-command-attribute", key, value);
}

bool OmbrelsTableComponent::SendShape()
{
    const Ref size = ModelSize();
    if (!size) {
        cobrt::invoke(self(), "raise-assert", kInvalidModel);
        return false;
    }
    // A negative count becomes 0; cast to an unsigned size for the reserve below, it would turn
    // into a huge number.
    const std::int32_t count = std::max(IntOf(size, "get-column-count"), 0);
    std::vector<Ref> columns;
    std::vector<std::int32_t> weights;
    columns.reserve(static_cast<std::size_t>(count));
    // All columns are collected before anything is sent, because a share depends on the sum of all
    // the weights.
    for (std::int32_t c = 0; c < count; ++c) {
        columns.push_back(cobrt::invoke(FModel, "get-column", c).ref());
        weights.push_back(IntOf(columns.back(), "get-weight"));
    }
    const std::vector<std::int64_t> shares = WeightShares(weights);
    cobrt::invoke(self(), "send-model-size", size);
    cobrt::PicX<kOmbTableTextArea> text;
    for (std::int32_t c = 0; c < count; ++c) {
        const Ref column = columns[static_cast<std::size_t>(c)];
        // One text area serves all labels and alignments. It is emptied before each use, so a
        // column that writes nothing does not get the text of the call before.
        text.set_z({});
        cobrt::invoke(column, "get-header-label", text);
        cobrt::invoke(self(), "send-column-label", c, text.z());
        cobrt::invoke(self(), "send-column-weight", c, Clamp32(shares[static_cast<std::size_t>(c)]));
        text.set_z({});
        cobrt::invoke(column, "get-header-alignment", text);
        // Alignment "L", no wrapping and a span of 1 are left unsent. Of two plain columns with
        // equal weights, each causes only a label command and a weight command of 5000.
        if (text.z() != "L")
            cobrt::invoke(self(), "send-column-alignment", c, text.z());
        const Flag wrap = cobrt::invoke(column, "get-wrap").flag();
        if (wrap == 1)
            cobrt::invoke(self(), "send-column-wrap", c, wrap);
        const std::int32_t span = IntOf(column, "get-span");
        if (span > 1)
            cobrt::invoke(self(), "send-column-span", c, span);
    }
    return true;
}

void OmbrelsTableComponent::start_table()
{
    // Removing first makes a repeated start harmless: the model would otherwise hold two sets of
    // callbacks and tell the table of each change twice.
    cobrt::invoke(self(), "remove-model-listeners");
    // Listeners are added only when the shape could be sent. Otherwise FStarted stays false and a
    // later reset sends no shape either.
    FStarted = SendShape();
    if (FStarted)
        cobrt::invoke(self(), "add-model-listeners");
}

void OmbrelsTableComponent::add_model_listeners()
{
    if (!FModel)
        return;
    // The three callbacks are kept because the model's remove methods take them, not the listener.
    FDataChangedCallback = cobrt::invoke(FModel, "add-data-changed-listener", self(), "handle-data-changed ").ref();
    FRowsInsertedCallback = cobrt::invoke(FModel, "add-row-inserted-listener", self(), "handle-rows-inserted ").ref();
    FRowsDeletedCallback = cobrt::invoke(FModel, "add-row-deleted-listener", self(), "handle-rows-deleted ").ref();
    FRegistered = true;
}

void OmbrelsTableComponent::remove_model_listeners()
{
    // With nothing registered the model is not touched, so this may be called before the first
    // start and while FModel is null.
    if (!FRegistered)
        return;
    FRegistered = false;
    // FModel must still be the model that gave out these callbacks, which is why set_model calls
    // this before it changes the field.
    cobrt::invoke(FModel, "remove-data-changed-listener", FDataChangedCallback);
    cobrt::invoke(FModel, "remove-row-inserted-listener", FRowsInsertedCallback);
    cobrt::invoke(FModel, "remove-row-deleted-listener", FRowsDeletedCallback);
}

void OmbrelsTableComponent::set_model(Ref model)
{
    if (FModel)
        cobrt::invoke(self(), "remove-model-listeners");
    // The order matters: the listeners leave the old model first, then "start-table" sends the new
    // model's shape and registers with it. With a null model the start reports an invalid model
    // and the table stays unstarted.
    FModel = model;
    cobrt::invoke(self(), "start-table");
}

void OmbrelsTableComponent::reset()
{
    Super::reset();
    // Only a started table repeats its shape. The listeners stay registered, since the model has
    // not changed.
    if (FStarted)
        SendShape();
}

void OmbrelsTableComponent::send_column_weight(std::int32_t column, std::int32_t weight)
{
    // The column number is part of the key, so each column has an attribute of its own, such as
    // "t_cw_2" for column 2. The span, wrap, label and alignment commands are built the same way.
    SendCommand("t_cw_" + Number(column), Number(weight));
}

void OmbrelsTableComponent::send_column_span(std::int32_t column, std::int32_t span)
{
    SendCommand("t_csp_" + Number(column), Number(span));
}

void OmbrelsTableComponent::send_column_wrap(std::int32_t column, Flag wrap)
{
    SendCommand("t_cwr_" + Number(column), wrap == 1 ? "1" : "0");
}

void OmbrelsTableComponent::send_column_label(std::int32_t column, std::string_view label)
{
    SendCommand("t_cl_" + Number(column), label);
}

void OmbrelsTableComponent::send_column_alignment(std::int32_t column, std::string_view alignment)
{
    SendCommand("t_ca_" + Number(column), alignment);
}

// Rows come first: 20 rows and 3 columns are sent as "20,3".
void OmbrelsTableComponent::send_model_size(Ref dimension)
{
    SendCommand("t_ms", Number(IntOf(dimension, "get-row-count")) + "," + Number(IntOf(dimension, "get-column-count")));
}

// ---------------------------------------------------------------------------
// Data requests and cell replies

void OmbrelsTableComponent::process_data_request(std::string_view id, Ref rectangle)
{
    if (!ModelValid())
        return;
    // The values are widened before they are added: row 2147483647 with 1 row gives 2147483648,
    // which is past the end, where a 32-bit sum could wrap to a negative number and pass the
    // check.
    const std::int64_t row = IntOf(rectangle, "get-row");
    const std::int64_t column = IntOf(rectangle, "get-column");
    const std::int64_t rows = IntOf(rectangle, "get-row-count");
    const std::int64_t columns = IntOf(rectangle, "get-column-count");
    const Ref size = ModelSize();
    // In 64 bits, so that no sum wraps into the table.
    if (row < 0 || rows < 0 || row + rows > IntOf(size, "get-row-count"))
        return;
    // Ends may touch the table's edge: of 10 columns, 2 from column 8 are answered, 3 are not. A
    // request that reaches outside is dropped whole, with nothing sent.
    if (column < 0 || columns < 0 || column + columns > IntOf(size, "get-column-count"))
        return;
    // Updating is switched off while the cells go out and on again after the last one, so a return
    // added in between would leave it off.
    cobrt::invoke(self(), "send-updatable", Flag{0});
    // Called once with the whole range before the first cell is asked, which lets a model load its
    // data in one go. The base model does nothing here.
    cobrt::invoke(FModel, "data-range-prefetch", rectangle);
    // Only the first cell carries the request's id; the others follow by order, row by row. Id "7"
    // for 2 rows and 2 columns from 4,1 sends 4,1 under "t_vx_7,0,1", then 4,2, 5,1 and 5,2 under
    // "t_". With an empty id all cells go out under "t_".
    bool first = !id.empty();
    for (std::int64_t r = row; r < row + rows; ++r)
        for (std::int64_t c = column; c < column + columns; ++c) {
            const Ref coords =
                cobrt::invoke(gCoords.get(), "create", static_cast<std::int32_t>(r), static_cast<std::int32_t>(c))
                    .ref();
            const Ref value = cobrt::invoke(FModel, "get-cell-value", coords).ref();
            // The coordinates live for one question only, so a model that needs them later must
            // copy them.
            cobrt::invoke(coords, "finalize");
            if (first) {
                cobrt::invoke(self(), "send-cell-value", id, std::int32_t{0}, static_cast<std::int32_t>(c), value);
                first = false;
            } else
                cobrt::invoke(self(), "send-next-cell-value", value);
        }
    cobrt::invoke(self(), "send-updatable", Flag{1});
}

// The view answered points into FArea, which the next call overwrites, so it has to be sent before
// another value is encoded.
std::string_view OmbrelsTableComponent::Encode(Ref value)
{
    if (!value) {
        // The client counts cells in order: a missing one still takes its place.
        cobrt::invoke(self(), "raise-assert", kInvalidModel);
        return "s-";
    }
    const Field area(FArea.data(), FArea.size());
    // Makes the area an empty text first, so a value that writes nothing does not repeat the
    // previous cell.
    area.data()[0] = '\0';
    cobrt::invoke(value, "get-encoded-value", area);
    return area.z();
}

// The check only reports. The command is sent even for an invalid model, so the closing "1" of a
// data request still reaches the client.
void OmbrelsTableComponent::send_updatable(Flag flag)
{
    ModelValid();
    SendCommand("t_update", flag == 1 ? "1" : "0");
}

void OmbrelsTableComponent::send_next_cell_value(Ref value)
{
    ModelValid();
    // The key holds no position, so the order of these calls alone decides which cell a value
    // belongs to.
    SendCommand("t_", Encode(value));
}

void OmbrelsTableComponent::send_cell_value(std::string_view id, std::int32_t first, std::int32_t second, Ref value)
{
    ModelValid();
    // The id and both numbers become part of the key, and only the encoded value is the command's
    // value.
    std::string key = "t_vx_";
    key.append(id).append(",").append(Number(first)).append(",").append(Number(second));
    SendCommand(key, Encode(value));
}

void OmbrelsTableComponent::process_data_changed(std::string_view id, std::string_view value)
{
    const Ref event = cobrt::invoke(gCellChangeEvent.get(), "create", self(), id, value).ref();
    // The event is finalized as soon as the listeners have been called, so a listener must take
    // what it needs from it during the call.
    cobrt::notify(FCellValueChangeListeners, event);
    cobrt::invoke(event, "finalize");
}

// The coordinates are only read and not kept, so they remain the caller's.
void OmbrelsTableComponent::set_port_origin(Ref coords) { SendCommand("t_port", CellText(coords)); }

void OmbrelsTableComponent::ensure_cell_is_shown(Ref coords) { SendCommand("t_es", CellText(coords)); }

// Made anew from the last rectangle the client reported; before the first report it is -1,-1.
// FVisible itself is not given out here.
Ref OmbrelsTableComponent::get_port_origin() { return cobrt::invoke(FVisible, "get-origin").ref(); }

Ref OmbrelsTableComponent::get_visible_cell_rectangle()
{
    // From now on a caller may hold this rectangle, so ReplaceVisible must not finalize it when
    // the client reports the next one.
    FVisibleHandedOut = true;
    return FVisible;
}

void OmbrelsTableComponent::ReplaceVisible(Ref rectangle)
{
    // Finalizes the old rectangle only if it was never handed out. The exchange also clears the
    // flag, because nobody has seen the new rectangle yet.
    if (!std::exchange(FVisibleHandedOut, false))
        cobrt::invoke(FVisible, "finalize");
    FVisible = rectangle;
}

// ---------------------------------------------------------------------------
// Client input

Flag OmbrelsTableComponent::action_hook(std::string_view action, std::string_view argument)
{
    // Click support is asked first, then drag and drop if there is any, and the table's own
    // actions last. Each step runs only while the action is unhandled.
    Flag handled = cobrt::invoke(FClickSupport, "handle-action", action, argument).flag();
    if (handled == 0 && FDragDropSupport)
        handled = cobrt::invoke(FDragDropSupport, "handle-action", action, argument).flag();
    // Declared outside the branches, so its destructor releases the tokens on the early returns as
    // well.
    TParser parser;
    if (handled == 0 && action == "t_req") {
        // The five fields are id, row, column, row count and column count: "7,4,1,2,2" asks for 2
        // rows and 2 columns from 4,1. Only their number is checked here; process_data_request
        // checks the range.
        if (parser.Split(argument) != 5) {
            cobrt::invoke(self(), "raise-illegal-state", "Error parsing t_req");
            return 0;
        }
        const Ref rectangle =
            cobrt::invoke(gRectangle.get(), "create", parser.IntAt(2), parser.IntAt(3), parser.IntAt(4),
                          parser.IntAt(5))
                .ref();
        cobrt::invoke(self(), "process-data-request", parser.TextAt(1), rectangle);
        // The rectangle is released once the request is answered, so neither an override nor the
        // model's prefetch may keep it.
        cobrt::invoke(rectangle, "finalize");
        handled = 1;
    }
    if (handled == 0 && action == "key") {
        cobrt::invoke(self(), "notify-key-press-listeners", cobrt::numval_int32(argument));
        handled = 1;
    }
    if (handled == 0 && action == "t_sort") {
        // The count is tested first, so the columns are read only when all four tokens are there.
        // In "1,1,-1,0" column 1 is the primary one and there is no secondary one.
        if (parser.Split(argument) != 4 || !SortColumnsValid(parser.IntAt(1), parser.IntAt(3))) {
            cobrt::invoke(self(), "raise-illegal-state", "Error parsing t_req");
            return 0;
        }
        cobrt::invoke(self(), "process-sort-data", parser.IntAt(1), parser.BoolAt(2), parser.IntAt(3),
                      parser.BoolAt(4));
        handled = 1;
    }
    if (handled == 0 && action == "dx") {
        // The argument is an edit id and then a value. set_edit_id refuses an id with a comma, so
        // the first comma is sure to end the id, whatever the value holds.
        parser.SplitFirst(argument);
        cobrt::invoke(self(), "process-data-changed", parser.TextAt(1), parser.TextAt(2));
        handled = 1;
    }
    return handled;
}

Flag OmbrelsTableComponent::attribute_changed_hook(std::string_view name, std::string_view value)
{
    // Answering 0 tells the caller that the attribute was not handled here.
    if (name != "t_port" && name != "t_sel_")
        return 0;
    TParser parser;
    // Both attributes carry row, column, row count and column count. On any other number of tokens
    // the visible rectangle and the selection stay as they were.
    if (parser.Split(value) != 4) {
        cobrt::invoke(self(), "raise-illegal-state", "Error parsing ATTR-PORT");
        return 0;
    }
    if (name == "t_port") {
        ReplaceVisible(cobrt::invoke(gRectangle.get(), "create", parser.IntAt(1), parser.IntAt(2), parser.IntAt(3),
                                     parser.IntAt(4))
                           .ref());
        return 1;
    }
    // The client's selection, not fitted: the client already shows it.
    const std::int32_t row = parser.IntAt(1);
    // The row count passes through the helper together with its first row, while the column count
    // is taken as the client sent it.
    const std::int32_t rows = cobrt::invoke(self(), "selection-validation-helper", row, parser.IntAt(3)).int32();
    const Ref rectangle = cobrt::invoke(gRectangle.get(), "create", row, parser.IntAt(2), rows, parser.IntAt(4)).ref();
    cobrt::invoke(self(), "process-selection", rectangle);
    // Released right after the call, so "process-selection" has to copy whatever it wants to keep.
    cobrt::invoke(rectangle, "finalize");
    return 1;
}

// With 3 columns, -1, 0, 1 and 2 pass for either argument, while -2 and 3 do not.
bool OmbrelsTableComponent::SortColumnsValid(std::int32_t primary, std::int32_t secondary)
{
    // Applications take the columns as indexes: -1 (none) or one of the model's.
    const Ref size = ModelSize();
    if (!size)
        return true;  // the sort itself reports the model
    const std::int32_t columns = IntOf(size, "get-column-count");
    return primary >= -1 && primary < columns && secondary >= -1 && secondary < columns;
}

// ---------------------------------------------------------------------------
// Display settings

template <std::size_t I>
Value OmbrelsTableComponent::set_display(cobrt::ArgSpan args)
{
    // The row is fixed when the template is instantiated, so each registered method has its own
    // function and no name is looked up at run time.
    const TDisplaySetting& setting = kDisplaySettings[I];
    // A call without arguments, or with more than the row allows, raises and changes nothing.
    // "set-grid-line-color" and "set-local-store" take one argument, the others one or two.
    if (args.empty() || args.size() > setting.MaxArgs) {
        cobrt::raise(self(), 1003, "Wrong arguments for method \"" + std::string(setting.Method) + "\"");
        return {};
    }
    // A colour setter does not use its second argument; the others pass it on.
    if (args.size() == 2 && setting.Setter != kColor)
        cobrt::invoke(self(), setting.Setter, setting.Key, args[0], args[1]);
    else
        cobrt::invoke(self(), setting.Setter, setting.Key, args[0]);
    return {};
}

Flag OmbrelsTableComponent::get_column_headers_visible()
{
    // The last argument is the answer for an attribute that was never set: headers count as
    // visible, while the getters below fall back to 0.
    return cobrt::invoke(self(), "get-bool-attribute", "chvis", Flag{1}).flag();
}

std::int32_t OmbrelsTableComponent::get_grid_lines()
{
    return cobrt::invoke(self(), "get-int-attribute", "tgl", std::int32_t{0}).int32();
}

Flag OmbrelsTableComponent::get_local_store()
{
    return cobrt::invoke(self(), "get-bool-attribute", "localstore", Flag{0}).flag();
}

Flag OmbrelsTableComponent::get_scroll_bar_visible()
{
    // Answers for the vertical scroll bar only; the horizontal one has the key "thsbv".
    return cobrt::invoke(self(), "get-bool-attribute", "tsbv", Flag{0}).flag();
}

// ---------------------------------------------------------------------------
// Listeners

Ref OmbrelsTableComponent::add_cellval_change_listener(Ref listener, std::string_view method)
{
    // Each call makes a new callback, so adding the same listener and method twice gives two
    // entries. The caller must keep the answer, because removal takes the callback and not the
    // listener.
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(FCellValueChangeListeners, "add", callback);
    return callback;
}

void OmbrelsTableComponent::remove_cellval_change_listener(Ref callback)
{
    cobrt::invoke(FCellValueChangeListeners, "remove", callback);
}

void OmbrelsTableComponent::define(cobrt::ClassDef<OmbrelsTableComponent>& c)
{
    using C = OmbrelsTableComponent;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("start-table", &C::start_table)
        .method("add-model-listeners", &C::add_model_listeners)
        .method("remove-model-listeners", &C::remove_model_listeners)
        .method("set-model", &C::set_model)
        .method("reset", &C::reset)
        .method("assert-model-valid", &C::assert_model_valid)
        .method("send-column-weight", &C::send_column_weight)
        .method("send-column-span", &C::send_column_span)
        .method("send-column-wrap", &C::send_column_wrap)
        .method("send-column-label", &C::send_column_label)
        .method("send-column-alignment", &C::send_column_alignment)
        .method("send-model-size", &C::send_model_size)
        .method("process-data-request", &C::process_data_request)
        .method("process-data-changed", &C::process_data_changed)
        .method("send-updatable", &C::send_updatable)
        .method("send-next-cell-value", &C::send_next_cell_value)
        .method("send-cell-value", &C::send_cell_value)
        .method("set-port-origin", &C::set_port_origin)
        .method("ensure-cell-is-shown", &C::ensure_cell_is_shown)
        .method("get-port-origin", &C::get_port_origin)
        .method("get-visible-cell-rectangle", &C::get_visible_cell_rectangle)
        .method("action-hook", &C::action_hook)
        .method("attribute-changed-hook", &C::attribute_changed_hook)
        .method("get-column-headers-visible", &C::get_column_headers_visible)
        .method("get-grid-lines", &C::get_grid_lines)
        .method("get-local-store", &C::get_local_store)
        .method("get-scroll-bar-visible", &C::get_scroll_bar_visible)
        .method("add-cellval-change-listener", &C::add_cellval_change_listener)
        .method("remove-cellval-change-listener", &C::remove_cellval_change_listener);
    DefineEvents(c);
    // Registers one method for each row of kDisplaySettings by expanding the indexes 0 to 17 at
    // compile time. The index ties the name to the function, so the rows may be reordered freely.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (c.method(kDisplaySettings[I].Method, &C::set_display<I>), ...);
    }(std::make_index_sequence<kDisplaySettings.size()>{});
}
