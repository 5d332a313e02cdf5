// Typed values: constraint bounds, dates, and the typed fields' texts and
// parsing through the run time's NUMVAL and numeric moves.
#include "placed_fixture.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace widgets_test;
using foundation_test::TGuarded;

// Infinity and NaN serve as input that the fields' set-double has to refuse while keeping the
// earlier value.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Constraints

class Constraints : public TWindowsTest {
protected:
    // Makes a constraints object that belongs to no field, so the bounds are tested apart from any
    // parsing.
    static Ref New(std::string_view cls) { return cobrt::invoke(Cls(cls), "create").ref(); }
    // The deduced type V decides which kind of argument reaches the method. Callers therefore
    // spell out std::int32_t for integer bounds and write double literals for decimal ones.
    template <class V>
    static Flag Passes(Ref constraints, V value)
    {
        return cobrt::invoke(constraints, "passes-constraints", value).flag();
    }
};

TEST_F(Constraints, IntegerBoundsAreInclusiveAndEachCanBeDropped)
{
    const Ref c = New("ombrels-int-constraints");
    // Both ends of the 32-bit range pass, so an absent bound must not act as a narrower default.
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
    // Only the upper bound goes: 11 passes now, while 0 still fails the minimum of 1.
    cobrt::invoke(c, "un-set-max");
    EXPECT_EQ(Passes(c, std::int32_t{11}), 1);
    EXPECT_EQ(Passes(c, std::int32_t{0}), 0);
    cobrt::invoke(c, "set-max", std::int32_t{5});
    EXPECT_EQ(Passes(c, std::int32_t{6}), 0) << "a later set-max applies again";
    // The maximum of 5 stays in force, and -100 lies below it.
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
    // A large negative value shows that the missing lower bound is not the smallest positive
    // double, which is what std::numeric_limits<double>::min() would give.
    EXPECT_EQ(Passes(c, -1e300), 1);
    cobrt::invoke(c, "set-min", 1.5);
    cobrt::invoke(c, "set-max", 2.5);
    // 1.5, 2.0 and 2.5 are exact in binary, so the inclusive cases do not hang on rounding.
    const struct {
        double value;
        Flag passes;
    } cases[] = {{1.5, 1}, {2.5, 1}, {2.0, 1}, {1.4, 0}, {2.6, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(Passes(c, k.value), k.passes) << k.value;
    cobrt::invoke(c, "un-set-min");
    EXPECT_EQ(Passes(c, 1.4), 1);
    // The maximum is still 2.5, so a minimum of 3.0 shuts everything out: 2.0 is too small and 3.0
    // too large.
    cobrt::invoke(c, "set-min", 3.0);
    EXPECT_EQ(Passes(c, 2.0), 0);
    EXPECT_EQ(Passes(c, 3.0), 0);
}

// ---------------------------------------------------------------------------
// Dates

class Dates : public TWindowsTest {
protected:
    // Reads the date into a guarded 100-byte field and returns the text up to its NUL. The canary
    // check fails the test if the getter writes past the field.
    static std::string Date(Ref date)
    {
        TGuarded<100> text;
        cobrt::invoke(date, "get-date", text.field());
        EXPECT_TRUE(text.canary_intact());
        return std::string(text.z());
    }
};

// Digits must stand at places 1, 2, 4, 5 and 7 to 10. Whatever stands at places 3 and 6 is
// replaced by a slash, and text after place 10 is dropped. The calendar is not consulted, so
// 31/02/2004 and 99/99/9999 are stored. In "1/2/2004" the second place holds a slash and not a
// digit, so the whole text is refused.
TEST_F(Dates, DigitsAtTheirPlacesAreTakenWithSlashesAndAnythingElseIsRefused)
{
    const struct {
        const char* text;
        // A null pointer marks a text that must be refused.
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
        // Seeding a date first makes a refusal visible: the old date has to survive, and neither a
        // reset to 00/00/0000 nor a half-written date would pass.
        cobrt::invoke(date, "set-date", "11/11/1111");
        cobrt::invoke(date, "set-date", c.text);
        EXPECT_EQ(Date(date), c.stored ? c.stored : "11/11/1111") << c.text;
    }
}

TEST_F(Dates, TheDateFillsTheCallersFieldToItsSize)
{
    const Ref date = cobrt::invoke(Cls("ombrels-date"), "create").ref();
    cobrt::invoke(date, "set-date", "24/12/2004");
    // Ten bytes hold the date with no room for a NUL, and four bytes cut it to "24/1". The checks
    // therefore compare whole bytes, since neither field has a terminator to stop at.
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
    // The explicit length of 11 keeps the NUL and what follows it in the argument. The text then
    // ends after "01/01", is too short for a date and leaves the earlier one standing.
    cobrt::invoke(other, "set-date", std::string_view("01/01\0/1999", 11));
    EXPECT_EQ(Date(other), "24/12/2004");
}

// ---------------------------------------------------------------------------
// Typed fields

class TypedFields : public TPlacedWidgetsTest {
protected:
    // The value a getter answers, as a double.
    static double Value(Ref field)
    {
        // The integer field has its own getter name, and every other class passed in is asked
        // through get-double.
        const bool whole = cobrt::class_name_of(field) == "ombrels-int-field";
        const cobrt::Value v = cobrt::invoke(field, whole ? "get-int" : "get-double");
        // The kind of the returned value, not the class, decides how it is read, and an integer is
        // widened to double without loss.
        return v.kind() == cobrt::Kind::int32 ? v.int32() : v.real();
    }

    // A text handed to parsevalue: taken as the value, or refused (nullopt)
    // with the earlier value kept.
    struct Parse {
        std::string text;
        std::optional<double> taken;
    };
    // The cases run in order on one field, so each starts from the value the one before left.
    // After a taken "12", a refused "abc" must still read 12. Moving or removing a case changes
    // what the refused ones after it are compared with.
    void ExpectParses(Ref field, const std::vector<Parse>& cases)
    {
        for (const Parse& c : cases) {
            const double before = Value(field);
            const std::string shown = Shown(field);
            TGuarded<100> text;
            // The field has 100 bytes, so the 99-character texts in the tables are the longest
            // that leave room for a NUL.
            text.field().set_z_nul_filled(c.text);
            const Flag accepted = cobrt::invoke(field, "parsevalue", text.field()).flag();
            EXPECT_EQ(accepted, c.taken ? 1 : 0) << "\"" << c.text << "\"";
            // The comparison is exact, so an expected value must be the very double that the
            // parsing yields.
            EXPECT_EQ(Value(field), c.taken.value_or(before)) << "\"" << c.text << "\"";
            EXPECT_EQ(Shown(field), shown) << "parsevalue sends nothing";
            EXPECT_TRUE(text.canary_intact());
        }
    }

};

const char* const kTypedFields[] = {"ombrels-typed-field", "ombrels-int-field", "ombrels-double-field",
                                    "ombrels-number-field", "ombrels-date-field"};

TEST_F(TypedFields, EachRegistersAsATextFieldWithEveryTextFieldSetting)
{
    for (const char* cls : kTypedFields) {
        const Ref field = Placed(cls);
        const TMfComponent* host = ComponentOf(field);
        // All five classes register with the type "E" and an empty argument, so the client sees an
        // ordinary text field.
        EXPECT_EQ(host->GetType() + ":" + host->GetArg(), "E:") << cls;
        cobrt::invoke(field, "set-width", std::int32_t{40});
        // A flag of 2 is stored as "1", like any other value that is not zero.
        cobrt::invoke(field, "set-password-mode", Flag{2});
        EXPECT_EQ(host->GetAttribute("w", ""), "40") << cls;
        EXPECT_EQ(host->GetAttribute("pwm", ""), "1") << cls;
        // The input font colour is recorded only.
        const std::string spec = ComponentOf(field)->GetSpecification();
        cobrt::invoke(field, "set-input-font-color", cobrt::invoke(Cls("ombrels-color"), "get-black").ref());
        cobrt::invoke(field, "set-input-font-color", Ref());
        EXPECT_EQ(ComponentOf(field)->GetSpecification(), spec) << cls;
        // No value is shown until one is set, even though the number fields already answer 0 from
        // their getters.
        EXPECT_EQ(Shown(field), "") << cls;
    }
}

TEST_F(TypedFields, IntegerFieldShowsItsValueAndTakesWholeNumbersOf32Bits)
{
    const Ref field = Placed("ombrels-int-field");
    EXPECT_EQ(cobrt::invoke(field, "get-int").int32(), 0);
    // Both ends of the 32-bit range are included. INT32_MIN has no positive counterpart in 32
    // bits, so a conversion that negates first would fail on it.
    const std::pair<std::int32_t, const char*> shown[] = {
        {42, "42"}, {-42, "-42"}, {0, "0"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& [value, text] : shown) {
        cobrt::invoke(field, "set-int", value);
        EXPECT_EQ(Shown(field), text);
        EXPECT_EQ(cobrt::invoke(field, "get-int").int32(), value);
    }
    cobrt::invoke(field, "set-int", std::int32_t{1});
    // A sign may lead or trail, and CR or DB in either case means negative, so "4 CR" is -4. A
    // fraction is allowed only when it is zero: "7.0" gives 7, while "3.5" is refused and not
    // rounded. One past either end of the range, such as 2147483648, is refused and does not wrap.
    // The text ends at its first NUL, so the 34 behind it is not read.
    ExpectParses(field, {{"  7 ", 7},
                         {"7-", -7},
                         {"4 CR", -4},
                         {"5 db", -5},
                         {"+12", 12},
                         {"7.0", 7},
                         {"-2147483648", INT32_MIN},
                         {"2147483647", INT32_MAX},
                         {std::string("12\0 34", 6), 12},
                         {"abc", {}},
                         {"3.5", {}},
                         {"1e3", {}},
                         {"2147483648", {}},
                         {"-2147483649", {}},
                         {"", {}},
                         {"-", {}},
                         {"--5", {}},
                         {"1.2.3", {}},
                         {"1,5", {}},
                         {"\xC3\xA9", {}},
                         {std::string(99, '9'), {}},
                         {std::string(98, ' ') + "8", 8}});
}

TEST_F(TypedFields, DecimalFieldShowsTheShortestTextThatReadsBack)
{
    const Ref field = Placed("ombrels-double-field");
    EXPECT_EQ(Value(field), 0.0);
    // The text never uses an exponent, so 1e20 is written out in 21 digits, and negative zero
    // loses its sign. The double nearest to 1e23 lies slightly below it, yet the shortest text
    // that reads back is still a 1 with 23 zeros.
    const std::pair<double, const char*> shown[] = {{12.75, "12.75"}, {12.0, "12"},     {-12.75, "-12.75"},
                                                    {0.1, "0.1"},     {-0.0, "0"},      {1e20, "100000000000000000000"},
                                                    {1e-5, "0.00001"}, {0.3, "0.3"},
                                                    {1e23, "100000000000000000000000"}, {-1.5e-7, "-0.00000015"},
                                                    {123456.789, "123456.789"}};
    for (const auto& [value, text] : shown) {
        cobrt::invoke(field, "set-double", value);
        EXPECT_EQ(Shown(field), text);
    }
    // What cannot be shown in a value is refused; the value stays.
    cobrt::invoke(field, "set-double", 2.5);
    // Two of these are finite: 1e300 would need 301 digits and 1e-200 two hundred decimals. A
    // refused value must change neither what the getter answers nor what is shown.
    for (const double bad : {kInfinity, -kInfinity, kNaN, 1e300, 1e-200}) {
        cobrt::invoke(field, "set-double", bad);
        EXPECT_EQ(Value(field), 2.5) << bad;
        EXPECT_EQ(Shown(field), "2.5") << bad;
    }
    // Unlike the integer field, this one keeps fractions. A sign on both sides, as in "- 5 -", is
    // refused, as are exponents and commas. Sixty nines are taken and become 1e60, the nearest
    // double, while 99 nines are too long.
    ExpectParses(field, {{"-3.25", -3.25},
                         {"  .5 ", 0.5},
                         {"5 DB", -5.0},
                         {"1e3", {}},
                         {"1,5", {}},
                         {"", {}},
                         {"- 5 -", {}},
                         {std::string(99, '9'), {}},
                         {std::string(60, '9'), 1e60}});
}

TEST_F(TypedFields, NumberFieldKeepsHundredthsAsAPic9V9MoveCutsThem)
{
    const Ref field = Placed("ombrels-number-field");
    EXPECT_EQ(Value(field), 0.0);
    // Digits past the hundredths are cut and not rounded, so 0.129 shows as 0.12. The double 0.3
    // lies slightly below three tenths, and cutting its binary value would give 0.29; the expected
    // 0.30 rules that out. 999999.999 still fits because its whole part has six digits.
    const std::pair<double, const char*> shown[] = {
        {1234.567, "1234.56"}, {0.129, "0.12"}, {0.0, "0.00"},
        {999999.999, "999999.99"}, {12.0, "12.00"}, {0.3, "0.30"}};
    for (const auto& [value, text] : shown) {
        cobrt::invoke(field, "set-double", value);
        EXPECT_EQ(Shown(field), text);
    }
    cobrt::invoke(field, "set-double", 1234.567);
    // The getter answers the cut value, so the 0.007 that was handed in is gone for good.
    EXPECT_EQ(Value(field), 1234.56);
    // The sign counts before the cut: -0.001 would become zero but is refused. 1000000.0 is
    // refused for its seventh whole digit.
    for (const double bad : {-3.5, -0.001, 1000000.25, 1000000.0, kInfinity, kNaN}) {
        cobrt::invoke(field, "set-double", bad);
        EXPECT_EQ(Value(field), 1234.56) << bad;
        EXPECT_EQ(Shown(field), "1234.56") << bad;
    }
    // The same limits hold for parsed text. "1 CR" is a valid negative number and is refused for
    // its sign, not for its form.
    ExpectParses(field, {{"0.129", 0.12},
                         {"999999.99", 999999.99},
                         {" 12 ", 12.0},
                         {"-1", {}},
                         {"1 CR", {}},
                         {"1000000", {}},
                         {"abc", {}},
                         {"1e3", {}}});
}

TEST_F(TypedFields, ParsevalueAppliesTheFieldsConstraintsWhichFieldsMayShare)
{
    const Ref whole = Placed("ombrels-int-field");
    const Ref c = cobrt::invoke(whole, "get-constraints").ref();
    ASSERT_TRUE(c);
    // The field hands out the same object each time, which is why the bounds set on it below reach
    // the field without a set-constraints.
    EXPECT_EQ(cobrt::invoke(whole, "get-constraints").ref(), c);
    cobrt::invoke(c, "set-min", std::int32_t{-10});
    cobrt::invoke(c, "set-max", std::int32_t{100});
    ExpectParses(whole, {{"100", 100}, {"-10", -10}, {"101", {}}, {"-11", {}}});

    // Decimal and number fields share one object; both follow a later set-min.
    const Ref decimal = Placed("ombrels-double-field"), number = Placed("ombrels-number-field");
    // Each field starts with constraints of its own, so the sharing that follows comes from
    // set-constraints alone.
    EXPECT_NE(cobrt::invoke(decimal, "get-constraints").ref(), cobrt::invoke(number, "get-constraints").ref());
    const Ref shared = cobrt::invoke(decimal, "get-constraints").ref();
    cobrt::invoke(number, "set-constraints", shared);
    // The bound is set after the object was handed to the second field, so both must refer to it
    // and not to a copy. 20 passes and 25 fails in the decimal field, and the number field refuses
    // 25 as well.
    cobrt::invoke(shared, "set-max", 20.0);
    ExpectParses(decimal, {{"20", 20.0}, {"25", {}}});
    ExpectParses(number, {{"19.999", 19.99}, {"25", {}}});
    // The minimum is inclusive for both fields: 4 is refused and 5 is taken.
    cobrt::invoke(shared, "set-min", 5.0);
    ExpectParses(decimal, {{"4", {}}});
    ExpectParses(number, {{"4", {}}, {"5", 5.0}});

    // Null constraints: no bounds.
    cobrt::invoke(number, "set-constraints", Ref());
    // Null stays null when asked for; the getter does not make a new object in its place. 999999
    // then passes, far above the shared maximum of 20.
    EXPECT_FALSE(cobrt::invoke(number, "get-constraints").ref());
    ExpectParses(number, {{"999999", 999999.0}});
    // The bounds are not consulted by the setters.
    cobrt::invoke(whole, "set-int", std::int32_t{500});
    EXPECT_EQ(Shown(whole), "500");
}

// The field keeps one date object for its life. Whoever holds the reference from get-date sees
// later changes and can make them, while a date passed to set-date is only read.
TEST_F(TypedFields, DateFieldOwnsOneDateAndCopiesDatesIntoIt)
{
    const Ref field = Placed("ombrels-date-field");
    const Ref own = cobrt::invoke(field, "get-date").ref();
    EXPECT_EQ(cobrt::invoke(field, "get-date").ref(), own);
    const auto date = [](Ref d) {
        TGuarded<100> text;
        cobrt::invoke(d, "get-date", text.field());
        return std::string(text.z());
    };
    EXPECT_EQ(date(own), "00/00/0000");

    const Ref source = cobrt::invoke(Cls("ombrels-date"), "create").ref();
    cobrt::invoke(source, "set-date", "24.12.2004");
    cobrt::invoke(field, "set-date", source);
    // Changing the source afterwards shows that set-date copied the contents: the field's date
    // stays at 24/12/2004.
    cobrt::invoke(source, "set-date", "01/01/1999");
    EXPECT_EQ(date(own), "24/12/2004");
    // A null date is ignored and does not clear the stored one.
    cobrt::invoke(field, "set-date", Ref());
    EXPECT_EQ(date(own), "24/12/2004");
    // A change made directly to the object is seen through the field's getter, with no set-date on
    // the field.
    cobrt::invoke(own, "set-date", "31/02/2004");
    EXPECT_EQ(date(cobrt::invoke(field, "get-date").ref()), "31/02/2004");
    EXPECT_EQ(Shown(field), "") << "the date is not the field's text";
}

} // namespace
