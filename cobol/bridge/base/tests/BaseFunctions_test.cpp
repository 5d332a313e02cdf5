// The Base functions: system-log entries, the debug file and number texts.
#include "cobol/BaseFunctions.h"

#include <om/SystemLog.h>
#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Must match kDebugStartLine in BaseFunctions.cpp, which is local to that file; change both
// together.
const std::string kStart = "-------------- MF COBOL API log - start --------------\n";

TEST(BaseLogMessage, LevelsCategoriesAndNoLog)
{
    om_test::TRegistrySandbox box;
    box.WriteRegistry(box.LogSettings());
    // Sent before OmStartLogging, so it must leave no entry.
    BaseLogMessage(1, "COBOL-Ombrel", "dropped: no log yet");
    EXPECT_TRUE(box.LogEntries().empty());

    OmStartLogging("cobol_app_host", true);
    const struct {
        int32_t level;
        const char* source;
        const char* message;
        // Levels 2, 7 and -1 all reach the default branch of LevelText, hence INFO; the last two
        // rows cover an empty message and an empty source.
        const char* written;
    } cases[] = {{0, "A", "zero", "DEBUG"},   {1, "B", "one", "ERROR"},          {2, "C", "two", "INFO"},
                 {3, "D", "three", "WARNING"}, {7, "E", "seven", "INFO"},         {-1, "F", "minus", "INFO"},
                 {2, "Orders", "", "INFO"},    {1, "", "no category", "ERROR"}};
    std::vector<om_test::TLogEntry> expected;
    for (const auto& c : cases) {
        BaseLogMessage(c.level, c.source, c.message);
        expected.push_back({"cobol_app_host", *c.source ? c.source : "<none>", c.written, c.message});
    }
    OmStopLogging();
    EXPECT_EQ(box.LogEntries(), expected);
}

// Relies on being the first debug entry of the process: the started flag is never reset, so after
// an earlier entry the old text would stay and no start line would appear.
TEST(BaseDebugMsg, FirstEntryEmptiesTheFileLaterOnesAppend)
{
    om_test::TRegistrySandbox box;
    // The debug file is opened by a relative name, so the current directory decides where it
    // lands.
    om_test::TCurrentDir cd(box.Dir());
    om_test::WriteFile("mfcobolout.log", "left from an earlier run\n");
    BaseDebugMsg("first");
    EXPECT_EQ(om_test::ReadFile("mfcobolout.log"), kStart + "first\n");
    BaseDebugMsg("");
    BaseDebugMsg("100% %s %n");  // never used as a format
    // WriteDebugLine cuts the text to 4,998 characters so that the newline still fits in the 4,999
    // of an entry.
    const std::string longText(6000, 'x');
    BaseDebugMsg(longText.c_str());
    EXPECT_EQ(om_test::ReadFile("mfcobolout.log"),
              kStart + "first\n\n100% %s %n\n" + std::string(4998, 'x') + "\n");
    // Removed meanwhile: the next entry makes it again, without the start line.
    std::filesystem::remove("mfcobolout.log");
    // The started flag is still set, so the file is opened with O_CREAT and O_APPEND.
    BaseDebugMsg("again");
    EXPECT_EQ(om_test::ReadFile("mfcobolout.log"), "again\n");
}

TEST(BaseDebugMsg, PlantedLinkIsNotFollowed)
{
    om_test::TRegistrySandbox box;
    om_test::TCurrentDir cd(box.Dir());
    om_test::WriteFile("target", "keep me\n");
    // O_NOFOLLOW makes the open fail on the link. Without it, a first entry would empty the target
    // through O_TRUNC and a later one would append to it.
    ASSERT_EQ(::symlink("target", "mfcobolout.log"), 0);
    BaseDebugMsg("first");
    BaseDebugMsg("second");
    EXPECT_EQ(om_test::ReadFile("target"), "keep me\n");
    // The link gone, entries arrive again.
    std::filesystem::remove("mfcobolout.log");
    // No start line is expected even when this test runs alone: the flag is set before the open,
    // so the lost "first" already used it up.
    BaseDebugMsg("third");
    EXPECT_EQ(om_test::ReadFile("mfcobolout.log"), "third\n");
}

TEST(BaseDebugMsg, EntriesOfManyThreadsStayWhole)
{
    om_test::TRegistrySandbox box;
    om_test::TCurrentDir cd(box.Dir());
    constexpr int kThreads = 8, kEntries = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // One letter per thread, so a slice with mixed letters reveals interleaved entries.
            const std::string line(500, static_cast<char>('a' + t));
            for (int i = 0; i < kEntries; ++i)
                BaseDebugMsg(line.c_str());
        });
    for (auto& t : threads)
        t.join();
    std::string text = om_test::ReadFile("mfcobolout.log");
    if (text.starts_with(kStart))  // the process's first entry
        text.erase(0, kStart.size());
    int lines = 0;
    // An entry is 500 letters and a newline, hence steps of 501; a torn or short entry fails the
    // comparison at its slice.
    for (size_t at = 0; at < text.size(); at += 501, ++lines) {
        ASSERT_EQ(text.substr(at, 501), std::string(500, text[at]) + "\n") << "line " << lines;
    }
    EXPECT_EQ(lines, kThreads * kEntries);
}

TEST(BaseFormatDouble, PercentLfTextInAnyLocale)
{
    // A locale with a decimal comma, when the machine has one.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"})
        if (std::setlocale(LC_NUMERIC, name))
            break;
    // 9.9999999 rounds up at the sixth decimal and gains a digit, and -1e-9 rounds to zero but
    // keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {{2.5, "2.500000"},           {-0.125, "-0.125000"}, {0.0, "0.000000"},
                 {9.9999999, "10.000000"}, {-1e-9, "-0.000000"}};
    for (const auto& c : cases) {
        char area[kBaseFormatDoubleSize];
        BaseFormatDouble(area, &c.value);
        EXPECT_STREQ(area, c.text) << c.value;
    }
    // snprintf below follows LC_NUMERIC, so a decimal comma left set would spoil the expected
    // texts.
    std::setlocale(LC_NUMERIC, "C");
    for (double value : {1e300, -DBL_MAX, DBL_MAX, 1e39}) {
        // Eight bytes beyond the promised size are filled with '#' to expose an overrun. The
        // longest case, -DBL_MAX, takes 1 + 309 + 1 + 6 = 317 characters and a NUL.
        char area[kBaseFormatDoubleSize + 8];
        std::memset(area, '#', sizeof area);
        BaseFormatDouble(area, &value);
        char expected[400];
        std::snprintf(expected, sizeof expected, "%lf", value);
        EXPECT_STREQ(area, expected);
        EXPECT_EQ(std::string(area + kBaseFormatDoubleSize, 8), std::string(8, '#'));
    }
}

} // namespace
