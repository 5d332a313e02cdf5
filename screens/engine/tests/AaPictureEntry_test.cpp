// Entries of numeric fields read by their pictures: picture x entry ->
// the text the item takes, or refused and why.
#include "adis/AaPictureEntry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TCase {
    const char* Picture;
    bool DecimalComma;
    const char* Entry;
    EAaEntry Result;
    const char* Text; // the number's text when taken
};

void PrintTo(const TCase& c, std::ostream* out)
{
    *out << c.Picture << (c.DecimalComma ? " (comma)" : "") << " <- \"" << c.Entry << "\"";
}

class PictureEntry : public testing::TestWithParam<TCase> {};

TEST_P(PictureEntry, IsReadAsThePictureShowsANumber)
{
    const TCase& c = GetParam();
    const TAaEntryReading reading = AaReadEntry(c.Picture, c.DecimalComma, c.Entry);
    EXPECT_EQ(reading.Result, c.Result);
    if (c.Result == EAaEntry::Number) {
        EXPECT_EQ(reading.Text, c.Text);
    }
}

constexpr EAaEntry kNumber = EAaEntry::Number;
constexpr EAaEntry kNot = EAaEntry::NotNumber;
constexpr EAaEntry kLong = EAaEntry::TooLong;
constexpr EAaEntry kSigned = EAaEntry::Signed;
constexpr EAaEntry kPoint = EAaEntry::Point;

INSTANTIATE_TEST_SUITE_P(
    Entries, PictureEntry,
    testing::Values(
        // Plain pictures: digits, a sign where the picture has one, the point.
        TCase{"9(3)", false, "42", kNumber, "42"}, TCase{"9(3)", false, "  007 ", kNumber, "007"},
        TCase{"9(3)", false, "", kNumber, ""}, TCase{"9(3)", false, "   ", kNumber, ""},
        TCase{"9(3)", false, "1000", kLong, ""}, TCase{"9(3)", false, "0001", kNumber, "0001"},
        TCase{"9(3)", false, "abc", kNot, ""}, TCase{"9(3)", false, "1a", kNot, ""},
        TCase{"9(3)", false, "-5", kSigned, ""}, TCase{"9(3)", false, "+5", kNumber, "5"},
        TCase{"9(3)", false, "1,000", kNot, ""}, TCase{"999", false, "12.0", kNumber, "12"},
        TCase{"999", false, "12.5", kPoint, ""}, TCase{"z(4)9", false, "1.5", kPoint, ""},
        TCase{"z(4)9", true, "1,5", kPoint, ""}, TCase{"s9(3)v99", false, "-12.5", kNumber, "-12.5"},
        TCase{"s9(3)v99", false, "12.345", kLong, ""}, TCase{"s9(3)v99", false, "12.340", kNumber, "12.34"},
        TCase{"s9(3)v99", false, "12-", kNumber, "-12"}, TCase{"s9(3)v99", false, "-12-", kNot, ""},
        TCase{"s9(3)v99", false, ".5", kNumber, "0.5"}, TCase{"s9(3)v99", false, ".", kNot, ""},
        TCase{"s9(3)v99", false, "-", kNot, ""}, TCase{"s9(3)v99", true, "12,5", kNumber, "12,5"},
        TCase{"s9(3)v99", true, "12.5", kNot, ""}, TCase{"9(4)v99", false, "1.2.3", kNot, ""},
        // Dates: each group in its place, short ones only where no digit is guessed.
        TCase{"99/99/9999", false, "1/2/2026", kNumber, "01/02/2026"},
        TCase{"99/99/9999", false, "12/31/2026", kNumber, "12/31/2026"},
        TCase{"99/99/9999", false, "12312026", kNumber, "12312026"},
        TCase{"99/99/9999", false, "12/31/26", kNot, ""}, TCase{"99/99/9999", false, "1-2-2026", kNot, ""},
        TCase{"99/99/9999", false, "1/2", kNot, ""}, TCase{"99/99/9999", false, "1//2026", kNot, ""},
        TCase{"99/99/9999", false, "1/2/20261", kLong, ""}, TCase{"99/99/9999", false, "123/1/2026", kLong, ""},
        TCase{"99/99/9999", false, "001/2/2026", kNumber, "01/02/2026"},
        TCase{"99/99/9999", false, "1/2/2026/", kNot, ""}, TCase{"99/99/9999", false, "123456789", kLong, ""},
        TCase{"9999/99/99", false, "2026/1/2", kNumber, "2026/01/02"},
        TCase{"99b99b99", false, "1 2 3", kNumber, "01 02 03"},
        // Thousands: groups after the first are whole; the point as the program says.
        TCase{"zz,zz9.99", false, "1,234.56", kNumber, "1,234.56"},
        TCase{"zz,zz9.99", false, "1234.56", kNumber, "1234.56"},
        TCase{"zz,zz9.99", false, "12,34.56", kNot, ""}, TCase{"zz,zz9.99", false, "123,456.00", kLong, ""},
        TCase{"zz,zz9.99", false, "1.234,56", kNot, ""}, TCase{"zz,zz9.99", false, "$1,234.56", kNot, ""},
        TCase{"zz,zz9.99", false, "1,234.567", kLong, ""}, TCase{"zz,zz9.99", false, "-1", kSigned, ""},
        TCase{"zz.zz9,99", true, "1.234,56", kNumber, "1.234,56"},
        TCase{"zz.zz9,99", true, "1,234.56", kNot, ""}, TCase{"z,zzz,zz9", false, "1,234", kNumber, "1,234"},
        TCase{"$$,$$9.99", false, "$1,234.5", kNumber, "1,234.5"}, TCase{"**,**9.99", false, "**12.00", kNumber, "12.00"},
        TCase{"-zz9.99", false, "-12.50", kNumber, "-12.50"}, TCase{"zz9.99cr", false, "12.50CR", kNumber, "-12.50"},
        TCase{"zz9.99db", false, "12.50 db", kNumber, "-12.50"}, TCase{"+++9", false, "-123", kNumber, "-123"},
        TCase{"+++9", false, "-1234", kLong, ""},
        // A minus sign where the picture has none; a sign on what is no number is no number.
        TCase{"zz.zz9,99", true, "-500,00", kSigned, ""}, TCase{"9(3)", false, "5-", kSigned, ""},
        TCase{"9(3)", false, "12CR", kSigned, ""}, TCase{"9(3)", false, "-abc", kNot, ""},
        TCase{"9(3)", false, "-1000", kLong, ""},
        // Inserted zeros or scaling: read as a plain number only.
        TCase{"9990", false, "12", kNumber, "12"}, TCase{"99/990", false, "1/2", kNot, ""}),
    [](const testing::TestParamInfo<TCase>& info) { return std::to_string(info.index); });

// Any length and any bytes: a reading, never a failure.
TEST(PictureEntryInput, EntriesOfAnyLengthAndContentAreRead)
{
    std::string entry;
    for (int i = 0; i < 4096; ++i)
        entry += static_cast<char>(i % 256);
    for (const char* picture : {"9(3)", "99/99/9999", "zz,zz9.99", "s9(18)v9(18)", "9(1000000)", "(", "9("})
        for (const std::string& typed : {entry, std::string(5000, '9'), std::string(5000, '/'), std::string("\0\0", 2)})
            EXPECT_NE(AaReadEntry(picture, false, typed).Result, EAaEntry::Number) << picture;
}

} // namespace
