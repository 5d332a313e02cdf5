// The WebSocket framing the web port reads and writes itself, beside
// Boost.Beast's stream: where each frame ends in a browser's bytes as they
// come, cut anywhere; the whole plain-text frame that most messages are,
// taken where it lies; the header of the server's text frames; and the code
// of the server's close frame. Pure: bytes in, answers out, no socket.
#pragma once

#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace om_web {

using TCloseCode = boost::beast::websocket::close_code;

// From a frame header's first two bytes: how many bytes its extended payload
// length takes (0, 2 or 8), and its whole length.
inline std::size_t ExtendedLengthBytes(const unsigned char* head)
{
    const unsigned short7 = head[1] & 0x7fu;
    return short7 == 126 ? 2 : short7 == 127 ? 8 : 0;
}
inline std::size_t HeaderLength(const unsigned char* head)
{
    return 2 + ExtendedLengthBytes(head) + ((head[1] & 0x80u) != 0 ? 4 : 0);
}
// The payload's length, from a whole header.
inline uint64_t PayloadLength(const unsigned char* head)
{
    const std::size_t extended = ExtendedLengthBytes(head);
    uint64_t length = extended == 0 ? head[1] & 0x7fu : 0;
    for (std::size_t i = 0; i < extended; ++i)
        length = length << 8 | head[2 + i];
    return length;
}

// The frames of a browser's bytes, taken in order, in pieces cut anywhere:
// each take stops at the end of a frame, so that the stream is given one
// frame at a time. Only a header's length is read here; the stream checks
// everything else, but for what it would answer with the wrong close code.
class TWebFrameReader {
public:
    // Advances over the bytes of the current frame among the first `count`
    // and stops at its end: answers how many were its.
    std::size_t Take(const unsigned char* bytes, std::size_t count);
    // Whether no frame is partly taken.
    bool Between() const noexcept { return FFrameLeft == 0 && FHeadSize == 0; }
    // The code the server's close is to carry in place of the stream's for
    // what the browser sent (none: the stream's own): a length of 2^63 or
    // more is no length at all, where the stream takes it for a message too
    // big (1002, not 1009); a close reason that is not UTF-8 is bad data,
    // where the stream takes it for bad framing (1007, not 1002).
    TCloseCode CloseCode() const noexcept { return FCloseCode; }

    // The longest close frame: its header and a payload of 125 bytes.
    static constexpr std::size_t MaxCloseFrame = 127;

private:
    // A browser's close frame, unmasked as it passes.
    void KeepClosePayload(const unsigned char* bytes, std::size_t count);
    void CheckCloseReason();

    // What is left of the current frame, or the part of its header so far.
    uint64_t FFrameLeft = 0;
    std::array<unsigned char, 14> FHead{};
    std::size_t FHeadSize = 0;
    TCloseCode FCloseCode = TCloseCode::none;
    // The payload of a browser's close frame as it comes, kept only once
    // there is one.
    bool FClosing = false;
    std::size_t FClosePayloadSize = 0;
    std::unique_ptr<std::array<unsigned char, MaxCloseFrame>> FClose;
};

// A whole text message in one frame of plain ASCII at the start of
// `bytes`: final, masked (as a browser's must be), no reserved bit, not
// empty, its length in the fewest bytes and not of 64 bits. Answers its
// payload, unmasked in place, with `used` the frame's size; or nothing,
// the bytes as they were, for anything else (the stream reads and checks
// it as it would).
std::string_view TakeTextFrame(unsigned char* bytes, std::size_t count, std::size_t& used);

// The header of the server's text frame of `size` bytes (final, unmasked,
// its length in the fewest bytes): answers its length.
std::size_t TextFrameHead(uint64_t size, std::array<unsigned char, 10>& head);

// The server's close frame (unmasked, whole, its code first) made to carry
// `code`: false, the bytes as they were, when they are not such a frame.
bool SetCloseCode(unsigned char* frame, std::size_t size, TCloseCode code);

}  // namespace om_web
