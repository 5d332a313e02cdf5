// Colour and font values as the components take them: spec texts, the range
// check and the shared constants.
#include "support.hpp"

#include <string>
#include <vector>

using foundation_test::cls;
using foundation_test::TGuarded;
using foundation_test::TLibraryTest;
using foundation_test::TRecordingHandler;
using cobrt::Ref;

namespace {

std::string Spec(Ref object)
{
    TGuarded<100> out;
    cobrt::invoke(object, "get-spec", out.field());
    EXPECT_TRUE(out.canary_intact());
    return std::string(out.z());
}

class Values : public TLibraryTest {};

TEST_F(Values, ColourChannelsOutOfRangeRaiseEachAndAreKept)
{
    struct Case {
        std::int32_t r, g, b;
        const char* spec;
        std::size_t raises;
    } cases[] = {{0, 0, 0, "0,0,0", 0}, {255, 200, 0, "255,200,0", 0}, {256, 0, 0, "256,0,0", 1},
                 {-1, 300, 0, "-1,300,0", 2}};
    for (const Case& c : cases) {
        TRecordingHandler handler;
        const Ref colour = cobrt::invoke(cls("ombrels-color"), "create", c.r, c.g, c.b).ref();
        EXPECT_EQ(Spec(colour), c.spec);
        EXPECT_EQ(cobrt::invoke(colour, "get-red").int32(), c.r);
        const auto raises = handler.raises();
        ASSERT_EQ(raises.size(), c.raises) << c.spec;
        for (const auto& raise : raises) {
            EXPECT_EQ(raise.raiser, colour);
            EXPECT_EQ(raise.texts, std::vector<std::string>{"Color values must be 0 <= x <=255"});
        }
    }
}

TEST_F(Values, NamedColoursAreSharedAndOutliveTheirFirstCaller)
{
    const struct {
        const char* getter;
        const char* spec;
    } constants[] = {{"get-white", "255,255,255"}, {"get-light-gray", "192,192,192"}, {"get-gray", "128,128,128"},
                     {"get-black", "0,0,0"}};
    const cobrt::Group session = cobrt::create_group();
    {
        // First use inside a session that then ends: the constants stay.
        const cobrt::GroupScope scope(session);
        cobrt::invoke(cls("ombrels-color"), "get-white");
    }
    cobrt::release_group(session);
    for (const auto& c : constants) {
        const Ref first = cobrt::invoke(cls("ombrels-color"), c.getter).ref();
        ASSERT_TRUE(cobrt::alive(first)) << c.getter;
        EXPECT_EQ(cobrt::invoke(cls("ombrels-color"), c.getter).ref(), first);
        EXPECT_EQ(Spec(first), c.spec);
    }
}

TEST_F(Values, FontSpecAndTheNullFont)
{
    const Ref font = cobrt::invoke(cls("ombrels-font"), "create", "Courier New", "P", std::int32_t{14}).ref();
    EXPECT_EQ(Spec(font), "Courier New,P,14");

    TGuarded<100> out;
    cobrt::invoke(cls("ombrels-font"), "get-safe-spec", font, out.field());
    EXPECT_EQ(out.z(), "Courier New,P,14");
    cobrt::invoke(cls("ombrels-font"), "get-safe-spec", Ref(), out.field());
    EXPECT_EQ(out.bytes(), "null" + std::string(1, '\0') + std::string(95, ' '));
    EXPECT_TRUE(out.canary_intact());
}

} // namespace
