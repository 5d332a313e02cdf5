/*
 * Checks the version reader on the test program itself, which must be built with a version
 * section, and on damaged copies of it. The fixture gives each test a temporary directory, where
 * Write() creates the files. The tests cover the exact strings, files that are no valid input,
 * random damage to the headers, and a section whose translation is wrong.
 */
#include "compat/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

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
        // mkdtemp replaces the X characters in the array itself, so the pattern must be writable.
        FDir = ::mkdtemp(pattern);
    }
    ~VersionFiles() override { std::filesystem::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = FDir + "/" + name;
        // The temporary stream is closed at the end of the statement, so the content is in the
        // file before the path is used.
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
    // Old content in the result shows that even the first failing read clears it.
    strings.Translation = "stale";
    // The directory can be opened but is no regular file. The 64 bytes of "header.so" are a
    // complete ELF header whose section headers lie beyond the end of the file.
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
    // answer (AddressSanitizer watches the reads). One copy, patched in place
    // and restored each round.
    const std::string program = ReadAll("/proc/self/exe");
    const std::string path = Write("damaged.so", program);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The fixed seed repeats the same damage in every run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // The last 2560 bytes, room for 40 section headers of 64 bytes.
    const std::size_t tail = program.size() - 64 * 40;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> where;
        for (int i = 0; i < 8; ++i) {
            // Odd rounds damage the 64 bytes of the ELF header, even rounds the tail.
            std::uniform_int_distribution<std::size_t> pick(0, round % 2 ? 63 : program.size() - 1 - tail);
            where.push_back((round % 2 ? 0 : tail) + pick(random));
            file.seekp(static_cast<std::streamoff>(where.back()));
            file.put(static_cast<char>(byte(random)));
        }
        // The reader opens the file by itself and sees only what has left this stream's buffer.
        file.flush();
        TVersionStrings strings;
        // The damage may miss everything the reader looks at, so success is allowed; only a
        // failure has a fixed result.
        if (!ReadVersionSection(path, strings)) {
            EXPECT_TRUE(Empty(strings));
        }
        // The bytes come from the untouched program, so a position picked twice is restored
        // correctly too.
        for (std::size_t at : where) {
            file.seekp(static_cast<std::streamoff>(at));
            file.put(program[at]);
        }
        file.flush();
    }
}

TEST_F(VersionFiles, SectionMustStartWithATranslation)
{
    // The program's own section, patched in a copy.
    const std::string program = ReadAll("/proc/self/exe");
    // The length is given because the literal contains a NUL: 20 characters, the NUL and 12 more
    // make 33.
    const std::string marker = std::string("Translation=040904b0\0ProductName=", 33);
    ASSERT_NE(program.find(marker), std::string::npos);
    // In turn an upper-case digit, too few digits and a wrong name, each of which must fail the
    // check of the first string.
    for (const char* bad : {"Translation=040904B0", "Translation=0409", "Translaxion=040904b0"}) {
        // Every copy of the marker (this test's own literal is one of them).
        std::string copy = program;
        // Padding to 20 bytes keeps every offset in the file. "Translation=0409" has 16 characters
        // and gets 4 NULs, which the reader skips as empty strings.
        for (std::size_t at = copy.find(marker); at != std::string::npos; at = copy.find(marker, at + 1))
            copy.replace(at, 20, std::string(bad).append(20 - std::string(bad).size(), '\0'));
        TVersionStrings strings;
        EXPECT_FALSE(ReadVersionSection(Write("bad.so", copy), strings)) << bad;
    }
}
