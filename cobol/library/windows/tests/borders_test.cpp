// The value classes of layout and look over the bridge's debug log and the
// system log: border sides, borders and their specs, insets, and the
// working dialog.
#include "windows_fixture.h"

#include <cobol/windows/OmbrelsInsets.h>

#include <test_repeats.h>

#include <algorithm>
#include <functional>

namespace {

using namespace windows_test;
using foundation_test::TGuarded;

// Raised and Debugged count over everything logged since the test began. Expected numbers are
// therefore running totals, and a check for 0 at the end covers the whole test.
class Values : public TWindowsTest {
protected:
    static Ref Colour(std::int32_t r, std::int32_t g, std::int32_t b)
    {
        return cobrt::invoke(Cls("ombrels-color"), "create", r, g, b).ref();
    }
    static Ref Black() { return cobrt::invoke(Cls("ombrels-color"), "get-black").ref(); }
    static std::string Spec(Ref object)
    {
        // Specs are read through a guarded 100-character field, so a longer one comes back cut to
        // 99 characters. The canary shows a write past the field.
        TGuarded<100> spec;
        cobrt::invoke(object, "get-spec", spec.field());
        EXPECT_TRUE(spec.canary_intact());
        return std::string(spec.z());
    }
    // A missing colour becomes the text "null", which keeps it apart from black, "0,0,0".
    static std::string ColourSpec(Ref colour) { return colour ? Spec(colour) : "null"; }
    // How many error entries of the system log carry the text.
    int Raised(const std::string& text) const
    {
        const auto entries = Box.Entries("ERROR");
        // The whole message must match; an entry that merely contains the text is not counted.
        return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                              [&](const om_test::TLogEntry& e) { return e.Message == text; }));
    }
    int Debugged(const std::string& line) const
    {
        const Strings lines = DebugLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

constexpr char kNullSide[] = "Border side with null color must have 0 thickness";

TEST_F(Values, BordersSpecsSideBySide)
{
    // One thickness and colour for all four sides. The spec lists them in the order N, S, E, W,
    // each as letter, thickness, red, green, blue.
    const Ref uniform = cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{1}, Black()).ref();
    EXPECT_EQ(Spec(uniform), "N,1,0,0,0,S,1,0,0,0,E,1,0,0,0,W,1,0,0,0");

    const Ref empty = cobrt::invoke(Cls("ombrels-borders"), "create0").ref();
    EXPECT_EQ(Spec(empty), "");
    // A single "get-spec" on borders without sides logs one line for each of the four.
    EXPECT_EQ(Debugged("side have null value"), 4);

    // The side codes are 1 for N, 2 for W, 4 for S and 8 for E, so only E appears in the spec.
    cobrt::invoke(empty, "set-border-sides", std::int32_t{8}, std::int32_t{2}, Colour(255, 0, 0));
    EXPECT_EQ(Spec(empty), "E,2,255,0,0");
    EXPECT_EQ(cobrt::invoke(empty, "has-side", std::int32_t{8}).flag(), 1);
    EXPECT_EQ(cobrt::invoke(empty, "has-side", std::int32_t{1}).flag(), 0);
    // A code must name exactly one side. 3 and 15 are sums of several, and 0, 16 and -1 name none.
    // Each call brings blue and thickness 5, which would show in the spec if anything were stored.
    for (const std::int32_t code : {3, 15, 0, 16, -1})
        cobrt::invoke(empty, "set-border-sides", code, std::int32_t{5}, Colour(0, 0, 255));
    EXPECT_EQ(Spec(empty), "E,2,255,0,0");

    // A code naming no side: black and 0, nothing stored.
    EXPECT_EQ(ColourSpec(cobrt::invoke(empty, "get-color", std::int32_t{16}).ref()), "0,0,0");
    EXPECT_EQ(cobrt::invoke(empty, "get-thickness", std::int32_t{16}).int32(), 0);
    EXPECT_EQ(cobrt::invoke(empty, "has-side", std::int32_t{16}).flag(), 0);
    // A valid code whose side is absent answers null for the side and for its colour, whereas the
    // code 16 above answers black.
    EXPECT_FALSE(cobrt::invoke(empty, "get-side", std::int32_t{1}).ref());
    EXPECT_EQ(ColourSpec(cobrt::invoke(empty, "get-color", std::int32_t{1}).ref()), "null");
    EXPECT_EQ(cobrt::invoke(empty, "get-thickness", std::int32_t{8}).int32(), 2);

    // A present side of thickness 0 is written, but is no side.
    cobrt::invoke(empty, "set-border-sides", std::int32_t{2}, std::int32_t{0}, Colour(1, 2, 3));
    EXPECT_EQ(Spec(empty), "E,2,255,0,0,W,0,1,2,3");
    EXPECT_EQ(cobrt::invoke(empty, "has-side", std::int32_t{2}).flag(), 0);
    // A null side removes what was there: E goes and W stays.
    cobrt::invoke(empty, "set-sides-without-color", std::int32_t{8}, Ref());
    EXPECT_EQ(Spec(empty), "W,0,1,2,3");

    // The answer is null for a well-formed text as well as for a number.
    EXPECT_FALSE(cobrt::invoke(uniform, "build-sides-from-spec", "N,1,0,0,0").ref());
    EXPECT_FALSE(cobrt::invoke(uniform, "build-sides-from-spec", std::int32_t{3}).ref());
    EXPECT_EQ(Raised(kNullSide), 0);
}

// Reading a side with a code that names no side, and replacing sides, leave no object behind;
// a side someone else holds outlives its place.
TEST_F(Values, SidesReadOrReplacedLeaveNoObjectBehind)
{
    const Ref red = Colour(255, 0, 0);
    const Ref borders = cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{1}, red).ref();
    const struct {
        const char* Name;
        std::function<void()> Step;
    } cases[] = {
        {"get-side 3", [&] { cobrt::invoke(borders, "get-side", std::int32_t{3}); }},
        {"get-color 16", [&] { cobrt::invoke(borders, "get-color", std::int32_t{16}); }},
        {"get-thickness 0", [&] { cobrt::invoke(borders, "get-thickness", std::int32_t{0}); }},
        {"has-side 15", [&] { cobrt::invoke(borders, "has-side", std::int32_t{15}); }},
        {"set-border-sides 4", [&] { cobrt::invoke(borders, "set-border-sides", std::int32_t{4}, std::int32_t{2}, red); }},
        {"set-border-sides 3", [&] { cobrt::invoke(borders, "set-border-sides", std::int32_t{3}, std::int32_t{2}, red); }},
    };
    // Each step runs 20000 times and the number of live objects must not grow with it, so even one
    // object left per call would show.
    for (const auto& c : cases)
        om_test::ExpectFlat(c.Name, 20000, cobrt::live_objects, c.Step);
    // Only the step with code 4 changed anything: S now has thickness 2. Code 3 with the same
    // thickness left N and W at 1.
    EXPECT_EQ(Spec(borders), "N,1,255,0,0,S,2,255,0,0,E,1,255,0,0,W,1,255,0,0");
    EXPECT_EQ(cobrt::invoke(borders, "get-thickness", std::int32_t{3}).int32(), 0);

    // Two ways of holding a side from outside: one handed out by the borders, one made here and
    // put in as N. Both places are then filled anew, yet the held sides still answer their first
    // thickness, 1 and 3.
    const Ref given = cobrt::invoke(borders, "get-side", std::int32_t{8}).ref();
    const Ref own = cobrt::invoke(Cls("ombrels-border-side"), "create", std::int32_t{3}, red).ref();
    cobrt::invoke(borders, "set-border-sides", std::int32_t{8}, std::int32_t{4}, red);
    cobrt::invoke(borders, "set-sides-without-color", std::int32_t{1}, own);
    cobrt::invoke(borders, "set-border-sides", std::int32_t{1}, std::int32_t{5}, red);
    EXPECT_EQ(cobrt::invoke(given, "get-thickness").int32(), 1);
    EXPECT_EQ(cobrt::invoke(own, "get-thickness").int32(), 3);

    // Finalized, the borders takes the sides it made and kept to itself with it.
    const std::uint32_t before = cobrt::live_objects();
    const Ref other = cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{1}, red).ref();
    cobrt::invoke(other, "get-side", std::int32_t{3});
    cobrt::invoke(other, "set-border-sides", std::int32_t{2}, std::int32_t{2}, red);
    cobrt::invoke(other, "finalize");
    EXPECT_EQ(cobrt::live_objects(), before);
    EXPECT_EQ(Raised(kNullSide), 0);
}

TEST_F(Values, ASideWithoutAColourIsBlackAndMustBeThin)
{
    // Thickness 0 without a colour is allowed: black is filled in, with a debug line but no error
    // entry.
    const Ref thin = cobrt::invoke(Cls("ombrels-border-side"), "create", std::int32_t{0}, Ref()).ref();
    EXPECT_EQ(ColourSpec(cobrt::invoke(thin, "get-color").ref()), "0,0,0");
    EXPECT_EQ(DebugLines(), Strings{"inside if condition of border-side"});
    EXPECT_EQ(Raised(kNullSide), 0);

    // The side is still made with its thickness of 2 and with black, but one error is raised.
    const Ref thick = cobrt::invoke(Cls("ombrels-border-side"), "create", std::int32_t{2}, Ref()).ref();
    EXPECT_EQ(Raised(kNullSide), 1);
    EXPECT_EQ(cobrt::invoke(thick, "get-thickness").int32(), 2);
    // This compares references and not specs, so the side must hold the same black object that
    // "get-black" answers.
    EXPECT_EQ(cobrt::invoke(thick, "get-color").ref(), Black());
    const Ref red = Colour(255, 0, 0);
    // A given colour is kept as it is, even with a thickness of -3.
    EXPECT_EQ(cobrt::invoke(cobrt::invoke(Cls("ombrels-border-side"), "create", std::int32_t{-3}, red).ref(),
                            "get-color")
                  .ref(),
              red);
}

TEST_F(Values, BordersFromAOneSideSpec)
{
    const Ref receiver = cobrt::invoke(Cls("ombrels-borders"), "create0").ref();
    // Code 4 is S, with thickness 2 and red. The other three sides are present with thickness 0
    // and black, so the spec names all four.
    const Ref made = cobrt::invoke(receiver, "create-borders-from-spec", "4,2,255,0,0").ref();
    EXPECT_EQ(Spec(made), "N,0,0,0,0,S,2,255,0,0,E,0,0,0,0,W,0,0,0,0");
    // Four lines are expected, not three, although only N, E and W end up without a given colour.
    EXPECT_EQ(Debugged("inside if condition of border-side"), 4);
    // The receiver only serves to make the call; the result is a new borders and the receiver
    // still has no sides.
    EXPECT_EQ(Spec(receiver), "");
    // Whole numbers, not first characters.
    EXPECT_EQ(Spec(cobrt::invoke(receiver, "create-borders-from-spec", "1,12,0,0,255").ref()),
              "N,12,0,0,255,S,0,0,0,0,E,0,0,0,0,W,0,0,0,0");
    EXPECT_EQ(Raised("Borders spec must be code,thickness,red,green,blue in decimal"), 0);
}

TEST_F(Values, BadOneSideSpecsGiveAResultAndOneRaise)
{
    const Ref receiver = cobrt::invoke(Cls("ombrels-borders"), "create0").ref();
    // 300 nines without a comma form one number far beyond 32 bits.
    const std::string longSpec(300, '9');
    const struct {
        std::string spec;
        // What could be read is kept. In "2,3,4,5,x6" the code, thickness, red and green hold and
        // only blue falls to 0, giving W,3,4,5,0. In "x,2,1,1,1" the code itself is unreadable, so
        // the thickness 2 reaches no side.
        const char* made;
    } table[] = {
        {"8", "N,0,0,0,0,S,0,0,0,0,E,0,0,0,0,W,0,0,0,0"},
        {"x,2,1,1,1", "N,0,0,0,0,S,0,0,0,0,E,0,0,0,0,W,0,0,0,0"},
        {"", "N,0,0,0,0,S,0,0,0,0,E,0,0,0,0,W,0,0,0,0"},
        {longSpec, "N,0,0,0,0,S,0,0,0,0,E,0,0,0,0,W,0,0,0,0"},
        {"2,3,4,5,x6", "N,0,0,0,0,S,0,0,0,0,E,0,0,0,0,W,3,4,5,0"},
    };
    int raises = 0;
    for (const auto& row : table) {
        // The text sits in a field without a NUL: nothing is read past it.
        TGuarded<400> field('\0');
        std::copy(row.spec.begin(), row.spec.end(), field.field().data());
        // The field is exactly as long as the spec. The empty spec gets one byte, which is a NUL
        // from the fill above, and so reads as empty text.
        const Ref made = cobrt::invoke(receiver, "create-borders-from-spec",
                                       cobrt::Field(field.field().data(), std::max<std::size_t>(row.spec.size(), 1)))
                             .ref();
        EXPECT_EQ(Spec(made), row.made) << row.spec.substr(0, 20);
        // The count goes up by one with each row, so a spec with several bad parts still raises
        // once.
        EXPECT_EQ(Raised("Borders spec must be code,thickness,red,green,blue in decimal"), ++raises)
            << row.spec.substr(0, 20);
    }
    EXPECT_EQ(Spec(receiver), "");
    // Fields past the fifth are not read.
    EXPECT_EQ(Spec(cobrt::invoke(receiver, "create-borders-from-spec", "2,3,4,5,6,x").ref()),
              "N,0,0,0,0,S,0,0,0,0,E,0,0,0,0,W,3,4,5,6");
    EXPECT_EQ(Raised("Borders spec must be code,thickness,red,green,blue in decimal"), raises);
}

TEST_F(Values, TheSpecIsBuiltWholeAndCutToTheCallersField)
{
    // This gives a spec too long for the usual field: each side takes 25 characters, and four of
    // them with three commas make 103.
    const Ref wide = cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{-2147483647}, Colour(255, 255, 255))
                         .ref();
    const std::string whole = "N,-2147483647,255,255,255,S,-2147483647,255,255,255,E,-2147483647,255,255,255,W,"
                              "-2147483647,255,255,255";
    TGuarded<200> big;
    cobrt::invoke(wide, "get-spec", big.field());
    EXPECT_EQ(big.z(), whole);
    TGuarded<100> field;
    cobrt::invoke(wide, "get-spec", field.field());
    // A field of 100 holds 99 characters and the closing NUL, so the last four characters are
    // lost. The field of 4 below keeps three, "N,-".
    EXPECT_EQ(field.z(), whole.substr(0, 99));
    EXPECT_TRUE(field.canary_intact());
    TGuarded<4> small;
    cobrt::invoke(wide, "get-spec", small.field());
    EXPECT_EQ(small.z(), "N,-");
    EXPECT_TRUE(small.canary_intact());
}

TEST_F(Values, InsetsSpecsAndEquality)
{
    // The order is top, left, bottom, right, in "create" as in the spec, which is why "set-bottom"
    // below changes the third number.
    const auto insets = [](std::int32_t t, std::int32_t l, std::int32_t b, std::int32_t r) {
        return cobrt::invoke(Cls("ombrels-insets"), "create", t, l, b, r).ref();
    };
    const Ref a = insets(1, 2, 3, 4);
    EXPECT_EQ(Spec(a), "1,2,3,4");
    cobrt::invoke(a, "set-bottom", std::int32_t{0});
    EXPECT_EQ(Spec(a), "1,2,0,4");
    EXPECT_EQ(Spec(insets(0, 0, 0, 0)), "0,0,0,0");
    EXPECT_EQ(Spec(insets(-1, 20, 300, -4000)), "-1,20,300,-4000");

    const Ref parsed = cobrt::invoke(Cls("ombrels-insets"), "create-inset-from-spec", "5,10,5,10").ref();
    const auto values = [](Ref i) {
        std::string s;
        for (const char* getter : {"get-top", "get-left", "get-bottom", "get-right"})
            s += std::to_string(cobrt::invoke(i, getter).int32()) + ";";
        return s;
    };
    EXPECT_EQ(values(parsed), "5;10;5;10;");
    const Ref two = cobrt::invoke(Cls("ombrels-insets"), "create-inset-from-spec", "2,2,2,2").ref();
    // Equality goes by the four values, not by identity. Null and an object of another class
    // answer 0, and so does a difference in the last value alone.
    EXPECT_EQ(cobrt::invoke(two, "obj-equals", insets(2, 2, 2, 2)).flag(), 1);
    EXPECT_EQ(cobrt::invoke(two, "obj-equals", two).flag(), 1);
    EXPECT_EQ(cobrt::invoke(two, "obj-equals", insets(2, 2, 2, 3)).flag(), 0);
    EXPECT_EQ(cobrt::invoke(two, "obj-equals", Ref()).flag(), 0);
    EXPECT_EQ(cobrt::invoke(two, "obj-equals", Colour(2, 2, 2)).flag(), 0);
    // Bottom is left out on purpose: the 2 that remains in third place shows that no setter
    // touched a neighbour's value.
    for (const char* setter : {"set-top", "set-left", "set-right"})
        cobrt::invoke(two, setter, std::int32_t{7});
    EXPECT_EQ(Spec(two), "7,7,2,7");
    EXPECT_EQ(Raised("Insets spec must be top,left,bottom,right in decimal"), 0);

    // A short or bad spec: the insets all the same, and one raise.
    const Ref shortOne = cobrt::invoke(Cls("ombrels-insets"), "create-inset-from-spec", "1,2").ref();
    EXPECT_EQ(values(shortOne), "1;2;0;0;");
    EXPECT_EQ(Raised("Insets spec must be top,left,bottom,right in decimal"), 1);
    // Two fields are bad, the empty one and "+-4", since only one sign is allowed. Both read as 0,
    // and together they raise once, which brings the total to 2.
    const Ref bad = cobrt::invoke(Cls("ombrels-insets"), "create-inset-from-spec", "1,,3,+-4").ref();
    EXPECT_EQ(values(bad), "1;0;3;0;");
    EXPECT_EQ(Raised("Insets spec must be top,left,bottom,right in decimal"), 2);
}

// An insets whose reads are heard.
class HeardInsets : public OmbrelsInsets {
public:
    using Super = OmbrelsInsets;
    static constexpr std::string_view cobol_name = "windows-test-heard-insets";
    std::int32_t heard_top()
    {
        Hear("get-top");
        return get_top();
    }
    static void define(cobrt::ClassDef<HeardInsets>& c) { c.method("get-top", &HeardInsets::heard_top); }
};

const cobrt::Registrar<HeardInsets> gHeardInsets;

TEST_F(Values, EqualityWithItselfReadsNothing)
{
    const Ref a = cobrt::invoke(Cls("windows-test-heard-insets"), "create", 1, 2, 3, 4).ref();
    EXPECT_EQ(cobrt::invoke(a, "obj-equals", a).flag(), 1);
    // An object compared with itself must be answered before any getter is called.
    EXPECT_TRUE(Heard().empty());
    const Ref b = cobrt::invoke(Cls("ombrels-insets"), "create", 1, 2, 3, 4).ref();
    EXPECT_EQ(cobrt::invoke(b, "obj-equals", a).flag(), 1);
    // Here the heard insets is the argument. Its "get-top" is noted exactly once, which shows that
    // the other object is read by method name, so a derived class's getter counts.
    EXPECT_EQ(Heard(), Strings{"get-top"});
    // A finalized other is no insets.
    const Ref gone = cobrt::invoke(Cls("ombrels-insets"), "create", 1, 2, 3, 4).ref();
    cobrt::invoke(gone, "finalize");
    EXPECT_EQ(cobrt::invoke(b, "obj-equals", gone).flag(), 0);
}

TEST_F(Values, AWorkingDialogKeepsItsTwoFieldsByteForByte)
{
    cobrt::PicX<100> title, message, full;
    title.set_padded("Please wait");
    message.set_padded("Saving");
    // Fills the field to its last byte, with no blank or NUL at the end, so a copy that stopped
    // one short would be noticed.
    full.set_padded(std::string(100, 'm'));
    const Ref dialog = cobrt::invoke(Cls("ombrels-working-dialog"), "create", title, message).ref();
    TGuarded<100> out;
    cobrt::invoke(dialog, "get-title", out.field());
    EXPECT_EQ(out.bytes(), title.bytes());
    cobrt::invoke(dialog, "get-message", out.field());
    EXPECT_EQ(out.bytes(), message.bytes());
    cobrt::invoke(dialog, "set-message", full);
    // The title is read again after "set-message", and below the message after "set-title", to
    // show that neither setter writes into the other field.
    cobrt::invoke(dialog, "get-title", out.field());
    EXPECT_EQ(out.bytes(), title.bytes());
    cobrt::invoke(dialog, "get-message", out.field());
    EXPECT_EQ(out.bytes(), full.bytes());
    EXPECT_TRUE(out.canary_intact());
    cobrt::invoke(dialog, "set-title", full);
    cobrt::invoke(dialog, "get-message", out.field());
    EXPECT_EQ(out.bytes(), full.bytes());

    // Two dialogs keep their texts apart; the class answers new through the base.
    const Ref other = cobrt::invoke(Cls("ombrels-working-dialog"), "create", message, title).ref();
    cobrt::invoke(other, "get-title", out.field());
    EXPECT_EQ(out.bytes(), message.bytes());
    // The dialog descends from "base" directly and is not an "omb-base".
    EXPECT_EQ(cobrt::is_type_of(other, Cls("omb-base")), 0);
    EXPECT_EQ(cobrt::is_type_of(other, Cls("base")), 1);
}

} // namespace
