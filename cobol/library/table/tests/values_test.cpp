// Columns, dimensions, coordinates, rectangles and the cell values' encodings.
#include "table_fixture.h"

namespace {

using namespace table_test;
using foundation_test::TGuarded;
using foundation_test::TRecordingHandler;
using foundation_test::text_of;

using TableValues = TTableTest;

// Reads a text getter through a 100-byte field and takes what stands before the first NUL, so it
// suits texts of up to 99 characters; longer ones need a wider field, as Encoded uses.
std::string Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

// The field here is kOmbTableTextArea bytes, because some encodings compared below pass 100
// characters and must arrive whole.
std::string Encoded(Ref value)
{
    cobrt::PicX<kOmbTableTextArea> text;
    cobrt::invoke(value, "get-encoded-value", text);
    return std::string(text.z());
}

// Joins the getters' numbers with commas in the order listed, so one comparison checks several
// fields: a weight of 4 and a span of 1 give "4,1".
std::string Numbers(Ref object, std::initializer_list<std::string_view> getters)
{
    std::string out;
    for (const std::string_view getter : getters)
        out += (out.empty() ? "" : ",") + std::to_string(IntOf(object, getter));
    return out;
}

std::string RectangleText(Ref r) { return Numbers(r, {"get-row", "get-column", "get-row-count", "get-column-count"}); }

TEST_F(TableValues, ColumnsStoreWhatTheyAreGivenAndRefuseOtherAlignments)
{
    TRecordingHandler handler;
    // This factory takes no wrap or span; the checks below pin what it leaves there, wrap 0 and
    // span 1.
    const Ref plain = cobrt::invoke(Cls("ombrels-table-column"), "create", "Name", 4, "C").ref();
    EXPECT_EQ(Text(plain, "get-header-label"), "Name");
    EXPECT_EQ(Text(plain, "get-header-alignment"), "C");
    EXPECT_EQ(Numbers(plain, {"get-weight", "get-span"}), "4,1");
    EXPECT_EQ(cobrt::invoke(plain, "get-wrap").flag(), 0);
    // A negative weight is stored as given, without a raise.
    const Ref wrapped = Column("Paid", -2, "R", 1, 3);
    EXPECT_EQ(Numbers(wrapped, {"get-weight", "get-span"}), "-2,3");
    EXPECT_EQ(cobrt::invoke(wrapped, "get-wrap").flag(), 1);
    EXPECT_TRUE(handler.raises().empty());

    // Exactly one of the three letters with its NUL.
    for (const char* bad : {"X", "c", "C ", ""}) {
        // A refused alignment still yields a column: the raise is recorded, creation goes on and
        // the alignment reads "L". Lower case and a trailing blank are refused like an unknown
        // letter.
        const Ref column = cobrt::invoke(Cls("ombrels-table-column"), "create", "A", 1, bad).ref();
        EXPECT_EQ(Text(column, "get-header-alignment"), "L") << bad;
    }
    // One raise for each of the four bad texts, and none left over from the columns made before
    // them.
    EXPECT_EQ(RaiseTexts(handler), Strings(4, "Table column alignment"));
    cobrt::PicX<2> field;
    // Only the first byte is written; the letter is accepted because the rest of a new field reads
    // as its terminating NUL.
    field.data()[0] = 'R';
    const Ref fromField = cobrt::invoke(Cls("ombrels-table-column"), "create", "A", 1, field).ref();
    EXPECT_EQ(Text(fromField, "get-header-alignment"), "R");

    // A label longer than a 100-byte field stays whole.
    const std::string longLabel(150, 'x');
    cobrt::PicX<kOmbTableTextArea> label;
    cobrt::invoke(Column(longLabel, 1), "get-header-label", label);
    EXPECT_EQ(label.z(), longLabel);
    TGuarded<100> small;
    cobrt::invoke(Column(longLabel, 1), "get-header-label", small.field());
    // Of the 150 characters, 99 fit before the NUL that takes the last byte; the canary behind the
    // field shows that nothing was written past it.
    EXPECT_EQ(small.z(), longLabel.substr(0, 99));
    EXPECT_TRUE(small.canary_intact());
}

TEST_F(TableValues, DimensionsCoordinatesAndRectanglesCompareByValue)
{
    const Ref dimension = cobrt::invoke(Cls("ombrels-table-dimension"), "create", 5, 3).ref();
    EXPECT_EQ(Numbers(dimension, {"get-row-count", "get-column-count"}), "5,3");
    // One helper serves dimensions, coordinates and rectangles alike, since each answers the same
    // method name.
    const auto equal = [](Ref a, Ref b) { return cobrt::invoke(a, "equal-with-self", b).flag(); };
    const auto dim = [&](std::int32_t r, std::int32_t c) {
        return cobrt::invoke(Cls("ombrels-table-dimension"), "create", r, c).ref();
    };
    EXPECT_EQ(equal(dimension, dimension), 1);
    EXPECT_EQ(equal(dimension, dim(5, 3)), 1);
    EXPECT_EQ(equal(dimension, dim(5, 4)), 0);
    EXPECT_EQ(equal(dimension, dim(4, 3)), 0);

    const Ref coords = cobrt::invoke(Cls("ombrels-table-cell-coords"), "create", 3, 7).ref();
    EXPECT_EQ(Numbers(coords, {"get-row", "get-column"}), "3,7");
    const Ref copy = cobrt::invoke(coords, "clone").ref();
    // Comparing the references shows that the clone is an object of its own; the next line
    // compares the values.
    EXPECT_NE(copy, coords);
    EXPECT_EQ(equal(coords, copy), 1);
    EXPECT_EQ(equal(coords, cobrt::invoke(Cls("ombrels-table-cell-coords"), "create", 3, 8).ref()), 0);

    // A position of -1 with counts of zero is kept as it is, neither refused nor clamped, and the
    // origin and dimension taken from it carry the same numbers.
    const Ref empty = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", -1, -1, 0, 0).ref();
    EXPECT_EQ(RectangleText(empty), "-1,-1,0,0");
    EXPECT_EQ(Numbers(cobrt::invoke(empty, "get-origin").ref(), {"get-row", "get-column"}), "-1,-1");
    EXPECT_EQ(Numbers(cobrt::invoke(empty, "get-table-dimension").ref(), {"get-row-count", "get-column-count"}),
              "0,0");

    const Ref block = cobrt::invoke(Cls("ombrels-table-cell-rectangle"), "create", 2, 1, 3, 4).ref();
    const Ref clone = cobrt::invoke(block, "clone").ref();
    // Changing the clone must leave the block alone. Setting the count back to 3 makes the two
    // equal again, so equality follows the current values.
    cobrt::invoke(clone, "set-row-count", 9);
    EXPECT_EQ(RectangleText(block), "2,1,3,4");
    EXPECT_EQ(RectangleText(clone), "2,1,9,4");
    EXPECT_EQ(equal(block, clone), 0);
    cobrt::invoke(clone, "set-row-count", 3);
    EXPECT_EQ(equal(block, clone), 1);
    // Each call answers a new coordinates object, so two origins of one rectangle are equal by
    // value but not by reference.
    const Ref o1 = cobrt::invoke(block, "get-origin").ref(), o2 = cobrt::invoke(block, "get-origin").ref();
    EXPECT_NE(o1, o2);
    EXPECT_EQ(equal(o1, o2), 1);
}

TEST_F(TableValues, CellValuesEncodeAsTheClientReadsThem)
{
    TRecordingHandler handler;
    const auto text = [&](std::string_view t) {
        return cobrt::invoke(Cls("ombrels-table-cell-str-value"), "create", t).ref();
    };
    // Answers the value it was given, so that setters can be nested in one expression; the generic
    // argument lets flags, numbers and texts through with their own types.
    const auto with = [](Ref value, std::string_view setter, auto argument) {
        cobrt::invoke(value, setter, argument);
        return value;
    };
    const Ref total = text("Total");
    // Bold is set before the alignment, yet the encoding puts "a-c/" first: bold only turns the
    // value's own prefix from "s-" into "sb-".
    const Ref bold = with(with(text("Total"), "set-is-bold", Flag{1}), "set-alignment", std::int32_t{1});
    const Ref price = with(with(text("Total"), "set-edit-id", "price"), "set-alignment", std::int32_t{2});
    const Ref choice = cobrt::invoke(Cls("ombrels-table-cell-choice-val"), "create", "Large").ref();
    cobrt::invoke(choice, "set-edit-id", "size");
    const Ref yes = cobrt::invoke(Cls("ombrels-table-cell-bool-value"), "create", Flag{1}).ref();
    const Ref paid = with(cobrt::invoke(Cls("ombrels-table-cell-bool-value"), "create", Flag{0}).ref(), "set-edit-id",
                          "paid");
    // A flag of 2 is stored and read back as 2 but encodes as "b-0", since only 1 counts as true
    // here. Bold differs: a flag of 2 there still gives "sb-".
    const Ref two = cobrt::invoke(Cls("ombrels-table-cell-bool-value"), "create", Flag{2}).ref();
    const Ref image = cobrt::invoke(Cls("ombrels-table-cell-image"), "create", "folder.gif").ref();
    cobrt::invoke(image, "set-alignment", std::int32_t{1});
    // The edit id is accepted, but an image's encoding leaves it out and shows only the alignment
    // and the name.
    cobrt::invoke(image, "set-edit-id", "pic");
    const Ref nameless = cobrt::invoke(Cls("ombrels-table-cell-image"), "create-string", Ref()).ref();
    const std::string longText(150, 'w');
    // Attributes come first, each closed by a slash, the edit id before the alignment, and the
    // value last. Only alignments 1 and 2 write an attribute; 0, 3 and -1 write none. The value's
    // text is copied unescaped, even with slashes, dashes and commas in it.
    const std::pair<Ref, std::string> table[] = {
        {total, "s-Total"},
        {bold, "a-c/sb-Total"},
        {price, "e-price/a-r/s-Total"},
        {choice, "e-size/s-Large"},
        {yes, "b-1"},
        {paid, "e-paid/b-0"},
        {two, "b-0"},
        {image, "a-c/im-folder.gif"},
        {nameless, "im-"},
        {text(""), "s-"},
        {with(text("x"), "set-alignment", std::int32_t{0}), "s-x"},
        {with(text("x"), "set-alignment", std::int32_t{3}), "s-x"},
        {with(text("x"), "set-alignment", std::int32_t{-1}), "s-x"},
        {with(text("x"), "set-is-bold", Flag{2}), "sb-x"},
        {text("a/b-c,d"), "s-a/b-c,d"},
        {text(longText), "s-" + longText},
        {cobrt::invoke(Cls("ombrels-table-cell-value"), "new").ref(), ""},
    };
    for (const auto& [value, encoded] : table) {
        EXPECT_EQ(Encoded(value), encoded) << encoded;
        // The second reading must match the first: encoding may not change the value or pile up
        // attributes.
        EXPECT_EQ(Encoded(value), encoded) << "again: " << encoded;
    }
    EXPECT_EQ(cobrt::invoke(two, "get-boolean").flag(), 2);
    // The plain cell value writes its edit attribute through a protocol buffer.
    const Ref plain = cobrt::invoke(Cls("ombrels-table-cell-value"), "new").ref();
    cobrt::invoke(plain, "set-edit-id", "x");
    // With no value to follow, the attribute still ends in its slash.
    EXPECT_EQ(Encoded(plain), "e-x/");
    EXPECT_TRUE(handler.raises().empty());

    // An encoding is cut to a small caller's field, never past it.
    TGuarded<10> small;
    cobrt::invoke(text(longText), "get-encoded-value", small.field());
    // Ten bytes hold nine characters and the NUL: the two of "s-" and seven of the text.
    EXPECT_EQ(small.z(), "s-" + longText.substr(0, 7));
    EXPECT_TRUE(small.canary_intact());
}

TEST_F(TableValues, EditIdsThatWouldMisleadTheClientAreRefused)
{
    TRecordingHandler handler;
    const Ref value = cobrt::invoke(Cls("ombrels-table-cell-str-value"), "create", "v").ref();
    cobrt::invoke(value, "set-edit-id", "ok");
    // The slash is what ends an attribute in the encoding. A refused id raises once and leaves the
    // earlier "ok" in place.
    cobrt::invoke(value, "set-edit-id", "a/b");
    cobrt::invoke(value, "set-edit-id", "a,b");
    EXPECT_EQ(RaiseTexts(handler), (Strings{"Table cell edit id", "Table cell edit id"}));
    EXPECT_EQ(Encoded(value), "e-ok/s-v");

    // The whole field: id, NUL, spaces.
    TGuarded<100> id('#');
    cobrt::invoke(value, "get-edit-id", id.field());
    // The '#' fill proves that the getter writes all 100 bytes: two of id, one NUL and 97 spaces.
    EXPECT_EQ(id.bytes(), std::string("ok") + '\0' + std::string(97, ' '));
    EXPECT_TRUE(id.canary_intact());
}

TEST_F(TableValues, CellValuesOwnTheirArraysAsTheirMethodsSay)
{
    const Ref cls = Cls("ombrels-table-cell-str-value");
    const Ref mine = cobrt::CharArray::make("mine");
    const Ref copied = cobrt::invoke(cls, "create-string", mine).ref();
    // create-string copies, so the caller's array is not the one the value holds. set-text then
    // finalizes the value's copy, while the caller's array lives on.
    EXPECT_NE(cobrt::invoke(copied, "get-string").ref(), mine);
    const Ref copy = cobrt::invoke(copied, "get-string").ref();
    cobrt::invoke(copied, "set-text", "new");
    EXPECT_TRUE(cobrt::alive(mine));
    EXPECT_FALSE(cobrt::alive(copy));
    EXPECT_EQ(Encoded(copied), "s-new");

    // set-string adopts: a later change to the array shows.
    const Ref adopted = cobrt::CharArray::make("abc");
    cobrt::invoke(copied, "set-string", adopted);
    // Setting the array that is already held must not finalize it, or the value would be left with
    // a dead one.
    cobrt::invoke(copied, "set-string", adopted);
    EXPECT_TRUE(cobrt::alive(adopted));
    const Ref grown = cobrt::invoke(adopted, "concatz", "def").ref();
    cobrt::invoke(copied, "set-string", grown);
    EXPECT_FALSE(cobrt::alive(adopted));
    EXPECT_EQ(Encoded(copied), "s-abcdef");

    // initialize-str resets the alignment, keeps bold and the edit id.
    cobrt::invoke(copied, "set-alignment", std::int32_t{2});
    cobrt::invoke(copied, "set-is-bold", Flag{1});
    cobrt::invoke(copied, "set-edit-id", "id");
    // With a flag of 0 the value takes this very array instead of a copy, which is why finalizing
    // the value below also ends it.
    cobrt::invoke(copied, "initialize-str", mine, Flag{0});
    EXPECT_EQ(Encoded(copied), "e-id/sb-mine");
    EXPECT_EQ(Text(copied, "get-text"), "mine");

    // Finalizing a cell value releases its array; one without holds none.
    cobrt::invoke(copied, "finalize");
    EXPECT_FALSE(cobrt::alive(mine));
    const Ref none = cobrt::invoke(cls, "create-string", Ref()).ref();
    EXPECT_EQ(Encoded(none), "s-");
    EXPECT_EQ(Text(none, "get-text"), "");

    const Ref image = cobrt::invoke(Cls("ombrels-table-cell-image"), "create", "a.gif").ref();
    EXPECT_EQ(Text(image, "get-image-name-text"), "a.gif");
    // The getter hands out the value's own array, not a copy, so a reference kept across
    // set-image-name-text is dead afterwards.
    const Ref old = cobrt::invoke(image, "get-image-name").ref();
    cobrt::invoke(image, "set-image-name-text", "b.gif");
    EXPECT_FALSE(cobrt::alive(old));
    EXPECT_EQ(text_of(cobrt::invoke(image, "get-image-name").ref()), "b.gif");
}

} // namespace
