// The program's encoding as the configuration file names it: UTF-8 by
// default, a code page through iconv, an unknown name reported; characters
// counted, texts cut between characters, unshowable characters as blanks.
#include "AaTestSupport.h"

#include "adis/AaTextMap.h"

using namespace aa_test;

namespace {

class TextMapTest : public TEngineTest {
protected:
    void TearDown() override
    {
        AaSetCodePage("");
        TEngineTest::TearDown();
    }
    // The file read afresh, its log lines returned.
    std::string Configure(const std::string& bytes)
    {
        std::ofstream(FDir + "/ombrelsadis.cfg", std::ios::binary) << bytes;
        TakeLog();
        TAaAppRepository::Instance().ReadConfiguration();
        std::filesystem::remove(FDir + "/ombrelsadis.cfg");
        return TakeLog();
    }
};

TEST_F(TextMapTest, Utf8TextsCountCutAndShowByCharacter)
{
    Configure("EnableKey=F2\n");
    EXPECT_EQ(AaCodeTable(), nullptr);
    const struct {
        std::string text;
        std::size_t characters;
        std::size_t cutAt;
        std::string cut, shown;
    } cases[] = {
        {"OP\xC3\x87\xC3\x83O -->", 9, 3, "OP", "OP\xC3\x87\xC3\x83O -->"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3, 7, "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Jos\xC3\xA9", 4, 4, "Jos", "Jos\xC3\xA9"},
        {std::string("AB\0CD", 5), 5, 5, std::string("AB\0CD", 5), "AB CD"},
        {"a\x01\x7F" "b", 4, 9, "a\x01\x7F" "b", "a  b"},
        // Bytes that start no character count and show as one blank each.
        {"\xE9t\xE9", 3, 2, "\xE9t", " t "},
        {"\xE6\x97", 2, 1, "\xE6", "  "},
        {"\xF0\x9F\x98\x80!", 2, 4, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80!"},
        {"\xC2\x85", 1, 2, "\xC2\x85", " "}, // a C1 control
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AaCharacterCount(c.text), c.characters);
        EXPECT_EQ(AaCharacterCut(c.text, c.cutAt), c.cut);
        EXPECT_EQ(AaShownText(c.text), c.shown);
    }
}

TEST_F(TextMapTest, ACodePageMapsEveryByteWithItsLineDrawingShapes)
{
    EXPECT_EQ(Configure("CodePage=CP437\n").find("Unknown"), std::string::npos);
    const uint16_t* table = AaCodeTable();
    ASSERT_NE(table, nullptr);
    const std::u16string accents = u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ";
    for (std::size_t i = 0; i < accents.size(); ++i)
        EXPECT_EQ(table[0x80 + i], accents[i]) << i;
    const std::u16string boxes = u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀";
    for (std::size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(table[0xB0 + i], boxes[i]) << i;
    EXPECT_EQ(table['A'], u'A');
    // A byte is a character: counted, cut and shown one by one.
    const std::string text("\x80\xC4\x00z", 4);
    EXPECT_EQ(AaCharacterCount(text), 4u);
    EXPECT_EQ(AaCharacterCut(text, 1), "\x80");
    EXPECT_EQ(AaShownText(text), "\x80\xC4 z");

    Configure("CodePage=ISO-8859-1\n");
    ASSERT_NE(AaCodeTable(), nullptr);
    EXPECT_EQ(AaCodeTable()[0xE9], 0xE9);
    EXPECT_EQ(AaShownText("\xE9\x85"), "\xE9 ");
    // A byte the code page leaves undefined is the replacement character, shown as a blank.
    Configure("CodePage=CP1252\n");
    ASSERT_NE(AaCodeTable(), nullptr);
    EXPECT_EQ(AaCodeTable()[0x80], 0x20AC);
    EXPECT_EQ(AaCodeTable()[0x81], 0xFFFD);
    EXPECT_EQ(AaShownText("\x80\x81"), "\x80 ");
    // Read afresh: a file without the setting is UTF-8 again.
    Configure("Logging=on\n");
    EXPECT_EQ(AaCodeTable(), nullptr);
}

TEST_F(TextMapTest, AnUnknownCodePageIsReportedAndUtf8Kept)
{
    const std::string log = Configure("CodePage=NO-SUCH-PAGE-42\n");
    EXPECT_NE(log.find("Unknown CodePage \"NO-SUCH-PAGE-42\": texts are read as UTF-8\n"), std::string::npos) << log;
    EXPECT_EQ(AaCodeTable(), nullptr);
    EXPECT_EQ(AaCharacterCount("\xC3\xA9"), 1u);
}

TEST_F(TextMapTest, ATypedCharacterOutsideTheCodePageIsReportedOnce)
{
    AaReportUnmapped(0x65E5);
    AaReportUnmapped(0x672C);
    EXPECT_EQ(TakeLog(), "A typed character (U+65E5) is not in the program's code page: it reads as '?'\n");
}

} // namespace
