// The table model: listener lists, the events it fires and its default columns.
#include "table_fixture.h"

namespace {

using namespace table_test;

using TableModel = TTableTest;

// The base class itself, initialized.
Ref BaseModel()
{
    // "new" leaves the listener lists unmade; initialize has to be called separately.
    const Ref model = cobrt::invoke(cobrt::find_class("ombrels-table-model"), "new").ref();
    cobrt::invoke(model, "initialize");
    return model;
}

std::string Text(Ref object, std::string_view getter)
{
    // The getter writes into this field, so a text beyond 99 characters plus terminator would come
    // back cut.
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

TEST_F(TableModel, EveryListenerOfAFireGetsTheSameEventWhichIsThenReleased)
{
    const Ref model = BaseModel();
    const Ref rectangle = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", 3, 1, 2, 2).ref();
    cobrt::invoke(model, "fire-data-changed-event", rectangle);  // nobody listens
    EXPECT_TRUE(Heard().empty());

    const Ref a = NewListener("a"), b = NewListener("b");
    const Ref aData = cobrt::invoke(model, "add-data-changed-listener", a, "heard ").ref();
    cobrt::invoke(model, "add-data-changed-listener", b, "heard");
    cobrt::invoke(model, "add-data-changed-listener", b, "heard");  // the same pair twice: two callbacks
    cobrt::invoke(model, "add-row-deleted-listener", a, "heard");
    cobrt::invoke(model, "add-row-inserted-listener", a, "heard");
    cobrt::invoke(model, "fire-data-changed-event", rectangle);
    cobrt::invoke(model, "fire-rows-deleted-event", 5, 3);
    cobrt::invoke(model, "fire-rows-inserted-event", -1, 0);
    // An entry is listener, event type, row, column, rows, columns. Type 2 is a data change, 1 a
    // deletion, 0 an insertion; the last two have column -1 and 0 columns. Row -1 with 0 rows is
    // fired as given, since the model does not check them.
    EXPECT_EQ(Heard(), (Strings{"a 2 3 1 2 2", "b 2 3 1 2 2", "b 2 3 1 2 2", "a 1 5 -1 3 0", "a 0 -1 -1 0 0"}));
    const Ref event = ListenerOf(a)->Events.front();
    // b is registered twice for data changes and for nothing else, so its log holds the same event
    // twice, and it is the one a received first.
    EXPECT_EQ(ListenerOf(b)->Events, (std::vector<Ref>{event, event}));
    // Fire finalizes the event after the last listener, so the kept reference is good only for
    // comparison.
    EXPECT_FALSE(cobrt::alive(event));

    // A removed callback is no longer called; the listener's others still are.
    ClearHeard();
    cobrt::invoke(model, "remove-data-changed-listener", aData);
    cobrt::invoke(model, "remove-data-changed-listener", aData);  // not there: nothing
    cobrt::invoke(model, "fire-data-changed-event", rectangle);
    cobrt::invoke(model, "fire-rows-deleted-event", 1, 1);
    EXPECT_EQ(Heard(), (Strings{"b 2 3 1 2 2", "b 2 3 1 2 2", "a 1 1 -1 1 0"}));
}

TEST_F(TableModel, AListenerRemovingAnotherDuringAFireSkipsIt)
{
    const Ref model = BaseModel();
    const Ref a = NewListener("a"), b = NewListener("b"), c = NewListener("c");
    cobrt::invoke(model, "add-row-inserted-listener", a, "heard");
    // b sits between a and c, and a removes it while its own call runs. The walk must then go on
    // to c, neither calling b nor losing c.
    const Ref bCallback = cobrt::invoke(model, "add-row-inserted-listener", b, "heard").ref();
    cobrt::invoke(model, "add-row-inserted-listener", c, "heard");
    ListenerOf(a)->RemoveFrom = model;
    ListenerOf(a)->RemoveMethod = "remove-row-inserted-listener";
    ListenerOf(a)->RemoveCallback = bCallback;
    // A missing method is the run time's report; the fire goes on.
    cobrt::invoke(model, "add-row-inserted-listener", a, "no-such-method");
    cobrt::invoke(model, "fire-rows-inserted-event", 2, 1);
    EXPECT_EQ(Heard(), (Strings{"a 0 2 -1 1 0", "c 0 2 -1 1 0"}));

    // A model never initialized makes its lists when first used.
    const Ref bare = cobrt::invoke(Cls("ombrels-table-model"), "new").ref();
    // The list of deleted-row listeners is still null here: the removal finds nothing, and the
    // fire on the next line only finalizes its event. The add after that makes the list.
    cobrt::invoke(bare, "remove-row-deleted-listener", bCallback);
    cobrt::invoke(bare, "fire-rows-deleted-event", 1, 1);
    cobrt::invoke(bare, "add-row-deleted-listener", c, "heard");
    ClearHeard();
    cobrt::invoke(bare, "fire-rows-deleted-event", 1, 1);
    EXPECT_EQ(Heard(), Strings{"c 1 1 -1 1 0"});
}

TEST_F(TableModel, EventsHoldPlainValuesAndMakeANewRectangleOnEachCall)
{
    const Ref model = BaseModel();
    const Ref cls = Cls("ombrels-table-model-event");
    const Ref deleted = cobrt::invoke(cls, "create-rows-deleted-event", model, 5, 3).ref();
    EXPECT_EQ(cobrt::invoke(deleted, "get-event-type").int32(), 1);
    EXPECT_EQ(cobrt::invoke(deleted, "get-source-table-model").ref(), model);
    // Each call must build its own rectangle, so that a listener changing one cannot affect what
    // the next one reads.
    const Ref r1 = cobrt::invoke(deleted, "get-rectangle").ref(), r2 = cobrt::invoke(deleted, "get-rectangle").ref();
    EXPECT_NE(r1, r2);
    EXPECT_EQ(RectangleText(r1), "5,-1,3,0");
    EXPECT_EQ(RectangleText(r2), "5,-1,3,0");

    const Ref rectangle = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", 1, 2, 3, 4).ref();
    const Ref changed = cobrt::invoke(cls, "create-data-changed-event", model, rectangle).ref();
    // Changes the source after the event was made; the event copied the four numbers, so it still
    // answers row 1.
    cobrt::invoke(rectangle, "set-row", 9);
    EXPECT_EQ(RectangleText(cobrt::invoke(changed, "get-rectangle").ref()), "1,2,3,4");
    EXPECT_EQ(cobrt::invoke(changed, "get-event-type").int32(), 2);
}

// A model that names its columns itself and leaves the rest to the base.
class TableTestLabelModel : public OmbrelsTableModel {
public:
    using Super = OmbrelsTableModel;
    static constexpr std::string_view cobol_name = "table-test-label-model";
    void get_column_label(std::int32_t column, cobrt::Field out) { out.set_z("Col" + std::to_string(column)); }
    static void define(cobrt::ClassDef<TableTestLabelModel>& c)
    {
        // Only the label method is listed; get-column comes from the base and reaches this one
        // because it asks self() by name.
        c.method("get-column-label", &TableTestLabelModel::get_column_label);
    }
};
// Registered at static initialization, so the test below can create the class by name.
const cobrt::Registrar<TableTestLabelModel> gLabelModel;

TEST_F(TableModel, DefaultColumnsAskTheModelForLabelAndWeightByName)
{
    // No initialize is needed here, because get-column does not touch the listener lists.
    const Ref model = cobrt::invoke(Cls("ombrels-table-model"), "new").ref();
    const auto label = [](Ref m, std::int32_t c) {
        return Text(cobrt::invoke(m, "get-column", c).ref(), "get-header-label");
    };
    EXPECT_EQ(label(model, 0), "Column 000000000");
    EXPECT_EQ(label(model, 1), "Column 000000001");
    EXPECT_EQ(label(model, 12), "Column 000000012");
    const Ref column = cobrt::invoke(model, "get-column", 3).ref();
    EXPECT_EQ(cobrt::invoke(column, "get-weight").int32(), 1);
    EXPECT_EQ(cobrt::invoke(column, "get-span").int32(), 1);
    EXPECT_EQ(cobrt::invoke(column, "get-wrap").flag(), 0);
    EXPECT_EQ(Text(column, "get-header-alignment"), "L");
    EXPECT_EQ(label(cobrt::invoke(Cls("table-test-label-model"), "new").ref(), 2), "Col2");
    // The base answers no size and no cell.
    EXPECT_FALSE(cobrt::invoke(model, "get-model-size").ref());
    EXPECT_FALSE(cobrt::invoke(model, "get-cell-value", Ref()).ref());
}

} // namespace
