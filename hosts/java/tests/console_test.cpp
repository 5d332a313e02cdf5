#include "oj/Jvm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Fragments as the machine prints them, and the lines they make.
TEST(ConsoleLines, AssembleFragmentsIntoLines)
{
    const struct {
        std::vector<std::string> Fragments;
        std::vector<std::string> Lines;
    } cases[] = {
        {{"abc", "\n"}, {"abc"}},
        {{"WARNING in native method: ", "JNI call made", "\n"}, {"WARNING in native method: JNI call made"}},
        {{"abc"}, {}},
        {{"abc", ""}, {"abc"}},                  // an empty text flushes
        {{"", "\n"}, {"", ""}},                  // each flush logs, even nothing
        {{"abc\n"}, {"abc"}},                    // a line and its newline in one call
        {{"ab", "c\n", "\n"}, {"abc", ""}},
        {{"a\nb"}, {"a\nb"}},                   // a newline inside ends the line too
        {{"a\n\n"}, {"a"}},
        {{"one", "\n", "two", "\n"}, {"one", "two"}},
    };
    for (const auto& test : cases) {
        TOjConsoleLines console;
        std::vector<std::string> lines;
        for (const std::string& fragment : test.Fragments)
            if (auto line = console.Add(fragment))
                lines.push_back(*line);
        EXPECT_EQ(lines, test.Lines) << ::testing::PrintToString(test.Fragments);
    }
}
