/*
 * Checks the formatter by comparing its finished text with literal expected strings, from plain C
 * conversions to the letters it gives a meaning of its own. The error conversions depend on errno
 * as it stands at the call, so their test sets it immediately beforehand. Time stamps cannot be
 * compared with a literal and are bracketed between two clock readings instead. Malformed
 * specifications must come out as written and leave the arguments for later conversions.
 */
#include "om/Format.h"

#include "om/Thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <regex>

namespace {

TEST(Format, CLibraryConversions)
{
    struct TCase {
        std::string Actual;
        const char* Expected;
    };
    // A negative star width means left alignment, so -4 with 7 gives "7   ", and a negative star
    // precision counts as none, which gives %f its usual six decimals. The hh and h sizes wrap the
    // value: 300 - 256 is 44 and 70000 - 65536 is 4464.
    const TCase cases[] = {
        {OmFormatString("plain text"), "plain text"},
        {OmFormatString("%c%c", 'o', 'k'), "ok"},
        {OmFormatString("%d|%5i|%-5d|%05d|%+d", 42, -7, 3, 12, 9), "42|   -7|3    |00012|+9"},
        {OmFormatString("%o %u %x %X %#x", 8u, 4000000000u, 255u, 255u, 255u), "10 4000000000 ff FF 0xff"},
        {OmFormatString("%e|%.2f|%g|%G", 1234.5, 3.14159, 0.0001, 1e-10), "1.234500e+03|3.14|0.0001|1E-10"},
        {OmFormatString("%s|%8s|%-4s|%.2s", "abc", "right", "l", "cut"), "abc|   right|l   |cu"},
        {OmFormatString("%*d|%-*d|%.*f|%*.*s", 4, 7, 3, 1, 2, 2.5, 5, 2, "xyz"), "   7|1  |2.50|   xy"},
        {OmFormatString("%*d", -4, 7), "7   "},
        {OmFormatString("%.*f", -1, 0.5), "0.500000"},
        {OmFormatString("%ld", 5000000000L), "5000000000"},
        {OmFormatString("%lld|%llu", -9000000000000000000LL, 18000000000000000000ULL),
         "-9000000000000000000|18000000000000000000"},
        {OmFormatString("%hhd|%hd|%hu", 300, 70000, 70000), "44|4464|4464"},
        {OmFormatString("%zu|%zd|%jd", size_t{123456789012}, ssize_t{-5}, intmax_t{-6}), "123456789012|-5|-6"},
        {OmFormatString("%lx", 0xfedcba9876UL), "fedcba9876"},
        {OmFormatString("%Lf", 2.5L), "2.500000"},
        {OmFormatString("100%%"), "100%"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Actual, c.Expected);
}

TEST(Format, OwnConversions)
{
    EXPECT_EQ(OmFormatString("%Q", uint64_t{18446744073709551615ULL}), "18446744073709551615");
    EXPECT_EQ(OmFormatString("%A", 1.5), "1.500000");
    EXPECT_EQ(OmFormatString("%S", 11), "signal 11");
    // The emoji is two UTF-16 units but four UTF-8 bytes, so the pair must be joined before it is
    // encoded.
    EXPECT_EQ(OmFormatString("%W|%5W", u"caf\u00e9 \U0001F600", u"ab"), "caf\xc3\xa9 \xf0\x9f\x98\x80|   ab");
    EXPECT_EQ(OmFormatString("%t"), std::to_string(OmGetCurrentThreadId()));
    EXPECT_EQ(OmGetCurrentThreadId(), static_cast<uint32_t>(::gettid()));
}

TEST(Format, LastErrorOnEntry)
{
    errno = ENOENT;
    EXPECT_EQ(OmFormatString("%m"), "No such file or directory");
    // Set again, because the calls since the first assignment may have changed errno.
    errno = ENOENT;
    EXPECT_EQ(OmFormatString("%p", "open"), "open: No such file or directory");
    EXPECT_EQ(errno, ENOENT);
    errno = EACCES;
    EXPECT_EQ(OmFormatString("%s %m", "x"), "x Permission denied");
}

// Local time now as "YYYY-MM-DD HH:MM:SS", from the clock the formatter reads.
std::string Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST(Format, TimeStamps)
{
    const std::string before = Now();
    const std::string date = OmFormatString("%D");
    const std::string time = OmFormatString("%T");
    const std::string after = Now();

    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})"))) << date;
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d\d:\d\d:\d\d\.\d{6})"))) << time;
    // Fixed-width fields with the largest unit first make text order equal time order. The first
    // 19 characters leave out the microseconds, which Now() does not have.
    EXPECT_GE(date.substr(0, 19), before);
    EXPECT_LE(date.substr(0, 19), after);
    // Across midnight the time alone would go from 23:59:59 back to 00:00:00, so it is compared
    // only when both readings fall on one date.
    if (before.substr(0, 10) == after.substr(0, 10)) {
        EXPECT_GE(time.substr(0, 8), before.substr(11));
        EXPECT_LE(time.substr(0, 8), after.substr(11));
    }
}

TEST(Format, BadSpecificationsTakeNoArgument)
{
    // Each case is followed by a marker argument that must come out of the next %s.
    EXPECT_EQ(OmFormatString("%"), "%");
    EXPECT_EQ(OmFormatString("abc%5"), "abc%5");
    EXPECT_EQ(OmFormatString("%-*.*l"), "%-*.*l");
    EXPECT_EQ(OmFormatString("%y%s", "next"), "%ynext");
    EXPECT_EQ(OmFormatString("%5n%s", "next"), "%5nnext");
    EXPECT_EQ(OmFormatString("%*k%s", "next"), "%*knext");
    // The second % starts a new specification: %5 stays as text and %d prints 3.
    EXPECT_EQ(OmFormatString("%5%d", 3), "%53");
    // The cut at 13 characters, 6 + 1 + 6, drops the error text that %p adds after its prefix,
    // which depends on errno.
    EXPECT_EQ(OmFormatString("%s|%p|%W", nullptr, nullptr, nullptr).substr(0, 13), "(null)|(null)");
    EXPECT_EQ(OmFormatString("%W", static_cast<const char16_t*>(nullptr)), "(null)");
    EXPECT_EQ(OmFormatString(nullptr), "");
}

TEST(Format, LongOutput)
{
    const std::string long_text(5000, 'q');
    EXPECT_EQ(OmFormatString("<%s>", long_text.c_str()), "<" + long_text + ">");
    EXPECT_EQ(OmFormatString("%300d", 1).size(), 300u);
}

}  // namespace
