// Labels and fields: loading and storing against the data block, patterns,
// accept attributes, positions and log descriptions.
#include "AaTestSupport.h"

#include "adis/AaField.h"

using namespace aa_test;

namespace {

// Checks labels and fields directly, without any screen code: each item is built from a position,
// a length, a picture and a text. LoadValue and StoreValue move text between an item and the data
// block at the item's data offset, and a label with text of its own loads from that and refuses to
// be stored. The other tests cover patterns, accept attributes, log lines and the comparison of
// positions.
class FieldTest : public TEngineTest {};

// One byte per accept attribute, indexed by its number; zero means off.
uint8_t gNoFlags[22] = {};

} // namespace

TEST_F(FieldTest, LoadAndStoreAgainstTheDataBlock)
{
    struct TCase {
        const char* Name;
        std::string Data;
        int Length;
        std::string Text;      // to store (empty: load only)
        std::string Expected;  // loaded text, or the data after the store
    };
    // The last two cases end with a bar just past the field, which shows a store that writes
    // further than the field's length.
    const TCase cases[] = {
        {"two letters and NULs load as the letters", std::string("ab\0\0", 4), 4, "", "ab"},
        {"two letters and blanks keep the blanks", "ab  ", 4, "", "ab  "},
        {"a NUL inside stays", std::string("a\0b\0", 4), 4, "", std::string("a\0b", 3)},
        {"a longer text is cut to the length", "#####|", 5, "abcdefg", "abcde|"},
        {"a shorter text is padded with blanks", "#####|", 5, "ab", "ab   |"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The two letters in front match the data offset of 2 given to the field, so a load or
        // store that ignored the offset would be seen.
        std::string data = "xx" + c.Data;
        TAaField field(1, 1, c.Length, 0, "", true, "", 2);
        if (c.Text.empty()) {
            field.LoadValue(data.data());
            EXPECT_EQ(field.GetText(), c.Expected);
        } else {
            field.SetText(c.Text);
            field.StoreValue(data.data());
            EXPECT_EQ(data, "xx" + c.Expected);
        }
    }
    // Static text loads from its own text and is never stored.
    const char own[] = "Hi!";
    // With a length of 2, the third character of the text is left out. Null data is accepted,
    // because the text is the label's own.
    TAaLabel label(1, 1, 2, 0, "", own, 0);
    label.LoadValue(nullptr);
    EXPECT_EQ(label.GetText(), "Hi");
    char data[4] = {};
    EXPECT_THROW(label.StoreValue(data), TAaAssertFailure);
    EXPECT_NE(TakeLog().find("ASSERT in AaField at line 88\nExpression: m_dataBuffer == NULL\n"), std::string::npos);
}

TEST_F(FieldTest, PatternsTextsAttributesAndDescriptions)
{
    // The eleven places in brackets and the single 9 allow 12 digits before the point, and 9(7)
    // allows 7 after it. The pattern accepts any number up to these limits, and an empty field.
    TAaField numeric(1, 1, 20, 0, "-(11)9.9(7)", true, "", 0);
    TAaField simple(1, 1, 5, 0, "\\d*", true, "", 0);
    TAaLabel label(3, 7, 4, 0, "Name", nullptr, 0);
    EXPECT_EQ(numeric.GetPattern(), " *(\\d{0,12}(\\.\\d{0,7})?)?");
    EXPECT_EQ(simple.GetPattern(), ".*");
    EXPECT_EQ(label.GetPattern(), "");
    EXPECT_EQ(simple.GetThirdText(), "0.0000000");
    EXPECT_EQ(label.GetThirdText(), "");
    EXPECT_TRUE(label.IsActive());
    EXPECT_TRUE(simple.IsActive());
    EXPECT_FALSE(simple.IsSecure());

    uint8_t flags[22] = {};
    // Attribute 6 makes a field secure; 8 has no effect but the log line about REQUIRED.
    flags[6] = flags[8] = 1;
    TAaField secret(4, 2, 6, 0, "", true, "hunter", 0);
    TakeLog();
    secret.ApplyAcceptAttributes(flags);
    EXPECT_TRUE(secret.IsSecure());
    EXPECT_EQ(TakeLog(), "Unimplemented Accept Attribute: REQUIRED\n");
    simple.ApplyAcceptAttributes(gNoFlags);
    EXPECT_EQ(TakeLog(), "");

    EXPECT_EQ(label.Describe(), "Name (3,7) [4]");
    EXPECT_EQ(label.Dump(), "Label: Name (3,7) [4]");
    // The six letters of the text are masked. The empty braces show that the field has no picture.
    EXPECT_EQ(secret.Dump(), "Field: ****** (4,2) [6] {} -editable-");
    TAaField shown(1, 2, 3, 0, "\\d*", false, "12", 0);
    EXPECT_EQ(shown.Dump(), "Field: 12 (1,2) [3] {\\d*}");
}

TEST_F(FieldTest, IsAfterComparesLineThenColumn)
{
    struct TCase {
        int Line, Column;
        bool After;
    };
    // The comparison is strict, so an item at exactly (5,10) is not after it. A higher column does
    // not help on an earlier line, and column 0 is enough on a later one.
    for (const TCase& c : {TCase{5, 11, true}, TCase{5, 10, false}, TCase{4, 30, false}, TCase{6, 0, true}}) {
        TAaLabel item(c.Line, c.Column, 1, 0, "", nullptr, 0);
        EXPECT_EQ(item.IsAfter(5, 10), c.After) << c.Line << "," << c.Column;
    }
}
