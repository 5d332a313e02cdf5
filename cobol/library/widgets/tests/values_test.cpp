// Colour and font values as the components take them: spec texts, the range
// check and its log lines, the shared constants, font styles and reading a
// font back from its spec.
#include "support.hpp"

#include <algorithm>
#include <string>
#include <vector>

using foundation_test::cls;
using foundation_test::TGuarded;
using foundation_test::TLibraryTest;
using foundation_test::TRecordingHandler;
using cobrt::Flag;
using cobrt::Ref;

namespace {

// Reads a text getter into a 100-character field and returns what stands before the NUL. The
// canary check makes each use also a test that the getter writes nothing past its field. It is an
// EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
std::string Text(Ref object, std::string_view getter)
{
    TGuarded<100> out;
    cobrt::invoke(object, getter, out.field());
    EXPECT_TRUE(out.canary_intact());
    return std::string(out.z());
}

std::string Spec(Ref object) { return Text(object, "get-spec"); }

Ref Colour(std::int32_t r, std::int32_t g, std::int32_t b)
{
    return cobrt::invoke(cls("ombrels-color"), "create", r, g, b).ref();
}

Ref Font(std::string_view name, std::string_view style, std::int32_t size)
{
    return cobrt::invoke(cls("ombrels-font"), "create", name, style, size).ref();
}

class Values : public TLibraryTest {};

TEST_F(Values, ColourChannelsOutOfRangeRaiseEachAndAreKept)
{
    struct Case {
        std::int32_t r, g, b;
        const char* spec;
        // One raise for each channel outside 0 to 255, not one for each colour: -1,300,0 gives 2,
        // while 256,0,0 gives 1. The spec still shows the values as given.
        std::size_t raises;
    } cases[] = {{0, 0, 0, "0,0,0", 0}, {255, 255, 255, "255,255,255", 0}, {255, 200, 0, "255,200,0", 0},
                 {256, 0, 0, "256,0,0", 1}, {-1, 300, 0, "-1,300,0", 2}, {0, 0, -2147483647 - 1, "0,0,-2147483648", 1}};
    for (const Case& c : cases) {
        // Must exist before the colour, because create itself raises; a new one for each case
        // keeps the count from carrying over.
        TRecordingHandler handler;
        const Ref colour = Colour(c.r, c.g, c.b);
        EXPECT_EQ(Spec(colour), c.spec);
        EXPECT_EQ(cobrt::invoke(colour, "get-red").int32(), c.r);
        EXPECT_EQ(cobrt::invoke(colour, "get-green").int32(), c.g);
        EXPECT_EQ(cobrt::invoke(colour, "get-blue").int32(), c.b);
        const auto raises = handler.raises();
        ASSERT_EQ(raises.size(), c.raises) << c.spec;
        for (const auto& raise : raises) {
            // The raiser is the colour that create then returns, so a bad channel does not stop
            // the object from being made.
            EXPECT_EQ(raise.raiser, colour);
            EXPECT_EQ(raise.texts, std::vector<std::string>{"Color values must be 0 <= x <=255"});
        }
    }
}

// No recording handler is set here, so the raises reach the library's own handler and end up in
// the log lines.
TEST_F(Values, EachRaiseIsLoggedAsThreeErrorLinesByTheLibrarysHandler)
{
    Colour(-1, 300, 0);
    const std::vector<std::string> one = {"ERROR COBOL-Ombrel: Exception raised in Ombrels Cobol API class:",
                                          "ERROR COBOL-Ombrel: ombrels-color",
                                          "ERROR COBOL-Ombrel: Color values must be 0 <= x <=255"};
    std::vector<std::string> twice = one;
    // Two bad channels, -1 and 300, give the same three lines twice, six in all, as the text does
    // not name the channel. The copy comes from a separate vector because a vector must not insert
    // a range of itself.
    twice.insert(twice.end(), one.begin(), one.end());
    EXPECT_EQ(lines(), twice);
}

TEST_F(Values, NamedColoursAreSharedAndOutliveTheirFirstCaller)
{
    const struct {
        const char* getter;
        const char* spec;
    } constants[] = {{"get-white", "255,255,255"}, {"get-light-gray", "192,192,192"}, {"get-gray", "128,128,128"},
                     {"get-dark-gray", "64,64,64"},  {"get-black", "0,0,0"},           {"get-red", "255,0,0"},
                     {"get-pink", "255,175,175"},   {"get-orange", "255,200,0"},       {"get-yellow", "255,255,0"},
                     {"get-green", "0,255,0"},      {"get-magenta", "255,0,255"},      {"get-cyan", "0,255,255"},
                     {"get-blue", "0,0,255"}};
    const cobrt::Group session = cobrt::create_group();
    {
        // First use inside a session that then ends: the constants stay.
        const cobrt::GroupScope scope(session);
        // Only white is first made inside the session; the other constants are first asked for
        // after the session is released.
        cobrt::invoke(cls("ombrels-color"), "get-white");
    }
    cobrt::release_group(session);
    std::vector<Ref> seen;
    for (const auto& c : constants) {
        const Ref first = cobrt::invoke(cls("ombrels-color"), c.getter).ref();
        ASSERT_TRUE(cobrt::alive(first)) << c.getter;
        // A second call must answer the same object, not just an equal colour.
        EXPECT_EQ(cobrt::invoke(cls("ombrels-color"), c.getter).ref(), first);
        EXPECT_EQ(Spec(first), c.spec) << c.getter;
        // No two constants may share an object, so each is looked for among those already seen.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), first), 0) << c.getter;
        seen.push_back(first);
    }
    // The same names on a colour are its channels.
    const Ref cyan = cobrt::invoke(cls("ombrels-color"), "get-cyan").ref();
    // On the class get-red answers the shared red; on cyan, 0,255,255, it answers that colour's
    // red channel, 0.
    EXPECT_EQ(cobrt::invoke(cyan, "get-red").int32(), 0);
    EXPECT_EQ(cobrt::invoke(cyan, "get-blue").int32(), 255);
    // create always makes a new colour.
    EXPECT_NE(Colour(1, 2, 3), Colour(1, 2, 3));
    // Equal channels do not make the same object: create never hands out the shared white.
    EXPECT_NE(Colour(255, 255, 255), cobrt::invoke(cls("ombrels-color"), "get-white").ref());
}

TEST_F(Values, FontSpecAndTheNullFont)
{
    const Ref font = Font("Courier New", "P", 14);
    EXPECT_EQ(Spec(font), "Courier New,P,14");

    TGuarded<100> out;
    cobrt::invoke(cls("ombrels-font"), "get-safe-spec", font, out.field());
    EXPECT_EQ(out.z(), "Courier New,P,14");
    // The class method takes the font as an argument, so a null font can be asked for its spec.
    // The field still holds the longer text of the call before; the whole of it is compared to
    // show that nothing is left over: 4 characters, a NUL and 95 blanks make 100.
    cobrt::invoke(cls("ombrels-font"), "get-safe-spec", Ref(), out.field());
    EXPECT_EQ(out.bytes(), "null" + std::string(1, '\0') + std::string(95, ' '));
    EXPECT_TRUE(out.canary_intact());

    // A name that fills its field: the font text is cut to the caller's field.
    TGuarded<20> small;
    cobrt::invoke(Font(std::string(150, 'n'), "B", 9), "get-spec", small.field());
    // The last of the 20 characters is kept for the NUL, so 19 remain and the style and size are
    // lost.
    EXPECT_EQ(small.z(), std::string(19, 'n'));
    EXPECT_TRUE(small.canary_intact());
}

TEST_F(Values, FontStylesAndFontsReadFromTheirSpec)
{
    // Missing parts become Dialog, P and 11, and parts after the third are ignored. An empty style
    // stays empty instead of becoming P. A size that is no number or does not fit 32 bits, such as
    // x1 or 99999999999, becomes 11, but -3 is kept.
    struct Case {
        const char* spec;
        const char* name;
        const char* style;
        std::int32_t size;
        // The flags go by the exact style text: O is both bold and italic, while BI, an empty
        // style and a P with blanks around it set none of the three.
        Flag plain, bold, italic;
    } cases[] = {
        {"Arial,B,14", "Arial", "B", 14, 0, 1, 0},       {"null", "Dialog", "P", 11, 1, 0, 0},
        {"Mono,I", "Mono", "I", 11, 0, 0, 1},            {"Serif,O,12,extra", "Serif", "O", 12, 0, 1, 1},
        {"Sans", "Sans", "P", 11, 1, 0, 0},              {"Sans,,x1", "Sans", "", 11, 0, 0, 0},
        {" Sans , P , 14", " Sans ", " P ", 11, 0, 0, 0}, {"A,BI,-3", "A", "BI", -3, 0, 0, 0},
        {"A,P,99999999999", "A", "P", 11, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const Ref font = cobrt::invoke(cls("ombrels-font"), "create-font-from-spec", c.spec).ref();
        // Stops the test before the getters are called on something that is not a font.
        ASSERT_TRUE(cobrt::is_type_of(font, cls("ombrels-font"))) << c.spec;
        EXPECT_EQ(Text(font, "get-name"), c.name) << c.spec;
        EXPECT_EQ(Text(font, "get-style"), c.style) << c.spec;
        EXPECT_EQ(cobrt::invoke(font, "get-size").int32(), c.size) << c.spec;
        EXPECT_EQ(cobrt::invoke(font, "is-plain").flag(), c.plain) << c.spec;
        EXPECT_EQ(cobrt::invoke(font, "is-bold").flag(), c.bold) << c.spec;
        EXPECT_EQ(cobrt::invoke(font, "is-italic").flag(), c.italic) << c.spec;
    }
    const Ref arial = cobrt::invoke(cls("ombrels-font"), "create-font-from-spec", "Arial,B,14").ref();
    EXPECT_EQ(Spec(arial), "Arial,B,14");

    // The getters move the whole field: the name, a NUL, then blanks.
    TGuarded<100> name;
    cobrt::invoke(arial, "get-name", name.field());
    EXPECT_EQ(name.bytes(), "Arial" + std::string(1, '\0') + std::string(94, ' '));
}

TEST_F(Values, FontsAreEqualByNameStyleAndSize)
{
    const Ref arial = Font("Arial", "B", 14);
    EXPECT_EQ(cobrt::invoke(arial, "equals", Font("Arial", "B", 14)).flag(), 1);
    EXPECT_EQ(cobrt::invoke(arial, "equals", arial).flag(), 1);
    // Each of the first three differs in one part only, the third just in the case of its name; a
    // null reference and an object of another class also answer 0.
    for (const Ref other : {Font("Arial", "B", 12), Font("Arial", "P", 14), Font("arial", "B", 14), Ref(),
                            Colour(1, 2, 3)})
        EXPECT_EQ(cobrt::invoke(arial, "equals", other).flag(), 0);
}

TEST_F(Values, WrongArgumentsAreRefusedAndChangeNothing)
{
    TRecordingHandler handler;
    EXPECT_FALSE(cobrt::invoke(cls("ombrels-color"), "create", "red", 0, 0).ref());
    EXPECT_FALSE(cobrt::invoke(cls("ombrels-font"), "create", "Arial", 14).ref());
    const auto raises = handler.raises();
    // Each refused call gives a null reference and one raise; the count is asserted first because
    // the next line indexes the list.
    ASSERT_EQ(raises.size(), 2u);
    EXPECT_EQ(raises[0].texts, std::vector<std::string>{"Wrong arguments for method \"create\""});
}

} // namespace
