// The protocol parser, used by name: the usual table and hostile client lines.
#include <cobol/foundation/OmbProtocolParser.h>

#include "support.hpp"

using namespace foundation_test;
using Tokens = std::vector<std::string>;

namespace {

using ParserTest = TLibraryTest;

// The class answers "create" with a handle that the test owns, so each test ends by passing its
// parser to release().
Ref NewParser() { return cobrt::invoke(cls("omb-protocol-parser"), "create").ref(); }

// Every token, read back through "get-text-at" into a guarded field that holds it.
Tokens TokensOf(Ref parser)
{
    // Positions are 1-based, so the loop runs from 1 to the count inclusive. A fresh field for
    // every token means no bytes of an earlier one can pass for the current text. The field has
    // 1024 bytes, so a token that long or longer would come back cut; read those with
    // "get-string-at" and text_of instead.
    Tokens out;
    const std::int32_t n = cobrt::invoke(parser, "get-token-count").int32();
    for (std::int32_t i = 1; i <= n; ++i) {
        TGuarded<1024> text;
        cobrt::invoke(parser, "get-text-at", i, text.field());
        EXPECT_TRUE(text.canary_intact());
        out.emplace_back(text.z());
    }
    return out;
}

TEST_F(ParserTest, SplitsIntoTokens)
{
    // "set-protocol-str" yields one token more than there are separators: "a,b,,c" has three, so
    // four tokens, and an empty text still gives one empty token. "split-protocol-str" gives
    // exactly two, cutting at the first separator only, so "key=a=b" becomes "key" and "a=b".
    const struct {
        const char* method;
        std::string text;
        std::string separator;
        Tokens tokens;
    } cases[] = {
        {"set-protocol-str", "a,b,,c", ",", {"a", "b", "", "c"}},
        {"set-protocol-str", "", ",", {""}},
        {"set-protocol-str", ",", ",", {"", ""}},
        {"set-protocol-str", "ab,", ",", {"ab", ""}},
        {"set-protocol-str", "abc", ",", {"abc"}},
        {"set-protocol-str", "a;b,c", ";,", {"a", "b,c"}},  // a longer separator field: its first byte
        {"set-protocol-str", std::string("ab\0,cd", 6), ",", {"ab"}},  // the text ends at its NUL
        {"split-protocol-str", "key=a=b", "=", {"key", "a=b"}},
        {"split-protocol-str", "abc", "=", {"abc", ""}},
        {"split-protocol-str", "=x", "=", {"", "x"}},
        {"split-protocol-str", "", "=", {"", ""}},
    };
    // One parser serves every row, so a row also fails if tokens of the row before it are still in
    // the list.
    const Ref parser = NewParser();
    for (const auto& c : cases) {
        cobrt::invoke(parser, c.method, c.text, c.separator);
        EXPECT_EQ(TokensOf(parser), c.tokens) << c.method << " \"" << c.text << "\"";
    }
    release({parser});
    // Empty texts and missing separators are ordinary input: neither a run-time report nor a log
    // entry may result.
    EXPECT_TRUE(FReports.lines().empty());
    EXPECT_TRUE(entries().empty());
}

TEST_F(ParserTest, NumbersFlagsAndComparisons)
{
    const Ref parser = NewParser();
    // Text that is not a plain number reads as 0, and values beyond 32 bits stop at the nearest
    // limit. The lower limit is written as a subtraction because 2147483648 does not fit a 32-bit
    // int literal.
    const struct {
        std::string token;
        std::int32_t value;
    } numbers[] = {{" 42 ", 42},
                   {"-7", -7},
                   {"3.9", 3},
                   {" 12 ", 12},
                   {"0", 0},
                   {"2", 2},
                   {"-1", -1},
                   {"1e3", 0},
                   {"--5", 0},
                   {"12-3", 0},
                   {"abc", 0},
                   {"", 0},
                   {"99999999999", 2147483647},
                   {"-99999999999", -2147483647 - 1},
                   {"4 CR", -4},
                   {" - 4", -4},
                   {"0000000000000000000000042", 0},  // the first 20 characters count
                   {"00000000000000000042", 42}};
    // Every token is followed by a '|', so the line yields one empty token beyond the table, which
    // the loop doesn't read. A token added here must not contain '|', or all later positions
    // shift.
    std::string line;
    for (const auto& n : numbers)
        line += n.token + "|";
    cobrt::invoke(parser, "set-protocol-str", line, '|');
    for (std::int32_t i = 1; i <= static_cast<std::int32_t>(std::size(numbers)); ++i) {
        const auto& n = numbers[i - 1];
        EXPECT_EQ(cobrt::invoke(parser, "get-int-at", i).int32(), n.value) << '"' << n.token << '"';
        // The index goes by reference here and by value in the line above, so both ways of passing
        // it are exercised. The flag follows the integer reading: "-7" gives 1, while "abc" and
        // "1e3" read as 0 and give 0.
        EXPECT_EQ(cobrt::invoke(parser, "get-bool-at", cobrt::by_ref(i)).flag(), n.value != 0 ? 1 : 0) << n.token;
    }
    const Ref parserClass = cls("omb-protocol-parser");
    // Sent to the class, not to an instance. The comparison is exact: a trailing space counts,
    // unlike in COBOL's own comparison of alphanumeric fields, which pads the shorter one.
    EXPECT_EQ(cobrt::invoke(parserClass, "is-string-equal", "", "").flag(), 1);
    EXPECT_EQ(cobrt::invoke(parserClass, "is-string-equal", "abc", "abc").flag(), 1);
    EXPECT_EQ(cobrt::invoke(parserClass, "is-string-equal", "abc", "abc ").flag(), 0);
    EXPECT_EQ(cobrt::invoke(parserClass, "is-string-equal", "abc", "ABC").flag(), 0);
    release({parser});
}

TEST_F(ParserTest, TokensAreTheParsersOwnObjects)
{
    const Ref parser = NewParser();
    cobrt::invoke(parser, "set-protocol-str", "x,y", ",");
    const Ref list = cobrt::invoke(parser, "get-string-array").ref();
    const Ref second = cobrt::invoke(parser, "get-string-at", 2).ref();
    // Repeated reads must answer the same handles, not copies, whether a token is reached through
    // the list or directly.
    EXPECT_EQ(cobrt::invoke(parser, "get-string-array").ref(), list);
    EXPECT_EQ(cobrt::invoke(list, "at", 2).ref(), second);
    EXPECT_EQ(cobrt::invoke(parser, "get-string-at", 2).ref(), second);
    EXPECT_EQ(text_of(second), "y");
    // A new text releases the previous list and tokens.
    cobrt::invoke(parser, "set-protocol-str", "p;q;r", ";");
    // A caller must therefore not keep a list or token handle across a new text.
    EXPECT_FALSE(cobrt::alive(list));
    EXPECT_FALSE(cobrt::alive(second));
    EXPECT_EQ(TokensOf(parser), (Tokens{"p", "q", "r"}));
    // Finalizing the parser leaves the last list valid.
    const Ref last = cobrt::invoke(parser, "get-string-array").ref();
    release({parser});
    // This has to stop the test on failure, since the reads below would send messages to a dead
    // object.
    ASSERT_TRUE(cobrt::alive(last));
    EXPECT_EQ(cobrt::invoke(last, "size").int32(), 3);
    EXPECT_EQ(text_of(cobrt::invoke(last, "at", 3).ref()), "r");
}

TEST_F(ParserTest, BadIndexesAndGettersBeforeAnyText)
{
    const Ref parser = NewParser();
    auto expectEmptyAnswers = [&](std::int32_t index) {
        TGuarded<10> text;
        cobrt::invoke(parser, "get-text-at", index, text.field());
        // Only the first byte is written, as a NUL; the other nine keep the '#' fill. The length
        // 10 is given because the literal starts with a NUL and would otherwise count as empty.
        EXPECT_EQ(text.bytes(), std::string_view("\0#########", 10)) << index;
        EXPECT_TRUE(text.canary_intact());
        EXPECT_EQ(cobrt::invoke(parser, "get-int-at", index).int32(), 0);
        EXPECT_EQ(cobrt::invoke(parser, "get-bool-at", index).flag(), 0);
        EXPECT_TRUE(cobrt::invoke(parser, "get-string-at", index).ref().is_null());
    };
    {
        TRecordingHandler handler;
        EXPECT_EQ(cobrt::invoke(parser, "get-token-count").int32(), 0);
        EXPECT_TRUE(cobrt::invoke(parser, "get-string-array").ref().is_null());
        expectEmptyAnswers(1);
        // With no text set there is no list to index, so the same getters give their empty answers
        // without a raise.
        EXPECT_TRUE(handler.raises().empty());

        cobrt::invoke(parser, "set-protocol-str", "a,b", ",");
        // Two tokens are held, so 0 and -1 lie below the range and 3 is the first position past
        // it.
        for (std::int32_t index : {0, -1, 3})
            expectEmptyAnswers(index);
        const auto raises = handler.raises();
        // Three bad indexes times four getters, one raise each, make 12. The assertion also guards
        // the raises[0] access below.
        ASSERT_EQ(raises.size(), 12u);
        for (const auto& r : raises)
            EXPECT_EQ(r.number, 1001);
        // The raiser is the token list, not the parser.
        EXPECT_EQ(raises[0].raiser, cobrt::invoke(parser, "get-string-array").ref());
    }
    EXPECT_TRUE(FReports.lines().empty());
    release({parser});
}

TEST_F(ParserTest, HostileLinesGetFixedAnswers)
{
    const Ref parser = NewParser();
    // A 100,000-byte token is kept whole; a 100-byte area gets 99 bytes and a NUL.
    const std::string big(100000, 'b');
    cobrt::invoke(parser, "set-protocol-str", big + ",z", ",");
    EXPECT_EQ(text_of(cobrt::invoke(parser, "get-string-at", 1).ref()), big);
    TGuarded<100> area;
    cobrt::invoke(parser, "get-text-at", 1, area.field());
    EXPECT_EQ(area.z(), std::string(99, 'b'));
    EXPECT_TRUE(area.canary_intact());
    EXPECT_EQ(cobrt::invoke(parser, "get-int-at", 1).int32(), 0);

    // 10,000 separators: 10,001 empty tokens.
    cobrt::invoke(parser, "set-protocol-str", std::string(10000, ','), ",");
    EXPECT_EQ(cobrt::invoke(parser, "get-token-count").int32(), 10001);
    EXPECT_EQ(text_of(cobrt::invoke(parser, "get-string-at", 10001).ref()), "");

    // High and control bytes are kept.
    std::string bytes;
    // Starts at 1 because a NUL would end the text, and leaves out '|' because it is the
    // separator, so 254 bytes remain. The counter is an int since a signed char could not reach
    // 255.
    for (int b = 1; b < 256; ++b)
        if (b != '|')
            bytes.push_back(static_cast<char>(b));
    cobrt::invoke(parser, "set-protocol-str", bytes + "|" + bytes, '|');
    EXPECT_EQ(TokensOf(parser), (Tokens{bytes, bytes}));
    cobrt::invoke(parser, "split-protocol-str", bytes, '\x80');
    // Below '|' byte b sits at index b - 1, above it at b - 2 because of the gap. So 0x80 is at
    // index 126: the first token is the 126 bytes before it and the second starts at 127.
    EXPECT_EQ(TokensOf(parser), (Tokens{bytes.substr(0, 0x80 - 2), bytes.substr(0x80 - 1)}));

    // A field without a NUL ends with the field.
    char field[5] = {'1', ',', '2', ',', '3'};
    // The field covers "1,2," only. The '3' lies just outside it, so a read past the end would
    // turn the last, empty token into "3".
    cobrt::invoke(parser, "set-protocol-str", cobrt::Field(field, 4), ",");
    EXPECT_EQ(TokensOf(parser), (Tokens{"1", "2", ""}));
    release({parser});
    EXPECT_TRUE(FReports.lines().empty());
}

} // namespace
