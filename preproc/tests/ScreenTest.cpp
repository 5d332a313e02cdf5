// The SCREEN SECTION front end: clause tables, the entry tree, COMP items.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "OppAdisProcessor.h"
#include "OppTesting.h"

namespace opp {
namespace {

// Which attributes are set, in field order.
std::string Describe(const OppScreenAttributes& a) {
    std::string out;
    auto flag = [&](const char* name, const std::optional<bool>& f) {
        if (f) out += std::string(name) + "=" + (*f ? "1 " : "0 ");
    };
    auto text = [&](const char* name, const std::string& t) {
        if (!t.empty()) out += std::string(name) + "=" + t + " ";
    };
    flag("blankLine", a.blankLine);
    flag("eraseEol", a.eraseEol);
    flag("eraseEos", a.eraseEos);
    flag("blankScreen", a.blankScreen);
    flag("highlight", a.highlight);
    flag("blink", a.blink);
    flag("reverse", a.reverseVideo);
    flag("underline", a.underline);
    flag("secure", a.secure);
    text("fg", a.foregroundColor);
    text("bg", a.backgroundColor);
    flag("justified", a.justified);
    flag("required", a.required);
    flag("auto", a.autoSkip);
    flag("full", a.full);
    text("lines", a.linesOperator + a.linesValue);
    text("line", a.lineOperator + a.lineValue);
    text("col", a.columnOperator + a.columnValue);
    text("at", a.at);
    text("pic", a.picture);
    text("prompt", a.prompt);
    text("key", a.key);
    flag("bwz", a.blankWhenZero);
    text("sign", a.sign);
    for (const auto& [word, clause] : a.unserved) out += "unserved=" + clause + "@" + std::to_string(word) + " ";
    return out;
}

struct ClauseCase {
    std::string words;     // the clause and what follows it
    std::size_t consumed;  // words read
    std::string result;    // Describe, or the failure's message
};

template <typename Clauses>
void RunClauseTable(const std::vector<ClauseCase>& cases, std::function<std::string(const Clauses&)> describe) {
    for (const auto& c : cases) {
        Clauses clauses;
        const Words words = SplitWords(c.words, 0);
        std::size_t pos = 0;
        std::string result;
        try {
            const bool read = clauses.ParseClause(words, pos);
            result = read ? describe(clauses) : "<none>";
        } catch (const OppFailure& failure) {
            result = failure.what();
        }
        EXPECT_EQ(result, c.result) << c.words;
        if (result == c.result && c.consumed) {
            EXPECT_EQ(pos, c.consumed) << c.words;
        }
    }
}

TEST(PreprocScreenClauses, Attributes) {
    RunClauseTable<OppScreenAttributes>(
        {
            {"BLANK LINE", 2, "blankLine=1 "},
            {"blank screen x", 2, "blankScreen=1 "},
            {"BLANK", 0, "BLANK without required LINE or SCREEN"},
            {"BLANK EOL", 0, "BLANK without required LINE or SCREEN"},
            // cobc takes ERASE only before EOL, EOS, LINE or SCREEN, and
            // refuses it in these words; before, a lone ERASE blanked the
            // screen and ERASE SCREEN was refused.
            {"ERASE", 0, "syntax error, unexpected ., expecting LINE or SCREEN"},
            {"ERASE HIGHLIGHT", 0, "syntax error, unexpected HIGHLIGHT, expecting LINE or SCREEN"},
            {"ERASE EOL", 2, "eraseEol=1 "},
            {"ERASE EOS", 2, "eraseEos=1 "},
            {"ERASE SCREEN", 2, "blankScreen=1 "},
            {"ERASE LINE", 2, "blankLine=1 "},
            {"HIGHLIGHT", 1, "highlight=1 "},
            {"LOWLIGHT", 1, "highlight=0 "},
            {"BLINK", 1, "blink=1 "},
            {"REVERSE-VIDEO", 1, "reverse=1 "},
            {"UNDERLINE", 1, "underline=1 "},
            {"SECURE", 1, "secure=1 "},
            {"NO-ECHO", 1, "secure=1 "},
            {"FOREGROUND-COLOR 2", 2, "fg=2 "},
            {"FOREGROUND-COLOUR 4", 2, "fg=4 "},
            {"FOREGROUND-COLOR", 0, "FOREGROUND-COLOR without color parameter"},
            {"BACKGROUND-COLOR 1", 2, "bg=1 "},
            {"background-colour 7", 2, "bg=7 "},
            {"BACKGROUND-COLOUR", 0, "BACKGROUND-COLOR without color parameter"},
            // cobc takes IS after a colour, and BLANK WHEN ZERO.
            {"FOREGROUND-COLOR IS 7 x", 3, "fg=7 "},
            {"background-colour is 1", 3, "bg=1 "},
            {"FOREGROUND-COLOR IS", 2, "fg=IS "},
            {"BLANK WHEN ZERO", 3, "bwz=1 "},
            {"blank zero", 2, "bwz=1 "},
            {"BLANK WHEN", 0, "BLANK without required LINE or SCREEN"},
            {"SIGN LEADING SEPARATE", 3, "sign=leading separate "},
            {"sign is trailing separate character x", 5, "sign=trailing separate "},
            {"SIGN TRAILING", 2, "sign=trailing "},
            {"SIGN", 0, "SIGN without LEADING or TRAILING"},
            {"SIGN IS SEPARATE", 0, "SIGN without LEADING or TRAILING"},
            // Read and named as not served.
            {"PROMPT '_'", 2, "prompt='_' unserved=PROMPT@0 "},
            {"PROMPT CHARACTER IS '*'", 4, "prompt='*' unserved=PROMPT@0 "},
            {"PROMPT", 1, "unserved=PROMPT@0 "},
            {"PROMPT CHARACTER", 0, "PROMPT CHARACTER without its character"},
            {"JUST RIGHT", 2, "justified=1 "},
            {"JUSTIFIED LINE", 1, "justified=1 "},
            {"UPPER", 1, "unserved=UPPER@0 "},
            {"lower", 1, "unserved=LOWER@0 "},
            {"ZERO-FILL", 1, "unserved=ZERO-FILL@0 "},
            {"OCCURS 3 TIMES", 3, "unserved=OCCURS@0 "},
            {"OCCURS 3", 2, "unserved=OCCURS@0 "},
            {"OCCURS", 0, "OCCURS without its number"},
            // Of no use to the bridge: read and left.
            {"BELL", 1, ""},
            {"BEEP", 1, ""},
            {"REQUIRED", 1, "required=1 "},
            {"EMPTY-CHECK", 1, "required=1 "},
            {"AUTO", 1, "auto=1 "},
            {"AUTO-SKIP", 1, "auto=1 "},
            {"FULL", 1, "full=1 "},
            {"LENGTH-CHECK", 1, "full=1 "},
            {"LINE 5", 2, "line=5 col=1 "},
            {"line + 2", 3, "line=+2 col=1 "},
            {"LINE +2", 2, "line=+2 col=1 "},
            {"LINE - 2", 3, "line=-2 col=1 "},
            {"LINE -", 0, "Property with operator but missing operand"},
            {"LINE", 0, "Property without required parameter"},
            {"LINES 3", 2, "lines=3 "},
            {"COL 10", 2, "col=10 "},
            {"COLUMN + 1", 3, "col=+1 "},
            {"COL", 0, "Property without required parameter"},
            // The keyword forms: NUMBER and IS are skipped, PLUS and MINUS
            // are the operators.
            {"COL PLUS 1", 3, "col=+1 "},
            {"column minus 3 x", 3, "col=-3 "},
            {"LINE NUMBER IS PLUS 2", 5, "line=+2 col=1 "},
            {"line number 5", 3, "line=5 col=1 "},
            {"COLUMN IS 7", 3, "col=7 "},
            {"Col Plus", 0, "Property with operator but missing operand"},
            {"LINE NUMBER IS", 0, "Property without required parameter"},
            {"PLUS 1", 0, "<none>"},
            {"AT 0510", 2, "at=0510 "},
            {"AT", 0, "AT without required parameter"},
            {"PIC x(10)", 2, "pic=x(10) "},
            {"PIC IS ZZ,ZZ9 x", 3, "pic=ZZ,ZZ9 "},
            {"PICTURE 9(4)", 2, "pic=9(4) "},
            {"PIC", 0, "PIC without required parameter"},
            {"KEY 13", 2, "key=13 "},
            {"KEY", 0, "KEY without required parameter"},
            {"NUMBER 5", 0, "<none>"},
            // Read as cobc reads it, and left as cobc leaves it.
            {"SIZE 5", 2, "unserved=SIZE@0 "},
            {"SIZE IS 80 x", 3, "unserved=SIZE@0 "},
            {"SIZE", 0, "SIZE without its number"},
        },
        Describe);
}

TEST(PreprocScreenClauses, Values) {
    auto describe = [](const OppScreenValue& v) {
        return "literal=" + v.literal + " source=" + v.source + " target=" + v.target + " button=" + v.buttonLabel;
    };
    RunClauseTable<OppScreenValue>(
        {
            {"VALUE 'Name:'", 2, "literal='Name:' source= target= button="},
            {"value \"x\"", 2, "literal=\"x\" source= target= button="},
            {"VALUE name", 0, "Incorrectly quoted string"},
            {"VALUE IS 'x'", 3, "literal='x' source= target= button="},
            {"VALUE z'ab'", 0, "Incorrectly quoted string"},
            {"VALUE", 0, "VALUE without required literal text"},
            // Unquoted, as the terminal shows them: a whole number as
            // written, a figurative constant as its one character.
            {"VALUE 4", 2, "literal=\"4\" source= target= button="},
            {"VALUE IS 007", 3, "literal=\"007\" source= target= button="},
            {"VALUE zeroes", 2, "literal=\"0\" source= target= button="},
            {"VALUE SPACES", 2, "literal=\" \" source= target= button="},
            {"VALUE QUOTE", 2, "literal='\"' source= target= button="},
            {"VALUE ALL '-' x", 3, "literal='-' source= target= button="},
            {"VALUE ALL", 0, "VALUE without required literal text"},
            {"VALUE -5", 0, "VALUE -5 is not served: a number with a sign or a decimal point; quote it"},
            {"VALUE 1.5", 0, "VALUE 1.5 is not served: a number with a sign or a decimal point; quote it"},
            {"FROM a", 2, "literal= source=a target= button="},
            {"FROM", 0, "FROM without required field"},
            {"TO b", 2, "literal= source= target=b button="},
            {"TO", 0, "TO without required field"},
            {"USING c", 2, "literal= source=c target=c button="},
            {"USING", 0, "USING without required field"},
            {"BUTTON 'OK'", 2, "literal= source= target= button='OK'"},
            {"BUTTON", 0, "BUTTON without label"},
            {"LINE 2", 0, "<none>"},
        },
        std::function<std::string(const OppScreenValue&)>(describe));
}

// Runs a program with the given working-storage and screen lines (from
// column 8) and procedure lines through a fresh front end.
std::vector<std::string> Preprocess(const std::vector<std::string>& data, const std::vector<std::string>& screen,
                                    const std::vector<std::string>& procedure = {},
                                    const std::vector<std::string>& files = {}) {
    OppAdisProcessor processor;
    // "-|" begins a continuation line, "*|" a comment line.
    auto line = [&](const std::string& text) {
        std::string record = text.starts_with("-|")   ? "      -" + text.substr(2)
                             : text.starts_with("*|") ? "      *" + text.substr(2)
                                                      : "       " + text;
        record.resize(80, ' ');
        processor.ProcessLine(OppSourceLine::FromRecord(record, OppRecordInfo::Made(kKindSource)));
    };
    if (!files.empty()) line("file section.");
    for (const auto& text : files) line(text);
    line("working-storage section.");
    for (const auto& text : data) line(text);
    line("screen section.");
    for (const auto& text : screen) line(text);
    line("procedure division.");
    for (const auto& text : procedure) line(text);
    processor.Finish();
    std::vector<std::string> out;
    while (auto made = processor.NextOutputLine()) {
        std::string text = made->Text();
        text.erase(text.find_last_not_of(' ') + 1);
        out.push_back(std::to_string(made->Kind()) + "|" + text.substr(std::min(text.size(), std::size_t{7})));
    }
    return out;
}

bool Has(const std::vector<std::string>& out, const std::string& line) {
    return std::find(out.begin(), out.end(), line) != out.end();
}

// The lines of one generated section, without its header.
std::vector<std::string> Section(const std::vector<std::string>& out, const std::string& name) {
    auto it = std::find(out.begin(), out.end(), "1|" + name + " section.");
    std::vector<std::string> lines;
    if (it == out.end()) return lines;
    for (++it; it != out.end() && it->find(" section.") == std::string::npos; ++it) lines.push_back(*it);
    return lines;
}

TEST(PreprocScreenTree, LevelsFindTheirParents) {
    const auto out = Preprocess({}, {"01 s.", "05 g1 line 3.", "10 value 'a'.", "05 g2.", "10 value 'b'."});
    // The second 05 pops the 10 and the first 05: its child inherits nothing of g1.
    const auto g1 = Section(out, "oa-make-s");
    const auto a = std::find(g1.begin(), g1.end(), "1|      'a',");
    const auto b = std::find(g1.begin(), g1.end(), "1|      'b',");
    ASSERT_NE(a, g1.end());
    ASSERT_NE(b, g1.end());
    EXPECT_EQ(std::count(g1.begin(), b, "1|    move 3 to oa-param-line"), 1);
    EXPECT_EQ(std::count(g1.begin(), g1.end(), "1|    move 3 to oa-param-line"), 1);
    EXPECT_TRUE(Has(Section(out, "oa-make-g2"), "1|    perform oa-make-s"));
    const std::vector<std::string> order = {"oa-make-s", "oa-make-g1", "oa-make-g2"};
    std::vector<std::string> made;
    for (const auto& l : out)
        if (l.rfind("1|oa-make-", 0) == 0) made.push_back(l.substr(2, l.find(' ') - 2));
    EXPECT_EQ(made, order);
}

// Before, both groups declared oa-scr-hdr and cobc refused the program.
TEST(PreprocScreenTree, OneNameUnderTwoScreensIsTwoEntriesFoundByQualification) {
    ResetValueCountForTesting();  // the second hdr's name carries its value number
    const auto out = Preprocess({}, {"01 s1.", "05 hdr.", "10 value 'a' line 1.", "01 s2.", "05 hdr.",
                                     "10 value 'b' line 2."},
                                {"display hdr of s2.", "display hdr in s1.", "display hdr."});
    EXPECT_TRUE(Has(out, "1|01 oa-scr-hdr handle."));
    EXPECT_TRUE(Has(out, "1|01 oa-scr-hdr-5 handle."));
    EXPECT_TRUE(Has(Section(out, "oa-make-hdr-5"), "1|    perform oa-make-s2"));
    EXPECT_TRUE(Has(Section(out, "oa-make-hdr"), "1|    perform oa-make-s1"));
    std::vector<std::string> shown;
    for (const auto& l : out)
        if (l.rfind("1|  perform oa-make-", 0) == 0) shown.push_back(l.substr(20));
    EXPECT_EQ(shown, (std::vector<std::string>{"hdr-5", "hdr", "hdr"}));
}

TEST(PreprocScreenTree, EntriesPoppedByAFailingEntryStayPopped) {
    const auto out = Preprocess({}, {"01 s.", "05 g line 3.", "10 value 'a'.", "05 blank.", "10 value 'b'."});
    EXPECT_TRUE(Has(out, "6|BLANK without required LINE or SCREEN"));
    // 'b' is a child of s, not of g: it inherits no LINE 3.
    const auto make = Section(out, "oa-make-s");
    EXPECT_EQ(std::count(make.begin(), make.end(), "1|    move 3 to oa-param-line"), 1);
    EXPECT_TRUE(Has(make, "1|      'b',"));
}

TEST(PreprocScreenTree, LevelErrorsAndDepth) {
    struct Case {
        std::vector<std::string> screen;
        std::string error;
    } cases[] = {
        {{"05 x value 'a'."}, "6|No 01 level for screen section"},
        {{"00 x."}, "6|Invalid level for screen"},
        {{"x value 'a'."}, "6|Invalid level for screen"},
        {{"01 s.", "50 x."}, "6|Invalid level for screen"},
        {{"01 s.", "05 a b."}, "6|Syntax error"},
    };
    for (const auto& c : cases) EXPECT_TRUE(Has(Preprocess({}, c.screen), c.error)) << c.screen.back();
    // 49 nested levels build; thousands of entries are fine.
    std::vector<std::string> deep = {"01 s."};
    for (int level = 2; level <= 49; ++level) deep.push_back(std::to_string(level) + " value 'x' line + 1.");
    for (int i = 0; i < 3000; ++i) deep.push_back("0" + std::to_string(1 + i % 9) + " e" + std::to_string(i) + ".");
    const auto out = Preprocess({}, deep);
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return l[0] == '6'; }), 0);
}

TEST(PreprocScreenTree, ClausesInAnyOrderGiveTheSameEntry) {
    const std::string orders[] = {
        "05 nm value 'Name:' line 2 col 3.", "05 value 'Name:' nm line 2 col 3.", "05 line 2 col 3 value 'Name:' nm.",
        "05 COL 3 Value 'Name:' LINE 2 nm."};
    std::vector<std::string> first;
    for (const auto& entry : orders) {
        // The same value numbers, so that the entry's handles compare too.
        ResetValueCountForTesting();
        const auto make = Section(Preprocess({}, {"01 s.", entry}), "oa-make-nm");
        if (first.empty()) first = make;
        EXPECT_EQ(make, first) << entry;
    }
    EXPECT_TRUE(Has(first, "1|    perform oa-make-s"));
}

TEST(PreprocScreenTree, AttributesAndPositions) {
    const auto out = Preprocess({}, {"01 s.", "05 p line + 1 col 4.", "10 value 'a'.", "10 value 'b' line 5.",
                                     "10 value 'c' value 'd' line - 2.", "05 value 'e' lines 3 line 7 col 9."});
    const auto make = Section(out, "oa-make-s");
    const std::vector<std::string> expected = {
        // the screen starts at line 1, column 1
        "1|    move 1 to oa-param-line", "1|    move 1 to oa-param-col", "1|    move 1 to oa-param-lines",
        // 'a' inherits LINE + 1 and COL 4
        "1|    add 1 to oa-param-line", "1|    move 4 to oa-param-col",
        // 'b': its absolute LINE clears the inherited operator
        "1|    move 5 to oa-param-line", "1|    move 4 to oa-param-col",
        // 'd': the second VALUE is kept
        "1|    subtract 2 from oa-param-line", "1|    move 4 to oa-param-col",
        // 'e': LINE, LINES and COL of its own, in that order
        "1|    move 7 to oa-param-line", "1|    move 3 to oa-param-lines", "1|    move 9 to oa-param-col"};
    std::vector<std::string> positions;
    for (const std::string& l : make) {
        const bool target = l.ends_with(" oa-param-line") || l.ends_with(" oa-param-lines") ||
                            l.ends_with(" oa-param-col");
        if (target && l.find("oa-param-size") == std::string::npos && l.find("oa-param-len ") == std::string::npos)
            positions.push_back(l);
    }
    EXPECT_EQ(positions, expected);
    EXPECT_TRUE(Has(make, "1|      'd',"));
    EXPECT_FALSE(Has(make, "1|      'c',"));
}

TEST(PreprocScreenTree, EveryEntryTakesAValueNumber) {
    const unsigned before = OppAdisProcessor::ValueCount();
    const auto out = Preprocess({}, {"01 s.", "05 g.", "05 value 'x'."});
    EXPECT_EQ(OppAdisProcessor::ValueCount(), before + 3);
    EXPECT_TRUE(Has(out, "1|01 oa-val-" + std::to_string(before + 3) + " handle."));
    const auto unnamed = Preprocess({}, {"01 value 'x'."});
    const std::string name = "oa-screen-" + std::to_string(before + 4);
    EXPECT_TRUE(Has(unnamed, "1|01 oa-scr-" + name + " handle."));
    EXPECT_TRUE(Has(unnamed, "1|oa-make-" + name + " section."));
    EXPECT_FALSE(std::any_of(unnamed.begin(), unnamed.end(),
                             [](const std::string& l) { return l.find("oa-no-content") != std::string::npos; }));
}

TEST(PreprocScreenTree, CompItemsAreGathered) {
    struct Case {
        std::string item;
        std::string buffer;  // the declaration, or empty when not gathered
    } cases[] = {
        {"01 x pic 9(4) comp-5.", "1|01 x-oabuf pic 9(4)."},
        {"01 X PIC s9(4) USAGE IS COMP.", "1|01 x-oabuf pic s9(4)."},
        {"01 x usage binary picture 9(9).", "1|01 x-oabuf pic 9(9)."},
        {"77 x pic 9(5) packed-decimal.", "1|01 x-oabuf pic 9(5)."},
        {"05 x Pic 9(4) computational-5.", "1|01 x-oabuf pic 9(4)."},
        {"01 x pic x(4).", ""},
        {"01 x comp-2.", ""},
        {"01 filler pic 9 comp.", ""},
    };
    for (const auto& c : cases) {
        const auto out = Preprocess({c.item}, {"01 s.", "05 using X col 1.", "05 from x col 9."}, {"accept s."});
        const auto buffers = std::count_if(out.begin(), out.end(), [](const std::string& l) {
            return l.find("-oabuf pic") != std::string::npos;
        });
        EXPECT_EQ(buffers, c.buffer.empty() ? 0 : 1) << c.item;
        if (!c.buffer.empty()) {
            EXPECT_TRUE(Has(out, c.buffer)) << c.item;
            // A number is read back as MOVE of the entered number leaves it.
            EXPECT_TRUE(Has(out, "1|    move function numval(oa-num-text) to X")) << c.item;
        }
    }
}

TEST(PreprocScreenTree, ScreenPicturesEditWhatIsShownAndNumbersAreReadAsNumbers) {
    struct Case {
        std::string item, entry;
        std::vector<std::string> declared, prep, post;  // lines each part must hold
        bool numeric;
    } cases[] = {
        // Low-values and spaces in a picture of digits show as zeros.
        {"01 n pic 9(5).", "05 pic 9(5) using n col 1.", {"1|01 oa-num-text pic x(64).", "1|01 oa-pic-2 pic 9(5)."},
         {"1|inspect oa-pic-2 replacing all low-value by zero all space by", "1|  zero"},
         {"1|    move zero to n", "1|    move function numval(oa-num-text) to n", "1|  when other"}, true},
        {"01 n pic s9(3)v99.", "05 using n col 1.", {"1|01 oa-num-text pic x(64)."}, {},
         {"1|    move function numval(oa-num-text) to n"}, true},
        // An item of letters moves as it is; one of digits only where it
        // holds a number, else in a section without the run time's checks.
        {"01 d pic x(8).", "05 pic xx/xx/xxxx from d col 1.", {"1|01 oa-pic-2 pic xx/xx/xxxx."},
         {"1|move d to oa-pic-2"}, {}, false},
        {"01 a pic 9(6).", "05 pic zz9.99 using a col 1.", {"1|01 oa-pic-2 pic zz9.99."},
         {"1|if a is numeric", "1|  move a to oa-pic-2", "1|  perform oa-move-1", "1|oa-move-1 section.",
          "1|  move a to oa-pic-2"},
         {"1|    move function numval(oa-num-text) to a"}, true},
        {"01 t pic x(5).", "05 pic x(5) using t col 1.", {}, {}, {"1|  t,"}, false},
    };
    for (const auto& c : cases) {
        ResetValueCountForTesting();
        const auto out = Preprocess({c.item}, {"01 s.", c.entry}, {"display s.", "accept s."});
        for (const std::string& line : c.declared) EXPECT_TRUE(Has(out, line)) << c.entry << " " << line;
        for (const std::string& line : c.prep) EXPECT_TRUE(Has(out, line)) << c.entry << " " << line;
        for (const std::string& line : c.post) EXPECT_TRUE(Has(out, line)) << c.entry << " " << line;
        // Declared once for every program: positioned ACCEPTs read through it too.
        EXPECT_EQ(std::count(out.begin(), out.end(), "1|01 oa-num-text pic x(64)."), 1) << c.entry;
        EXPECT_EQ(std::any_of(out.begin(), out.end(),
                              [](const std::string& l) { return l.find("numval(oa-num-text)") != std::string::npos; }),
                  c.numeric)
            << c.entry;
        EXPECT_EQ(std::count_if(out.begin(), out.end(),
                                [](const std::string& l) { return l.find("oa-pic-") != std::string::npos; }) > 0,
                  !c.prep.empty())
            << c.entry;
    }
}

// An entry with more integer digits than these is refused.
TEST(PreprocScreenTree, IntegerDigitsOfAPicture) {
    const struct {
        const char* picture;
        bool decimalComma;
        int digits;
    } cases[] = {
        {"9(5)", false, 5},      {"-ZZ9", false, 3},     {"s9(3)v99", false, 3}, {"zz9.99", false, 3},
        {"---9.99", false, 3},   {"$$$,$$9.99", false, 5}, {"9(3)-", false, 3},  {"+++", false, 2},
        {"V99", false, 0},       {"zz9,99", true, 3},    {"zz9,99", false, 5},   {"9(4)PP", false, 6},
        {"999.", false, 3},      {"*(4)9", false, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntegerDigits(c.picture, c.decimalComma), c.digits) << c.picture << " " << c.decimalComma;
}

// Every picture keeps its whole text, on named and unnamed entries alike.
TEST(PreprocScreenTree, PicturesKeepTheirCommasAndPeriods) {
    for (const std::string picture : {"ZZ,ZZ9", "Z.ZZ9,99", "-ZZZ,ZZ9.99", "99/99/9999", "$$$,$$9.99", "X(10)"}) {
        ResetValueCountForTesting();
        const auto out = Preprocess({"01 n pic 9(7)v99."}, {"01 s.", "05 line 2 column 10 pic " + picture + " using n.",
                                                            "05 f-n line 3 pic " + picture + " using n col 10."});
        EXPECT_TRUE(Has(out, "1|01 oa-pic-2 pic " + picture + ".")) << picture;
        EXPECT_TRUE(Has(out, "1|01 oa-scr-f-n handle.")) << picture;
        EXPECT_TRUE(Has(out, "1|01 oa-pic-3 pic " + picture + ".")) << picture;
        EXPECT_FALSE(std::any_of(out.begin(), out.end(), [](const std::string& l) { return l[0] == '6'; })) << picture;
    }
}

TEST(PreprocScreenStatements, DisplayAcceptCallAndSpecialNames) {
    const auto out = Preprocess({}, {"01 Main-Scr."},
                                {"DISPLAY main-scr.", "call X\"af\" using a b.", "CALL other using a.",
                                 "display 'x' upon console.", "accept d from date.", "display 'dropped'."});
    EXPECT_TRUE(Has(out, "1|  perform oa-make-Main-Scr"));
    EXPECT_TRUE(Has(out, "1|call oa-call-cobdll oa-entry-adisconfig using a b"));
    EXPECT_TRUE(Has(out, "1|CALL other using a."));
    EXPECT_TRUE(Has(out, "1|display 'x' upon console."));
    EXPECT_TRUE(Has(out, "1|accept d from date."));
    // With no position and no screen clause: the program's own output.
    EXPECT_TRUE(Has(out, "1|display 'dropped'."));

    // CRT STATUS and CURSOR are read where they stand.
    OppAdisProcessor processor;
    for (const char* text : {"       special-names.", "           crt status is ks cursor is cur",
                             "           decimal-point is comma.", "       working-storage section.",
                             "       screen section.", "       01 s.", "       procedure division.",
                             "           accept s.", "           showdocument 'abc' new."}) {
        std::string record = text;
        record.resize(80, ' ');
        processor.ProcessLine(OppSourceLine::FromRecord(record, OppRecordInfo::Made(kKindSource)));
    }
    processor.Finish();
    std::vector<std::string> texts;
    while (auto made = processor.NextOutputLine()) texts.push_back(made->Text());
    auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    // Both clauses stay as written, for cobc to check; the statement keeps
    // its own period.
    for (std::string& text : texts) text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_TRUE(has("           crt status is ks cursor is cur"));
    const auto clauses = std::find(texts.begin(), texts.end(), "           decimal-point is comma.");
    ASSERT_NE(clauses, texts.end());
    EXPECT_EQ(*(clauses + 1), "       working-storage section.");
    // The accept gives the cursor's place to the CURSOR item.
    EXPECT_TRUE(has("       call 'CobGuiCursor' using cur, oa-param-len"));
    // The accept takes the key status; the CRT STATUS item, of no numeric
    // picture here, gets the key's 4 digits as text after.
    EXPECT_TRUE(has("       oa-key-status,"));
    EXPECT_TRUE(has("       move oa-pos-at(3:4) to ks"));
    EXPECT_TRUE(has("       move 3 to oa-param-len"));
    EXPECT_TRUE(has("       move 6 to oa-param-width"));
}

// A DISPLAY or ACCEPT of items: kept as written for the program's output,
// served at a position, dropped with a warning, or refused.
TEST(PreprocScreenStatements, ItemsAreKeptServedAtAPositionDroppedOrRefused) {
    struct Case {
        const char* statement;
        const char* line;  // a line the output must hold
    } cases[] = {
        {"display 'a' with no advancing.", "1|display 'a' with no advancing."},
        {"display 'a' ws-x.", "1|display 'a' ws-x."},
        {"display 'a' at 2003.", "1|  oa-param-lines, 'a', oa-param-len"},
        {"display 'a' highlight.", "1|move 1 to oa-param-col"},
        {"display 'a' upon crt.", "1|call oa-call-cobdll oa-entry-addlabel using"},
        // ERASE SCREEN erases from the item's place, as the run time's: all
        // of it from line 1, column 1; BLANK SCREEN blanks it all anywhere.
        {"display 'a' at 0101 erase screen.", "1|call 'CobGuiEraseEos' using oa-pos-label, oa-pos-page,"},
        {"display 'a' at 0505 blank screen.", "1|call oa-call-cobdll oa-entry-display using oa-win-default,"},
        {"display 'a' at 0505 erase line.", "1|call 'CobGuiEraseEol' using oa-pos-label, oa-pos-page,"},
        {"display 'a' at 0505 blank line.", "1|move oa-param-size to oa-param-col"},
        // A lone ERASE stays for cobc to refuse at its line, in its words.
        {"display 'a' at 0101 erase.", "1|display 'a' at 0101 erase."},
        {"accept ws-x at 0101 erase.", "1|accept ws-x at 0101 erase."},
        // DISPLAY ERASE clears the screen as the run time does: a blank at
        // line 1, column 1, erased to the end of the screen.
        {"display erase.", "1|call 'CobGuiEraseEos' using oa-pos-label, oa-pos-page,"},
        // A field that reaches column 80 ends in its exception, as the run
        // time's on a terminal of 80 columns.
        {"accept ws-x at 2477.", "1|if oa-param-line > 25 or oa-param-col + oa-param-size > 80"},
        {"display 'a' line + 1.", "7|display 'a' line + 1 is not served: a relative position"},
        {"display 'a' upon printer.", "1|display 'a' upon printer."},
        {"display 'a' at 0101 upon syslist.", "1|display 'a' at 0101 upon syslist."},
        {"display 'a' at 0101 upon unknown-device.", "7|display 'a' at 0101 upon unknown-device is not served: UPON"},
        {"accept ws-x at 0101.", "1|call oa-call-cobdll oa-entry-addtextedit using"},
        {"accept ws-x at 0101 with time-out 5.", "7|accept ws-x at 0101 with time-out 5 is not served: TIME-OUT"},
        {"accept ws-x.", "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"},
        {"accept ws-x.", "6|add AT LLCC, or LINE and COL, or ACCEPT a screen instead"},
        {"accept ws-x (1).", "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"},
        // Subscripted, qualified or reference-modified as written against the name.
        {"accept ws-x(1).", "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"},
        {"accept ws-x(ws-i).", "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"},
        {"accept ws-x(1:2).", "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"},
        {"accept ws-x of ws-g.", "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"},
        {"accept ws-x in ws-g(2)(1:1).", "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"},
        {"accept no-such.", "6|Unknown screen name used"},
        {"accept 'a' at 0101.", "6|ACCEPT of a literal"},
        // The library routines that open the run time's own terminal are
        // refused where they are called, with what to write instead. Before,
        // the served program died there: it has no terminal.
        {"call 'CBL_GET_SCR_SIZE' using ws-x ws-x.",
         "6|CALL 'CBL_GET_SCR_SIZE' opens a terminal; a served program has none"},
        {"call 'CBL_GET_SCR_SIZE' using ws-x ws-x.",
         "6|ACCEPT FROM LINES and FROM COLUMNS give the served screen's 25 and 80"},
        {"call \"CBL_READ_KBD_CHAR\" using ws-x.",
         "6|CALL \"CBL_READ_KBD_CHAR\" opens a terminal; a served program has none"},
        {"call \"CBL_READ_KBD_CHAR\" using ws-x.", "6|ACCEPT a field at a position instead"},
        {"call 'CBL_GET_CSR_POS' using ws-x.", "6|remove the CALL: the served page places the cursor itself"},
        {"call 'CBL_SET_CSR_POS' using ws-x.", "6|remove the CALL: the served page places the cursor itself"},
        {"call 'CBL_BELL_SOUND'.", "6|remove the CALL: the client sounds no bell"},
        {"call 'CBL_ALARM_SOUND'.", "6|remove the CALL: the client sounds no bell"},
        // Names the run time does not take as its routines stay calls.
        {"call 'cbl_get_scr_size' using ws-x.", "1|call 'cbl_get_scr_size' using ws-x."},
        {"call 'CBL_TOUPPER' using ws-x by value 4.", "1|call 'CBL_TOUPPER' using ws-x by value 4."},
    };
    for (const Case& c : cases) {
        const auto out = Preprocess({"01 ws-x pic x(4)."}, {"01 s."}, {c.statement});
        EXPECT_TRUE(Has(out, c.line)) << c.statement << "\n" << testing::PrintToString(out);
    }
}

// The lines from the procedure division on, one a line.
std::string Procedure(const std::vector<std::string>& out) {
    std::string text;
    for (auto it = std::find(out.begin(), out.end(), "1|procedure division."); it != out.end(); ++it)
        text += *it + "\n";
    return text;
}

// What a terminal's run time does with a statement: every screen of a
// DISPLAY in turn, EXIT PROGRAM only where the program was called, a
// positioned ACCEPT's field empty (zeros for digits) unless UPDATE, an
// @OPTIONS line ignored with a warning at its line.
TEST(PreprocScreenStatements, StatementsActAsOnTheTerminal) {
    struct Case {
        std::vector<std::string> procedure;
        std::vector<std::string> lines;  // in this order, not necessarily together
        std::vector<std::string> absent = {};  // from the first of `lines` on
    } cases[] = {
        {{"display s1 s2 upon crt s3."},
         {"1|  perform oa-make-s1", "1|  perform oa-make-s2", "1|  perform oa-make-s3"},
         {"6|'s2' follows the screen: no part of its DISPLAY"}},
        {{"display s1 at 0101 s2 line 3 col 4 upon win."},
         {"1|oa-win-default, oa-scr-s1", "1|win, oa-scr-s2"}},
        {{"display s1 bogus."}, {"6|'bogus' follows the screen: no part of its DISPLAY"}},
        {{"accept s1 s2."}, {"6|'s2' follows the screen: no part of its ACCEPT"}},
        {{"exit program."}, {"1|if oa-init-count not = 1 exit program end-if", "1|oa-run-end section."}},
        {{"if ws-x = 'a' exit program else stop run end-if."},
         {"1|if ws-x = 'a' if oa-init-count not = 1 exit program end-if",
          "1|else call 'CobGuiStopRun' stop run end-if"}},
        {{"accept ws-x at 0101."},
         {"1|move function min(oa-param-len, length of oa-pos-blank) to",
          "1|  oa-param-col, oa-param-lines, oa-param-size, oa-pos-blank,"}},
        {{"accept ws-n at 0101."}, {"1|  oa-param-col, oa-param-lines, oa-param-size, '000',"}},
        {{"accept ws-x at 0101 with update."}, {"1|  oa-param-col, oa-param-lines, oa-param-size, ws-x,"}},
        {{"accept ws-n line 1 col 1 update."}, {"1|  oa-param-col, oa-param-lines, oa-param-size, ws-n,"}},
        // The exception branch runs for a key that is one; END-ACCEPT ends it.
        {{"accept s1", "on exception", "move 1 to ws-n", "not on exception", "move 2 to ws-n", "end-accept."},
         {"1|  end-evaluate", "1|if oa-escape-key not = 0", "1|move 1 to ws-n", "1|else", "1|move 2 to ws-n",
          "1|end-if", "1|."}},
        {{"accept ws-x at 0101", "not exception", "move 2 to ws-n."},
         {"1|  end-evaluate", "1|if oa-escape-key = 0", "1|move 2 to ws-n."},
         {"7|accept ws-x at 0101 is not served: ON EXCEPTION"}},
        // NOT ON EXCEPTION after a DISPLAY in the branch is the DISPLAY's,
        // which always runs it.
        {{"accept s1 on exception", "display 'e' at 0101", "not on exception", "display 'n' at 0101", "end-accept."},
         {"1|if oa-escape-key not = 0", "1|  oa-param-lines, 'e', oa-param-len", "1|  oa-param-lines, 'n', oa-param-len",
          "1|end-if"},
         {"1|else"}},
        // END-DISPLAY closes the DISPLAY: the NOT ON EXCEPTION after it is
        // the ACCEPT's, whatever stands in the branch. Before, it was the
        // DISPLAY's.
        {{"accept s1 on exception", "display 'e' at 0101", "end-display", "not on exception",
          "display 'n' at 0101", "end-accept."},
         {"1|if oa-escape-key not = 0", "1|  oa-param-lines, 'e', oa-param-len", "1|else",
          "1|  oa-param-lines, 'n', oa-param-len", "1|end-if"}},
        {{"accept s1 on exception", "if ws-n = 1", "display 'e' upon console end-display", "end-if",
          "not on exception", "accept ws-x at 0101 end-accept", "end-accept."},
         {"1|if oa-escape-key not = 0", "1|if ws-n = 1", "1|display 'e' upon console end-display", "1|end-if", "1|else",
          "1|call oa-call-cobdll oa-entry-addtextedit using", "1|end-if"}},
        // cobc's build places an ACCEPT with exception phrases where the
        // last DISPLAY or ACCEPT placed in its branches is (a screen's at line
        // 1, column 1 as by none): one placed elsewhere is refused at its
        // line (LINE 3 alone is column 1). Before, the served ACCEPT stayed
        // where the terminal's moved.
        {{"accept ws-x at 0301 on exception", "if ws-n = 1", "display 'e' at line 3", "end-if",
          "not on exception", "display 'n' at 0401", "end-accept."},
         {"1|  oa-param-lines, 'e', oa-param-len", "1|  oa-param-lines, 'n', oa-param-len",
          "6|cobc places the ACCEPT around this branch here, not where the ACCEPT says",
          "6|place it where the ACCEPT is, or DISPLAY its text after END-ACCEPT"}},
        {{"accept s1 on exception", "accept ws-x at 0201", "end-accept", "end-accept."},
         {"6|cobc places the ACCEPT around this branch here, not where the ACCEPT says"}},
        {{"accept ws-x at 0301 on exception", "display 'e' upon crt", "end-accept."},
         {"6|cobc places the ACCEPT around this branch here, not where the ACCEPT says"}},
        // The same place, written either way, a screen's DISPLAY and one upon
        // a device leave it where it is.
        {{"accept ws-x at 0301 on exception", "display 'e' line 3 col 1", "display s1",
          "display 'f' upon console end-display", "not on exception", "accept ws-n at 003001", "end-accept",
          "end-accept", "accept s1 on exception", "display 'g' at 0101 upon crt end-accept."},
         {"1|if oa-escape-key not = 0", "1|  perform oa-make-s1", "1|display 'f' upon console end-display"},
         {"6|cobc places the ACCEPT around this branch here, not where the ACCEPT says"}},
        // The lines and columns of the terminal the surface stands for, also
        // between other statements. Before, the run time's screen counted
        // them, which a served program has not.
        {{"move 1 to ws-n accept ws-n from lines", "accept ws-x from columns move 2 to ws-n."},
         {"1|move 1 to ws-n", "1|move 25 to ws-n", "1|move 80 to ws-x", "1|                         move 2 to ws-n."}},
        // ELSE of the IF around it closes the branch first.
        {{"if ws-x = 'a'", "accept s1", "on exception", "move 1 to ws-n", "else", "move 2 to ws-n", "end-if."},
         {"1|if ws-x = 'a'", "1|if oa-escape-key not = 0", "1|move 1 to ws-n", "1|end-if", "1|else"}},
        // The program's own DISPLAY keeps its phrases for cobc.
        {{"display 'a' on exception move 1 to ws-n end-display."},
         {"1|display 'a' on exception move 1 to ws-n end-display."}},
        // Phrases after blank and comment lines; literals continued in column 7.
        {{"display 'a'", "", "*|* a comment", "  with highlight at 0101."}, {"1|  oa-param-lines, 'a', oa-param-len"}},
        {{"display 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "-|    'BB' at 0101."},
         // cobc reads to column 72: 56 of the A's.
         {"1|    'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABB',"}},
        // A screen's DISPLAY and ACCEPT write and read its values in place:
        // the one section they perform makes the screen at its first use, so
        // a program's own PERFORMs reach a terminal's depth. Before, each
        // performed sections of its own every time.
        {{"display s1.", "accept s1."},
         {"1|if oa-scr-s1 = NULL", "1|  perform oa-make-s1", "1|end-if", "1|set oa-param-screen to oa-scr-s1",
          "1|call oa-call-cobdll oa-entry-display using", "1|if oa-scr-s1 = NULL then", "1|  perform oa-make-s1",
          "1|  move 1 to oa-made", "1|call oa-call-cobdll oa-entry-accept using", "1|  end-evaluate",
          "1|set oa-param-screen to oa-scr-s1"},
         {"1|perform oa-prep-s1", "1|perform oa-key-end", "1|perform oa-post-s1", "1|oa-prep-s1 section.",
          "1|oa-key-end section.", "1|oa-post-s1 section."}},
    };
    for (const Case& c : cases) {
        const auto out = Preprocess({"01 ws-x pic x(4).", "01 ws-n pic 9(3)."},
                                    {"01 s1.", "05 value 'a'.", "01 s2.", "05 value 4.", "01 s3.", "05 value zero."},
                                    c.procedure);
        auto at = out.begin();
        for (const std::string& line : c.lines) {
            at = std::find(at, out.end(), line);
            EXPECT_NE(at, out.end()) << c.procedure.front() << ": " << line << "\n" << Procedure(out);
        }
        const auto first = std::find(out.begin(), out.end(), c.lines.front());
        for (const std::string& line : c.absent)
            EXPECT_EQ(std::find(first, out.end(), line), out.end()) << c.procedure.front() << ": " << line;
    }

    // Doubled quotes inside a literal, on one line or continued, are one
    // quote of its text: the literal stays whole and its length is cobc's.
    // Before, the one-line literal was three items and the continued one
    // was counted 2 characters long.
    const std::string head = "display 'A''" + std::string(52, 'A');
    for (const auto& [procedure, length] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"display 'SAY ''HI'' NOW' at 0101."}, "12"},
             {{head, "-|    'B''C' at 0101."}, "58"},
         }) {
        const auto out = Preprocess({}, {"01 s."}, procedure);
        const std::string literal = procedure.size() == 1 ? "'SAY ''HI'' NOW'" : "'A''" + std::string(52, 'A') + "B''C'";
        const std::string text = Procedure(out);
        EXPECT_TRUE(Has(out, "1|move " + length + " to oa-param-len")) << text;
        // One label, from the statement's first line to its period.
        const std::size_t first = text.find("oa-entry-addlabel"), last = text.find("1|.\n", first);
        EXPECT_GT(text.find("oa-entry-addlabel", first + 1), last) << text;
        EXPECT_NE(text.substr(first, last - first).find(literal.substr(0, 20)), std::string::npos) << text;
    }

    // A VALUE continued over three lines keeps every part; SIZE is read and
    // warned of as ignored.
    const auto value = Preprocess({}, {"01 s.", "05 line 1 col 1 size 5 value 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                       "-|                                                       'BBBBBBBBBBBBBBBBB",
                                       "-|    'CC'."});
    // Each continued line is read to column 72: 35 A's, 9 B's.
    EXPECT_TRUE(Has(value, "1|      '" + std::string(35, 'A') + std::string(9, 'B') + "CC',"))
        << testing::PrintToString(value);
    EXPECT_TRUE(Has(value, "7|SIZE is not served: the clause is ignored")) << testing::PrintToString(value);
    // A DISPLAY that goes to the program's output is warned of once.
    const auto output = Preprocess({}, {"01 s."}, {"display 'a'", "display 'b' upon console", "display 'c'."});
    EXPECT_EQ(std::count_if(output.begin(), output.end(), [](const std::string& line) {
                  return line.ends_with("goes to the program's output, not to the client");
              }),
              1)
        << Procedure(output);
    EXPECT_TRUE(Has(output, "7|display 'a' goes to the program's output, not to the client")) << Procedure(output);
    // Also in a program whose SCREEN SECTION is empty; before, not a word.
    EXPECT_TRUE(Has(Preprocess({}, {}, {"display 'a'."}), "7|display 'a' goes to the program's output, not to the client"));

    OppAdisProcessor processor;
    std::string record = "       @OPTIONS MAIN";
    record.resize(80, ' ');
    processor.ProcessLine(OppSourceLine::FromRecord(record, OppRecordInfo::Made(kKindSource)));
    processor.Finish();
    std::vector<std::string> out;
    while (auto made = processor.NextOutputLine()) out.push_back(std::to_string(made->Kind()) + "|" + made->Text());
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0].substr(0, 22), "1|      *@OPTIONS MAIN");
    EXPECT_EQ(out[1].substr(0, 48), "7|      *ignoring unknown directive: '@OPTIONS'");
}

// The items of a file's record are items as those of working storage are:
// a COMP one is shown through its buffer, one accepted with no position
// reads a console.
TEST(PreprocScreenStatements, ARecordsItemsAreItems) {
    const auto out = Preprocess({}, {"01 s.", "05 line 1 col 1 pic s9(4) using fd-c."}, {"accept fd-n."},
                                {"fd f.", "01 fd-rec.", "05 fd-n pic 999.", "05 fd-c pic s9(4) comp."});
    EXPECT_TRUE(Has(out, "1|01 fd-c-oabuf pic s9(4).")) << testing::PrintToString(out);
    EXPECT_TRUE(Has(out, "6|ACCEPT with no AT, LINE or COL reads a console; a served program has none"))
        << testing::PrintToString(out);
}

// A DISPLAY that cannot be served becomes CONTINUE with a warning, and the
// statement after it stays; the warning's words are cut to fit a record.
TEST(PreprocScreenStatements, ADroppedDisplayBecomesContinueWithAWarning) {
    const std::string longText = "display '" + std::string(46, 'a') + "' line + 1";
    const auto out = Preprocess({}, {"01 s."},
                                {"if a = b", "display 'FILE CREATED' line + 1", "continue", "else",
                                 "display 'OPEN ERROR' line + 1.", longText, "copy 'more.cpy'."});
    const auto at = std::find(out.begin(), out.end(), "1|if a = b");
    ASSERT_NE(at, out.end());
    const std::vector<std::string> expected = {
        "1|if a = b",
        "2|display 'FILE CREATED' line + 1",
        "1|continue",
        "7|display 'FILE CREATED' line + 1 is not served: a relative position",
        "1|continue",
        "1|else",
        "2|display 'OPEN ERROR' line + 1.",
        "1|continue",
        "7|display 'OPEN ERROR' line + 1 is not served: a relative position",
        "1|.",
        "2|" + longText,
        "1|continue",
        "7|display '" + std::string(26, 'a') + "... is not served: a relative position",
        "1|copy 'more.cpy'."};
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                      expected.size(), static_cast<std::size_t>(out.end() - at)))),
              expected);
}

// The SPECIAL-NAMES paragraph gets the call convention exactly once: after
// a header that ends its statement, else before the statement's period.
TEST(PreprocScreenStatements, CallConventionJoinsTheSpecialNamesParagraph) {
    struct Case {
        std::vector<std::string> records;  // from column 1
        std::vector<std::string> out;      // up to the data division header, from column 8
    } cases[] = {
        {{}, {"1|special-names.", "1|call-convention 0 is oa-call-cobdll", "1|."}},
        {{"       special-names.", "           decimal-point is comma."},
         {"1|special-names.", "1|call-convention 0 is oa-call-cobdll", "1|    decimal-point is comma."}},
        {{"       SPECIAL-NAMES. DECIMAL-POINT IS COMMA."},
         {"2|SPECIAL-NAMES. DECIMAL-POINT IS COMMA.", "1|SPECIAL-NAMES. DECIMAL-POINT IS COMMA",
          "1|call-convention 0 is oa-call-cobdll", "1|."}},
        // No IS among the clauses; a sequence number, an inline comment
        // and a second line of the statement.
        {{"000100 special-names. currency sign 'X'  *> note", "000200     console is crt .  *> end"},
         {"2|special-names. currency sign 'X'  *> note", "2|    console is crt .  *> end",
          "1|special-names. currency sign 'X'", "1|    console is crt", "1|call-convention 0 is oa-call-cobdll",
          "1|."}},
        // A CRT STATUS clause stays, for cobc to check its item's size.
        {{"       special-names. crt status is ks."},
         {"2|special-names. crt status is ks.", "1|special-names. crt status is ks",
          "1|call-convention 0 is oa-call-cobdll", "1|."}},
    };
    for (const auto& c : cases) {
        OppAdisProcessor processor;
        std::vector<std::string> records = {"       environment division.", "       configuration section."};
        records.insert(records.end(), c.records.begin(), c.records.end());
        records.push_back("       data division.");
        for (std::string record : records) {
            record.resize(80, ' ');
            processor.ProcessLine(OppSourceLine::FromRecord(record, OppRecordInfo::Made(kKindSource)));
        }
        std::vector<std::string> out;
        while (auto made = processor.NextOutputLine()) {
            std::string text = made->Text().substr(0, 72);
            text.erase(text.find_last_not_of(' ') + 1);
            out.push_back(std::to_string(made->Kind()) + "|" + text.substr(std::min(text.size(), std::size_t{7})));
        }
        std::vector<std::string> expected = {"1|environment division.", "1|configuration section."};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        expected.push_back("1|data division.");
        EXPECT_EQ(out, expected) << (c.records.empty() ? "none" : c.records[0]);
    }
}

}  // namespace
}  // namespace opp
