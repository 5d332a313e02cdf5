// The engine log, the logging entries, the GUI-family stubs and the
// line-drawing character map.
#include "AaTestSupport.h"

#include <cobrt/cbl.h>

#include <cstdio>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace aa_test;

namespace {

// Compares the text of the engine's log file with exact expected strings, so wording, line feeds
// and cut lengths are all part of what is tested. Log is compared with the banner in front, while
// TakeLog is compared with just the lines written since the previous take. The character map is
// checked in two independent ways: FromCp437 asks iconv for the expected character, and BoxName
// builds the Unicode name that a short Python script must print for it.
class LogTest : public TEngineTest {};

const std::string kBanner = "-------------- ADIS Adapter log - start --------------\n";

// The Unicode name of a box-drawing character built from a shape code's
// direction bits (right, left, down, up; 1 single, 2 double).
std::string BoxName(uint8_t code)
{
    // Two bits per direction, right lowest. 0xA8 is 10 10 10 00 in binary: up, down and left are 2
    // and right is 0, which gives BOX DRAWINGS DOUBLE VERTICAL AND LEFT.
    const int right = code & 3, left = (code >> 2) & 3, down = (code >> 4) & 3, up = (code >> 6) & 3;
    // The largest arm gives the weight of the whole shape. This is exact as long as the arms
    // present share one weight, as they do in the codes of the map test.
    const int weight = std::max({right, left, down, up});
    std::string vertical = up && down ? "VERTICAL" : up ? "UP" : down ? "DOWN" : "";
    std::string horizontal = left && right ? "HORIZONTAL" : left ? "LEFT" : right ? "RIGHT" : "";
    std::string name = std::string("BOX DRAWINGS ") + (weight == 2 ? "DOUBLE " : "LIGHT ");
    // A straight line has no second axis, so it gets no AND: 0x0A becomes BOX DRAWINGS DOUBLE
    // HORIZONTAL.
    if (vertical.empty() || horizontal.empty())
        return name + vertical + horizontal;
    return name + vertical + " AND " + horizontal;
}

// What iconv makes of one code page 437 byte.
char32_t FromCp437(uint8_t byte)
{
    // Naming the byte order keeps iconv from writing a byte order mark first, which would fill the
    // four bytes of the result.
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    char in[1] = {static_cast<char>(byte)};
    char32_t out = 0;
    char* inp = in;
    char* outp = reinterpret_cast<char*>(&out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    return out;
}

} // namespace

TEST_F(LogTest, BannerFirstLinesAppendedAndNothingWhenSwitchedOff)
{
    // fopen creates this file with 0666 less the umask, and opening an existing file keeps its
    // mode. The check for 0600 below therefore covers a file that was there first.
    std::FILE* stale = std::fopen(AaLogPath().c_str(), "w");
    std::fputs("from before\n", stale);
    std::fclose(stale);
    AaLog("one %d\n", 1);
    AaLog("two\n");
    EXPECT_EQ(Log(), kBanner + "one 1\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(AaLogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // With the file gone and the log restarted, a single line written while logging is off would
    // create the file again.
    std::remove(AaLogPath().c_str());
    AaLogRestart();
    AaLogSetEnabled(false);
    AaLog("nothing\n");
    OaLogMessageImp("nothing");
    OgInitialize();
    EXPECT_NE(::access(AaLogPath().c_str(), F_OK), 0);
    // Logging has to be on again here, or the missing target of the link would prove nothing.
    AaLogSetEnabled(true);

    // A link planted under the name is not followed: the line is lost.
    ASSERT_EQ(::symlink((FDir + "/elsewhere").c_str(), AaLogPath().c_str()), 0);
    AaLog("lost\n");
    // The target is checked and not the link's own name, because a write that followed the link
    // would have created the target.
    EXPECT_NE(::access((FDir + "/elsewhere").c_str(), F_OK), 0);
}

// Served programs run side by side: each writes a file of its own, and none
// empties another's.
TEST_F(LogTest, EachProcessWritesAFileOfItsOwn)
{
    AaLog("parent before\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits the parent's log state through fork, so it restarts the log before
        // its first line.
        AaLogRestart();
        AaLog("child\n");
        ::_exit(0);
    }
    int status = 0;
    // Waiting here makes the child's file complete before it is read, and puts the parent's second
    // line after everything the child did.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    AaLog("parent after\n");
    EXPECT_EQ(Log(), kBanner + "parent before\nparent after\n");
    std::ifstream in(FDir + "/adisout." + std::to_string(child) + ".log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), kBanner + "child\n");
}

TEST_F(LogTest, EntriesWritePercentLiterallyAndCutLongLines)
{
    OaLogMessageImp("100% %s %n");
    OaDebugPrint("50%");
    // The text is formatted once: the "%d" put in for %s is not read as a format again, and the 7
    // goes to the second place.
    OaDebugMsgFmt("%s and %d%%", "%d", 7);
    EXPECT_EQ(TakeLog(), "100% %s %n\n50%\n%d and 7%\n");

    AaLog("%s", std::string(6000, 'x').c_str());
    EXPECT_EQ(TakeLog(), std::string(4999, 'x'));
    // One character less than with AaLog, so that the line feed added at the end still fits into
    // 4,999.
    OaDebugMsgFmt("%s", std::string(6000, 'y').c_str());
    EXPECT_EQ(TakeLog(), std::string(4998, 'y') + "\n");
}

TEST_F(LogTest, DumpRowsAndAssertionLine)
{
    const unsigned char bytes[] = {0, 1, 2, 3, 4};
    AaLogDump("Five", bytes, sizeof bytes);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(bytes));
    // Both rows put a blank after four bytes. The Chars row holds the raw bytes, a NUL first, so
    // the expected text needs its length of 7.
    EXPECT_EQ(TakeLog(), "Dumping: Five, " + std::string(address) + ", 5\nBytes: 00010203 04\nChars: " +
                             std::string("\0\1\2\3 \4\n", 7));
    EXPECT_THROW(AaAssertFailed(aa_check::kImageTag), TAaAssertFailure);
    EXPECT_EQ(TakeLog(), "ASSERT in AaScreen at line 144\nExpression: tag == m_imageFields[0]\n");
}

TEST_F(LogTest, StubsAndStartUp)
{
    char field[6] = "abcde";
    OgAccept(nullptr, field);
    // OgAccept writes the four characters 0015 and no terminating NUL, so the fifth letter of the
    // field is still there.
    EXPECT_STREQ(field, "0015e");
    OgOpenWindow();
    OgAcceptSingle();
    OaForceLink();
    OaAppInitialize();
    EXPECT_EQ(TakeLog(), "OgAccept - start\n\"0015\"OgAccept - end\nOgOpenWindow - start\nOgOpenWindow - end\n"
                         "OgAcceptSingle - start\nOgAcceptSingle - end\n"
                         "OaAppInitialize - start\nCould not open ADIS configuration file \"ombrelsadis.cfg\"\n"
                         "OaAppInitialize - end\n");
    EXPECT_EQ(AaTrimText("  one word    ", 80), "one word");
    // The limit applies before the trimming: the first six characters are two blanks, "cut" and a
    // blank.
    EXPECT_EQ(AaTrimText("  cut here", 6), "cut");
    EXPECT_EQ(AaTrimText(std::string("ab\0cd", 5).c_str(), 5), "ab");
}

TEST_F(LogTest, CharacterMapForTheRunTimesLineDrawingTable)
{
    char16_t map[256];
    // With this table each shape code points at byte 0, so the shapes all land on map[0] and the
    // other entries show the plain rules.
    const uint8_t zeros[256] = {};
    OaInitializeAsciiToUnicodeMap(map, zeros);
    EXPECT_EQ(map[65], u'A');
    EXPECT_EQ(map[10], u'\n');
    EXPECT_EQ(map[128], u'\u00BF');
    EXPECT_EQ(map[8], u'\u00BF');
    EXPECT_EQ(map[0], u'\u250C');  // the last code assigned wins

    uint8_t function = 0;
    // One byte longer than the 256 shape codes, because the shapes start after the first byte.
    uint8_t table[257];
    ASSERT_EQ(CBL_GET_SCR_LINE_DRAW(&function, table), 0);
    const uint8_t* shapes = table + 1;  // shape code n at position n
    OaInitializeAsciiToUnicodeMap(map, shapes);
    const uint8_t codes[] = {0xA8, 0xA0, 0x28, 0x88, 0x82, 0x22, 0x0A, 0xAA, 0x05, 0x50,
                             0x54, 0x14, 0x41, 0x45, 0x15, 0x51, 0x55, 0x44, 0x11};
    std::string script = "import unicodedata\n";
    for (uint8_t code : codes) {
        const char16_t mapped = map[shapes[code]];
        EXPECT_EQ(static_cast<char32_t>(mapped), FromCp437(shapes[code])) << std::hex << int(code);
        char line[128];
        std::snprintf(line, sizeof line, "print(unicodedata.name(chr(0x%04X)))\n", static_cast<unsigned>(mapped));
        script += line;
    }
    {
        // The unnamed stream closes at the end of the statement, so the script is complete on disk
        // before python3 opens it.
        std::ofstream(FDir + "/names.py") << script;
    }
    std::FILE* python = ::popen(("python3 " + FDir + "/names.py").c_str(), "r");
    ASSERT_NE(python, nullptr);
    std::string names;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, python))
        names += buffer;
    // pclose waits for the script and returns its status, so a script that stopped half-way fails
    // here and not as a puzzling difference in names.
    ASSERT_EQ(::pclose(python), 0);
    std::string expected;
    for (uint8_t code : codes)
        expected += BoxName(code) + "\n";
    EXPECT_EQ(names, expected);
}
