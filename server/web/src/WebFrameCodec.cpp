// The WebSocket framing the web port reads and writes itself (WebFrameCodec.h).
#include "WebFrameCodec.h"

#include <boost/beast/websocket/detail/utf8_checker.hpp>

#include <algorithm>
#include <cstring>

namespace om_web {

// Consumes bytes through two states: while FFrameLeft is above zero they are payload, otherwise
// they are collected into FHead until the header is whole. It returns at a frame's end or when the
// input runs out, so the caller must pass the rest again. A masked frame with 5 payload bytes
// takes 11 in all: cut after 4, the first call answers 4 and the next answers 7.
std::size_t TWebFrameReader::Take(const unsigned char* bytes, std::size_t count)
{
    std::size_t used = 0;
    while (used < count) {
        if (FFrameLeft > 0) {
            const auto take = static_cast<std::size_t>(std::min<uint64_t>(FFrameLeft, count - used));
            if (FClosing)
                KeepClosePayload(bytes + used, take);
            used += take;
            FFrameLeft -= take;
            if (FFrameLeft == 0) {
                if (FClosing)
                    CheckCloseReason();
                break;
            }
            continue;
        }
        // A header: its second byte tells its length.
        FHead[FHeadSize++] = bytes[used++];
        // FHead still holds the previous frame's bytes, so HeaderLength may read the second byte
        // only once two new ones are in.
        if (FHeadSize < 2 || FHeadSize < HeaderLength(FHead.data()))
            continue;
        // Only the count is reset: the header's bytes stay, because KeepClosePayload reads the
        // mask key from them.
        FHeadSize = 0;
        FFrameLeft = PayloadLength(FHead.data());
        if (ExtendedLengthBytes(FHead.data()) == 8 && (FHead[2] & 0x80u) != 0)
            FCloseCode = TCloseCode::protocol_error;
        // The limit of 125 bytes keeps every index inside FClose, and an unmasked frame is left
        // out because its header has no key.
        FClosing = (FHead[0] & 0x0fu) == 0x8u && (FHead[1] & 0x80u) != 0 && FFrameLeft <= MaxCloseFrame - 2;
        FClosePayloadSize = 0;
        if (FClosing && !FClose)
            FClose = std::make_unique<std::array<unsigned char, MaxCloseFrame>>();
        // An empty payload ends the frame with its header; going on would take bytes of the next
        // frame.
        if (FFrameLeft == 0)
            break;
    }
    return used;
}

void TWebFrameReader::KeepClosePayload(const unsigned char* bytes, std::size_t count)
{
    // The key is the last four bytes of a masked header. Indexing it by FClosePayloadSize keeps
    // its phase when the payload comes in pieces.
    const unsigned char* key = FHead.data() + HeaderLength(FHead.data()) - 4;
    for (std::size_t i = 0; i < count; ++i, ++FClosePayloadSize)
        (*FClose)[FClosePayloadSize] = bytes[i] ^ key[FClosePayloadSize & 3];
}

void TWebFrameReader::CheckCloseReason()
{
    FClosing = false;
    // The first two payload bytes are the close code, so a reason exists only beyond them.
    if (FClosePayloadSize > 2 &&
        !boost::beast::websocket::detail::check_utf8(reinterpret_cast<const char*>(FClose->data()) + 2,
                                                     FClosePayloadSize - 2))
        FCloseCode = TCloseCode::bad_payload;
}

namespace {

// Unmasks (or masks again) `size` bytes in place, eight at a time where it
// can: whether all of them came out plain ASCII.
bool Unmask(unsigned char* payload, std::size_t size, const unsigned char* key)
{
    unsigned char keys[8];
    for (std::size_t i = 0; i < sizeof keys; ++i)
        keys[i] = key[i & 3];
    uint64_t key8;
    std::memcpy(&key8, keys, sizeof key8);
    // Every unmasked byte is OR-ed in, so one test of the top bits at the end covers them all
    // without a branch per word.
    uint64_t high8 = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, payload + i, sizeof word);
        word ^= key8;
        high8 |= word;
        std::memcpy(payload + i, &word, sizeof word);
    }
    unsigned char high = 0;
    for (; i < size; ++i)
        high |= payload[i] ^= key[i & 3];
    return (high8 & 0x8080808080808080u) == 0 && (high & 0x80u) == 0;
}

}  // namespace

std::string_view TakeTextFrame(unsigned char* bytes, std::size_t count, std::size_t& used)
{
    used = 0;
    if (count < 2 || bytes[0] != 0x81u || (bytes[1] & 0x80u) == 0 || (bytes[1] & 0x7fu) == 0 ||
        (bytes[1] & 0x7fu) == 127)
        return {};
    const std::size_t head = HeaderLength(bytes);
    if (count < head)
        return {};
    const auto size = static_cast<std::size_t>(PayloadLength(bytes));
    // A length in more bytes than it needs is the stream's to refuse.
    if ((size < 126 && head > 6) || count < head + size)
        return {};
    const unsigned char* const key = bytes + head - 4;
    unsigned char* const payload = bytes + head;
    // XOR with the same key twice restores the bytes, which is how the caller gets them back
    // unchanged.
    if (!Unmask(payload, size, key)) {
        // Beyond ASCII: the stream checks the UTF-8.
        Unmask(payload, size, key);
        return {};
    }
    used = head + size;
    return {reinterpret_cast<const char*>(payload), size};
}

std::size_t TextFrameHead(uint64_t size, std::array<unsigned char, 10>& head)
{
    head[0] = 0x81u;
    if (size < 126) {
        head[1] = static_cast<unsigned char>(size);
        return 2;
    }
    // A size of 300 is 0x012C: the header is 0x81, 126, 0x01, 0x2C, and the answer is 4.
    const std::size_t extended = size < 65536 ? 2 : 8;
    head[1] = extended == 2 ? 126 : 127;
    for (std::size_t i = 0; i < extended; ++i)
        head[2 + i] = static_cast<unsigned char>(size >> (8 * (extended - 1 - i)));
    return 2 + extended;
}

bool SetCloseCode(unsigned char* frame, std::size_t size, TCloseCode code)
{
    // The smallest frame is two header bytes and the two-byte code, and the length it states must
    // match `size` exactly.
    if (size < 4 || size > TWebFrameReader::MaxCloseFrame || frame[0] != 0x88u || (frame[1] & 0x7fu) + 2u != size)
        return false;
    frame[2] = static_cast<unsigned char>(static_cast<unsigned>(code) >> 8);
    frame[3] = static_cast<unsigned char>(static_cast<unsigned>(code) & 0xffu);
    return true;
}

}  // namespace om_web
