#include "compat/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using compat::version::ReadVersionSection;
using compat::version::TVersionStrings;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VersionFiles : public testing::Test {
protected:
    VersionFiles()
    {
        char pattern[] = "/tmp/version-test.XXXXXX";
        FDir = ::mkdtemp(pattern);
    }
    ~VersionFiles() override { std::filesystem::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = FDir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static bool Empty(const TVersionStrings& strings)
    {
        return strings.Translation.empty() && strings.Values.empty();
    }

    std::string FDir;
};

}  // namespace

TEST(VersionSection, ProgramCarriesItsStringsInOrderWithEscapes)
{
    TVersionStrings strings;
    ASSERT_TRUE(ReadVersionSection("/proc/self/exe", strings));
    EXPECT_EQ(strings.Translation, "040904b0");
    const decltype(strings.Values) expected = {{"ProductName", "Version \"test\" program"},
                                               {"FileVersion", "1.2\\3"}};
    EXPECT_EQ(strings.Values, expected);
}

TEST_F(VersionFiles, AnythingButAValidSectionAnswersNothing)
{
    const std::string program = ReadAll("/proc/self/exe");
    ASSERT_GT(program.size(), 4096u);
    TVersionStrings strings;
    strings.Translation = "stale";
    for (const std::string& path : {Write("text.so", "just some text\n"), Write("empty.so", ""),
                                    FDir + "/missing.so", FDir, Write("header.so", program.substr(0, 64))}) {
        EXPECT_FALSE(ReadVersionSection(path, strings)) << path;
        EXPECT_TRUE(Empty(strings)) << path;
    }
    // The program cut short anywhere: the section headers sit at the end.
    for (std::size_t size : {std::size_t{63}, std::size_t{4096}, program.size() / 2, program.size() - 1}) {
        EXPECT_FALSE(ReadVersionSection(Write("cut.so", program.substr(0, size)), strings)) << size;
        EXPECT_TRUE(Empty(strings));
    }
}

TEST_F(VersionFiles, CorruptedFilesNeverReadOutside)
{
    // Random damage in the header and the section headers must give a clean
    // answer (AddressSanitizer watches the reads).
    const std::string program = ReadAll("/proc/self/exe");
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::size_t tail = program.size() - 64 * 40;
    for (int round = 0; round < 200; ++round) {
        std::string damaged = program;
        for (int i = 0; i < 8; ++i) {
            std::uniform_int_distribution<std::size_t> where(0, round % 2 ? 63 : program.size() - 1 - tail);
            damaged[(round % 2 ? 0 : tail) + where(random)] = static_cast<char>(byte(random));
        }
        TVersionStrings strings;
        if (!ReadVersionSection(Write("damaged.so", damaged), strings)) {
            EXPECT_TRUE(Empty(strings));
        }
    }
}

TEST_F(VersionFiles, SectionMustStartWithATranslation)
{
    // Same layout as a real section, built by hand: patch the program's section
    // content in a copy.
    const std::string program = ReadAll("/proc/self/exe");
    const std::string marker = std::string("Translation=040904b0\0ProductName=", 33);
    const std::size_t at = program.find(marker);
    ASSERT_NE(at, std::string::npos);
    for (const char* bad : {"Translation=040904B0", "Translation=0409", "Translaxion=040904b0"}) {
        std::string copy = program;
        copy.replace(at, 20, std::string(bad).append(20 - std::string(bad).size(), '\0'));
        TVersionStrings strings;
        EXPECT_FALSE(ReadVersionSection(Write("bad.so", copy), strings)) << bad;
    }
}
