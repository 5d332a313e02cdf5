// Decoded screens: names, clears, data block, display, the accept loop and
// composition into the screen on show.
#include "AaTestSupport.h"

#include "adis/AaField.h"
#include "adis/AaScreen.h"

using namespace aa_test;

namespace {

class ScreenTest : public TEngineTest {};

// Builds a screen from bare positions: labels are one character long, and fields are empty and
// given their length. All fields share data offset 0, so tests that load data use a single field.
std::unique_ptr<TAaScreen> ScreenWith(std::initializer_list<std::pair<int, int>> labels,
                                      std::initializer_list<std::tuple<int, int, int>> fields = {})
{
    auto s = std::make_unique<TAaScreen>(false);
    for (auto [line, column] : labels)
        s->AddLabel(std::make_unique<TAaLabel>(line, column, 1, 0, "L", nullptr, 0));
    for (auto [line, column, length] : fields)
        s->AddField(std::make_unique<TAaField>(line, column, length, 0, "", true, "", 0));
    return s;
}

// Gives the counter part of a screen's name as text, such as "12" for "Screen-12".
std::string Number(const TAaScreen& s) { return s.GetName().substr(std::string("Screen-").size()); }

} // namespace

TEST_F(ScreenTest, FirstScreenOfAProcessIsScreen0AndCompositesShareTheCounter)
{
    // The threadsafe style runs the test binary anew for the child, so the screen counter there
    // has not been used by other tests. The child can report only through its exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TAaScreen first(false);
            TAaScreen second(false);
            TAaCompoundScreen both(&first, &second);
            std::exit(first.GetName() == "Screen-0" && both.GetName() == "Screen-2" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // In this process earlier tests may have made screens already, so only the distance between
    // numbers can be checked.
    TAaScreen a(false), b(false);
    TAaCompoundScreen c(&a, &b);
    EXPECT_EQ(std::stoi(Number(b)), std::stoi(Number(a)) + 1);
    EXPECT_EQ(std::stoi(Number(c)), std::stoi(Number(a)) + 2);
}

TEST_F(ScreenTest, ClearRequestsAndItemsAfterAPosition)
{
    struct TCase {
        int Row, Column;
        bool Anchor;
        bool Clears, ToEnd;
        int ClearRow, ClearColumn;
    };
    // Positions (0, 0) and (1, 1) ask for a full clear and leave the clear position at -1, with or
    // without an item. Any later position is a clear to the end, and it starts at the screen's own
    // item if there is one: (1, 2) with a label at (7, 9) clears from (7, 9).
    const TCase cases[] = {
        {0, 0, false, true, false, -1, -1},
        {1, 1, true, true, false, -1, -1},
        {1, 2, false, false, true, 1, 2},
        {1, 2, true, false, true, 7, 9},
    };
    for (const TCase& c : cases) {
        auto s = c.Anchor ? ScreenWith({{7, 9}}) : ScreenWith({});
        s->SetClearFrom(c.Row, c.Column);
        EXPECT_EQ(s->ClearsScreen(), c.Clears);
        EXPECT_EQ(s->ClearsToEnd(), c.ToEnd);
        EXPECT_EQ(s->ClearRow(), c.ClearRow);
        EXPECT_EQ(s->ClearColumn(), c.ClearColumn);
    }
    // A label exactly at the position is not after it; a field reaching past it is.
    EXPECT_FALSE(ScreenWith({{5, 10}})->HasItemsAfter(5, 10));
    EXPECT_TRUE(ScreenWith({{5, 11}})->HasItemsAfter(5, 10));
    // A field counts by its end: from column 8, length 3 gives 8 + 3 = 11, past 10, while length 2
    // gives 10, which is not.
    EXPECT_TRUE(ScreenWith({}, {{5, 8, 3}})->HasItemsAfter(5, 10));
    EXPECT_FALSE(ScreenWith({}, {{5, 8, 2}})->HasItemsAfter(5, 10));
}

TEST_F(ScreenTest, DataBlockLoadStoreAndDisplay)
{
    auto s = ScreenWith({}, {{1, 1, 3}});
    // Address 1 cannot be read, so this passes only if the load logs the pointer and stops before
    // copying from it.
    s->LoadValues(reinterpret_cast<const char*>(1));
    s->LoadValues(nullptr);
    EXPECT_EQ(TakeLog(), "NOTE: Data block 0x1\nNOTE: Data block (nil)\n");
    s->StoreValues(nullptr);  // nowhere to store: nothing is written
    char data[] = "abc";
    s->LoadValues(data);
    EXPECT_EQ(s->GetField(0)->GetText(), "abc");

    s->Display();
    s->Display();
    // The COBOL screen is created on the first display and reused under the same handle, here 100,
    // until the engine's screen is destroyed.
    EXPECT_EQ(Cobol.Calls, (std::vector<std::string>{"create " + s->GetName(), "display 100", "display 100"}));
    EXPECT_EQ(Cobol.LastEngineScreen(), s->Handle());
    s.reset();
    EXPECT_EQ(Cobol.Calls.back(), "destroy 100");
}

TEST_F(ScreenTest, AcceptLoopEndsOnAnExitKeyOrNoKey)
{
    auto s = ScreenWith({}, {{1, 1, 3}});
    // Nines make it visible that all three bytes are overwritten, even when no key was pressed.
    char key[3] = {9, 9, 9};
    Cobol.Keys = {""};
    s->WaitForExitKey(App(), TAaApplication::kOwnTimeOut, key);
    EXPECT_EQ(std::string(key, 3), std::string(3, '\0'));

    // A key that ends nothing accepts the same COBOL screen again.
    Cobol.Calls.clear();
    // kOwnTimeOut makes the wait use the time-out set on the application, hence the 30 in both
    // accepts below.
    App().SetTimeOut(30);
    Cobol.Keys = {"F5", "Enter"};
    s->WaitForExitKey(App(), TAaApplication::kOwnTimeOut, key);
    EXPECT_EQ(Cobol.Calls, (std::vector<std::string>{"accept 100 30", "accept 100 30"}));
    EXPECT_EQ(std::string(key, 3), std::string("0\0\0", 3));
    EXPECT_NE(TakeLog().find("Exit key: F5\n"), std::string::npos);

    // A choice: the value cut or padded, no NUL; the application's time-out does not apply.
    TAaChoiceField choice("a,b", "abc", 1, 2, 3);
    auto one = std::make_unique<TAaScreen>(false);
    one->AddChoiceField(&choice);
    // Five characters are passed as the length of a six-byte area, so "abc" gets two blanks and
    // the last byte is still the literal's own NUL.
    char result[6] = "#####";
    Cobol.Calls.clear();
    Cobol.Keys = {"Enter"};
    one->Accept(&choice, result, 5, App(), key);
    EXPECT_EQ(std::string(result, 6), std::string("abc  \0", 6));
    // Call 0 is the creation of this new screen's COBOL counterpart, so the accept is call 1. Its
    // -1 stands in place of the application's 30.
    EXPECT_EQ(Cobol.Calls[1], "accept 101 -1");
    choice.SetValue("abcdefg");
    Cobol.Keys = {"Enter"};
    one->Accept(&choice, result, 5, App(), key);
    EXPECT_EQ(std::string(result, 6), std::string("abcde\0", 6));
}

TEST_F(ScreenTest, CompositionSumsPartsInOrderAndReusesShownScreens)
{
    auto a = ScreenWith({{1, 1}}, {{1, 5, 2}});
    auto b = ScreenWith({{2, 1}, {2, 3}});
    auto c = ScreenWith({}, {{3, 1, 4}});
    TAaAppRepository& repository = TAaAppRepository::Instance();
    // With nothing on show the screen itself becomes current; no composite is made for a single
    // part.
    TAaScreen* current = repository.MergeIntoCurrent(App(), nullptr, a.get());
    EXPECT_EQ(current, a.get());
    current = repository.MergeIntoCurrent(App(), current, b.get());
    current = repository.MergeIntoCurrent(App(), current, c.get());
    // Each merge wraps what was on show as the first part, so three screens nest to the left: ((a,
    // b), c).
    auto* outer = dynamic_cast<TAaCompoundScreen*>(current);
    ASSERT_NE(outer, nullptr);
    auto* inner = dynamic_cast<TAaCompoundScreen*>(outer->First());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->First(), a.get());
    EXPECT_EQ(inner->Second(), b.get());
    EXPECT_EQ(outer->Second(), c.get());
    EXPECT_EQ(current->GetCountLabels(), 3);
    EXPECT_EQ(current->GetCountFields(), 2);
    // Lookup passes through the nesting: a has one label, so index 2 is b's label 1. In the same
    // way, field 1 is c's field 0, as b has none.
    EXPECT_EQ(current->GetLabel(2), b->GetLabel(1));
    EXPECT_EQ(current->GetField(1), c->GetField(0));
    EXPECT_THROW(current->GetLabel(3), std::out_of_range);
    // A screen that is already part of the one on show is not added again; the same composite
    // comes back.
    EXPECT_EQ(repository.MergeIntoCurrent(App(), current, a.get()), current);
    EXPECT_THROW(current->StoreValues(nullptr), TAaAssertFailure);
    EXPECT_NE(TakeLog().find("ASSERT in AaScreen at line 293\nExpression: false\n"), std::string::npos);
}

TEST_F(ScreenTest, PartialClearKeepsItemsBeforeTheClearAndAnswersForBothParts)
{
    auto* image = new TAaImageField("logo", 1, 2, 3, 4);  // the screen owns it
    TAaChoiceField choice("x", "y", 1, 2, 3);
    // Around the clear position (5, 10): one label on it, one just behind it, one on a later line,
    // and one on an earlier line but in a higher column, which tells whether the line is compared
    // before the column.
    auto first = ScreenWith({{5, 10}, {5, 11}, {6, 1}, {4, 70}}, {{5, 8, 6}, {7, 1, 2}});
    first->AddImageField(image);
    first->AddChoiceField(&choice);
    first->AddPanel(77);
    auto second = ScreenWith({{2, 2}}, {{5, 10, 1}});
    second->SetClearFrom(5, 10);  // the anchor is the field at (5, 10)
    ASSERT_TRUE(second->ClearsToEnd());

    TAaScreen* merged = first->Merge(second.get());
    // Merge hands back a new composite that the caller must delete, while both parts stay with
    // their own pointers.
    std::unique_ptr<TAaScreen> owner(merged);
    ASSERT_NE(dynamic_cast<TAaPartialClearScreen*>(merged), nullptr);
    // Labels at (5, 11) and (6, 1) are dropped. The one exactly on the position stays, and so does
    // (4, 70), because its line comes first. The second screen's label follows.
    ASSERT_EQ(merged->GetCountLabels(), 3);
    EXPECT_EQ(merged->GetLabel(0), first->GetLabel(0));
    EXPECT_EQ(merged->GetLabel(1), first->GetLabel(3));
    EXPECT_EQ(merged->GetLabel(2), second->GetLabel(0));
    ASSERT_EQ(merged->GetCountFields(), 2);
    EXPECT_EQ(merged->GetField(0), first->GetField(0));
    EXPECT_EQ(merged->GetField(1), second->GetField(0));
    EXPECT_EQ(merged->GetCountImages(), 1);
    EXPECT_EQ(merged->GetCountChoices(), 1);
    EXPECT_EQ(merged->GetPanel(0), 77u);
    EXPECT_TRUE(merged->HasName(first->GetName()));
    EXPECT_TRUE(merged->HasName(second->GetName()));
    // The composite answers to the names of its parts, not to its own.
    EXPECT_FALSE(merged->HasName(merged->GetName()));
    const std::string dump = merged->Dump();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the dump.
    EXPECT_EQ(dump.rfind("Partial Clear:\nScreen 1: Screen ID: " + first->GetName() + "\nLabel: L (5,10) [1]\n", 0), 0u)
        << dump;
    EXPECT_NE(dump.find("y (x)\nPanel: 0x4d\n\nScreen2: Screen ID: " + second->GetName() +
                        "\nClears to end of screen from: Row 5, Column 10\nLabel: L (2,2) [1]\nField:  (5,10) [1] {} -editable-\n"),
              std::string::npos)
        << dump;
    // Destroying the composite leaves the parts' items alone.
    owner.reset();
    // This label was hidden by the clear, yet it still exists in the first screen: the composite
    // only filters what it shows.
    EXPECT_EQ(first->GetLabel(1)->Column(), 11);
}
