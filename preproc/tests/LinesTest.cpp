// Source lines, statements and the line making helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "OppRecordInfo.h"
#include "OppSourceLine.h"
#include "OppStatement.h"

namespace opp {
namespace {

// A compiler record: `text` from column 1, blank padded to 80.
OppSourceLine Record(std::string text) {
    // The resize works both ways: short text is padded and anything past column 80 is cut, so each
    // record made here is exactly 80 characters, as the compiler hands them over.
    text.resize(80, ' ');
    return OppSourceLine::FromRecord(text, OppRecordInfo::Made(kKindSource));
}

// `text` from column 8 of a compiler record.
OppSourceLine Code(const std::string& text) { return Record("       " + text); }

// The first text makes the statement and the others join it through AddLine, each placed from
// column 8. The list must hold at least one text, because the first is read before the loop tests
// for the end.
OppStatement StatementOf(std::initializer_list<std::string> lines) {
    auto it = lines.begin();
    OppStatement st(Code(*it));
    for (++it; it != lines.end(); ++it) st.AddLine(Code(*it));
    return st;
}

// The texts are taken untrimmed, so an expected value compared with them must spell out trailing
// blanks too.
std::vector<std::string> Texts(const OppLineList& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines) texts.push_back(line.Text());
    return texts;
}

// Byte 0 is the status, bytes 1 and 2 the main word and bytes 3 and 4 the extra word, high byte
// first. GetMain gives only the low byte of the main word, 0x34 of 0x1234. SetMain(6) writes the
// whole word, which is why the expected block has 0 where 0x12 stood.
TEST(PreprocRecordInfo, FieldsAreBigEndianBytes) {
    const uint8_t bytes[5] = {7, 0x12, 0x34, 0xAB, 0xCD};
    OppRecordInfo info = OppRecordInfo::FromBytes(bytes);
    EXPECT_EQ(info.GetStatus(), 7);
    EXPECT_EQ(info.GetMainWord(), 0x1234);
    EXPECT_EQ(info.GetMain(), 0x34);
    EXPECT_EQ(info.GetExtraWord(), 0xABCD);
    info.SetMain(6);
    info.SetExtraWord(0x0102);
    uint8_t out[5];
    info.CopyTo(out);
    const uint8_t expected[5] = {7, 0, 6, 1, 2};
    EXPECT_EQ(0, std::memcmp(out, expected, 5));
}

// An asterisk or slash in column 7 makes a comment, a hyphen or D there does not. A floating "*>"
// counts only when no code stands before it. A comment is not blank, but a line with nothing
// except a number in columns 73 to 80 is.
TEST(PreprocSourceLine, CommentsAndBlanks) {
    struct Case {
        std::string text;
        bool comment, blank;
    } cases[] = {
        {"      * a comment", true, false},
        {"      / page", true, false},
        {"      - continued", false, false},
        {"      D debug line", false, false},
        {"          *> floating comment", true, false},
        {"       MOVE A TO B *> trailing", false, false},
        {"", false, true},
        {"                                                                        00010000", false, true},
    };
    for (const auto& c : cases) {
        const OppSourceLine line = Record(c.text);
        EXPECT_EQ(line.IsComment(), c.comment) << c.text;
        EXPECT_EQ(line.IsBlank(), c.blank) << c.text;
    }
}

// Words keep their case and their quotes, and a literal is one word whatever it holds. Separating
// commas and the closing period are dropped, while an unclosed literal gives no word at all, so
// "move 'open literal" leaves just "move".
TEST(PreprocSourceLine, SplitWords) {
    struct Case {
        std::string text;  // from column 8
        std::vector<std::string> words;
    } cases[] = {
        {"DISPLAY 'A, B' AT 0101.", {"DISPLAY", "'A, B'", "AT", "0101"}},
        {"CALL X\"AF\" USING a, b", {"CALL", "X\"AF\"", "USING", "a", "b"}},
        {"move z'Ombrel' to t", {"move", "z'Ombrel'", "to", "t"}},
        // A doubled quote is one quote of the literal, as cobc reads it.
        {"move 'it''s' to t", {"move", "'it''s'", "to", "t"}},
        {"display \"SAY \"\"HI\"\" NOW\" at 0101", {"display", "\"SAY \"\"HI\"\" NOW\"", "at", "0101"}},
        {"move 'open literal", {"move"}},
        {"compute x = 3.5 * y.", {"compute", "x", "=", "3.5", "*", "y"}},
        {"move a to b *> 'not a word", {"move", "a", "to", "b"}},
        // Inside a literal "*>" is text, as cobc reads it.
        {"display 'x *> y' z", {"display", "'x *> y'", "z"}},
        {"move\ta;b to c", {"move", "a;b", "to", "c"}},
        // A comma or period not followed by a blank belongs to the word.
        {"05 LINE 2 PIC ZZ,ZZ9 USING QTY.", {"05", "LINE", "2", "PIC", "ZZ,ZZ9", "USING", "QTY"}},
        {"pic -ZZZ,ZZ9.99, using q, from r,", {"pic", "-ZZZ,ZZ9.99", "using", "q", "from", "r"}},
        {"pic Z.ZZ9,99.", {"pic", "Z.ZZ9,99"}},
        // A verb written against a literal or a parenthesis; a prefix
        // written against a literal stays with it.
        {"DISPLAY\"     \" AT 2003.", {"DISPLAY", "\"     \"", "AT", "2003"}},
        {"display'a'x\"b\"", {"display", "'a'", "x\"b\""}},
        {"IF(A = B) move\"x\" to pic-x(1)", {"IF", "(A", "=", "B)", "move", "\"x\"", "to", "pic-x(1)"}},
        {"", {}},
    };
    // Code pads to 80 columns, so in this loop the last word is followed by blanks. The direct
    // call after it has no padding and shows that a word also ends where the string does.
    for (const auto& c : cases) EXPECT_EQ(Code(c.text).GetWords(), c.words) << c.text;
    EXPECT_EQ(SplitWords("x\"af\" ab", 0), (Words{"x\"af\"", "ab"}));
}

// The number fills columns 73 to 78. It must not become a third word or hide the period of STOP
// RUN, yet Text still returns all 80 columns.
TEST(PreprocSourceLine, WordsAndPeriodStopAtColumn72) {
    std::string text = "       STOP RUN.";
    text.resize(72, ' ');
    const OppSourceLine numbered = Record(text + "000100");
    EXPECT_EQ(numbered.GetWords(), (Words{"STOP", "RUN"}));
    EXPECT_TRUE(numbered.EndsWithPeriod());
    EXPECT_EQ(numbered.Text().size(), 80u);
    // Padding to 72 first puts the added period in column 73, just outside the code area, so it
    // ends nothing.
    std::string cut = "       MOVE A TO B";
    cut.resize(72, ' ');
    EXPECT_FALSE(Record(cut + ".").EndsWithPeriod());
}

// The answer depends on where the line stands. In working storage a level number starts an entry,
// while VALUE or even MOVE does not. "cursor is c" starts something before the procedure division
// and continues a statement after it. Comment and blank lines count as starts, but a line whose
// only text is an unclosed literal does not.
TEST(PreprocSourceLine, StartsStatement) {
    struct Case {
        std::string text;
        bool inWorkingStorage, procedureSeen, starts;
    } cases[] = {
        {"perform x", false, true, true},   {"PERFORM X", false, true, true},
        {"until done", false, true, false}, {"ShowDocument u", false, true, true},
        {"CONTINUE", false, true, true},    {"string a delimited by size", false, true, true},
        {"copy 'a.cpy'.", false, true, true},
        {"05 a pic x.", true, false, true}, {"value 5.", true, false, false},
        {"move a to b", true, false, false}, {"CRT STATUS IS k", false, false, true},
        {"cursor is c", false, false, true}, {"cursor is c", false, true, false},
        {"*> comment", false, true, true},    {"'open", false, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Code(c.text).StartsStatement(c.inWorkingStorage, c.procedureSeen), c.starts) << c.text;
    EXPECT_TRUE(Record("").StartsStatement(false, true));
}

// Blanks and a floating comment after the period are passed over, and a period inside such a
// comment does not count.
TEST(PreprocSourceLine, EndsWithPeriod) {
    EXPECT_TRUE(Code("stop run.   ").EndsWithPeriod());
    EXPECT_TRUE(Code("stop run. *> done").EndsWithPeriod());
    EXPECT_FALSE(Code("move a to b").EndsWithPeriod());
    EXPECT_FALSE(Code("move a to b *> end.").EndsWithPeriod());
}

TEST(PreprocSourceLine, CopyOutPadsCutsAndStopsAtNul) {
    // The buffer gets no terminating NUL, so the checks below build their strings with an explicit
    // length.
    char buffer[80];
    uint8_t block[5];
    MakeLine("goback", 7).CopyOut(buffer, 80, block);
    // Seven blanks and the six letters of "goback" make 13 columns, which leaves 67 to pad.
    EXPECT_EQ(std::string(buffer, 80), "       goback" + std::string(67, ' '));
    EXPECT_EQ(block[2], kKindSource);
    OppSourceLine(std::string(100, 'x')).CopyOut(buffer, 80, block);
    EXPECT_EQ(std::string(buffer, 80), std::string(80, 'x'));
    // The length of 5 keeps the NUL inside the string. Copying stops there: columns 3 to 5 come
    // out as NULs up to the text's own length, and blank padding begins at column 6.
    OppSourceLine(std::string("ab\0cd", 5)).CopyOut(buffer, 80, block);
    EXPECT_EQ(std::string(buffer, 6), std::string("ab\0\0\0 ", 6));
}

// The error text follows an asterisk in column 7, so the compiler reads the line as a comment. An
// indent of 100 yields 33 blanks, so a large indent is not taken literally.
TEST(PreprocSourceLine, MadeLines) {
    const OppSourceLine error = MakeErrorLine("Invalid level for screen", 7);
    EXPECT_EQ(error.Text(), "      *Invalid level for screen");
    EXPECT_EQ(error.Kind(), kKindError);
    EXPECT_EQ(MakeLine("x", 100).Text(), std::string(33, ' ') + "x");
}

// The count is shared by the whole process, so only differences from a starting value can be
// tested. The eight letters and the tab make 9: a tab counts as a character, while blanks and the
// indent do not. Uncount takes exactly that share back.
TEST(PreprocSourceLine, CharacterCountGrowsByNonBlanks) {
    const int64_t before = GetCharacterCount();
    const OppSourceLine a = MakeLine("move a\tto b", 7);
    EXPECT_EQ(GetCharacterCount() - before, 9);
    a.Uncount();
    EXPECT_EQ(GetCharacterCount(), before);
}

// The joined text has one blank after each word and no period. Contains ignores case, spacing and
// line ends but matches whole words only, so "is" is not found in "this" nor "modify" in
// "modify-count", and a literal's content never matches. Word positions start at 0, and one past
// the end gives an empty string.
TEST(PreprocStatement, JoinedTextAndPhrasesAreWordBased) {
    const OppStatement a = StatementOf({"STOP   RUN."});
    const OppStatement b = StatementOf({"stop", "     run."});
    EXPECT_EQ(a.GetJoinedText(), "STOP RUN ");
    EXPECT_TRUE(b.Contains("stop run"));
    EXPECT_TRUE(StatementOf({"CALL X\"AF\" USING a"}).Contains("x\"af\""));
    EXPECT_FALSE(StatementOf({"move 'stop run' to x."}).Contains("stop run"));
    EXPECT_FALSE(StatementOf({"special-names. this list."}).Contains("is"));
    EXPECT_FALSE(StatementOf({"move modify-count to x."}).Contains("modify"));
    EXPECT_EQ(a.WordAt(5), "");
    EXPECT_TRUE(a.WordIs(1, "run"));
}

// A replaced statement goes out as its old line marked replaced, then the regenerated text, then
// the period on a line of its own.
TEST(PreprocStatement, ReplacePhraseRegeneratesText) {
    OppStatement st = StatementOf({"STOP   RUN."});
    EXPECT_TRUE(st.ReplacePhrase("stop run", "goback"));
    OppLineList out;
    st.EmitTo(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].Kind(), kKindReplaced);
    EXPECT_EQ(out[1].Text(), "       goback ");
    EXPECT_EQ(out[1].Kind(), kKindSource);
    EXPECT_EQ(out[2].Text(), "       .");

    OppStatement set = StatementOf({"SET h TO HANDLE OF x"});
    set.ReplacePhrase("handle of", "");
    // Replacing with nothing removes only the words. The blanks on either side of the phrase stay,
    // hence the two between TO and x.
    EXPECT_EQ(Texts(set.GetOutputLines()), (std::vector<std::string>{"       SET h TO  x "}));
    OppStatement none = StatementOf({"move a to b"});
    EXPECT_FALSE(none.ReplacePhrase("stop run", "goback"));
}

// The 62 characters are counted after the 7 column indent. word0 to word9 take 59, and " word10"
// would make 66, so the line ends there. word10 to word18 take exactly 62 and still fit. The two
// leading blanks of the text are dropped.
TEST(PreprocStatement, GeneratedTextIsPackedIntoLinesOf62) {
    OppStatement st = StatementOf({"move a to b"});
    std::string text;
    for (int i = 0; i < 20; ++i) text += "word" + std::to_string(i) + " ";
    st.AddGeneratedText("  " + text);
    const auto lines = Texts(st.GetOutputLines());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "       word0 word1 word2 word3 word4 word5 word6 word7 word8 word9");
    EXPECT_EQ(lines[1], "       word10 word11 word12 word13 word14 word15 word16 word17 word18");
    EXPECT_EQ(lines[2], "       word19");
}

// The three statements write to the same list, so the later checks look only at its last line. An
// untouched statement keeps the period in its own line, an added line calls for a separate one,
// and SuppressPeriod leaves the replaced line as the last.
TEST(PreprocStatement, EmitToAddsPeriodOnlyWhenSomethingChanged) {
    OppLineList out;
    StatementOf({"move a to b."}).EmitTo(out);
    EXPECT_EQ(out.size(), 1u);
    OppStatement added = StatementOf({"special-names."});
    added.AddOutputLine(MakeLine("x", 7));
    added.EmitTo(out);
    EXPECT_EQ(Texts(out).back(), "       .");
    OppStatement suppressed = StatementOf({"01 a."});
    suppressed.MarkReplaced();
    suppressed.SuppressPeriod();
    suppressed.EmitTo(out);
    EXPECT_EQ(out.back().Kind(), kKindReplaced);
}

// A cut falls before a word: the parts of a cut line keep their columns and
// their block (the source line they name), a line without a cut goes whole,
// and the characters counted are those of the lines handed on.
TEST(PreprocStatement, CutKeepsColumnsBlocksAndCount) {
    OppSourceLine first = Code("if n = 1 display 'a b' *> display");
    OppSourceLine second = Code("  else accept s end-if.");
    // The extra words 7 and 8 mark the two lines, so that each piece can be traced to the line it
    // came from.
    first.SetExtraWord(7);
    second.SetExtraWord(8);
    OppStatement st(std::move(first));
    st.AddLine(std::move(second));
    const int64_t before = GetCharacterCount();
    // The numbers are word positions over both lines: display is 4, else 6, accept 7 and end-if 9.
    // The commented "display" is no word and is not counted. Position 6 is also the first word of
    // the second line, so that cut falls between lines.
    auto pieces = st.Cut({4, 6, 7, 9});
    ASSERT_EQ(pieces.size(), 5u);
    std::vector<std::vector<std::string>> texts;
    std::vector<uint16_t> extras;
    for (auto& piece : pieces) {
        extras.push_back(piece->SourceExtra());
        OppLineList out;
        piece->EmitTo(out);
        std::vector<std::string> lines;
        for (const auto& line : out) {
            std::string text = line.Text();
            // For a line of blanks the search returns npos, and adding 1 wraps it to 0, so the
            // whole text is erased.
            text.erase(text.find_last_not_of(' ') + 1);
            lines.push_back(text);
        }
        texts.push_back(lines);
    }
    EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"       if n = 1"},
                                                            {"                display 'a b' *> display"},
                                                            {"         else"},
                                                            {"              accept s"},
                                                            {"                       end-if."}}));
    EXPECT_EQ(extras, (std::vector<uint16_t>{7, 7, 8, 8, 8}));
    EXPECT_EQ(GetCharacterCount(), before);
    OppStatement whole = StatementOf({"move 1 to n", "display s"});
    // The first line has four words, so the cut at 4 falls on the line boundary and the second
    // line moves over whole.
    auto two = whole.Cut({4});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1]->GetWords(), (Words{"display", "s"}));
}

// A line breaks between words where it can, and the rest is indented by two more columns. 13
// blanks and a 59 character literal fill column 72, so the comma moves down alone. A literal too
// long for one line is split at column 72 and continued with a hyphen in column 7: 9 blanks, "z'"
// and 61 letters make 72, and the other 9 letters follow.
TEST(PreprocBreakLine, EveryLineEndsByColumn72) {
    struct Case {
        std::string text;
        int indent;
        std::vector<std::string> lines;
    } cases[] = {
        {"move a to b", 7, {"       move a to b"}},
        {"move length of " + std::string(40, 'n') + " to oa-param-len", 11,
         {"           move length of " + std::string(40, 'n') + " to", "             oa-param-len"}},
        {"'" + std::string(57, 'a') + "',", 13, {"             '" + std::string(57, 'a') + "'", "               ,"}},
        {"z'" + std::string(70, 'b') + "',", 9,
         {"         z'" + std::string(61, 'b'), "      -    '" + std::string(9, 'b') + "',"}},
        {"'a b " + std::string(100, 'c') + "' x", 7,
         {"       'a b " + std::string(60, 'c'), "      -    '" + std::string(40, 'c') + "' x"}},
    };
    for (const auto& c : cases) {
        const auto lines = BreakLine(c.text, c.indent);
        EXPECT_EQ(lines, c.lines) << c.text;
        for (const auto& line : lines) EXPECT_LE(line.size(), 72u) << line;
    }
}

}  // namespace
}  // namespace opp
