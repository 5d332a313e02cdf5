/*
 * Holds the text helpers and the unique id to exact results, mostly through tables of input and
 * expected output run in a loop. The two encoders are also fed every byte value once and decoded
 * again, so a byte lost on either side shows. The tables cover empty text, zero bytes, bytes from
 * 0x80 up and cut-off escapes. One test works on a real file in a directory of its own, and the id
 * tests check a fixed layout and then a hundred fresh ids.
 */
#include "om/Text.h"
#include "om/UniqueId.h"

#include <compat/guid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace std::string_literals;

namespace {

struct Pair {
    std::string in, out;
};

}  // namespace

TEST(Text, UrlEncodeWritesTwoHexDigits)
{
    // The s suffix on the third input makes a string of three bytes; as a plain literal it would
    // end at the zero byte.
    for (const Pair& p : {
             Pair{"a b", "a+b"},
             Pair{"\r\n", "%0D%0A"},
             Pair{"x\0y"s, "x%00y"},
             Pair{"\"&=%", "%22%26%3D%25"},
             Pair{"caf\xE9-_.*@", "caf\xE9-_.*@"},  // bytes from 0x80 up are copied
         })
        EXPECT_EQ(OmUrlEncode(p.in), p.out) << p.in;

    // Every byte survives a round trip through the decoder.
    std::string all;
    // The counter is an int because a char cannot reach 256, so the loop would not end.
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(OmUrlDecode(OmUrlEncode(all)), all);
}

// Escapes are read in either case of hex digit. In "a%zzb%4Gc" both "%zz" and "%4G" vanish whole,
// which leaves "abc".
TEST(Text, UrlDecode)
{
    for (const Pair& p : {
             Pair{"%41+b", "A b"},
             Pair{"%e9%E9", "\xE9\xE9"},
             Pair{"ab%4", "ab"},        // "%" among the last two ends the text
             Pair{"ab%", "ab"},
             Pair{"a%zzb%4Gc", "abc"},  // bad escapes are dropped with their two characters
         })
        EXPECT_EQ(OmUrlDecode(p.in), p.out) << p.in;
}

TEST(Text, FormEncodeAndDecode)
{
    // Stricter than OmUrlEncode, which copies both 0xE9 and "-" as they are.
    EXPECT_EQ(OmFormEncode("Az09 \xE9\x01-"), "Az09+%E9%01%2D");
    for (const Pair& p : {
             Pair{"%41+%e9", "A \xE9"},
             Pair{"x%4", "x!4"},  // too short: "!" and only the "%" is consumed
             Pair{"x%", "x!"},
             Pair{"%zzq", "!q"},
             Pair{"%4z", "\x04"},  // one conversion from the leading digit
         })
        EXPECT_EQ(OmFormDecode(p.in), p.out) << p.in;
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(OmFormDecode(OmFormEncode(all)), all);
}

TEST(Text, EscapeInPlace)
{
    const std::string marked = " \"#%&'+/<=>?[\\]^`{|}~";
    for (int c = 0; c < 256; ++c) {
        // A std::string search does not see the closing zero, so c = 0 counts as unmarked, like
        // the other control characters.
        const bool expected = c >= 0x80 || marked.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(OmNeedsEscape(static_cast<unsigned char>(c)), expected) << c;
    }
    std::string text = "a b%c\xE9!";
    OmEscapeInPlace(text);
    // Here the hex digits are lower case and a blank becomes "%20", unlike the "+" of OmUrlEncode.
    EXPECT_EQ(text, "a%20b%25c%e9!");
    std::string plain = "plain_text(1);\t";
    OmEscapeInPlace(plain);
    EXPECT_EQ(plain, "plain_text(1);\t");
}

TEST(Text, Splitting)
{
    TOmTextList pieces;
    OmSplitString("a,,b;c"s + '\0' + "d", ",;", &pieces);
    // Each character of the second argument separates by itself, empty pieces are kept, and the
    // text ends at the zero byte, so "d" is not seen.
    EXPECT_EQ(pieces, (TOmTextList{"a", "", "b", "c"}));
    pieces.clear();
    OmSplitString("", ",", &pieces);
    EXPECT_EQ(pieces, TOmTextList{""});
    // There is no list to check; the call only has to return.
    OmSplitString("a,b", ",", nullptr);

    // The same text goes through both splitters. Empty text is one empty piece but no line, and a
    // closing comma adds an empty piece where a closing line end adds no line. CR, LF and CRLF
    // each end one line.
    struct Case {
        std::string text;
        TOmTextList atChar, lines;
    } cases[] = {
        {"", {""}, {}},
        {",", {"", ""}, {","}},
        {"a,b,", {"a", "b", ""}, {"a,b,"}},
        {"one\r\ntwo\n", {"one\r\ntwo\n"}, {"one", "two"}},
        {"a\r\rb\n\nc", {"a\r\rb\n\nc"}, {"a", "", "b", "", "c"}},
        {"\n", {"\n"}, {""}},
    };
    for (const Case& c : cases) {
        TOmTextList atChar, lines;
        EXPECT_EQ(OmSplitAtChar(c.text, ',', atChar), static_cast<int>(c.atChar.size())) << c.text;
        EXPECT_EQ(atChar, c.atChar) << c.text;
        EXPECT_EQ(OmSplitLines(c.text, lines), static_cast<int>(c.lines.size())) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(Text, TrimCaseAndLineEnds)
{
    // Only ASCII white space goes; 0xA0, a blank in some character sets, stays.
    EXPECT_EQ(OmTrim(" \t\xE9 x \xA0\r\n"), "\xE9 x \xA0");
    EXPECT_EQ(OmTrimLeft("  a "), "a ");
    EXPECT_EQ(OmTrimRight("  a "), "  a");
    EXPECT_EQ(OmTrim(" \n "), "");
    EXPECT_EQ(OmTrimLineEnd("a \r\n\n\r"), "a ");
    EXPECT_EQ(OmTrimLineEnd("\r\n"), "");

    EXPECT_EQ(OmToUpper("ab\xE9\xFF"), "AB\xE9\xFF");
    EXPECT_EQ(OmToLower("AB\xC9"), "ab\xC9");
    // "{", "`", "[" and "@" sit directly beside the letter ranges, so a range one too wide would
    // change them.
    EXPECT_EQ(OmAsciiToUpper("az{`@\xE9"), "AZ{`@\xE9");
    EXPECT_EQ(OmAsciiToLower("AZ[@\xC9"), "az[@\xC9");

    // Holds all three line ends, and "\n\r", which counts as two.
    const std::string text = "a\rb\nc\r\nd\n\re";
    EXPECT_EQ(OmConvertLineEnds(text, 0), "a\rb\rc\rd\r\re");
    EXPECT_EQ(OmConvertLineEnds(text, 1), "a\nb\nc\nd\n\ne");
    EXPECT_EQ(OmConvertLineEnds(text, 7), "a\r\nb\r\nc\r\nd\r\n\r\ne");
    std::string destination = "old";
    OmToCrLf(destination, text);
    EXPECT_EQ(destination, OmConvertLineEnds(text, 2));
}

TEST(Text, PathsAndNumbers)
{
    EXPECT_EQ(OmFileNameOf("c:\\dir/sub\\file.txt"), "file.txt");
    EXPECT_EQ(OmFileNameOf("file"), "file");
    EXPECT_EQ(OmFileNameOf("dir/"), "");
    EXPECT_EQ(OmFileExtensionOf("name"), "");
    EXPECT_EQ(OmFileExtensionOf("a.tar.gz"), "gz");
    // The text after the last dot is taken without regard to directories, so a path needs
    // OmFileNameOf first.
    EXPECT_EQ(OmFileExtensionOf("dir.d/file"), "d/file");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int.
    for (int v : {0, 7, 100, 101, -1, 2147483647, -2147483647 - 1}) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%d", v);
        EXPECT_EQ(OmIntToText(v), expected);
    }
}

TEST(Text, ReadTextFileAppends)
{
    // The process id keeps test runs at the same time out of each other's files.
    const auto dir = std::filesystem::path(testing::TempDir()) /
                     ("text_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string content = std::string(2500, 'x') + "\nend\xE9";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // it is read.
    std::ofstream(dir / "file.txt", std::ios::binary) << content;

    std::string destination = "head:";
    EXPECT_EQ(OmReadTextFile((dir / "file.txt").string(), destination), static_cast<int>(content.size()));
    EXPECT_EQ(destination, "head:" + content);

    std::string windowsStyle;
    EXPECT_EQ(OmReadTextFile(dir.string() + "\\file.txt", windowsStyle), static_cast<int>(content.size()));

    std::string untouched = "keep";
    EXPECT_EQ(OmReadTextFile((dir / "missing.txt").string(), untouched), -1);
    EXPECT_EQ(untouched, "keep");
    std::filesystem::remove_all(dir);
}

TEST(UniqueId, FormatHasNoPadding)
{
    GUID guid{0x0000ABCDu, 0x0001, 0xF00F, {0x00, 0x01, 0x0A, 0xFF, 0x10, 0x00, 0x00, 0x7F}};
    // The parts are ABCD, 1, F00F and 5, then 0, 1, A, FF, then 10, 0, 0, 7F. Of the second
    // argument only the low 16 bits count: 0x12340005 gives 5.
    EXPECT_EQ(TOmUniqueId::Format(guid, 0x12340005u), "ABCD1F00F5-01AFF-10007F");
    GUID full{0xFFFFFFFFu, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    // The longest text: 8 + 4 + 4 + 4 digits, a dash, 8 digits, a dash and 8 digits make 38.
    EXPECT_EQ(TOmUniqueId::Format(full, 0xFFFFFFFFu).size(), 38u);
}

TEST(UniqueId, EachIdIsNew)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = TOmUniqueId().GetText();
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '-'), 2) << text;
        EXPECT_LE(text.size(), 38u);
        seen.insert(text);
    }
    // The set drops duplicates, so 100 entries mean that no id came twice.
    EXPECT_EQ(seen.size(), 100u);
}
