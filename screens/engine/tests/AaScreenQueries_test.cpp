// The page's reads of a screen through the engine's handles.
#include "AaTestSupport.h"

#include "adis/AaField.h"
#include "adis/AaScreen.h"

#include <thread>

using namespace aa_test;

namespace {

// Gives the query tests the engine fixture plus a way to check failures. The queries called here
// hand back no error the tests look at: a failed one prints a line and leaves its output arguments
// as they were, so the tests compare captured output and preset values.
class QueryTest : public TEngineTest {
protected:
    // Standard output of `body`, where the queries report their failures.
    template <class Body>
    std::string Printed(Body&& body)
    {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }
};

std::unique_ptr<TAaScreen> Leaf(std::initializer_list<const char*> labels, int fields)
{
    auto s = std::make_unique<TAaScreen>(false);
    int column = 0;
    for (const char* text : labels)
        s->AddLabel(std::make_unique<TAaLabel>(1, column++, static_cast<int32_t>(strlen(text)), 7, text, nullptr, 0));
    for (int i = 0; i < fields; ++i)
        s->AddField(std::make_unique<TAaField>(2, 10 * i, 5, 3, "", true, "", 5 * i));
    return s;
}

} // namespace

TEST_F(QueryTest, ACompositeAnswersItsPartsInOrder)
{
    auto a = Leaf({"one", "two"}, 1);
    auto b = Leaf({"three"}, 2);
    TAaCompoundScreen both(a.get(), b.get());
    // Panels start at -1 because the expected count is 0; a query that wrote nothing would
    // otherwise pass.
    int32_t labels = 0, fields = 0, panels = -1;
    BaseScreenGetCountLabels(both.Handle(), &labels);
    BaseScreenGetCountFields(both.Handle(), &fields);
    BaseScreenGetCountPanels(both.Handle(), &panels);
    EXPECT_EQ(labels, 3);
    EXPECT_EQ(fields, 3);
    EXPECT_EQ(panels, 0);
    std::vector<std::string> texts;
    for (uint32_t label : Labels(both.Handle())) {
        const TItemInfo info = LabelInfo(label);
        texts.push_back(info.Text);
        EXPECT_EQ(info.Attributes, 7);
        EXPECT_EQ(info.Length, static_cast<int32_t>(info.Text.size()));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
    uint32_t field = 0;
    // Indexes run on from the first part into the second: a has one field, so index 2 is b's field
    // 1.
    BaseScreenGetField(both.Handle(), 2, &field);
    EXPECT_EQ(field, b->GetField(1)->Handle());
}

TEST_F(QueryTest, LongTextsAreCutAndAreasNulFilled)
{
    auto s = std::make_unique<TAaScreen>(false);
    s->AddLabel(std::make_unique<TAaLabel>(1, 1, 600, 0, std::string(600, 'x'), nullptr, 0));
    char text[500];
    // Filling the area with a visible character first makes any byte the query fails to write show
    // up in the checks.
    std::memset(text, '#', sizeof text);
    int32_t row, column, length;
    int16_t attributes;
    BaseLabelGetInfo(s->GetLabel(0)->Handle(), &row, &column, &length, &attributes, text);
    EXPECT_EQ(std::string(text, 499), std::string(499, 'x'));
    EXPECT_EQ(text[499], '\0');

    // The picture gives the pattern its bounds: eleven floating signs plus one 9 make up to 12
    // places before the point, and 9(7) makes up to 7 after it.
    s->AddField(std::make_unique<TAaField>(1, 1, 3, 0, "-(11)9.9(7)", true, "ab", 0));
    char value[500], pattern[100], third[100];
    std::memset(value, '#', sizeof value);
    int16_t active, secure;
    BaseFieldGetInfo(s->GetField(0)->Handle(), &row, &column, &length, &attributes, &active, &secure, value, pattern,
                     third);
    // The explicit length keeps the NULs in the comparison, and the last byte shows that the
    // filling runs to the end of the area, not just one terminator.
    EXPECT_EQ(std::string(value, 4), std::string("ab\0\0", 4));
    EXPECT_EQ(value[499], '\0');
    EXPECT_STREQ(pattern, " *(\\d{0,12}(\\.\\d{0,7})?)?");
    EXPECT_STREQ(third, "0.0000000");
}

TEST_F(QueryTest, FailuresPrintTheFunctionAndLeaveResultsAlone)
{
    auto s = Leaf({"a", "b"}, 1);
    uint32_t label = 12345;
    // Two labels have indexes 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(Printed([&] { BaseScreenGetLabel(s->Handle(), 2, &label); }), "Exception in BaseScreenGetLabel()\n");
    EXPECT_EQ(label, 12345u);

    // Handles of another kind, stale ones and made-up ones find nothing.
    const uint32_t fieldHandle = s->GetField(0)->Handle();
    int32_t count = -7;
    int32_t row = -7, column, length;
    int16_t attributes;
    char text[500] = "untouched";
    uint32_t stale;
    {
        // The screen dies at the end of this block, which leaves its handle number stale for the
        // queries below.
        TAaScreen gone(false);
        stale = gone.Handle();
    }
    const std::string printed = Printed([&] {
        BaseScreenGetCountLabels(fieldHandle, &count);
        BaseScreenGetCountLabels(stale, &count);
        BaseScreenGetCountLabels(0xDEADBEEF, &count);
        BaseLabelGetInfo(fieldHandle, &row, &column, &length, &attributes, text);
        BaseFieldSetValue(s->GetLabel(0)->Handle(), "x");
    });
    // One line for each of the five calls, in call order: the name printed is the query's,
    // whatever made the handle unusable.
    EXPECT_EQ(printed, "Exception in BaseScreenGetCountLabels()\nException in BaseScreenGetCountLabels()\n"
                       "Exception in BaseScreenGetCountLabels()\nException in BaseLabelGetInfo()\n"
                       "Exception in BaseFieldSetValue()\n");
    EXPECT_EQ(count, -7);
    EXPECT_EQ(row, -7);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(s->GetLabel(0)->GetText(), "a");
}

TEST_F(QueryTest, ActiveFlagsFollowTheAcceptPreparation)
{
    auto shown = Leaf({}, 1);
    auto accepted = Leaf({}, 1);
    TAaChoiceField choice("a", "b", 0, 0, 0);
    shown->AddChoiceField(&choice);
    TAaCompoundScreen both(shown.get(), accepted.get());
    const auto activeOf = [](const TAaField* f) { return FieldInfo(f->Handle()).Active; };
    EXPECT_EQ(activeOf(shown->GetField(0)), 1);
    // Preparing one part switches its fields on, and switches off the other part's fields and
    // choices.
    both.PrepareAccept(*accepted);
    EXPECT_EQ(activeOf(shown->GetField(0)), 0);
    EXPECT_EQ(activeOf(accepted->GetField(0)), 1);
    EXPECT_FALSE(choice.IsActive());
    // Preparing a choice is the reverse: it alone becomes active, and the fields just switched on
    // go off again.
    both.PrepareChoiceAccept(&choice);
    EXPECT_TRUE(choice.IsActive());
    EXPECT_EQ(activeOf(accepted->GetField(0)), 0);
}

TEST_F(QueryTest, SetValueChangesWhatIsStored)
{
    auto s = Leaf({}, 2);
    // The bar stands right behind the ten bytes of the two fields. It must survive, which shows
    // that storing pads each field to its length and adds no NUL.
    char data[] = "..........|";
    BaseFieldSetValue(s->GetField(1)->Handle(), "xyz");
    s->StoreValues(data);
    EXPECT_STREQ(data, "     xyz  |");
    TAaChoiceField choice("a,b", "a", 0, 0, 0);
    BaseChoiceSetValue(choice.Handle(), "b");
    EXPECT_EQ(choice.Value(), "b");
    EXPECT_NE(TakeLog().find("value: \"b\"\n"), std::string::npos);
}

// The session thread reads the screen while the program's thread reloads it.
TEST_F(QueryTest, ReadsWhileTheScreenReloads)
{
    auto s = Leaf({"aaaa"}, 2);
    TAaCompoundScreen shown(s.get(), Leaf({}, 0).release());
    // The composite does not own its parts, so the released second part is taken back here to be
    // freed.
    std::unique_ptr<TAaScreen> second(shown.Second());
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            for (uint32_t field : Fields(shown.Handle())) {
                const std::string value = FieldInfo(field).Text;
                // Each load fills the block with a single letter, so a value with two different
                // letters would be a read that caught a load halfway.
                ASSERT_TRUE(value.find_first_not_of(value[0]) == std::string::npos);
            }
        }
    });
    char data[11];
    for (int round = 0; round < 2000; ++round) {
        // Round 27 writes ten times 'b', five for each field.
        std::memset(data, 'a' + round % 26, 10);
        data[10] = 0;
        s->LoadValues(data);
        // Now and then the active flags are rewritten too, so that reads also overlap with an
        // accept being prepared.
        if (round % 100 == 0)
            s->PrepareAccept(*s);
    }
    // The flag must be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
}
