// The web port's own WebSocket framing, alone: where the frames of a
// browser's bytes end however they are cut, the plain text frame taken where
// it lies, the header of the server's text frames and the code put into its
// close frame. Each case is a row of a table; a row's frames are also fed
// cut at every byte.
#include "WebFrameCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using om_web::TCloseCode;
using om_web::TWebFrameReader;

// How a frame's length is written: in the fewest bytes, or in 2 or 8 bytes
// whatever it is.
enum class TLength { Fewest, Two, Eight };

// One frame as a test row writes it. First goes out unchanged, so a row can give reserved bits or
// opcodes that no browser would send. Two holds only payloads under 65536 bytes, as Bytes writes
// just the low 16 bits of the size.
struct TFrame {
    unsigned char First;  // FIN, the reserved bits and the opcode
    std::string Payload;
    bool Masked = true;
    TLength Length = TLength::Fewest;
};

// A frame's bytes, its payload masked with a fixed key when masked.
std::string Bytes(const TFrame& frame)
{
    std::string out(1, static_cast<char>(frame.First));
    const uint64_t size = frame.Payload.size();
    const unsigned char mask = frame.Masked ? 0x80u : 0u;
    TLength length = frame.Length;
    // Only Fewest is settled by the size; a form the row asked for stays, so "ab" with Two goes
    // out as fe 00 02 before its key. After this, Fewest means that the length fits in the second
    // byte itself.
    if (length == TLength::Fewest)
        length = size < 126 ? TLength::Fewest : size < 65536 ? TLength::Two : TLength::Eight;
    const int extended = length == TLength::Fewest ? 0 : length == TLength::Two ? 2 : 8;
    out += static_cast<char>(mask | (extended == 0 ? size : extended == 2 ? 126 : 127));
    // The length goes highest byte first: 300 in two bytes is 01 2c. With no extended length the
    // loop does not run.
    for (int i = extended - 1; i >= 0; --i)
        out += static_cast<char>(size >> (8 * i));
    // The key is the same on each call, so two calls with the same frame give equal bytes; the
    // tests below compare whole buffers that way.
    const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (frame.Masked)
        out.append(reinterpret_cast<const char*>(key), 4);
    for (std::size_t i = 0; i < frame.Payload.size(); ++i)
        out += static_cast<char>(frame.Payload[i] ^ (frame.Masked ? key[i & 3] : 0));
    return out;
}

// Frames joined as one run of bytes. Each end counts from the start of the run and is one past the
// frame's last byte, which makes it the start of the next.
struct TStream {
    std::string Bytes;
    std::vector<std::size_t> Ends;  // where each frame ends
};

// A masked empty frame takes 6 bytes and a masked "a" takes 7, so these two give the ends 6 and
// 13.
TStream Stream(const std::vector<TFrame>& frames)
{
    TStream stream;
    for (const TFrame& frame : frames) {
        stream.Bytes += Bytes(frame);
        stream.Ends.push_back(stream.Bytes.size());
    }
    return stream;
}

// Feeds the bytes to a reader in pieces ending at `cuts` (and the end), each
// piece taken as the layer takes it: one frame's bytes at a time. Answers
// where the reader said a frame ended.
std::vector<std::size_t> Ends(TWebFrameReader& reader, const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    // The cuts must ascend, since `at` only moves forward. The end of the bytes is added here, so
    // an empty list of cuts feeds everything as one piece.
    std::vector<std::size_t> pieces = cuts;
    pieces.push_back(bytes.size());
    for (const std::size_t end : pieces) {
        while (at < end) {
            // A piece may hold several frames, and Take may stop short of its end; the loop then
            // offers the rest. The reader carries a frame begun in one piece over to the next.
            const std::size_t taken = reader.Take(reinterpret_cast<const unsigned char*>(bytes.data()) + at, end - at);
            EXPECT_GT(taken, 0u) << "at " << at;
            // With nothing taken `at` would stay put and the loop would never finish, so the
            // failure above also ends the feeding.
            if (taken == 0)
                return ends;
            at += taken;
            if (reader.Between())
                ends.push_back(at);
        }
    }
    return ends;
}

// Cuts at 1 up to size - 1; Ends adds the last one, so each piece is a single byte.
std::vector<std::size_t> EveryByte(std::size_t size)
{
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < size; ++i)
        cuts.push_back(i);
    return cuts;
}

// Plain lower-case letters, the alphabet over and over: ASCII at any size, so a row built on it
// differs from another by its length alone.
std::string Text(std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// Frames fed in order to one reader, and what its CloseCode must answer after the last of them;
// none stands for frames the reader itself finds no fault with.
struct TReaderCase {
    const char* Name;
    std::vector<TFrame> Frames;
    TCloseCode Code = TCloseCode::none;
};

std::vector<TReaderCase> ReaderCases()
{
    // The first two payload bytes of a close are its code, highest first: 03 e8 is 1000. The
    // literal is split before "bye" because a hex escape runs on through any hex digit, and b is
    // one. A payload with a zero byte needs its count given, or the string would stop there.
    return {
        {"every length form, fewest bytes",
         {{0x81, ""}, {0x81, "a"}, {0x81, Text(125)}, {0x81, Text(126)}, {0x81, Text(300)}, {0x81, "end"}}},
        {"lengths in more bytes than they need", {{0x81, "ab", true, TLength::Two}, {0x81, "cd", true, TLength::Eight},
                                                   {0x81, Text(200), true, TLength::Eight}, {0x81, "", true, TLength::Two}}},
        {"unmasked frames", {{0x81, "hi", false}, {0x81, Text(130), false}, {0x81, "x", false, TLength::Eight}}},
        {"reserved bits and unknown opcodes", {{0xf1, "rsv"}, {0xc3, "opcode 3"}, {0x8b, ""}, {0x81, "after"}}},
        {"control frames between a message's fragments",
         {{0x01, "first "}, {0x89, "ping"}, {0x00, "second "}, {0x8a, ""}, {0x80, "last\n"}, {0x88, "\x03\xe8"}}},
        {"a binary message", {{0x82, std::string("\0\1\2\xff", 4)}}},
        {"a close with a reason in UTF-8", {{0x88, "\x03\xe8" "bye \xc3\xa9"}}},
        {"a close whose reason is not UTF-8", {{0x88, "\x03\xe8" "bye \xff"}}, TCloseCode::bad_payload},
        {"a close with a cut character", {{0x88, "\x03\xe8" "\xc3"}}, TCloseCode::bad_payload},
        {"a close with a code only", {{0x88, "\x03\xe9"}}},
        {"an unmasked close is the stream's to refuse", {{0x88, "\x03\xe8\xff", false}}},
        // The stream refuses a control frame longer than 125 bytes itself.
        {"a close too long to be one", {{0x88, "\x03\xe8" + std::string(200, '\xff')}}},
        {"a bad reason after a good close", {{0x88, "\x03\xe8" "ok"}, {0x88, "\x03\xe8\xfe"}}, TCloseCode::bad_payload},
    };
}

TEST(WebFrameReader, EachTakeEndsAtAFrameEndHoweverTheBytesAreCut)
{
    for (const TReaderCase& row : ReaderCases()) {
        SCOPED_TRACE(row.Name);
        const TStream stream = Stream(row.Frames);
        {
            // A new reader for each way of cutting, as it keeps both its place in a frame and its
            // close code from one Take to the next.
            TWebFrameReader reader;
            EXPECT_EQ(Ends(reader, stream.Bytes, {}), stream.Ends) << "whole";
            EXPECT_EQ(reader.CloseCode(), row.Code);
        }
        {
            TWebFrameReader reader;
            EXPECT_EQ(Ends(reader, stream.Bytes, EveryByte(stream.Bytes.size())), stream.Ends) << "byte by byte";
            EXPECT_EQ(reader.CloseCode(), row.Code);
        }
        // One cut differs from byte by byte: the first Take can stop inside a header or a payload,
        // and the next gets the missing part together with the frames behind it.
        for (std::size_t cut = 1; cut < stream.Bytes.size(); ++cut) {
            TWebFrameReader reader;
            ASSERT_EQ(Ends(reader, stream.Bytes, {cut}), stream.Ends) << "cut at " << cut;
            ASSERT_EQ(reader.CloseCode(), row.Code) << "cut at " << cut;
        }
    }
}

TEST(WebFrameReader, AFrameWithALengthOfSixtyFourBitsEndsWhereItSays)
{
    // 65536 is the smallest size whose fewest-bytes form is the eight-byte one. The frames take 14
    // + 65536, 14 + 70000 and 6 + 1 bytes, so they end at 65550, 135564 and 135571.
    const TStream stream = Stream({{0x82, Text(65536)}, {0x81, Text(70000)}, {0x81, "x"}});
    TWebFrameReader reader;
    EXPECT_EQ(Ends(reader, stream.Bytes, EveryByte(stream.Bytes.size())), stream.Ends);
    // The first header is 2 + 8 + 4 = 14 bytes long, so these cuts fall after each of its bytes,
    // the last one just before the payload.
    for (std::size_t cut = 1; cut <= 14; ++cut) {
        TWebFrameReader cutReader;
        EXPECT_EQ(Ends(cutReader, stream.Bytes, {cut}), stream.Ends) << "cut at " << cut;
    }
    EXPECT_EQ(reader.CloseCode(), TCloseCode::none);
}

// A length of 2^63 or more has its highest bit set, which no length may:
// the stream takes it for a message too big (1009) where it is no length
// at all (1002). Just below it is a length like any.
TEST(WebFrameReader, ALengthOfTwoToTheSixtyThirdOrMoreIsBadFraming)
{
    const struct {
        uint64_t Length;
        TCloseCode Code;
    } rows[] = {
        {uint64_t{1} << 63, TCloseCode::protocol_error},
        {~uint64_t{0}, TCloseCode::protocol_error},
        {(uint64_t{1} << 63) - 1, TCloseCode::none},
        {uint64_t{1} << 62, TCloseCode::none},
    };
    for (const auto& row : rows) {
        // Final binary, masked, with 127 as the length: eight bytes of length follow. The head is
        // written by hand because Bytes takes the length from a payload that really exists.
        std::string head = "\x82\xff";
        for (int i = 7; i >= 0; --i)
            head += static_cast<char>(row.Length >> (8 * i));
        // Four bytes of key, then 19 of payload, far fewer than any of the lengths, so no row's
        // frame can end. Ends also checks that Take still moves forward after a length that is
        // refused.
        head += "KEY!some of the payload";
        for (const bool byteByByte : {false, true}) {
            TWebFrameReader reader;
            const std::vector<std::size_t> ends = Ends(reader, head, byteByByte ? EveryByte(head.size()) : std::vector<std::size_t>{});
            EXPECT_TRUE(ends.empty()) << row.Length;
            EXPECT_FALSE(reader.Between());
            EXPECT_EQ(reader.CloseCode(), row.Code) << row.Length;
        }
    }
}

// --- The plain text frame taken where it lies ----------------------------------------

TEST(WebTextFrame, OnlyAWholeMaskedFinalTextFrameOfPlainAsciiIsTaken)
{
    // The empty frame is well formed and yet not taken: an empty text is the answer for "not
    // taken", so it could not be told apart from a taken frame without payload.
    const struct {
        const char* Name;
        TFrame Frame;
        bool Taken;
    } rows[] = {
        {"a line", {0x81, "Click:1\n"}, true},
        {"125 bytes", {0x81, Text(125)}, true},
        {"a length in two bytes", {0x81, Text(126)}, true},
        {"empty", {0x81, ""}, false},
        {"not final", {0x01, "part"}, false},
        {"a continuation", {0x80, "part"}, false},
        {"binary", {0x82, "bytes"}, false},
        {"a reserved bit", {0xc1, "rsv"}, false},
        {"unmasked", {0x81, "plain", false}, false},
        {"a short length in two bytes", {0x81, "short", true, TLength::Two}, false},
        {"a length in eight bytes", {0x81, "short", true, TLength::Eight}, false},
        {"a ping", {0x89, "ping"}, false},
        {"beyond ASCII", {0x81, "caf\xc3\xa9\n"}, false},
        {"not UTF-8", {0x81, "\xff\n"}, false},
        // Past the first eight bytes, and in the last byte of a whole eight.
        {"beyond ASCII further on", {0x81, "Click:1 and caf\xc3\xa9\n"}, false},
        {"beyond ASCII at the end of eight", {0x81, "Click:1 and any\xff"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string frame = Bytes(row.Frame);
        // A second frame follows directly, so that a text running past its own frame, or unmasking
        // that goes on too far, shows up in the bytes behind it.
        std::string bytes = frame + Bytes({0x81, "next\n"});
        // No row expects 99, so the check fails if the call leaves `used` unset, also where 0 is
        // expected.
        std::size_t used = 99;
        const std::string_view text =
            om_web::TakeTextFrame(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), used);
        if (row.Taken) {
            EXPECT_EQ(std::string(text), row.Frame.Payload);
            EXPECT_EQ(used, frame.size());
            EXPECT_EQ(bytes.substr(frame.size()), Bytes({0x81, "next\n"})) << "the next frame as it was";
        } else {
            EXPECT_TRUE(text.empty());
            EXPECT_EQ(used, 0u);
            EXPECT_EQ(bytes, frame + Bytes({0x81, "next\n"})) << "the bytes as they were";
        }
    }
}

TEST(WebTextFrame, APartOfAFrameIsLeftAsItIs)
{
    const std::string frame = Bytes({0x81, Text(200)});
    // The frame is 2 + 2 + 4 + 200 = 208 bytes, so the counts run from 0 to 207. The buffer holds
    // all of it each time; a call that looked past `count` would find a whole frame and take it.
    for (std::size_t count = 0; count < frame.size(); ++count) {
        std::string bytes = frame;
        std::size_t used = 99;
        EXPECT_TRUE(om_web::TakeTextFrame(reinterpret_cast<unsigned char*>(bytes.data()), count, used).empty()) << count;
        EXPECT_EQ(used, 0u);
        EXPECT_EQ(bytes, frame) << count;
    }
}

// --- The server's frames ------------------------------------------------------------

TEST(WebServerFrames, ATextFrameHeadHasItsLengthInTheFewestBytes)
{
    // 0x81 is a final text frame, and the second byte has no mask bit. The sizes lie on both sides
    // of each change of form: 125 is 7d, 126 becomes 7e 00 7e, and 65536 goes to eight bytes. Only
    // the head is made, so the last size needs no payload of 4 GiB.
    const struct {
        uint64_t Size;
        std::string Head;
    } rows[] = {
        {0, std::string("\x81\x00", 2)},
        {1, "\x81\x01"},
        {125, "\x81\x7d"},
        {126, std::string("\x81\x7e\x00\x7e", 4)},
        {65535, "\x81\x7e\xff\xff"},
        {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {(uint64_t{1} << 32) + 5, std::string("\x81\x7f\x00\x00\x00\x01\x00\x00\x00\x05", 10)},
    };
    for (const auto& row : rows) {
        // Ten bytes is the longest head without a key: two and an eight-byte length. The call
        // answers how many of them it used.
        std::array<unsigned char, 10> head{};
        const std::size_t size = om_web::TextFrameHead(row.Size, head);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()), size), row.Head) << row.Size;
    }
    // What the server writes reads back as the frames it wrote.
    for (const std::size_t size : {0u, 125u, 126u, 65535u, 65536u}) {
        std::array<unsigned char, 10> head{};
        // Both arguments are worked out before the string is built, so the head is already filled
        // in when its bytes are copied.
        const std::string frame =
            std::string(reinterpret_cast<const char*>(head.data()), om_web::TextFrameHead(size, head)) + Text(size);
        EXPECT_EQ(frame, Bytes({0x81, Text(size), false}));
        TWebFrameReader reader;
        // The frame twice over shows that the reader finds the second one's start too: with 126
        // bytes of text a frame is 130 long, and the ends are 130 and 260.
        EXPECT_EQ(Ends(reader, frame + frame, {}), (std::vector<std::size_t>{frame.size(), 2 * frame.size()}));
    }
}

TEST(WebServerFrames, TheCloseFrameCarriesTheCodeGivenOrIsLeftAsItIs)
{
    // The code is set only in an unmasked close whose length byte matches the bytes that follow
    // and which has a code to replace. The longest has 2 + 123 = 125 bytes, 7d, the most a control
    // frame may carry.
    const struct {
        const char* Name;
        std::string Frame;
        bool Set;
    } rows[] = {
        {"a close with its code", std::string("\x88\x02\x03\xe8", 4), true},
        {"a close with a reason", "\x88\x05\x03\xe8" "bye", true},
        {"the longest close", "\x88\x7d\x03\xe8" + std::string(123, 'r'), true},
        {"a close with no code", std::string("\x88\x00", 2), false},
        {"a ping", std::string("\x89\x02\x03\xe8", 4), false},
        {"a length that is not the frame's", std::string("\x88\x03\x03\xe8", 4), false},
        {"a masked close", std::string("\x88\x82KEY!\x03\xe8", 8), false},
        {"a frame cut short", std::string("\x88\x02\x03", 3), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        std::string frame = row.Frame;
        EXPECT_EQ(om_web::SetCloseCode(reinterpret_cast<unsigned char*>(frame.data()), frame.size(),
                                       TCloseCode::bad_payload),
                  row.Set);
        // Only bytes 2 and 3 change, from 03 e8 to 03 ef, which is 1007; the length and any reason
        // stay. A frame that is refused must come back unchanged.
        std::string expected = row.Frame;
        if (row.Set)
            expected.replace(2, 2, "\x03\xef");
        EXPECT_EQ(frame, expected);
    }
}

}  // namespace
