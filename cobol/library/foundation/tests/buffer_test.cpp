// The protocol buffer, used by name.
#include <cobol/foundation/OmbrelsProtocolBuffer.h>

#include <cstdio>
#include <functional>

#include "support.hpp"

using namespace foundation_test;

namespace {

using BufferTest = TLibraryTest;

// Drives the protocol buffer through its method names and checks text, size, ownership of arrays
// and debug output. The tests make their buffers here, read them mostly through ZString and
// finalize them with release. Two rules run through them: an array from the buffer dies at the
// next change, and output stays within the caller's field.
Ref NewBuffer() { return cobrt::invoke(cls("ombrels-protocol-buffer"), "create").ref(); }

// Reads through a 512-byte field and checks that nothing was written past it. A text that does not
// fit would come back cut, so expected texts have to stay shorter than that.
std::string ZString(Ref buffer)
{
    TGuarded<512> out;
    cobrt::invoke(buffer, "get-z-string", out.field());
    EXPECT_TRUE(out.canary_intact());
    return std::string(out.z());
}

// Takes the expected text from the C library: 1e300 prints as 301 digits, a point and six
// decimals, 308 characters, which fits in 400.
std::string PercentLf(double d)
{
    char text[400];
    std::snprintf(text, sizeof text, "%lf", d);
    return text;
}

TEST_F(BufferTest, SequencesOfAppends)
{
    using Step = std::function<void(Ref)>;
    // These helpers turn one call into a Step that takes the buffer later, so a case is simply a
    // list of calls. Arguments are captured by value and live as long as the Step.
    auto z = [](std::string s) { return Step([s](Ref b) { cobrt::invoke(b, "append-z-string", s); }); };
    auto i = [](std::int32_t v) { return Step([v](Ref b) { cobrt::invoke(b, "append-integer", v); }); };
    auto ch = [](char c) { return Step([c](Ref b) { cobrt::invoke(b, "append-char", c); }); };
    auto flag = [](Flag f) { return Step([f](Ref b) { cobrt::invoke(b, "append-bool", f); }); };
    auto d = [](double v) { return Step([v](Ref b) { cobrt::invoke(b, "append-double", v); }); };
    auto space = [](std::string s) { return Step([s](Ref b) { cobrt::invoke(b, "append-space-string", s); }); };
    const Step clear = [](Ref b) { cobrt::invoke(b, "clear"); };
    // intByRef hands the method a reference to this variable, so it has to outlive the loop that
    // runs the steps.
    std::int32_t byRef = 77;
    const Step intByRef = [&byRef](Ref b) { cobrt::invoke(b, "append-integer", cobrt::by_ref(byRef)); };
    // Some results rest on edge rules: flags 1, 0, 2 and '1' give "1000" because only the value 1
    // is true, and a NUL character adds nothing. The smallest integer is written as -2147483647 -
    // 1 because 2147483648 does not fit an int.
    const struct {
        std::vector<Step> steps;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{z("A"), i(5), ch(':')}, "A5:"},
        {{i(0), ch(','), i(10), ch(','), i(505), ch(','), i(2147483647)}, "0,10,505,2147483647"},
        {{i(-1), i(-2147483647 - 1)}, "-1-2147483648"},
        {{intByRef}, "77"},
        {{flag(1), flag(0), flag(2), flag('1')}, "1000"},
        {{d(2.5), ch(' '), d(-0.125)}, "2.500000 -0.125000"},
        {{d(1e300)}, PercentLf(1e300)},
        {{z("a"), ch('\0'), z("")}, "a"},
        {{z("old"), clear, z("x")}, "x"},
        {{clear, clear, z("x")}, "x"},
        {{space("ab cd")}, "ab"},
        {{space(" lead")}, ""},
        {{space("nospace")}, "nospace"},
    };
    for (const auto& c : cases) {
        // A new buffer for each case, so that neither text nor holding state carries over.
        const Ref buffer = NewBuffer();
        for (const auto& step : c.steps)
            step(buffer);
        EXPECT_EQ(ZString(buffer), c.text);
        EXPECT_EQ(cobrt::invoke(buffer, "get-size").int32(), static_cast<std::int32_t>(c.text.size())) << c.text;
        release({buffer});
    }
    // No step may leave a report or a log entry, clearing an empty buffer included.
    EXPECT_TRUE(FReports.lines().empty());
    EXPECT_TRUE(entries().empty());
}

TEST_F(BufferTest, GetZStringWritesTextAndNulWithinTheField)
{
    const Ref buffer = NewBuffer();
    TGuarded<8> out;
    cobrt::invoke(buffer, "get-z-string", out.field());
    // The length 8 is spelled out because the expected bytes contain a NUL, where a view made from
    // the bare literal would end.
    EXPECT_EQ(out.bytes(), std::string_view("\0#######", 8));  // an empty buffer: one NUL
    cobrt::invoke(buffer, "append-z-string", "abc");
    // The '#' filling is put back so that the bytes after the NUL show whether the call touched
    // them.
    out.reset();
    cobrt::invoke(buffer, "get-z-string", out.field());
    EXPECT_EQ(out.bytes(), std::string_view("abc\0####", 8));  // the rest of the field stays
    cobrt::invoke(buffer, "append-z-string", "defgh");  // as long as the field
    cobrt::invoke(buffer, "get-z-string", out.field());
    // Eight characters and a NUL need nine bytes, so seven characters are kept and the NUL takes
    // the last place.
    EXPECT_EQ(out.bytes(), std::string_view("abcdefg\0", 8));
    EXPECT_TRUE(out.canary_intact());
    cobrt::invoke(buffer, "append-z-string", "ijk");
    cobrt::invoke(buffer, "get-z-string", out.field());
    EXPECT_EQ(out.bytes(), std::string_view("abcdefg\0", 8));
    EXPECT_TRUE(out.canary_intact());
    EXPECT_EQ(ZString(buffer), "abcdefghijk");  // still held whole
    release({buffer});
}

TEST_F(BufferTest, GetStringAnswersTheBuffersOwnArray)
{
    const Ref buffer = NewBuffer();
    // A buffer that was never written still answers an array, an empty one, not a null reference.
    const Ref empty = cobrt::invoke(buffer, "get-string").ref();
    EXPECT_EQ(text_of(empty), "");
    EXPECT_EQ(cobrt::invoke(buffer, "get-string").ref(), empty);  // made once and kept
    cobrt::invoke(buffer, "append-z-string", "ab");
    EXPECT_FALSE(cobrt::alive(empty));  // released by the append
    const Ref first = cobrt::invoke(buffer, "get-string").ref();
    EXPECT_EQ(text_of(first), "ab");
    EXPECT_EQ(cobrt::invoke(buffer, "get-string").ref(), first);
    cobrt::invoke(buffer, "clear");
    EXPECT_FALSE(cobrt::alive(first));
    // Fetched just before the release, to show that finalizing the buffer ends its array too.
    const Ref last = cobrt::invoke(buffer, "get-string").ref();
    release({buffer});
    EXPECT_FALSE(cobrt::alive(last));
}

TEST_F(BufferTest, AppendCharArrayAdoptsOnlyOnAnEmptyBuffer)
{
    // Empty buffer: the caller's array is adopted and released at the next change.
    for (const char* next : {"append", "clear", "finalize"}) {
        const Ref buffer = NewBuffer();
        const Ref array = cobrt::invoke(cls("chararry"), "withvalue", "xyz").ref();
        cobrt::invoke(buffer, "append-char-array", array);
        // Getting the same reference back shows that the array was taken over and not copied.
        EXPECT_EQ(cobrt::invoke(buffer, "get-string").ref(), array);
        EXPECT_EQ(ZString(buffer), "xyz");
        if (std::string(next) == "append")
            cobrt::invoke(buffer, "append-z-string", "!");
        else
            cobrt::invoke(buffer, next);
        EXPECT_FALSE(cobrt::alive(array)) << next;
        if (std::string(next) == "append") {
            EXPECT_EQ(ZString(buffer), "xyz!");
        }
        // After "finalize" the buffer is already gone and must not be finalized a second time.
        if (std::string(next) != "finalize")
            release({buffer});
    }
    // Non-empty buffer: the caller's array stays alive and untouched.
    const Ref buffer = NewBuffer();
    const Ref array = cobrt::invoke(cls("chararry"), "withvalue", "xyz").ref();
    // This append makes the buffer hold text, so the next call copies the array's bytes instead of
    // adopting it.
    cobrt::invoke(buffer, "append-z-string", "a");
    cobrt::invoke(buffer, "append-char-array", array);
    cobrt::invoke(buffer, "append-z-string", "b");
    release({buffer});
    // Read after the buffer's release: neither the append of "b" nor the finalize may have reached
    // the caller's array.
    EXPECT_EQ(text_of(array), "xyz");
    // Something that is no array: a report, and the buffer is unchanged.
    const Ref other = NewBuffer();
    cobrt::invoke(other, "append-char-array", Ref());
    EXPECT_EQ(cobrt::invoke(other, "get-size").int32(), 0);
    // The count covers the whole test, so it also shows that the adopting and copying calls above
    // reported nothing.
    EXPECT_EQ(FReports.lines().size(), 1u);
    release({array, other});
}

TEST_F(BufferTest, TrimLeadingZerosAndDisplay)
{
    const Ref buffer = NewBuffer();
    // The length cuts the field before the spaces are trimmed: 10 reaches past the end and takes
    // the whole field, 4 stops after the first digit, and -3 counts as 0. Spaces inside the text
    // stay, as in "x y".
    const struct {
        std::string field;
        std::int32_t length;
        std::string text;
    } cases[] = {{"   42    ", 10, "42"}, {"   42    ", 4, "4"}, {"  ", 2, ""}, {"a b ", -3, ""}, {" x y ", 5, "x y"}};
    for (const auto& c : cases) {
        std::string field = c.field;
        const Ref trimmed =
            cobrt::invoke(buffer, "trim-leading-zeros", cobrt::Field(field.data(), field.size()), c.length).ref();
        EXPECT_EQ(text_of(trimmed), c.text);
        release({trimmed});
    }
    cobrt::invoke(buffer, "display");
    // Appending nothing still makes the buffer count as holding: the size stays 0, but display
    // changes from <null> to m-protocol.
    cobrt::invoke(buffer, "append-z-string", "");
    EXPECT_EQ(cobrt::invoke(buffer, "get-size").int32(), 0);
    cobrt::invoke(buffer, "display");
    cobrt::invoke(buffer, "append-z-string", "secret");
    cobrt::invoke(buffer, "display");
    const std::string log = debug_log();
    EXPECT_NE(log.find("protocol-buffer: <null>\nprotocol-buffer:  m-protocol\nprotocol-buffer:  m-protocol\n"),
              std::string::npos)
        << log;
    // The buffer's text must not reach the debug log through display.
    EXPECT_EQ(log.find("secret"), std::string::npos);
    release({buffer});
}

} // namespace
