// Typed values: constraint bounds, dates, and the typed fields' texts and
// parsing through the run time's NUMVAL and numeric moves.
#include "windows_fixture.h"

#include <string>

namespace {

using namespace windows_test;
using foundation_test::TGuarded;

// ---------------------------------------------------------------------------
// Constraints

class Constraints : public TWindowsTest {
protected:
    static Ref New(std::string_view cls) { return cobrt::invoke(Cls(cls), "create").ref(); }
    template <class V>
    static Flag Passes(Ref constraints, V value)
    {
        return cobrt::invoke(constraints, "passes-constraints", value).flag();
    }
};

TEST_F(Constraints, IntegerBoundsAreInclusiveAndEachCanBeDropped)
{
    const Ref c = New("ombrels-int-constraints");
    for (const std::int32_t v : {INT32_MIN, 0, INT32_MAX})
        EXPECT_EQ(Passes(c, v), 1) << "no bounds: " << v;
    cobrt::invoke(c, "set-min", std::int32_t{1});
    cobrt::invoke(c, "set-max", std::int32_t{10});
    const struct {
        std::int32_t value;
        Flag passes;
    } cases[] = {{1, 1}, {10, 1}, {5, 1}, {0, 0}, {11, 0}, {-11, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(Passes(c, k.value), k.passes) << k.value;
    cobrt::invoke(c, "un-set-max");
    EXPECT_EQ(Passes(c, std::int32_t{11}), 1);
    EXPECT_EQ(Passes(c, std::int32_t{0}), 0);
    cobrt::invoke(c, "set-max", std::int32_t{5});
    EXPECT_EQ(Passes(c, std::int32_t{6}), 0) << "a later set-max applies again";
    cobrt::invoke(c, "un-set-min");
    EXPECT_EQ(Passes(c, std::int32_t{-100}), 1);
    // Bounds that exclude each other let nothing through.
    cobrt::invoke(c, "set-min", std::int32_t{7});
    for (const std::int32_t v : {4, 5, 6, 7})
        EXPECT_EQ(Passes(c, v), 0) << v;
}

TEST_F(Constraints, DecimalBoundsAreInclusiveAndEachCanBeDropped)
{
    const Ref c = New("ombrels-double-constraints");
    EXPECT_EQ(Passes(c, -1e300), 1);
    cobrt::invoke(c, "set-min", 1.5);
    cobrt::invoke(c, "set-max", 2.5);
    const struct {
        double value;
        Flag passes;
    } cases[] = {{1.5, 1}, {2.5, 1}, {2.0, 1}, {1.4, 0}, {2.6, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(Passes(c, k.value), k.passes) << k.value;
    cobrt::invoke(c, "un-set-min");
    EXPECT_EQ(Passes(c, 1.4), 1);
    cobrt::invoke(c, "set-min", 3.0);
    EXPECT_EQ(Passes(c, 2.0), 0);
    EXPECT_EQ(Passes(c, 3.0), 0);
}

// ---------------------------------------------------------------------------
// Dates

class Dates : public TWindowsTest {
protected:
    static std::string Date(Ref date)
    {
        TGuarded<100> text;
        cobrt::invoke(date, "get-date", text.field());
        EXPECT_TRUE(text.canary_intact());
        return std::string(text.z());
    }
};

TEST_F(Dates, DigitsAtTheirPlacesAreTakenWithSlashesAndAnythingElseIsRefused)
{
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"25/12/2004", "25/12/2004"}, {"25-12-2004", "25/12/2004"}, {"25.12.2004", "25/12/2004"},
        {"31/02/2004", "31/02/2004"}, {"99x99x9999", "99/99/9999"}, {"01/01/1999 and more", "01/01/1999"},
        {"1/2/2004", nullptr},        {"", nullptr},                {"2a/12/2004", nullptr},
        {"25/12/200 ", nullptr},      {" 5/12/2004", nullptr},      {"25/12/-004", nullptr},
        {"hello", nullptr},
    };
    for (const auto& c : cases) {
        const Ref date = cobrt::invoke(Cls("ombrels-date"), "create").ref();
        EXPECT_EQ(Date(date), "00/00/0000");
        cobrt::invoke(date, "set-date", "11/11/1111");
        cobrt::invoke(date, "set-date", c.text);
        EXPECT_EQ(Date(date), c.stored ? c.stored : "11/11/1111") << c.text;
    }
}

TEST_F(Dates, TheDateFillsTheCallersFieldToItsSize)
{
    const Ref date = cobrt::invoke(Cls("ombrels-date"), "create").ref();
    cobrt::invoke(date, "set-date", "24/12/2004");
    TGuarded<10> exact;
    TGuarded<4> small;
    cobrt::invoke(date, "get-date", exact.field());
    cobrt::invoke(date, "get-date", small.field());
    EXPECT_EQ(exact.bytes(), "24/12/2004");
    EXPECT_EQ(small.bytes(), "24/1");
    EXPECT_TRUE(exact.canary_intact() && small.canary_intact());

    // A ten-byte field without a NUL is read whole; a NUL inside ends the text.
    const Ref other = cobrt::invoke(Cls("ombrels-date"), "create").ref();
    cobrt::invoke(other, "set-date", exact.field());
    EXPECT_EQ(Date(other), "24/12/2004");
    cobrt::invoke(other, "set-date", std::string_view("01/01\0/1999", 11));
    EXPECT_EQ(Date(other), "24/12/2004");
}

} // namespace
