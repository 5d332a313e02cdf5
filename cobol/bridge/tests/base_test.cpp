// The Base convention: the guard, the debug and print functions, the escape
// of protocol texts and the character map.
#include <cobol/BaseFunctions.h>
#include <cobrt/cbl.h>
#include <om/Exceptions.h>
#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Calls the Base functions directly and compares the exact bytes they leave in a redirected
// standard output, in mfcobolout.log, in caller buffers and in converted strings. Both log tests
// move into a sandbox directory first, so the log they read starts with the header kept here. The
// character-map tests share process-wide state: an installed table stays for the tests after it.
// They therefore rely on running in the order written, first without a table, then with two code
// tables, then with the text map.
const std::string kStart = "-------------- MF COBOL API log - start --------------\n";

// Standard output (fd 1) goes to a file until Stop.
class TStdoutCapture {
public:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's file.
    TStdoutCapture() : FPath(std::filesystem::temp_directory_path() / ("bridge-stdout-" + std::to_string(::getpid())))
    {
        // Text still buffered from before belongs to the real output; without this flush it would
        // land in the capture.
        std::fflush(stdout);
        FSaved = ::dup(1);
        const int fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~TStdoutCapture() { Stop(); }
    std::string Stop()
    {
        // FSaved also tells whether the capture is running. After the first Stop it is -1, so the
        // destructor does nothing more and a repeated Stop returns the text already read.
        if (FSaved >= 0) {
            // Has to come before descriptor 1 is restored, or buffered output would miss the file
            // and FText.
            std::fflush(stdout);
            ::dup2(FSaved, 1);
            ::close(FSaved);
            FSaved = -1;
            FText = om_test::ReadFile(FPath);
            std::filesystem::remove(FPath);
        }
        return FText;
    }

private:
    std::string FPath;
    int FSaved = -1;
    std::string FText;
};

TEST(BaseGuard, ReportsWithTheFunctionsNameAndKeepsOutParameters)
{
    int32_t handle = 41;
    TStdoutCapture capture;
    // The throw leaves the lambda before the assignment, so handle is still 41 when the third
    // guard sets it to 42.
    BaseGuard("BaseCreateWindow", [&] {
        throw EExLogic("no window");
        handle = 1;
    });
    // An int is no exception class, so this needs a guard that catches everything.
    BaseGuard("BaseSetTitle", [] { throw 3; });
    BaseGuard("BaseSetValue", [&] { handle = 42; });
    EXPECT_EQ(capture.Stop(), "Exception in BaseCreateWindow()\nException in BaseSetTitle()\n");
    EXPECT_EQ(handle, 42);
}

bool gAfterGuard = false;
int32_t ExitInsideAGuard(void*)
{
    // If the guard swallowed the exit, the next line would set gAfterGuard and the thread would
    // end with 0 instead of 5.
    BaseGuard("BaseLogMessage", [] { CBL_THREAD_EXIT(5); });
    gAfterGuard = true;
    return 0;
}

TEST(BaseGuard, LetsARuntimeThreadExitPass)
{
    ASSERT_TRUE(cobrt::register_program("guard-exit", &ExitInsideAGuard));
    TStdoutCapture capture;
    uint32_t thread = 0;
    ASSERT_EQ(CBL_THREAD_CREATE("guard-exit", nullptr, 0, 8, 0, 0, &thread), 0);
    int32_t result = -1;
    ASSERT_EQ(CBL_THREAD_WAIT(thread, &result), 0);
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(gAfterGuard);
    EXPECT_EQ(capture.Stop(), "");
}

TEST(BaseDebugFunctions, FormattedLengthAndPrintedEntries)
{
    om_test::TRegistrySandbox box;
    om_test::TCurrentDir cd(box.Dir());
    BaseDebugFmtMsg("name=%s;", "x");
    // With a null argument %s becomes nothing and %% becomes one percent sign, while %d and the
    // lone % at the end stay as written.
    BaseDebugFmtMsg("100%% %d %s|%", nullptr);
    BaseDebugMsgLen("abcdef", 3);
    // Length 0 still writes the line end, and -1 below takes the whole text.
    BaseDebugMsgLen("abcdef", 0);
    BaseDebugMsgLen("ab", -1);
    // A formatted entry is cut to 4999 characters and, unlike the length entries, gets no line
    // end.
    BaseDebugFmtMsg(std::string(6000, 'f').c_str(), "");
    EXPECT_EQ(om_test::ReadFile("mfcobolout.log"),
              kStart + "name=x;" + "100% %d |%" + "abc\n" + "\n" + "ab\n" + std::string(4999, 'f'));

    TStdoutCapture capture;
    BasePrintMsg("usage: main dll app port id");
    EXPECT_EQ(capture.Stop(), "usage: main dll app port id\n");
}

TEST(BaseDebugFunctions, EntriesOfTwoThreadsStayWhole)
{
    om_test::TRegistrySandbox box;
    om_test::TCurrentDir cd(box.Dir());
    // Each thread repeats one letter, so a line mixed from two entries equals neither a nor b and
    // lowers a count.
    const std::string a(300, 'a'), b(300, 'b');
    std::thread first([&] {
        for (int i = 0; i < 1000; ++i)
            BaseDebugMsg(a.c_str());
    });
    std::thread second([&] {
        for (int i = 0; i < 1000; ++i)
            BaseDebugMsgLen(b.c_str(), 300);
    });
    first.join();
    second.join();
    const std::string text = om_test::ReadFile("mfcobolout.log");
    ASSERT_EQ(text.rfind(kStart, 0), 0u);
    size_t as = 0, bs = 0, start = kStart.size();
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        as += line == a;
        bs += line == b;
    }
    EXPECT_EQ(as, 1000u);
    EXPECT_EQ(bs, 1000u);
    // After the loop start lies just past the last line end, so equality means that no unfinished
    // line follows.
    EXPECT_EQ(start, text.size());
}

TEST(BaseEscapeString, EscapesForAProtocolLineWithinItsField)
{
    // The size counts the closing zero: "abcdef" in 4 bytes leaves "abc". A backslash is doubled
    // unless it already begins an \n pair, and a carriage return is dropped.
    const struct {
        const char* text;
        int32_t size;
        std::string escaped;
    } cases[] = {
        {"a\nb\\c", 100, "a\\nb\\\\c"},
        {"keep \\n as is", 100, "keep \\n as is"},
        {"cr\r\nlf", 100, "cr\\nlf"},
        {"", 100, ""},
        {"abcdef", 4, "abc"},
        // An escape never loses its second half.
        {"ab\n", 4, "ab"},
        {"ab\\", 4, "ab"},
        {"x", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out(120, '#');
        BaseEscapeString(out.data(), c.text, c.size);
        // Compares one byte more than the text, so the closing zero is checked too.
        EXPECT_EQ(out.substr(0, c.escaped.size() + 1), c.escaped + '\0');
        // The # filling must survive from the field's end onwards, which shows that nothing is
        // written past it.
        EXPECT_EQ(out.substr(c.size), std::string(120 - c.size, '#'));
    }
    std::string untouched(4, '#');
    BaseEscapeString(untouched.data(), "abc", 0);
    EXPECT_EQ(untouched, "####");
}

// The screen bridge's table: 9 to 13 and 32 to 127 to themselves, the rest to U+00BF.
const uint16_t* ScreenTable()
{
    static uint16_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = ((i >= 9 && i <= 13) || (i >= 32 && i <= 127)) ? i : 0xBF;
    return table;
}

TEST(BaseCharacterMap, WithoutATableBytesAreLatin1)
{
    // A broken or unmappable sequence gives one question mark as a whole, not one per byte, and
    // the character that interrupts it is kept: C3 followed by z becomes "?z".
    const struct {
        std::string client;
        std::string cobol;
    } cases[] = {
        {"\xC3\xA9", "\xE9"},
        {"plain", "plain"},
        {"a\xC3", "a?"},
        {"\xE2\x82", "?"},
        {"\xE2\x82\xAC", "?"},          // U+20AC has no byte
        {"\xF0\x9F\x98\x80z", "?z"},     // four-byte sequence
        {"\x80z", "?z"},                 // stray continuation
        {"\xC3z", "?z"},                 // continuation missing
        {"\xC0\x80", "?"},               // overlong
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(OmMfTextFromClient(c.client), c.cobol);
    }
    EXPECT_EQ(OmMfTextToClient("\xE9x"), "\xC3\xA9x");
    EXPECT_EQ(OmMfTextToClient(""), "");
}

TEST(BaseCharacterMap, AnInstalledTableMapsBothWaysAndKeepsOlderReverseEntries)
{
    BaseSetAsciiToUnicodeMap(ScreenTable());
    EXPECT_EQ(OmMfTextFromClient("\xC3\xA9"), "?");
    // Many bytes of this table map to U+00BF; the way back yields the highest of them, 255.
    EXPECT_EQ(OmMfTextFromClient("\xC2\xBF"), "\xFF");
    EXPECT_EQ(OmMfTextFromClient("ok\t"), "ok\t");
    EXPECT_EQ(OmMfTextToClient("a\x01"), "a\xC2\xBF");

    // A second table: byte 200 is now U+20AC; U+00BF still comes back as 255,
    // which the new table does not overwrite.
    static uint16_t second[256];
    for (int i = 0; i < 256; ++i)
        second[i] = i < 128 ? i : 0x20AC;
    second[255] = 0x2022;
    BaseSetAsciiToUnicodeMap(second);
    // Bytes 128 to 254 all stand for U+20AC here, and again the highest, 254, is the way back.
    EXPECT_EQ(OmMfTextFromClient("\xE2\x82\xAC"), "\xFE");
    EXPECT_EQ(OmMfTextFromClient("\xC2\xBF"), "\xFF");
    EXPECT_EQ(OmMfTextToClient("\xC8"), "\xE2\x82\xAC");
}

std::vector<uint32_t> gUnmapped;
void NoteUnmapped(uint32_t codePoint) { gUnmapped.push_back(codePoint); }

// Installed last: the screen bridge's map stays for the rest of the process.
TEST(BaseCharacterMap, TheScreenBridgesMapKeepsUtf8OrReportsWhatItsCodePageCannotHold)
{
    // A null table means UTF-8 on both sides, so both directions must return the same cleaned
    // text.
    BaseSetTextMap(nullptr, &NoteUnmapped);
    const struct {
        std::string text, clean;
    } cases[] = {
        {"Jos\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "Jos\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3z", "\xEF\xBF\xBDz"},
        {"\xE6\x97", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OmMfTextFromClient(c.text), c.clean);
        EXPECT_EQ(OmMfTextToClient(c.text), c.clean);
    }

    // A code page: what it cannot hold is '?' and reported, invalid text as U+FFFD.
    static uint16_t page[256];
    for (int i = 0; i < 256; ++i)
        page[i] = static_cast<uint16_t>(i < 128 ? i : 0x2500 + i);
    page[0x82] = 0xE9;
    // Invalid text must still become '?' and not this byte, although the byte's code point is
    // U+FFFD.
    page[0x83] = 0xFFFD; // a byte the code page leaves undefined
    BaseSetTextMap(page, &NoteUnmapped);
    EXPECT_EQ(OmMfTextFromClient("Jos\xC3\xA9"), "Jos\x82");
    EXPECT_EQ(OmMfTextToClient("Jos\x82"), "Jos\xC3\xA9");
    // The expected literal is split because two question marks followed by an exclamation mark
    // would form a trigraph.
    EXPECT_EQ(OmMfTextFromClient("\xE6\x97\xA5\xC3" "!"), "?" "?!");
    // The list is never cleared, so this also shows that the null table above reported nothing.
    EXPECT_EQ(gUnmapped, (std::vector<uint32_t>{0x65E5, 0xFFFD}));
}

} // namespace
