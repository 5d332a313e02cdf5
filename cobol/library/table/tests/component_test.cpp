// The table component over the real bridge: set-up and columns, data
// requests, cell edits, the port and the display settings, as the host-side
// component and the recording session see them.
#include "table_fixture.h"

#include <cobol/windows/OmbrelsComponent.h>

namespace {

using namespace table_test;
using foundation_test::TGuarded;
using foundation_test::TRecordingHandler;

using TableComponent = TTableTest;

Ref Coords(std::int32_t row, std::int32_t column)
{
    return cobrt::invoke(cobrt::find_class("ombrels-table-cell-coords"), "create", row, column).ref();
}

TEST_F(TableComponent, CreationRegistersATableComponentAndSendsNothingMore)
{
    TRecordingHandler handler;
    const Ref model = NewModel(12, 3);
    const Ref table = LiveTable(model);
    TMfComponent* host = ComponentOf(table);
    EXPECT_EQ(host->GetType(), "G2");
    EXPECT_EQ(host->GetArg(), "");
    EXPECT_EQ(host->GetSpecification(), ":" + Tag(table) + ":G2::0,0:1,1:L\n");
    EXPECT_TRUE(Session.Calls().empty());
    EXPECT_TRUE(handler.raises().empty());
    EXPECT_TRUE(Heard().empty());  // the model was asked nothing but its size

    const Ref window = NewWindow();
    // Three refusals with one message: a model with rows but zero columns, no model at all, and a
    // model with FNoSize set.
    const Ref empty = NewModel(5, 0);
    Track(cobrt::invoke(Cls("ombrels-table-component"), "create", Ref(), window, empty).ref());
    Track(cobrt::invoke(Cls("ombrels-table-component"), "create", Ref(), window, Ref()).ref());
    ModelOf(empty)->FNoSize = true;
    Track(cobrt::invoke(Cls("ombrels-table-component"), "create", Ref(), window, empty).ref());
    EXPECT_EQ(RaiseTexts(handler), Strings(3, "Table model is null or no columns"));
}

TEST_F(TableComponent, StartTableSendsTheSizeThenEachColumnInOrder)
{
    const Ref model = NewModel(40, 3);
    // Three equal weights leave 10000 - 3 * 3333 = 1 over, and column 0 takes it: 3334, 3333,
    // 3333.
    ModelOf(model)->Columns = {Column("A", 1), Column("B", 1), Column("C", 1)};
    const Ref table = LiveTable(model);
    cobrt::invoke(table, "start-table");
    EXPECT_EQ(Sent(table), (Strings{"t_ms 40,3", "t_cl_0 A", "t_cw_0 3334", "t_cl_1 B", "t_cw_1 3333", "t_cl_2 C",
                                    "t_cw_2 3333"}));
    // LiveTable alone registers nothing, so these three registrations come from start-table. The
    // handler names are the table methods the model will call.
    EXPECT_EQ(Heard(), (Strings{"add data handle-data-changed ", "add inserted handle-rows-inserted ",
                                "add deleted handle-rows-deleted "}));

    // Alignment, wrap and span only where they differ from "L", no wrap, span 1.
    Session.Clear();
    // Column takes label, weight, alignment, wrap and span. Wrap 2 in column 0 counts as no wrap,
    // and spans 0 and -3 send nothing, just like 1; only column 1 sends all three extras.
    ModelOf(model)->Columns = {Column("A", 1, "L", 2, 0), Column("B", 1, "C", 1, 2), Column("C", 1, "R", 0, -3)};
    cobrt::invoke(table, "start-table");
    EXPECT_EQ(Sent(table), (Strings{"t_ms 40,3", "t_cl_0 A", "t_cw_0 3334", "t_cl_1 B", "t_cw_1 3333", "t_ca_1 C",
                                    "t_cwr_1 1", "t_csp_1 2", "t_cl_2 C", "t_cw_2 3333", "t_ca_2 R"}));

    // The application's own sends.
    Session.Clear();
    // Unlike start-table, a direct send also transmits the default: wrap 0 goes out, and Flag 2
    // becomes 0. Column -1 and span -7 pass through unchecked.
    cobrt::invoke(table, "send-column-wrap", 4, Flag{0});
    cobrt::invoke(table, "send-column-wrap", 4, Flag{2});
    cobrt::invoke(table, "send-column-span", -1, -7);
    EXPECT_EQ(Sent(table), (Strings{"t_cwr_4 0", "t_cwr_4 0", "t_csp_-1 -7"}));
}

TEST_F(TableComponent, WeightsBecomeSharesOfTenThousandWithTheRestInColumnZero)
{
    const Ref model = NewModel(1, 1);
    const Ref table = LiveTable(model);
    // Each share is 10000 * weight / sum, rounded down, and column 0 gets what is missing. Weights
    // 0 and -1 count as 1, so {-1, 1} splits evenly. In the last row the sum is 4294967295, too
    // large for 32 signed bits; the two big weights give 4999 each and the small one 0, so column
    // 0 rises by 2 to 5001.
    const std::pair<std::vector<std::int32_t>, Strings> table_[] = {
        {{1, 1, 2, 1, 3}, {"1250", "1250", "2500", "1250", "3750"}},
        {{1, 1, 1}, {"3334", "3333", "3333"}},
        {{3, 1}, {"7500", "2500"}},
        {{7}, {"10000"}},
        {{0, 0, 0}, {"3334", "3333", "3333"}},
        {{-1, 1}, {"5000", "5000"}},
        {{2147483647, 2147483647, 1}, {"5001", "4999", "0"}},
    };
    for (const auto& [weights, shares] : table_) {
        std::vector<Ref> columns;
        for (const std::int32_t w : weights)
            columns.push_back(Column("x", w));
        ModelOf(model)->Columns = columns;
        ModelOf(model)->Resize(1, static_cast<std::int32_t>(weights.size()));
        Session.Clear();
        cobrt::invoke(table, "start-table");
        Strings sent;
        // Keeps just the widths: "t_cw_0 1250" becomes "1250". The underscore after t_cw keeps
        // t_cwr commands out.
        for (const std::string& s : Sent(table))
            if (s.rfind("t_cw_", 0) == 0)
                sent.push_back(s.substr(s.find(' ') + 1));
        EXPECT_EQ(sent, shares) << shares.front();
    }
}

TEST_F(TableComponent, SetModelMovesTheRegistrationsAndStartTableNeverDoublesThem)
{
    const Ref first = NewModel(10, 2), second = NewModel(4, 1);
    const Ref table = LiveTable(first);
    // Bound but never started: nothing to remove.
    cobrt::invoke(table, "remove-model-listeners");
    // set-model starts the table by itself, and start-table then removes those three registrations
    // before adding them again, so the log reads add, remove, add.
    cobrt::invoke(table, "set-model", first);
    cobrt::invoke(table, "start-table");
    EXPECT_EQ(Heard(), (Strings{"add data handle-data-changed ", "add inserted handle-rows-inserted ",
                                "add deleted handle-rows-deleted ", "remove data 0", "remove inserted 0",
                                "remove deleted 0", "add data handle-data-changed ",
                                "add inserted handle-rows-inserted ", "add deleted handle-rows-deleted "}));
    ClearHeard();
    Session.Clear();
    // The number behind each remove entry is this count of commands sent so far. Zero shows that
    // the old callbacks were gone before t_ms for the new model; Session was cleared just above,
    // so the count starts at 0.
    ModelOf(first)->Stamp = [&] { return Sent(table).size(); };
    cobrt::invoke(table, "set-model", second);
    // The old model's callbacks went before the new size did.
    EXPECT_EQ(Heard(), (Strings{"remove data 0", "remove inserted 0", "remove deleted 0",
                                "add data handle-data-changed ", "add inserted handle-rows-inserted ",
                                "add deleted handle-rows-deleted "}));
    EXPECT_EQ(Sent(table), (Strings{"t_ms 4,1", "t_cl_0 Column 000000000", "t_cw_0 10000"}));

    // Without a model: reported, nothing sent, nothing registered.
    TRecordingHandler handler;
    ClearHeard();
    Session.Clear();
    // Both calls report, hence two raises. Dropping the model still takes the callbacks off the
    // second one, and start-table then has nothing left to remove.
    cobrt::invoke(table, "set-model", Ref());
    cobrt::invoke(table, "start-table");
    EXPECT_EQ(RaiseTexts(handler), Strings(2, "Invalid table model"));
    EXPECT_EQ(Heard(), (Strings{"remove data 0", "remove inserted 0", "remove deleted 0"}));
    EXPECT_TRUE(Sent(table).empty());
}

TEST_F(TableComponent, ATableStartedBeforeItsWindowIsSentShowsItsColumnsWithTheWindow)
{
    const Ref model = NewModel(2, 1);
    const Ref window = NewWindow();
    const Ref table = cobrt::invoke(Cls("ombrels-table-component"), "create", Ref(), window, model).ref();
    // Starts the table while its window has not yet been added to the application, so the
    // callbacks are registered here and the log is cleared before Build.
    cobrt::invoke(table, "set-model", model);
    cobrt::invoke(Application, "add-window", window);
    cobrt::invoke(window, "add-component", table);
    ClearHeard();
    Build();
    EXPECT_EQ(Sent(table), (Strings{"t_ms 2,1", "t_cl_0 Column 000000000", "t_cw_0 10000"}));
    // Sent again with the window, registered once.
    Session.Clear();
    Build();
    EXPECT_EQ(Sent(table), (Strings{"t_ms 2,1", "t_cl_0 Column 000000000", "t_cw_0 10000"}));
    // Covers both builds, since the log was last cleared before the first: neither registered
    // anything again.
    EXPECT_TRUE(Heard().empty());
}

TEST_F(TableComponent, DataRequestsAnswerTheCellsInsideTheModelInRowMajorOrder)
{
    const Ref model = NewModel(12, 5);
    const Ref table = LiveTable(model);
    // Listens for actions to show that a well-formed t_req is kept from the action listeners, even
    // when it is refused for lying outside the model: none of the cases expects an action entry.
    const Ref listener = NewListener("action");
    cobrt::invoke(table, "add-action-listener", listener, "heard");
    struct TCase {
        const char* Argument;
        Strings Sent;
        Strings Heard;
    };
    const Strings none;
    // An argument is id, row, column, rows, columns. "7,10,2,2,3" asks for rows 10 to 11 and
    // columns 2 to 4, six cells. The first value carries the id, 0 in the row place and the
    // starting column; the rest follow as plain t_ values. With an empty id the first value is
    // plain too. Zero rows still bring the prefetch and the t_update pair.
    const TCase cases[] = {
        {"7,10,2,2,3",
         {"t_update 0", "t_vx_7,0,2 s-r10c2", "t_ s-r10c3", "t_ s-r10c4", "t_ s-r11c2", "t_ s-r11c3", "t_ s-r11c4",
          "t_update 1"},
         {"prefetch 10,2,2,3", "cell 10,2", "cell 10,3", "cell 10,4", "cell 11,2", "cell 11,3", "cell 11,4"}},
        {"a,0,3,1,1", {"t_update 0", "t_vx_a,0,3 s-r0c3", "t_update 1"}, {"prefetch 0,3,1,1", "cell 0,3"}},
        {",0,0,1,2", {"t_update 0", "t_ s-r0c0", "t_ s-r0c1", "t_update 1"},
         {"prefetch 0,0,1,2", "cell 0,0", "cell 0,1"}},
        {"z,5,1,0,3", {"t_update 0", "t_update 1"}, {"prefetch 5,1,0,3"}},
        {"e,11,4,1,1", {"t_update 0", "t_vx_e,0,4 s-r11c4", "t_update 1"}, {"prefetch 11,4,1,1", "cell 11,4"}},
        // Not numbers read as 0.
        {"n,x,,1,1", {"t_update 0", "t_vx_n,0,0 s-r0c0", "t_update 1"}, {"prefetch 0,0,1,1", "cell 0,0"}},
        // Outside the model, negative, or beyond 32 bits: nothing at all.
        {"o,11,0,2,1", none, none},
        {"o,0,4,1,2", none, none},
        {"o,-1,0,1,1", none, none},
        {"o,0,-1,1,1", none, none},
        {"o,2,0,-1,1", none, none},
        {"o,2,0,1,-1", none, none},
        {"o,1,0,2147483647,1", none, none},
        {"o,0,0,1,99999999999999999999", none, none},
        {"o,2147483647,2147483647,2147483647,2147483647", none, none},
    };
    // In the refused cases the far end counts: row 11 with 2 rows needs row 12, but the model
    // stops at 11. With row 1 and 2147483647 rows the end no longer fits 32 signed bits and must
    // not wrap back into range.
    for (const TCase& c : cases) {
        Session.Clear();
        ClearHeard();
        cobrt::invoke(table, "action", "t_req", c.Argument);
        EXPECT_EQ(Sent(table), c.Sent) << c.Argument;
        EXPECT_EQ(Heard(), c.Heard) << c.Argument;
    }
    // Coordinates and request rectangles are the table's, released after use.
    auto m = ModelOf(model);
    // Eleven cells: 6 + 1 + 2 + 0 + 1 + 1 over the accepted requests. Each of the six accepted
    // requests hands out one rectangle, the one with zero rows included.
    EXPECT_EQ(m->HandedCoords.size(), 11u);
    EXPECT_EQ(m->HandedRectangles.size(), 6u);
    // The references are kept past the call only for this check; a model must not use the
    // coordinates or rectangles it was given after returning.
    for (const Ref handed : m->HandedCoords)
        EXPECT_FALSE(cobrt::alive(handed));
    for (const Ref handed : m->HandedRectangles)
        EXPECT_FALSE(cobrt::alive(handed));

    // Not five tokens: reported, and the action goes to the listeners.
    TRecordingHandler handler;
    Session.Clear();
    ClearHeard();
    const std::string commas(5000, ',');
    // Three tokens, six, an empty text and 5001 empty tokens. The last is expected in the
    // listener's log with its first 100 commas.
    for (const std::string& bad : {std::string("1,2,3"), std::string("1,2,3,4,5,6"), std::string(), commas})
        cobrt::invoke(table, "action", "t_req", bad);
    EXPECT_EQ(RaiseTexts(handler), Strings(4, "Error parsing t_req"));
    EXPECT_EQ(Heard(), (Strings{"action action t_req 1,2,3", "action action t_req 1,2,3,4,5,6",
                                "action action t_req ", "action action t_req " + commas.substr(0, 100)}));
    EXPECT_TRUE(Sent(table).empty());
}

TEST_F(TableComponent, AModelWithoutSizeOrCellsIsReportedAndTheTableGoesOn)
{
    const Ref model = NewModel(3, 2);
    const Ref table = LiveTable(model);
    TRecordingHandler handler;
    ModelOf(model)->FNoCells = true;
    cobrt::invoke(table, "action", "t_req", "q,0,0,1,2");
    // Each missing cell still takes its place.
    EXPECT_EQ(Sent(table), (Strings{"t_update 0", "t_vx_q,0,0 s-", "t_ s-", "t_update 1"}));
    EXPECT_EQ(RaiseTexts(handler), Strings(2, "Invalid table model"));

    Session.Clear();
    // Without a size neither call can go on: each reports once, bringing the total from 2 to 4,
    // and not even t_update or t_ms is sent.
    ModelOf(model)->FNoSize = true;
    cobrt::invoke(table, "action", "t_req", "q,0,0,1,2");
    cobrt::invoke(table, "start-table");
    EXPECT_TRUE(Sent(table).empty());
    EXPECT_EQ(RaiseTexts(handler), Strings(4, "Invalid table model"));
}

TEST_F(TableComponent, CellEditsReachEveryCellValueChangeListenerInOrder)
{
    const Ref table = LiveTable(NewModel(3, 2));
    const Ref first = NewListener("1"), second = NewListener("2"), gone = NewListener("gone");
    cobrt::invoke(table, "add-cellval-change-listener", first, "heard");
    const Ref goneCallback = cobrt::invoke(table, "add-cellval-change-listener", gone, "heard").ref();
    cobrt::invoke(table, "add-cellval-change-listener", second, "heard ");
    cobrt::invoke(table, "remove-cellval-change-listener", goneCallback);
    // Shows that dx stays out of the action listeners, as the first listener would otherwise be
    // logged a second time.
    cobrt::invoke(table, "add-action-listener", first, "heard");
    // Expected entries are id|value|flag|number. The text splits at the first comma, so "a,b,c"
    // has the value "b,c". The flag is 0 only for an empty value or exactly "0"; " 0" and "00"
    // give 1. The number is the leading whole number, so -3.7 gives -3 and plain text gives 0.
    const std::pair<const char*, const char*> cases[] = {
        {"12,0", "12|0|0|0"},   {"12,1", "12|1|1|1"},   {"12,", "12||0|0"},    {"a,b,c", "a|b,c|1|0"},
        {"12", "12||0|0"},      {"12, 0", "12| 0|1|0"}, {"12,00", "12|00|1|0"}, {"s,2", "s|2|1|2"},
        {",x", "|x|1|0"},       {"c,-3.7", "c|-3.7|1|-3"},
    };
    for (const auto& [argument, heard] : cases) {
        ClearHeard();
        cobrt::invoke(table, "action", "dx", argument);
        EXPECT_EQ(Heard(), (Strings{std::string("1 ") + heard, std::string("2 ") + heard})) << argument;
    }
    // Both listeners got the same event object, and it is released once the last one has been
    // called. The stored reference serves for comparing, not for use.
    const Ref event = ListenerOf(first)->Events.back();
    EXPECT_EQ(ListenerOf(second)->Events.back(), event);
    EXPECT_FALSE(cobrt::alive(event));
    EXPECT_TRUE(Sent(table).empty());

    // A listener removing the next one skips it; with no listener the event still comes and goes.
    ClearHeard();
    auto f = ListenerOf(first);
    f->RemoveFrom = table;
    f->RemoveMethod = "remove-cellval-change-listener";
    // Registered last, behind the second listener. The first removes it during its own call, so no
    // "gone" entry may follow.
    f->RemoveCallback = cobrt::invoke(table, "add-cellval-change-listener", gone, "heard").ref();
    cobrt::invoke(table, "process-data-changed", "x", "y");
    EXPECT_EQ(Heard(), (Strings{"1 x|y|1|0", "2 x|y|1|0"}));
}

TEST_F(TableComponent, EditTextsStayWholeAndAreWrittenIntoTheCallersFieldOnly)
{
    const Ref table = LiveTable(NewModel(3, 2));
    const std::string id(150, 'i'), value(3000, 'v');
    const Ref event =
        cobrt::invoke(Cls("ombrels-table-cell-change-evt"), "create", table, id, value).ref();
    TGuarded<100> small('#');
    cobrt::invoke(event, "get-edit-id", small.field());
    // A 100-byte field takes 99 characters and the terminator; the remaining 51 of the 150 are
    // cut.
    EXPECT_EQ(small.bytes(), id.substr(0, 99) + '\0');
    EXPECT_TRUE(small.canary_intact());
    const Ref short_ = cobrt::invoke(Cls("ombrels-table-cell-change-evt"), "create", table, "12", "").ref();
    cobrt::invoke(short_, "get-edit-id", small.field());
    // Two characters, the terminator and 97 spaces make 100: the whole field is written, so
    // nothing of the longer id stays behind.
    EXPECT_EQ(small.bytes(), "12" + std::string(1, '\0') + std::string(97, ' '));
    TGuarded<kOmbTableTextArea> whole;
    cobrt::invoke(event, "get-string-value", whole.field());
    EXPECT_EQ(whole.z(), value);
    EXPECT_TRUE(whole.canary_intact());
}

TEST_F(TableComponent, ThePortIsTheClientsAndTheTableMovesItOnlyByCommands)
{
    const Ref table = LiveTable(NewModel(30, 5));
    const Ref listener = NewListener("attr");
    cobrt::invoke(table, "add-attribute-change-listener", listener, "heard");
    const Ref origin = cobrt::invoke(table, "get-port-origin").ref();
    // Until the client reports a port, the origin is -1,-1 and the visible size 0,0.
    EXPECT_EQ(std::to_string(IntOf(origin, "get-row")) + "," + std::to_string(IntOf(origin, "get-column")), "-1,-1");
    const Ref before = cobrt::invoke(table, "get-visible-cell-rectangle").ref();
    EXPECT_EQ(RectangleText(before), "-1,-1,0,0");

    cobrt::invoke(table, "attribute-changed", "t_port", "5,0,20,4");
    const Ref visible = cobrt::invoke(table, "get-visible-cell-rectangle").ref();
    EXPECT_EQ(RectangleText(visible), "5,0,20,4");
    EXPECT_EQ(RectangleText(before), "-1,-1,0,0");
    const Ref moved = cobrt::invoke(table, "get-port-origin").ref();
    EXPECT_EQ(std::to_string(IntOf(moved, "get-row")) + "," + std::to_string(IntOf(moved, "get-column")), "5,0");
    EXPECT_TRUE(Heard().empty());

    TRecordingHandler handler;
    // t_port needs exactly four numbers. Too few or too many raise, leave the last port in force
    // and pass on to the attribute listeners; "other" is passed on without a raise.
    cobrt::invoke(table, "attribute-changed", "t_port", "1,2,3");
    cobrt::invoke(table, "attribute-changed", "t_port", "1,2,3,4,5");
    cobrt::invoke(table, "attribute-changed", "other", "1,2,3,4");
    EXPECT_EQ(RaiseTexts(handler), Strings(2, "Error parsing ATTR-PORT"));
    EXPECT_EQ(Heard(), (Strings{"attr attribute t_port 1,2,3", "attr attribute t_port 1,2,3,4,5",
                                "attr attribute other 1,2,3,4"}));
    EXPECT_EQ(RectangleText(cobrt::invoke(table, "get-visible-cell-rectangle").ref()), "5,0,20,4");

    // The commands name a cell as a 1 by 1 rectangle. They only ask the client: the stored port
    // stays 5,0,20,4 until a new attribute-changed arrives. Origin row -1 goes out unchecked.
    cobrt::invoke(table, "set-port-origin", Coords(12, 3));
    cobrt::invoke(table, "ensure-cell-is-shown", Coords(12, 3));
    cobrt::invoke(table, "set-port-origin", Coords(-1, 0));
    EXPECT_EQ(Sent(table), (Strings{"t_port 12,3,1,1", "t_es 12,3,1,1", "t_port -1,0,1,1"}));
    EXPECT_EQ(RectangleText(cobrt::invoke(table, "get-visible-cell-rectangle").ref()), "5,0,20,4");
}

TEST_F(TableComponent, DisplaySettingsAreTheComponentsAttributes)
{
    const Ref table = LiveTable(NewModel(3, 2));
    EXPECT_EQ(cobrt::invoke(table, "get-column-headers-visible").flag(), 1);
    EXPECT_EQ(cobrt::invoke(table, "get-scroll-bar-visible").flag(), 0);
    EXPECT_EQ(cobrt::invoke(table, "get-local-store").flag(), 0);
    EXPECT_EQ(cobrt::invoke(table, "get-grid-lines").int32(), 0);

    const Ref red = cobrt::invoke(Cls("ombrels-color"), "create", 255, 0, 0).ref();
    const Ref grey = cobrt::invoke(Cls("ombrels-color"), "create", 1, 2, 3).ref();
    struct TCase {
        const char* Method;
        cobrt::Arg Value;
        const char* Key;
        const char* Stored;
    };
    // Flags are stored as 0 or 1, so Flag 2 becomes 1, unlike in send-column-wrap, where it became
    // 0. Whole numbers go in as given, negative ones included, and colours as their three parts.
    const TCase cases[] = {
        {"set-column-headers-visible", cobrt::make_arg(Flag{0}), "chvis", "0"},
        {"set-horiz-scrollbar-visible", cobrt::make_arg(Flag{2}), "thsbv", "1"},
        {"set-vertical-scrollbar-visible", cobrt::make_arg(Flag{1}), "tsbv", "1"},
        {"set-allow-column-header-resize", cobrt::make_arg(Flag{0}), "tacr", "0"},
        {"set-min-scroll-content-width", cobrt::make_arg(std::int32_t{-5}), "tmsw", "-5"},
        {"set-locked-top-rows", cobrt::make_arg(std::int32_t{2}), "tntl", "2"},
        {"set-locked-bottom-rows", cobrt::make_arg(std::int32_t{3}), "tnbl", "3"},
        {"set-locked-left-columns", cobrt::make_arg(std::int32_t{-1}), "tnll", "-1"},
        {"set-locked-right-columns", cobrt::make_arg(std::int32_t{0}), "tnrl", "0"},
        {"set-focus-color", cobrt::make_arg(red), "tfc", "255,0,0"},
        {"set-read-only-focus-color", cobrt::make_arg(grey), "tfrc", "1,2,3"},
        {"set-column-header-bg-color", cobrt::make_arg(red), "chbg", "255,0,0"},
        {"set-column-header-fg-color", cobrt::make_arg(grey), "chfg", "1,2,3"},
        {"set-grid-lines", cobrt::make_arg(std::int32_t{7}), "tgl", "7"},
        {"set-grid-line-color", cobrt::make_arg(grey), "tglc", "1,2,3"},
        {"set-selection-bg-color", cobrt::make_arg(red), "sbg", "255,0,0"},
        {"set-selection-fg-color", cobrt::make_arg(grey), "sfg", "1,2,3"},
        {"set-local-store", cobrt::make_arg(Flag{1}), "localstore", "1"},
    };
    Strings expected;
    for (const TCase& c : cases) {
        cobrt::invoke(table, c.Method, c.Value);
        EXPECT_EQ(ComponentOf(table)->GetAttribute(c.Key, "<unset>"), c.Stored) << c.Method;
        expected.push_back(std::string(c.Key) + " " + c.Stored);
    }
    // Each setter also sends exactly one command, key and stored value, in call order, since the
    // table is live.
    EXPECT_EQ(Sent(table), expected);
    EXPECT_EQ(cobrt::invoke(table, "get-column-headers-visible").flag(), 0);
    EXPECT_EQ(cobrt::invoke(table, "get-scroll-bar-visible").flag(), 1);
    EXPECT_EQ(cobrt::invoke(table, "get-local-store").flag(), 1);
    EXPECT_EQ(cobrt::invoke(table, "get-grid-lines").int32(), 7);

    // The optional argument goes on as the attribute's qualifier; a colour's second is unused.
    cobrt::invoke(table, "set-locked-top-rows", std::int32_t{4}, "q");
    cobrt::invoke(table, "set-selection-bg-color", grey, "ignored");
    EXPECT_EQ(ComponentOf(table)->GetAttribute("tntl", ""), "4");
    EXPECT_EQ(ComponentOf(table)->GetAttribute("sbg", ""), "1,2,3");
    // The horizontal bar is not what the scroll-bar getter reads.
    cobrt::invoke(table, "set-vertical-scrollbar-visible", Flag{0});
    // thsbv is still 1 from the loop above, so the 0 here can only come from tsbv.
    EXPECT_EQ(cobrt::invoke(table, "get-scroll-bar-visible").flag(), 0);

    // Too many arguments: the run time's wrong-arguments exception, nothing stored.
    TRecordingHandler handler;
    cobrt::invoke(table, "set-local-store", Flag{0}, "extra");
    // The opposite mistake: a setter called without its value. Both calls raise once, and
    // localstore keeps the 1 from the loop.
    cobrt::invoke(table, "set-grid-lines");
    EXPECT_EQ(handler.raises().size(), 2u);
    EXPECT_EQ(ComponentOf(table)->GetAttribute("localstore", ""), "1");
}

} // namespace
