// The table's selection, keys, clicks and drops, its sorting, its client input
// dispatch and the model's changes, over the real bridge as the recording
// session sees them.
#include "table_fixture.h"

#include <test_repeats.h>

#include <functional>

namespace {

using namespace table_test;
using foundation_test::TRecordingHandler;

// Drives a live table component through its invoke interface and compares three records after each
// step: the attributes sent to the client, the lines heard by the listeners and the texts raised
// as errors. The fixture builds a sized model, a started table and one listener for selection,
// attribute and action events, then empties both logs so that a test sees just its own effects.
// Input comes from three sides: the application's setters, client messages through "action" and
// "attribute-changed", and events fired by the model. Many tests also compare object references,
// because whether a selection rectangle is replaced or edited in place is part of what they pin
// down.
Ref Rectangle(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns)
{
    return cobrt::invoke(cobrt::find_class("ombrels-table-cell-rectangle"), "create", row, column, rows, columns).ref();
}

// A test model whose "sort-data" records its arguments and keeps the rectangle.
class SortRecordingModel : public TableTestModel {
public:
    using Super = TableTestModel;
    static constexpr std::string_view cobol_name = "table-sort-recording-model";

    // Keeps the reference itself besides the text, so a test can check that the model was handed
    // the very rectangle the table held before the sort, not an equal copy.
    void sort_data(std::int32_t primary, Flag primary_flag, std::int32_t secondary, Flag secondary_flag, Ref rect)
    {
        Sorted = rect;
        Hear("sort " + std::to_string(primary) + "," + std::to_string(primary_flag) + "," + std::to_string(secondary) +
             "," + std::to_string(secondary_flag) + " " + RectangleText(rect));
    }
    // Adds just "sort-data"; the tests still reach the cell and prefetch methods of TableTestModel
    // through this class, as the "t_req" case shows.
    static void define(cobrt::ClassDef<SortRecordingModel>& c)
    {
        c.method("sort-data", &SortRecordingModel::sort_data);
    }
    Ref Sorted;
};
// Makes the class findable by its cobol_name, which Table() looks up; without it no test in this
// fixture could create its model.
const cobrt::Registrar<SortRecordingModel> gSortModel;

class TableSelection : public TTableTest {
protected:
    // A live table over a sort-recording model of 10 rows x 4 columns, with a
    // selection listener "sel" and attribute and action listeners.
    Ref Table(std::int32_t rows = 10, std::int32_t columns = 4)
    {
        Model = cobrt::invoke(Cls("table-sort-recording-model"), "new").ref();
        cobrt::invoke(Model, "initialize");
        // The size has to be set on the initialized model before the table uses it, since
        // selections are fitted to the model's rows and columns.
        ModelOf(Model)->Resize(rows, columns);
        const Ref table = LiveTable(Model);
        cobrt::invoke(table, "start-table");
        // One listener serves all three registrations, so its lines appear in a single sequence
        // under the prefix "sel" and the order between event kinds can be checked too.
        Listener = NewListener("sel");
        cobrt::invoke(table, "add-selection-listener", Listener, "heard");
        cobrt::invoke(table, "add-attribute-change-listener", Listener, "heard");
        cobrt::invoke(table, "add-action-listener", Listener, "heard");
        // Starting the table may already send and announce things; both logs are emptied so that
        // the expectations hold the test's own effects only.
        Session.Clear();
        ClearHeard();
        return table;
    }
    // Brings the table to a known selection and forgets the traffic that caused it. The one-column
    // request is widened to the full row in modes 0 and 1, so Select(table, 4) leaves "4,0,1,4" on
    // a table of 4 columns. The current mode decides whether more than one row survives.
    void Select(Ref table, std::int32_t row, std::int32_t rows = 1)
    {
        cobrt::invoke(table, "set-rectangular-selection", Rectangle(row, 0, rows, 1));
        Session.Clear();
        ClearHeard();
    }
    std::string Selection(Ref table) { return RectangleText(cobrt::invoke(table, "get-rectangular-selection").ref()); }

    Ref Model;
    Ref Listener;
};

// A new table starts with the empty selection "-1,-1,0,0". The two helpers are then checked alone,
// because the later selection tests depend on their results at the edges.
TEST_F(TableSelection, ConstrainIntAndTheValidationHelper)
{
    const Ref table = Table();
    EXPECT_EQ(cobrt::invoke(table, "is-selection-empty").flag(), 1);
    EXPECT_EQ(Selection(table), "-1,-1,0,0");
    // Each row is value, lower bound, upper bound, result. With crossed bounds the order of the
    // tests shows: 1 against 5..3 is below 5 and gives 5, while 9 is not below 5 but is above 3
    // and gives 3.
    const std::array<std::int32_t, 4> clamps[] = {
        {5, 0, 9, 5}, {-2, 0, 9, 0}, {12, 0, 9, 9}, {0, 0, 9, 0}, {9, 0, 9, 9},
        // The lower bound above the upper is tested first.
        {1, 5, 3, 5}, {4, 5, 3, 5}, {5, 5, 3, 3}, {9, 5, 3, 3},
    };
    for (const auto& [value, lower, upper, result] : clamps)
        EXPECT_EQ(cobrt::invoke(table, "constrain-int", value, lower, upper).int32(), result) << value;
    // Row -1 means no selection and gives -1 whatever the row count is. For another row, even -2,
    // the count is raised to at least 1: 3 with 0 rows gives 1, 3 with 7 rows stays 7.
    const std::array<std::int32_t, 3> helped[] = {{-1, 5, -1}, {-1, 0, -1}, {3, 0, 1}, {-2, 0, 1}, {3, 7, 7}};
    for (const auto& [row, rows, result] : helped)
        EXPECT_EQ(cobrt::invoke(table, "selection-validation-helper", row, rows).int32(), result) << row;
}

TEST_F(TableSelection, TheApplicationsSelectionIsFittedToTheModeAndTheModel)
{
    struct TCase {
        std::int32_t Mode;
        std::array<std::int32_t, 4> Requested;
        const char* Selection;
        std::int32_t Rows = 10;
    };
    // Consecutive cases differ: the client is not sent the selection it has.
    const TCase cases[] = {
        {0, {3, 2, 5, 5}, "3,0,1,4"},      {3, {-3, 7, 1, 1}, "-1,-1,0,0"}, {3, {12, 9, 2, 2}, "9,3,1,1"},
        {0, {-5, 1, 1, 1}, "-1,-1,0,0"},   {1, {6, 1, 9, 1}, "6,0,4,4"},    {1, {-5, 1, 1, 1}, "-1,-1,0,0"},
        {1, {0, 0, 3, 1}, "0,0,3,4"},      {2, {-1, 1, 1, 1}, "-1,-1,0,0"}, {1, {12, 1, 2, 1}, "9,0,1,4"},
        {1, {3, 0, -4, 1}, "3,0,1,4"},     {3, {2147483647, -9, 0, 0}, "9,0,1,1"},
        {0, {2, 1, 1, 1}, "-1,0,1,4", 0},
    };
    const Ref table = Table();
    for (const TCase& c : cases) {
        ModelOf(Model)->Resize(c.Rows, 4);
        cobrt::invoke(table, "set-selection-mode", c.Mode);
        Session.Clear();
        ClearHeard();
        // The old rectangle is held across the call to show that the application's setter installs
        // a new object: the reference must differ afterwards and the old one must still read as
        // before.
        const Ref before = cobrt::invoke(table, "get-rectangular-selection").ref();
        const std::string kept = RectangleText(before);
        const auto& [row, column, rows, columns] = c.Requested;
        cobrt::invoke(table, "set-rectangular-selection", Rectangle(row, column, rows, columns));
        const Ref after = cobrt::invoke(table, "get-rectangular-selection").ref();
        EXPECT_NE(after, before) << c.Selection;
        EXPECT_EQ(RectangleText(before), kept);
        EXPECT_EQ(RectangleText(after), c.Selection);
        EXPECT_EQ(Sent(table), Strings{std::string("t_sel_ ") + c.Selection});
        EXPECT_EQ(Heard(), Strings{std::string("sel selection ") + c.Selection});
        // A leading minus sign in the expected text is a negative row, which is what
        // "is-selection-empty" goes by in these cases, even for "-1,0,1,4" with its nonzero
        // counts.
        EXPECT_EQ(cobrt::invoke(table, "is-selection-empty").flag(), c.Selection[0] == '-' ? 1 : 0);
    }

    // An unknown mode refuses a row; nothing is stored, sent or announced.
    TRecordingHandler handler;
    ModelOf(Model)->Resize(10, 4);
    cobrt::invoke(table, "set-selection-mode", 0);
    // The selection is made while the mode is still 0, because mode 2 would refuse it. It gives
    // the refused call something to leave unchanged.
    Select(table, 4);
    const Ref kept = cobrt::invoke(table, "get-rectangular-selection").ref();
    cobrt::invoke(table, "set-selection-mode", 2);
    // Drops what changing the mode sent, so that the empty Sent() below speaks for the refused
    // selection alone.
    Session.Clear();
    cobrt::invoke(table, "set-rectangular-selection", Rectangle(3, 0, 1, 1));
    EXPECT_EQ(RaiseTexts(handler), Strings{"Table selection mode"});
    EXPECT_EQ(cobrt::invoke(table, "get-rectangular-selection").ref(), kept);
    EXPECT_EQ(Selection(table), "4,0,1,4");
    EXPECT_TRUE(Sent(table).empty());
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(cobrt::invoke(table, "get-selection-mode").int32(), 2);

    // Without a model.
    cobrt::invoke(table, "set-model", Ref());
    ClearHeard();
    cobrt::invoke(table, "set-rectangular-selection", Rectangle(3, 0, 1, 1));
    cobrt::invoke(table, "send-selection");
    cobrt::invoke(table, "process-selection", Rectangle(3, 0, 1, 1));
    EXPECT_EQ(RaiseTexts(handler), (Strings{"Table selection mode", "Invalid table model", "Invalid table model",
                                            "Invalid table model", "Invalid table model"}));
    EXPECT_EQ(Selection(table), "4,0,1,4");
    EXPECT_TRUE(Heard().empty());
}

// A selection coming from the client is written into the rectangle the table already holds, so a
// reference taken earlier sees it. It is announced to the listeners but not echoed, since the
// client has it already.
TEST_F(TableSelection, TheClientsSelectionChangesTheRectangleInPlaceAndIsNotSentBack)
{
    const Ref table = Table();
    const Ref held = cobrt::invoke(table, "get-rectangular-selection").ref();
    // The values are not fitted to the model: row 50 stays although there are 10 rows. Only the
    // row count passes the validation rule, so 0 rows at row 2 become 1 and 5 rows at row -1
    // become -1. Fields that are not numbers read as 0, and numbers too large for 32 bits stop at
    // the nearest limit.
    const std::pair<const char*, const char*> cases[] = {
        {"2,1,0,3", "2,1,1,3"},      {"-1,0,5,5", "-1,0,-1,5"}, {"50,0,1,1", "50,0,1,1"},
        {"-3,1,0,2", "-3,1,1,2"},    {"x,,7,y", "0,0,7,0"},     {"1,2,99999999999,-99999999999", "1,2,2147483647,-2147483648"},
    };
    for (const auto& [value, selection] : cases) {
        ClearHeard();
        cobrt::invoke(table, "attribute-changed", "t_sel_", value);
        EXPECT_EQ(RectangleText(held), selection) << value;
        EXPECT_EQ(cobrt::invoke(table, "get-rectangular-selection").ref(), held);
        EXPECT_EQ(Heard(), Strings{std::string("sel selection ") + selection});
    }
    // Leaves "-1,0,-1,5" in the rectangle, which the malformed values below must not change.
    cobrt::invoke(table, "attribute-changed", "t_sel_", "-1,0,5,5");
    EXPECT_EQ(cobrt::invoke(table, "is-selection-empty").flag(), 1);
    // The session log has not been cleared since Table(), so this covers every client selection
    // above at once.
    EXPECT_TRUE(Sent(table).empty());

    // Not four numbers: reported, unchanged, and on to the attribute listeners.
    TRecordingHandler handler;
    ClearHeard();
    const std::string commas(5000, ','), digits(5000, '9');
    for (const std::string& bad : {std::string("2,1,3"), std::string("1,2,3,4,5"), std::string(), commas})
        cobrt::invoke(table, "attribute-changed", "t_sel_", bad);
    EXPECT_EQ(RaiseTexts(handler), Strings(4, "Error parsing ATTR-PORT"));
    // The listener reads event texts through a 100-character field, so the long run of commas is
    // expected cut to its first 100.
    EXPECT_EQ(Heard(), (Strings{"sel attribute t_sel_ 2,1,3", "sel attribute t_sel_ 1,2,3,4,5",
                                "sel attribute t_sel_ ", "sel attribute t_sel_ " + commas.substr(0, 100)}));
    EXPECT_EQ(RectangleText(held), "-1,0,-1,5");
    ClearHeard();
    // Length alone does not make a value malformed: four fields are present, so the 5000-digit
    // numbers are accepted and stop at 2147483647.
    cobrt::invoke(table, "attribute-changed", "t_sel_", digits + "," + digits + ",1,1");
    EXPECT_EQ(Heard(), Strings{"sel selection 2147483647,2147483647,1,1"});
    EXPECT_TRUE(Sent(table).empty());
}

TEST_F(TableSelection, ListenersGetTheirEventsOncePerEntryAndEventsDoNotPileUp)
{
    const Ref table = Table();
    const Ref keys = NewListener("key"), clicks = NewListener("click");
    // Adding the same listener twice makes two entries, each with its own callback and its own
    // event. The callback returned here is the handle for removing just the first entry.
    const Ref keyCallback = cobrt::invoke(table, "add-key-press-listener", keys, "heard").ref();
    cobrt::invoke(table, "add-key-press-listener", keys, "heard");
    cobrt::invoke(table, "add-click-listener", clicks, "heard");
    const Ref selCallback = cobrt::invoke(table, "add-selection-listener", Listener, "heard").ref();
    cobrt::invoke(table, "action", "key", "27");
    cobrt::invoke(table, "action", "Click", "");
    cobrt::invoke(table, "notify-selection-listeners");
    EXPECT_EQ(Heard(), (Strings{"key key 27 ''00000", "key key 27 ''00000", "click click 0", "sel selection -1,-1,0,0",
                                "sel selection -1,-1,0,0"}));
    // The selection event carries the table and its rectangle itself.
    const Ref event = ListenerOf(Listener)->Events.back();
    EXPECT_EQ(cobrt::invoke(event, "get-source-component").ref(), table);
    EXPECT_EQ(cobrt::invoke(event, "get-rectangular-selection").ref(),
              cobrt::invoke(table, "get-rectangular-selection").ref());
    // The key event no longer exists once its dispatch is over, while the selection event above is
    // still readable because the table holds on to its latest one.
    const Ref keyEvent = ListenerOf(keys)->Events.back();
    EXPECT_FALSE(cobrt::alive(keyEvent));

    ClearHeard();
    // Removing by callback takes away one entry of each pair, so the next key and the next
    // notification are heard once instead of twice. The key text "abc" arrives as key 0.
    cobrt::invoke(table, "remove-key-press-listener", keyCallback);
    cobrt::invoke(table, "remove-selection-listener", selCallback);
    cobrt::invoke(table, "action", "key", "abc");
    cobrt::invoke(table, "notify-selection-listeners");
    EXPECT_EQ(Heard(), (Strings{"key key 0 ''00000", "sel selection -1,-1,0,0"}));
    // The table keeps only its latest selection event.
    EXPECT_FALSE(cobrt::alive(event));
    const Ref latest = ListenerOf(Listener)->Events.back();
    EXPECT_TRUE(cobrt::alive(latest));
    // The latest selection event belongs to the table and goes when the table is finalized.
    cobrt::invoke(table, "finalize");
    EXPECT_FALSE(cobrt::alive(latest));
}

// Covers a selection made from inside a selection notification. The nested change runs to its end
// before the outer notification goes on, so "second" hears row 2 first and row 5 afterwards. The
// outer event must stay alive until that last listener has read it.
TEST_F(TableSelection, ASelectionListenerThatSelectsAgainLeavesTheOthersALiveEvent)
{
    const Ref table = Table();
    const Ref second = NewListener("second");
    cobrt::invoke(table, "add-selection-listener", second, "heard");
    // The first listener sets a selection from inside the notification.
    auto first = ListenerOf(Listener);
    // The listener's one-shot call normally removes a callback; here it is aimed at the selection
    // setter. It fires once, so the nested notification does not start another.
    first->RemoveFrom = table;
    first->RemoveMethod = "set-rectangular-selection";
    first->RemoveCallback = Rectangle(2, 0, 1, 1);
    cobrt::invoke(table, "attribute-changed", "t_sel_", "5,0,1,4");
    EXPECT_EQ(Heard(), (Strings{"sel selection 5,0,1,4", "sel selection 2,0,1,4", "second selection 2,0,1,4",
                                "second selection 5,0,1,4"}));
    auto s = ListenerOf(second);
    // The last event "second" heard is the outer one, released when its notification ended. The
    // first it heard came from the nested selection, which is the latest the table made and is
    // therefore still kept.
    EXPECT_FALSE(cobrt::alive(s->Events.back()));
    EXPECT_TRUE(cobrt::alive(s->Events.front()));
}

TEST_F(TableSelection, ModesKeysAndDropsAreSettingsOrNothing)
{
    const Ref table = Table();
    EXPECT_EQ(cobrt::invoke(table, "get-selection-mode").int32(), 0);
    EXPECT_EQ(cobrt::invoke(table, "get-keys-enabled").flag(), 0);
    EXPECT_EQ(cobrt::invoke(table, "get-sort-on-click").flag(), 0);
    cobrt::invoke(table, "set-selection-mode", 3);
    // A flag other than 0 counts as set and is normalized: 2 goes out as "t_wantkeys 1" and reads
    // back as 1.
    cobrt::invoke(table, "set-keys-enabled", Flag{2});
    const Ref red = cobrt::invoke(Cls("ombrels-color"), "create", 255, 0, 0).ref();
    cobrt::invoke(table, "add-accept-drop", 1);
    cobrt::invoke(table, "remove-accept-drop", 1);
    cobrt::invoke(table, "set-drag-over-bg-color", red);
    cobrt::invoke(table, "set-drag-over-fg-color", red, "x");
    cobrt::invoke(table, "remove-drop-listener", Ref());
    EXPECT_FALSE(cobrt::invoke(table, "add-drop-listener", Listener, "heard").ref());
    // Of all the calls above only the mode and the key setting reach the client; the drop and drag
    // calls send nothing, and adding a drop listener returns a null callback.
    EXPECT_EQ(Sent(table), (Strings{"tsn 3", "t_wantkeys 1"}));
    EXPECT_EQ(cobrt::invoke(table, "get-selection-mode").int32(), 3);
    EXPECT_EQ(cobrt::invoke(table, "get-keys-enabled").flag(), 1);
    // With keys off the client's keys still reach the listeners.
    cobrt::invoke(table, "set-keys-enabled", Flag{0});
    const Ref keys = NewListener("key");
    cobrt::invoke(table, "add-key-press-listener", keys, "heard");
    ClearHeard();
    cobrt::invoke(table, "action", "key", "13");
    EXPECT_EQ(Heard(), Strings{"key key 13 ''00000"});
}

// Runs one message of each kind through the dispatch. A message handled by a step does not reach
// the general listeners; an unknown or malformed one does. The cases share one table, so order
// counts: "t_sort" comes before "t_sel_" and therefore finds the selection still empty.
TEST_F(TableSelection, ClientInputGoesToTheFirstStepThatHandlesItAndTheRestToTheListeners)
{
    const Ref table = Table(12, 4);
    const Ref keys = NewListener("key"), clicks = NewListener("click");
    cobrt::invoke(table, "add-key-press-listener", keys, "heard");
    cobrt::invoke(table, "add-click-listener", clicks, "heard");
    const std::string huge(6000, '7');
    struct TCase {
        bool Attribute;
        const char* Name;
        std::string Value;
        Strings Heard;
        Strings Sent;
    };
    // Names are matched by exact case, so "click" is an ordinary action while "Click" is a click.
    // Key texts are read as numbers: "-12.9" loses its fraction and gives -12, "abc" gives 0, and
    // 6000 sevens stop at 2147483647.
    const TCase cases[] = {
        {false, "Click", "", {"click click 0"}, {}},
        {false, "DoubleClick", "t_req", {"click click 1"}, {}},
        {false, "key", "27", {"key key 27 ''00000"}, {}},
        {false, "key", "abc", {"key key 0 ''00000"}, {}},
        {false, "key", "-12.9", {"key key -12 ''00000"}, {}},
        {false, "key", huge, {"key key 2147483647 ''00000"}, {}},
        {false, "t_sort", "3,1,-1,0", {"sel selection -1,-1,0,0", "sort 3,1,-1,0 -1,-1,0,0"}, {"t_sel_ -1,-1,0,0"}},
        {false, "t_req", "r,1,1,1,1", {"prefetch 1,1,1,1", "cell 1,1"}, {"t_update 0", "t_vx_r,0,1 s-r1c1", "t_update 1"}},
        {false, "dx", "e,v", {}, {}},
        {false, "zzz", "1,2", {"sel action zzz 1,2"}, {}},
        {false, "click", "", {"sel action click "}, {}},
        {true, "t_port", "5,0,20,4", {}, {}},
        {true, "t_sel_", "1,0,1,4", {"sel selection 1,0,1,4"}, {}},
        {true, "foo", "bar", {"sel attribute foo bar"}, {}},
    };
    for (const TCase& c : cases) {
        Session.Clear();
        ClearHeard();
        cobrt::invoke(table, c.Attribute ? "attribute-changed" : "action", c.Name, c.Value);
        EXPECT_EQ(Heard(), c.Heard) << c.Name << " " << c.Value.substr(0, 20);
        EXPECT_EQ(Sent(table), c.Sent) << c.Name;
    }
    // The hooks' own flags.
    EXPECT_EQ(cobrt::invoke(table, "action-hook", "Click", "").flag(), 1);
    EXPECT_EQ(cobrt::invoke(table, "action-hook", "key", "1").flag(), 1);
    EXPECT_EQ(cobrt::invoke(table, "action-hook", "go", "").flag(), 0);
    EXPECT_EQ(cobrt::invoke(table, "attribute-changed-hook", "t_sel_", "1,0,1,4").flag(), 1);
    EXPECT_EQ(cobrt::invoke(table, "attribute-changed-hook", "t_sel_", "1,0").flag(), 0);
}

TEST_F(TableSelection, SortSettingsGoToTheClient)
{
    const Ref table = Table();
    cobrt::invoke(table, "show-sort", 2, Flag{1}, 5, Flag{0});
    cobrt::invoke(table, "show-sort", -1, Flag{7}, 0, Flag{1});
    cobrt::invoke(table, "set-lock-secondary-sort", 0, Flag{1});
    cobrt::invoke(table, "set-sort-on-click", Flag{1});
    cobrt::invoke(table, "set-show-secondary-sort", Flag{3});
    cobrt::invoke(table, "set-sort-on-click", Flag{0}, "q");
    // With column -1 the flag 7 goes out as 0, whereas the 3 given to set-show-secondary-sort goes
    // out as 1.
    EXPECT_EQ(Sent(table),
              (Strings{"showsrt 2,1,5,0", "showsrt -1,0,0,1", "lssrt 0,1", "sort 1", "sssrt 1", "sort 0"}));
    EXPECT_EQ(ComponentOf(table)->GetAttribute("lssrt", ""), "0,1");
    EXPECT_EQ(cobrt::invoke(table, "get-sort-on-click").flag(), 0);
}

// Pins the order of a sort: the table first installs an empty selection, sends it and announces
// it, then calls the model with the rectangle that was selected before. A model can thus carry the
// old selection over to the new row order.
TEST_F(TableSelection, ASortRequestClearsTheSelectionThenHandsTheOldOneToTheModel)
{
    const Ref table = Table();
    Select(table, 4);
    const Ref before = cobrt::invoke(table, "get-rectangular-selection").ref();
    cobrt::invoke(table, "action", "t_sort", "3,1,-1,0");
    EXPECT_EQ(Heard(), (Strings{"sel selection -1,-1,0,0", "sort 3,1,-1,0 4,0,1,4"}));
    EXPECT_EQ(Sent(table), Strings{"t_sel_ -1,-1,0,0"});
    EXPECT_EQ(Selection(table), "-1,-1,0,0");
    EXPECT_EQ(cobrt::invoke(table, "is-selection-empty").flag(), 1);
    // The model gets the table's former rectangle itself, still "4,0,1,4". That works because
    // clearing installs a new rectangle instead of overwriting this one.
    EXPECT_EQ(cobrt::pin<SortRecordingModel>(Model)->Sorted, before);
    EXPECT_EQ(RectangleText(before), "4,0,1,4");

    // Flags are any number; columns -1 or the model's.
    ClearHeard();
    Session.Clear();
    // Flag 7 becomes 1 and so does -2. The columns 0 and 3 are the first and last of the 4, and
    // the empty selection is passed on like any other.
    cobrt::invoke(table, "action", "t_sort", "0,7,3,-2");
    EXPECT_EQ(Heard(), (Strings{"sel selection -1,-1,0,0", "sort 0,1,3,1 -1,-1,0,0"}));

    // Malformed: reported, nothing touched, on to the action listeners.
    Select(table, 4);
    TRecordingHandler handler;
    // Rejected are a field count other than four, column 4 where the highest is 3, column -2 where
    // -1 is the lowest, and a column beyond 32 bits.
    const std::string bad[] = {"3,1,0", "3,1,0,0,0", "", std::string(3000, ','), "4,1,0,0", "0,1,-2,0",
                               "99999999999,1,0,0"};
    for (const std::string& argument : bad)
        cobrt::invoke(table, "action", "t_sort", argument);
    EXPECT_EQ(RaiseTexts(handler), Strings(std::size(bad), "Error parsing t_req"));
    Strings heard;
    for (const std::string& argument : bad)
        heard.push_back("sel action t_sort " + argument.substr(0, 100));
    EXPECT_EQ(Heard(), heard);
    EXPECT_EQ(Selection(table), "4,0,1,4");
    EXPECT_TRUE(Sent(table).empty());

    // Without a model: reported once, the selection and the model untouched.
    cobrt::invoke(table, "set-model", Ref());
    ClearHeard();
    cobrt::invoke(table, "process-sort-data", 1, Flag{1}, 0, Flag{0});
    EXPECT_EQ(RaiseTexts(handler).back(), "Invalid table model");
    EXPECT_EQ(RaiseTexts(handler).size(), std::size(bad) + 2);  // set-model's and the sort's
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Selection(table), "4,0,1,4");
}

// Sorts and selections replace the table's rectangle: the old one goes unless it was given out.
TEST_F(TableSelection, SortsAndSelectionsLeaveNoRectangleBehind)
{
    // Uses the plain model and adds no test listener, because the recording ones would keep
    // references to rectangles and events on every pass.
    const Ref table = LiveTable(NewModel(10, 4));
    cobrt::invoke(table, "start-table");
    // Made once outside the steps, so its creation is not part of what is counted.
    const Ref wanted = Rectangle(4, 0, 1, 1);
    const struct {
        const char* Name;
        std::function<void()> Step;
    } cases[] = {
        {"t_sort", [&] { cobrt::invoke(table, "action", "t_sort", "3,1,-1,0"); }},
        {"set-rectangular-selection", [&] { cobrt::invoke(table, "set-rectangular-selection", wanted); }},
        {"t_sel_ then t_sort",
         [&] {
             cobrt::invoke(table, "attribute-changed", "t_sel_", "5,0,1,4");
             cobrt::invoke(table, "action", "t_sort", "0,0,-1,0");
         }},
    };
    for (const auto& c : cases)
        om_test::ExpectFlat(c.Name, 20000, cobrt::live_objects, c.Step, [&] { Session.Clear(); });
    cobrt::invoke(table, "set-rectangular-selection", wanted);
    // Once the rectangle has been handed out by the getter, two more replacements must leave it
    // readable with its old values.
    const Ref given = cobrt::invoke(table, "get-rectangular-selection").ref();
    cobrt::invoke(table, "action", "t_sort", "3,1,-1,0");
    cobrt::invoke(table, "set-rectangular-selection", wanted);
    EXPECT_EQ(RectangleText(given), "4,0,1,4");
}

TEST_F(TableSelection, DataChangesAreToldAndAnnounced)
{
    const Ref table = Table();
    // A data change is announced as a selection event even though the selection is still empty;
    // the client gets only the changed range.
    cobrt::invoke(Model, "fire-data-changed-event", Rectangle(3, 1, 2, 2));
    EXPECT_EQ(Sent(table), Strings{"t_dch 3,1,2,2"});
    EXPECT_EQ(Heard(), Strings{"sel selection -1,-1,0,0"});
    Session.Clear();
    // The range is sent as given, with no fitting to the model: a negative row and a negative
    // column count pass through unchanged.
    cobrt::invoke(table, "send-data-changed", Rectangle(-1, 0, 2147483647, -5));
    EXPECT_EQ(Sent(table), Strings{"t_dch -1,0,2147483647,-5"});
}

TEST_F(TableSelection, InsertedRowsMoveOrGrowTheSelection)
{
    struct TCase {
        std::int32_t Row, Rows, At, Count;
        Strings Sent;
        const char* Selection;
    };
    // Two rows inserted at 5 push a selection at 7 down to 9. Inserted at 8, inside the rows 7 to
    // 9, they stretch 3 rows to 5. An insertion at the selected row itself moves it, and one just
    // below a single row changes nothing. The results are not fitted to the model, which stays at
    // 10 rows here.
    const TCase cases[] = {
        {7, 1, 5, 2, {"t_rins 5,2", "t_sel_ 9,0,1,4"}, "9,0,1,4"},
        {7, 3, 8, 2, {"t_rins 8,2", "t_sel_ 7,0,5,4"}, "7,0,5,4"},
        {7, 1, 7, 1, {"t_rins 7,1", "t_sel_ 8,0,1,4"}, "8,0,1,4"},
        {7, 1, 8, 1, {"t_rins 8,1"}, nullptr},
        {-1, 0, 3, 1, {"t_rins 3,1"}, nullptr},
        {-1, 0, -4, 1, {"t_rins -4,1"}, nullptr},
        // Beyond 32 bits: the sums are clamped.
        {7, 1, 0, 2147483647, {"t_rins 0,2147483647", "t_sel_ 2147483647,0,1,4"}, "2147483647,0,1,4"},
        {7, 3, 8, 2147483647, {"t_rins 8,2147483647", "t_sel_ 7,0,2147483647,4"}, "7,0,2147483647,4"},
    };
    const Ref table = Table();
    // Mode 1 is needed for the cases with 3 selected rows; mode 0 would cut them to one.
    cobrt::invoke(table, "set-selection-mode", 1);
    for (const TCase& c : cases) {
        Select(table, c.Row, c.Rows);
        cobrt::invoke(Model, "fire-rows-inserted-event", c.At, c.Count);
        EXPECT_EQ(Sent(table), c.Sent) << c.At;
        if (c.Selection) {
            EXPECT_EQ(Heard(), Strings{std::string("sel selection ") + c.Selection}) << c.At;
        } else {
            EXPECT_TRUE(Heard().empty()) << c.At;
        }
    }
}

TEST_F(TableSelection, DeletedRowsMoveTheSelectionWithoutTellingTheClient)
{
    struct TCase {
        std::int32_t Selected, At, Count, Left;
        const char* Selection;  // null: nobody is told
        bool Debug;
    };
    // A selection below the deleted rows moves up, 5 less 2 giving 3. One inside them lands on the
    // first deleted row, but no further than the last row left: deleting row 9 of 10 leaves row 8.
    // With no rows left it becomes "-1,0,0,4". Rows deleted below the selection leave it alone.
    const TCase cases[] = {
        {5, 2, 2, 8, "3,0,1,4", false},   {4, 4, 1, 9, "4,0,1,4", false},
        {9, 9, 1, 9, "8,0,1,4", false},   {1, 0, 3, 1, "0,0,1,4", false},
        {5, 0, 10, 0, "-1,0,0,4", true},  {5, 6, 2, 8, nullptr, true},
        {-1, 0, 1, 9, nullptr, true},     {5, 3, 2147483647, 3, "2,0,1,4", false},
    };
    const Ref table = Table();
    for (const TCase& c : cases) {
        ModelOf(Model)->Resize(10, 4);
        Select(table, c.Selected);
        // The model shrinks before the event is fired, because the handler takes the last
        // remaining row from the model's current size.
        ModelOf(Model)->Resize(c.Left, 4);
        // The debug lines add up over the cases, so each case compares the growth rather than the
        // total.
        const std::size_t debugBefore = DebugLines().size();
        cobrt::invoke(Model, "fire-rows-deleted-event", c.At, c.Count);
        // Only the deletion is sent, with no "t_sel_" even when the selection moved.
        EXPECT_EQ(Sent(table), Strings{"t_rdel " + std::to_string(c.At) + "," + std::to_string(c.Count)}) << c.At;
        if (c.Selection) {
            EXPECT_EQ(Heard(), Strings{std::string("sel selection ") + c.Selection}) << c.At;
        } else {
            EXPECT_TRUE(Heard().empty()) << c.At;
        }
        const Strings debug = DebugLines();
        EXPECT_EQ(debug.size() - debugBefore, c.Debug ? 1u : 0u) << c.At;
        if (c.Debug) {
            EXPECT_EQ(debug.back(), "handle-rows-deleted: do nothing");
        }
    }

    // A model without a size: reported; the client still learns of the deletion.
    TRecordingHandler handler;
    ModelOf(Model)->Resize(10, 4);
    Select(table, 4);
    // Switched off only after Select(), since fitting a selection needs the model too.
    ModelOf(Model)->FNoSize = true;
    cobrt::invoke(Model, "fire-rows-deleted-event", 1, 1);
    EXPECT_EQ(RaiseTexts(handler), Strings{"Invalid table model"});
    EXPECT_EQ(Sent(table), Strings{"t_rdel 1,1"});
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Selection(table), "4,0,1,4");
}

} // namespace
