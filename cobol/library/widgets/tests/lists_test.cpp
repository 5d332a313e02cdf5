// List boxes, choices and radio groups over the bridge: what the host-side
// component holds and sends, the items as run-time collections, and the
// group's selection as its value.
#include "placed_fixture.h"

#include <cobol/widgets/OmbrelsChoice.h>

namespace {

using namespace widgets_test;
using foundation_test::TGuarded;
using foundation_test::TRecordingHandler;

// Items are run-time text objects of exactly the given bytes, so a trailing blank or a comma is
// part of the item.
Ref Chars(std::string_view bytes) { return cobrt::CharArray::make(bytes); }

// Items keep the order given and may repeat. The 1 passed to make does not limit the size, since
// the tests add three items and more.
Ref Collection(std::initializer_list<std::string_view> items)
{
    const Ref list = cobrt::OrderedCollection::make(1);
    for (const std::string_view item : items)
        cobrt::invoke(list, "add", Chars(item));
    return list;
}

// A reference that cannot be pinned as a text gives a marker, so a wrong item shows up as a failed
// comparison and not as a null dereference.
std::string Bytes(Ref chararray)
{
    const auto text = cobrt::pin<cobrt::CharArray>(chararray);
    return text ? text->text() : "<not a text>";
}

// A choice whose set-value an application overrode.
class ListsTestChoice : public OmbrelsChoice {
public:
    using Super = OmbrelsChoice;
    // Placed looks the class up by this name, the same way as it finds the library's own widgets.
    static constexpr std::string_view cobol_name = "lists-test-choice";
    // Writes the call down before passing it on. The Super call is needed for the value to reach
    // the host-side component, where Shown reads it.
    void set_value(std::string_view value)
    {
        Hear("set-value " + std::string(value));
        Super::set_value(value);
    }
    // Only set-value is defined anew. The other methods the test calls on this class, such as
    // set-items, come from OmbrelsChoice.
    static void define(cobrt::ClassDef<ListsTestChoice>& c) { c.method("set-value", &ListsTestChoice::set_value); }
};

// Registers the class during static initialization, so the name can be looked up once the tests
// run.
const cobrt::Registrar<ListsTestChoice> gChoice;

class Lists : public TPlacedWidgetsTest {
protected:
    // Asks the widget through the run time, so the count comes from the items it holds and not
    // from the "items" attribute.
    static std::int32_t Count(Ref widget) { return cobrt::invoke(widget, "get-item-count").int32(); }
};

TEST_F(Lists, ListAndChoiceRegisterWithoutItemsAndOnlyTheListAsksForImmediateUpdates)
{
    const Ref list = Placed("ombrels-list");
    const Ref choice = Placed("ombrels-choice");
    // Both widgets share every expectation except the type letter and "sendpreview", which the
    // choice does not set at all. The position 1,2 comes from the placement that Placed passes.
    for (const auto& [widget, type, preview] :
         {std::tuple{list, "S", "1"}, std::tuple{choice, "D", "<unset>"}}) {
        const TMfComponent* host = ComponentOf(widget);
        EXPECT_EQ(host->GetType() + ":" + host->GetArg() + ":" + std::to_string(host->GetX()) + "," +
                      std::to_string(host->GetY()),
                  std::string(type) + "::1,2");
        EXPECT_EQ(Attribute(widget, "sendpreview"), preview);
        EXPECT_EQ(Attribute(widget, "items"), "<unset>");
        EXPECT_EQ(Count(widget), 0);
        EXPECT_EQ(Shown(widget), "");
    }
    EXPECT_EQ(cobrt::invoke(list, "get-send-immediate-updates").flag(), 1);
    // Switching off writes "0" and does not remove the attribute, so after this call "unset" and
    // "off" stay distinguishable.
    cobrt::invoke(list, "set-send-immediate-updates", Flag{0});
    EXPECT_EQ(Attribute(list, "sendpreview"), "0");
    EXPECT_EQ(cobrt::invoke(list, "get-send-immediate-updates").flag(), 0);
    cobrt::invoke(list, "set-send-immediate-updates", Flag{1});
    EXPECT_EQ(Attribute(list, "sendpreview"), "1");
}

TEST_F(Lists, SetItemsSendsTheCollectionThenAdoptsIt)
{
    const Ref list = Placed("ombrels-list");
    const Ref items = Collection({"a", "b,c", "a"});
    cobrt::invoke(list, "set-items", items);
    // A comma separates the items on the way to the client, so the one inside "b,c" gets a
    // backslash. Without it the client could not tell three items from four.
    EXPECT_EQ(Attribute(list, "items"), "a,b\\,c,a");
    // The list holds the very collection it was given, not a copy. The tab strip differs here and
    // copies its list.
    EXPECT_EQ(cobrt::invoke(list, "get-items").ref(), items);
    EXPECT_EQ(Count(list), 3);
    // Positions start at 1, so 3 is the last item. The comparison is by object, which tells the
    // second "a" from the first one.
    EXPECT_EQ(cobrt::invoke(list, "get-item-at", std::int32_t{3}).ref(),
              cobrt::invoke(items, "at", std::int32_t{3}).ref());
    EXPECT_EQ(Bytes(cobrt::invoke(list, "get-item-at", std::int32_t{2}).ref()), "b,c");

    // Later changes of the collection wait for the next set-items.
    cobrt::invoke(items, "add", Chars("d"));
    EXPECT_EQ(Attribute(list, "items"), "a,b\\,c,a");

    const Ref empty = Collection({});
    cobrt::invoke(list, "set-items", empty);
    // An empty list is sent as an empty attribute, unlike a new widget's, which is unset. The
    // client is thereby told to drop the old items.
    EXPECT_EQ(Attribute(list, "items"), "");
    EXPECT_EQ(Count(list), 0);

    cobrt::invoke(list, "set-items", items);
    // Items are set again first, so the null has something to replace.
    cobrt::invoke(list, "set-items", Ref());
    EXPECT_EQ(Attribute(list, "items"), "");
    const Ref held = cobrt::invoke(list, "get-items").ref();
    // After a null the widget holds a new empty collection, neither of the two it was given
    // before. Callers of get-items therefore still get an object.
    EXPECT_TRUE(held && held != items && held != empty);
    EXPECT_EQ(Count(list), 0);
    // The count is 4 because "d" was added after the first set-items. Giving the collection up
    // neither empties nor destroys it.
    EXPECT_EQ(cobrt::invoke(items, "size").int32(), 4) << "the collection given up stays as it was";
}

TEST_F(Lists, AnItemOutsideTheListIsTheCollectionsIndexErrorAndNull)
{
    const Ref choice = Placed("ombrels-choice");
    cobrt::invoke(choice, "set-items", Collection({"x"}));
    // With a single item only position 1 is valid: 0 lies before it, 2 just past the end, and -1
    // checks a negative position.
    for (const std::int32_t index : {0, 2, -1}) {
        // A new handler for each index starts with no raises, so the size of 1 below belongs to
        // this call alone.
        TRecordingHandler handler;
        EXPECT_FALSE(cobrt::invoke(choice, "get-item-at", index).ref()) << index;
        // This one asserts, since the next line reads the first raise and needs it to exist.
        ASSERT_EQ(handler.raises().size(), 1u) << index;
        EXPECT_EQ(handler.raises()[0].number, 1001);
    }
}

TEST_F(Lists, IsInMenuComparesWholeTexts)
{
    const Ref window = NewWindow();
    const Ref owner = Track(cobrt::invoke(Cls("ombrels-list"), "create", Ref(), window).ref());
    const Ref support = cobrt::invoke(Cls("ombrels-item-list-support"), "create", owner).ref();
    // A null pointer is passed as a null reference and "" as a text object without bytes, so the
    // two are really different arguments to is-in-menu.
    const auto inMenu = [&](const char* text) {
        return cobrt::invoke(support, "is-in-menu", text ? Chars(text) : Ref()).flag();
    };
    // An empty list holds only the empty text.
    EXPECT_EQ(cobrt::invoke(support, "get-item-countable").int32(), 0);
    EXPECT_EQ(inMenu(nullptr), 1);
    EXPECT_EQ(inMenu(""), 1);
    EXPECT_EQ(inMenu("a"), 0);

    // From here on the list has items, and the empty text is no longer found in it.
    cobrt::invoke(support, "set-items", Collection({"Red", "green", "blue "}));
    const struct {
        const char* text;
        Flag found;
    } cases[] = {{"Red", 1}, {"green", 1}, {"blue ", 1}, {"red", 0}, {"blue", 0}, {"Red ", 0},
                 {"", 0},    {nullptr, 0}, {"x", 0}};
    // Case and trailing blanks both count. "blue" misses the item "blue ", and "Red " misses the
    // item "Red", so neither side is trimmed before comparing.
    for (const auto& c : cases)
        EXPECT_EQ(inMenu(c.text), c.found) << (c.text ? c.text : "null");
}

TEST_F(Lists, ChoiceSelectsTheFirstItemThroughItsOwnSetValue)
{
    const Ref choice = Placed("lists-test-choice");
    // Drops whatever was recorded while the choice was made, so that what is heard below comes
    // from set-items alone.
    ClearHeard();
    cobrt::invoke(choice, "set-items", Collection({"one", "two"}));
    EXPECT_EQ(Attribute(choice, "items"), "one,two");
    EXPECT_EQ(Shown(choice), "one");
    // The call arrives in the overriding method, so set-items selects through run-time dispatch
    // and an application's own set-value takes part.
    EXPECT_EQ(Heard(), Strings{"set-value one"});

    // An empty or null list leaves the selection.
    cobrt::invoke(choice, "set-items", Collection({}));
    cobrt::invoke(choice, "set-items", Ref());
    EXPECT_EQ(Shown(choice), "one");
    // The record was not cleared in between, so the single old entry proves that neither call
    // reached set-value.
    EXPECT_EQ(Heard(), Strings{"set-value one"});

    // A first item longer than a value selects its first 99 bytes.
    const std::string longItem(150, 'x');
    cobrt::invoke(choice, "set-items", Collection({longItem}));
    // Only the selection is cut: of the 150 bytes the last 51 are missing in the value shown.
    EXPECT_EQ(Shown(choice), longItem.substr(0, 99));
}

TEST_F(Lists, ChoiceItemsFromOneTextAreCutAtEveryComma)
{
    const struct {
        const char* text;
        Strings items;
        const char* sent;
    } cases[] = {{"a,b,c", {"a", "b", "c"}, "a,b,c"},
                 {"a, b", {"a", " b"}, "a, b"},
                 {",", {"", ""}, ","},
                 {"", {""}, ""},
                 {"x,", {"x", ""}, "x,"}};
    // Every case starts with a new choice and the value "before". For "," and "" this shows that
    // an empty first item is really selected, whereas a collection without items would have left
    // "before" in place.
    for (const auto& c : cases) {
        const Ref choice = Placed("ombrels-choice");
        cobrt::invoke(choice, "set-value", "before");
        cobrt::invoke(choice, "set-items-from-string", c.text);
        Strings items;
        // A text with n commas gives n + 1 items, so "x," yields "x" and an empty one. Blanks
        // after a comma stay with the item, as in " b".
        for (std::int32_t i = 1; i <= Count(choice); ++i)
            items.push_back(Bytes(cobrt::invoke(choice, "get-item-at", i).ref()));
        EXPECT_EQ(items, c.items) << c.text;
        EXPECT_EQ(Attribute(choice, "items"), c.sent) << c.text;
        EXPECT_EQ(Shown(choice), c.items.front()) << c.text;
        EXPECT_TRUE(cobrt::alive(cobrt::invoke(choice, "get-items").ref()))
            << "the parser's finalize spares the pieces";
    }
}

// ---------------------------------------------------------------------------
// Radio buttons and groups

class Radio : public Lists {
protected:
    // The base sets up the application first, then the window and the group are made. The group
    // must exist before any button, because Button passes it to create and the button's argument
    // begins with the group's tag.
    void SetUp() override
    {
        Lists::SetUp();
        Window = NewWindow();
        cobrt::invoke(Application, "add-window", Window);
        Group = cobrt::invoke(Cls("ombrels-radio-button-group"), "create", Window).ref();
        cobrt::invoke(Window, "add-component", Group);
    }
    // No separate call joins the button to its group: passing Group to create and adding the
    // button to the window is enough for the lookups by label.
    Ref Button(std::string_view label)
    {
        const Ref button = cobrt::invoke(Cls("ombrels-radio-button"), "create", Placement(0, 1, 1, 1), label, Group,
                                         Window).ref();
        cobrt::invoke(Window, "add-component", button);
        return button;
    }
    Flag Selected(Ref button) { return cobrt::invoke(button, "is-selected").flag(); }
    // The group's value as a host read gives it: NUL-filled.
    TGuarded<100> GroupValue()
    {
        TGuarded<100> value;
        cobrt::invoke(Group, "get-value", value.field());
        return value;
    }

    Ref Window;
    Ref Group;
};

TEST_F(Radio, GroupAndButtonsRegisterWithTheGroupsTagInTheButtonsText)
{
    // The group itself has an empty argument, position 0,0 and size 0,0. It carries the value, and
    // the buttons take the places in the window.
    const TMfComponent* group = ComponentOf(Group);
    EXPECT_EQ(group->GetType() + ":" + group->GetArg() + ":" + std::to_string(group->GetX()) + "," +
                  std::to_string(group->GetY()) + ":" + std::to_string(group->GetWidth()) + "," +
                  std::to_string(group->GetHeight()),
              "P::0,0:0,0");
    EXPECT_EQ(Shown(Group), "");
    const Ref yes = Button("Yes");
    EXPECT_EQ(ComponentOf(yes)->GetType(), "O");
    EXPECT_EQ(ComponentOf(yes)->GetArg(), Tag(Group) + ",Yes");
    EXPECT_EQ(cobrt::invoke(yes, "get-group").ref(), Group);
    TGuarded<100> label;
    cobrt::invoke(yes, "get-label", label.field());
    // The label is written as its three bytes and one NUL, and the other 96 bytes of the field are
    // blanks. The group's get-value fills with NULs instead.
    EXPECT_EQ(label.bytes(), std::string("Yes") + '\0' + std::string(96, ' '));
    EXPECT_EQ(cobrt::invoke(Group, "get-member-by-label", "Yes").ref(), yes) << "joined after it registered";
}

TEST_F(Radio, SelectionIsTheGroupsValue)
{
    const Ref yes = Button("Yes"), no = Button("No");
    // Selecting a button writes its label into the group's value. A button holds no state to
    // update by hand: is-selected follows from that value.
    cobrt::invoke(no, "radio-select");
    EXPECT_EQ(Shown(Group), "No");
    EXPECT_EQ(std::pair(Selected(yes), Selected(no)), std::pair(Flag{0}, Flag{1}));
    cobrt::invoke(Group, "set-value", "Yes");
    EXPECT_EQ(std::pair(Selected(yes), Selected(no)), std::pair(Flag{1}, Flag{0}));
    // The group takes a value that no button has. It then simply has no selected button, and
    // is-valid-value is the way to find out.
    cobrt::invoke(Group, "set-value", "Maybe");
    EXPECT_EQ(std::pair(Selected(yes), Selected(no)), std::pair(Flag{0}, Flag{0}));
    EXPECT_EQ(cobrt::invoke(Group, "is-valid-value", "Maybe").flag(), 0);

    // A client value change is the group's like any component's.
    cobrt::invoke(Group, "add-value-change-listener", Listener("group"), "heard");
    ClearHeard();
    // Reports the change by window name and component tag, as the host is told of it by the
    // client. The value is "Maybe" before, so "No" is a real change.
    App->ComponentValueChanged("MainWindow", Tag(Group).c_str(), "No");
    EXPECT_EQ(Heard(), Strings{"group:value No"});
    EXPECT_EQ(Selected(no), 1);
}

TEST_F(Radio, LookupsByLabelAnswerTheLaterMemberAndTakeHostReads)
{
    // A group without members answers null and 0 to the lookups and raises nothing that the test
    // has to catch.
    EXPECT_FALSE(cobrt::invoke(Group, "get-member-by-label", "Yes").ref());
    EXPECT_EQ(cobrt::invoke(Group, "is-valid-value", "Yes").flag(), 0);
    // Two buttons share the label "Yes". The one made last is what the lookup must give.
    const Ref first = Button("Yes"), no = Button("No"), second = Button("Yes");
    const struct {
        const char* label;
        Ref member;
    } cases[] = {{"Yes", second}, {"No", no}, {"Maybe", Ref()}, {"", Ref()}, {"yes", Ref()}, {"No ", Ref()}};
    // Labels are compared exactly: "yes" fails on case and "No " on its trailing blank. Both
    // lookups must agree for each label.
    for (const auto& c : cases) {
        EXPECT_EQ(cobrt::invoke(Group, "get-member-by-label", c.label).ref(), c.member) << c.label;
        EXPECT_EQ(cobrt::invoke(Group, "is-valid-value", c.label).flag(), c.member ? 1 : 0) << c.label;
    }
    // The two objects must differ, or the "Yes" case above would not show which of them was found.
    EXPECT_NE(first, second);

    // The group's own value, read back NUL-filled, finds its member.
    cobrt::invoke(no, "radio-select");
    TGuarded<100> value = GroupValue();
    // Two bytes of text and 98 NULs fill the field of 100. The lookup ends the text at the first
    // NUL, so this finds "No", while a blank after the label would not.
    EXPECT_EQ(value.bytes(), std::string("No") + std::string(98, '\0'));
    EXPECT_EQ(cobrt::invoke(Group, "get-member-by-label", value.field()).ref(), no);
    EXPECT_EQ(cobrt::invoke(Group, "is-valid-value", value.field()).flag(), 1);
}

TEST_F(Radio, AnEmptyLabelLeavesTheCallersFieldAndIsNeverSelectedNorFound)
{
    TGuarded<100> label;
    label.field().set_empty_text();
    // Takes a copy of the bytes, to be compared once create has had the field in its hands.
    const std::string before(label.bytes());
    const Ref blank = cobrt::invoke(Cls("ombrels-radio-button"), "create", Ref(), label.field(), Group, Window).ref();
    cobrt::invoke(Window, "add-component", blank);
    EXPECT_EQ(label.bytes(), before);
    // The argument ends right after the comma that separates the tag from the label, so an empty
    // label still leaves the separator.
    EXPECT_EQ(ComponentOf(blank)->GetArg(), Tag(Group) + ",");
    cobrt::invoke(blank, "radio-select");
    EXPECT_EQ(Selected(blank), 0);
    EXPECT_FALSE(cobrt::invoke(Group, "get-member-by-label", label.field()).ref());
    // The temporary returned by GroupValue lives until the end of the full expression, so its
    // field stays valid during the call.
    EXPECT_FALSE(cobrt::invoke(Group, "get-member-by-label", GroupValue().field()).ref());

    // A label of the whole field is cut nowhere and found as given.
    const std::string full(100, 'L');
    const Ref wide = Button(full);
    // All 100 bytes are used and no NUL ends the label, so its end comes from the field's length.
    EXPECT_EQ(ComponentOf(wide)->GetArg(), Tag(Group) + "," + full);
    EXPECT_EQ(cobrt::invoke(Group, "get-member-by-label", full).ref(), wide);

    // Without a group the button is still made, and never selected.
    const Ref loose = Track(cobrt::invoke(Cls("ombrels-radio-button"), "create", Ref(), "Yes", Ref(), Window).ref());
    // The place of the group's tag stays empty, and the comma before the label remains.
    EXPECT_EQ(ComponentOf(loose)->GetArg(), ",Yes");
    EXPECT_EQ(Selected(loose), 0);
}

} // namespace
