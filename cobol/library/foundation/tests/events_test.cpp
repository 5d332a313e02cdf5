// The event classes, used by name.
#include <cobol/foundation/Events.h>

#include "support.hpp"

using namespace foundation_test;

namespace {

// A table's cell rectangle as the selection event asks it.
class TestCellRectangle : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "test-cell-rectangle";
    // Zero rows is what makes a selection count as empty, so a new rectangle is the empty case and
    // the test sets 1 for the other.
    std::int32_t rows = 0;
    std::int32_t get_row_count() { return rows; }
    static void define(cobrt::ClassDef<TestCellRectangle>& c) { c.method("get-row-count", &TestCellRectangle::get_row_count); }
};
const cobrt::Registrar<TestCellRectangle> gRectangle;

using EventsTest = TLibraryTest;

// What a text getter moves into fields of 100 and 1 bytes.
std::pair<std::string, std::string> TextOf(Ref event, const char* getter)
{
    // The getter is run against two field sizes because the field's length decides the result: 100
    // bytes leave room for the NUL and blanks, while a single byte forces a cut. The guards behind
    // both fields show a write past the end.
    TGuarded<100> full;
    TGuarded<1> one;
    cobrt::invoke(event, getter, full.field());
    cobrt::invoke(event, getter, one.field());
    EXPECT_TRUE(full.canary_intact() && one.canary_intact()) << getter;
    // The whole fields are returned, not the text up to the NUL, so that callers also compare the
    // terminator and the blank padding.
    return {std::string(full.bytes()), std::string(one.bytes())};
}

// Builds the expected 100 bytes: the text, one NUL, then blanks. For "Save" that is 4 + 1 + 95.
// The text may have at most 99 characters, since 99 - size is unsigned and would wrap to a huge
// count at 100.
std::string Moved(const std::string& text) { return text + std::string(1, '\0') + std::string(99 - text.size(), ' '); }

TEST_F(EventsTest, TextEvents)
{
    // A plain "base" object is enough as the source, because the event only hands the reference
    // back.
    const Ref component = cobrt::invoke(cls("base"), "new").ref();
    const Ref action = cobrt::invoke(cls("ombrels-action-event"), "create", component, "Save", "a1").ref();
    EXPECT_EQ(cobrt::invoke(action, "get-source-component").ref(), component);
    // Both getter names must give the same bytes, in the large field as well as in the one-byte
    // field.
    EXPECT_EQ(TextOf(action, "get-action-command"), TextOf(action, "get-action"));
    EXPECT_EQ(TextOf(action, "get-action").first, Moved("Save"));
    EXPECT_EQ(TextOf(action, "get-args").first, Moved("a1"));
    const Ref menu = cobrt::invoke(cls("ombrels-action-event"), "create", component, "file-open", "").ref();
    // Empty arguments still write the field: a NUL first and then 99 blanks.
    EXPECT_EQ(TextOf(menu, "get-args").first, Moved(""));

    const Ref value = cobrt::invoke(cls("ombrels-value-change-event"), "create", component, "12").ref();
    // In a field of one byte the text takes the only place and no NUL is written, so "12" gives
    // "1".
    EXPECT_EQ(TextOf(value, "get-new-value"), std::make_pair(Moved("12"), std::string("1")));

    const std::string name(40, 'n'), text40(40, 'v');
    const Ref attribute =
        cobrt::invoke(cls("ombrels-attribute-change-evt"), "create", component, name, text40).ref();
    EXPECT_EQ(TextOf(attribute, "get-attribute-name").first, Moved(name));
    EXPECT_EQ(TextOf(attribute, "get-new-value").first, Moved(text40));
    // A text of 100 characters fills the field; a longer one is cut.
    const Ref full =
        cobrt::invoke(cls("ombrels-attribute-change-evt"), "create", component, std::string(100, 'x'), std::string(150, 'y'))
            .ref();
    // Neither text leaves room for a NUL, so the expected values are bare strings of 100
    // characters. Moved() cannot build them because it needs room for the terminator.
    EXPECT_EQ(TextOf(full, "get-attribute-name").first, std::string(100, 'x'));
    EXPECT_EQ(TextOf(full, "get-new-value").first, std::string(100, 'y'));
    release({component, action, menu, value, attribute, full});
}

TEST_F(EventsTest, TreeEventTypes)
{
    const Ref tree = cobrt::invoke(cls("base"), "new").ref();
    const Ref node = cobrt::invoke(cls("base"), "new").ref();
    // Pairs each named factory with the type number its events must report. The numbers run from 0
    // to 4, and a caller tells the events apart by them.
    const struct {
        const char* factory;
        std::int32_t type;
    } cases[] = {{"create-selected-event", 0},
                 {"create-unselected-event", 1},
                 {"create-will-expand-event", 2},
                 {"create-will-collapse-event", 3},
                 {"create-checkbox-changed-event", 4}};
    for (const auto& c : cases) {
        const Ref event = cobrt::invoke(cls("ombrels-tree-event"), c.factory, tree, node).ref();
        EXPECT_EQ(cobrt::invoke(event, "get-event-type").int32(), c.type) << c.factory;
        EXPECT_EQ(cobrt::invoke(event, "get-source-tree").ref(), tree);
        EXPECT_EQ(cobrt::invoke(event, "get-tree-node").ref(), node);
        release({event});
    }
    // The general factory takes the type as an argument, between tree and node, and keeps a number
    // outside 0 to 4 as it is.
    const Ref seven = cobrt::invoke(cls("ombrels-tree-event"), "create", tree, 7, node).ref();
    EXPECT_EQ(cobrt::invoke(seven, "get-event-type").int32(), 7);
    release({seven, tree, node});
}

TEST_F(EventsTest, ClickSelectionAndItemEvents)
{
    const Ref component = cobrt::invoke(cls("base"), "new").ref();
    const Ref node = cobrt::invoke(cls("base"), "new").ref();
    const Ref click = cobrt::invoke(cls("ombrels-click-event"), "create", component, Flag(0)).ref();
    EXPECT_EQ(cobrt::invoke(click, "is-tree-click-event").flag(), 0);
    EXPECT_EQ(cobrt::invoke(click, "get-is-double-click").flag(), 0);
    // The flag can be changed after creation, so a listener sees the value at the time it asks,
    // not the one given to "create".
    cobrt::invoke(click, "set-is-double-click", Flag(1));
    EXPECT_EQ(cobrt::invoke(click, "get-is-double-click").flag(), 1);
    EXPECT_EQ(cobrt::invoke(click, "get-source-component").ref(), component);

    // A tree click answers for its first argument under two names, as source tree and as source
    // component, so code written for plain clicks can handle it too.
    const Ref treeClick = cobrt::invoke(cls("ombrels-tree-click-event"), "create", component, node, Flag(1)).ref();
    EXPECT_EQ(cobrt::invoke(treeClick, "is-tree-click-event").flag(), 1);
    EXPECT_EQ(cobrt::invoke(treeClick, "get-source-tree").ref(), component);
    EXPECT_EQ(cobrt::invoke(treeClick, "get-source-component").ref(), component);
    EXPECT_EQ(cobrt::invoke(treeClick, "get-tree-node").ref(), node);
    EXPECT_EQ(cobrt::invoke(treeClick, "get-is-double-click").flag(), 1);
    // The subclass relation is what lets a tree click be passed where a click event is expected;
    // "is-tree-click-event" then tells the two apart.
    EXPECT_EQ(cobrt::is_type_of(treeClick, cls("ombrels-click-event")), 1);

    const Ref empty = cobrt::invoke(cls("test-cell-rectangle"), "new").ref();
    const Ref oneRow = cobrt::invoke(cls("test-cell-rectangle"), "new").ref();
    // The row count has no COBOL setter, so the test reaches the C++ object through pin() and sets
    // the field directly. The other rectangle keeps its 0 rows.
    cobrt::pin<TestCellRectangle>(oneRow)->rows = 1;
    const Ref selEmpty = cobrt::invoke(cls("ombrels-selection-event"), "create", component, empty).ref();
    const Ref selOne = cobrt::invoke(cls("ombrels-selection-event"), "create", component, oneRow).ref();
    // The event answers from the rectangle's "get-row-count": 0 rows is empty, 1 row is not.
    EXPECT_EQ(cobrt::invoke(selEmpty, "is-selection-empty").flag(), 1);
    EXPECT_EQ(cobrt::invoke(selOne, "is-selection-empty").flag(), 0);
    EXPECT_EQ(cobrt::invoke(selOne, "get-rectangular-selection").ref(), oneRow);
    EXPECT_EQ(cobrt::invoke(selOne, "get-source-component").ref(), component);

    // The argument order matters: the component comes back as "get-item-selectable", the node as
    // "get-item", and the state change is handed through as the number 2.
    const Ref item = cobrt::invoke(cls("ombrels-item-event"), "create", component, node, 2).ref();
    EXPECT_EQ(cobrt::invoke(item, "get-state-change").int32(), 2);
    EXPECT_EQ(cobrt::invoke(item, "get-item-selectable").ref(), component);
    EXPECT_EQ(cobrt::invoke(item, "get-item").ref(), node);
    EXPECT_TRUE(FReports.lines().empty());
    // An empty log shows that none of the calls above ended in a fault report. A misspelt method
    // name would otherwise only log and go on.
    EXPECT_TRUE(entries().empty());
    release({component, node, click, treeClick, empty, oneRow, selEmpty, selOne, item});
}

} // namespace
