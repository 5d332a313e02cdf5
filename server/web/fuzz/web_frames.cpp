// The web port's frame codec on any bytes: a browser's bytes give the same
// frame ends and the same close code whether they come whole, a byte at a
// time or cut where the first byte says; a text frame taken where it lies is
// the frame the reader ends there, and what is not taken is left as it was.
#include "WebFrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TRead {
    std::vector<size_t> Ends;
    om_web::TCloseCode Code;
};

TRead Read(const uint8_t* data, size_t size, size_t piece)
{
    om_web::TWebFrameReader reader;
    TRead read;
    size_t at = 0;
    while (at < size) {
        const size_t end = std::min(size, at + piece);
        while (at < end) {
            const size_t taken = reader.Take(data + at, end - at);
            if (taken == 0)
                std::abort();
            at += taken;
            if (reader.Between())
                read.Ends.push_back(at);
        }
    }
    read.Code = reader.CloseCode();
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TRead whole = Read(data, size, size);
    const size_t split = size > 0 ? size_t{data[0]} % 16 + 1 : 1;
    for (const size_t piece : {size_t{1}, split}) {
        const TRead cut = Read(data, size, piece);
        if (cut.Ends != whole.Ends || cut.Code != whole.Code)
            std::abort();
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t used = 0;
    const std::string_view text =
        om_web::TakeTextFrame(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), used);
    if (text.empty() ? (used != 0 || bytes != std::string(reinterpret_cast<const char*>(data), size))
                     : (whole.Ends.empty() || whole.Ends.front() != used ||
                        text.data() + text.size() != bytes.data() + used))
        std::abort();
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            std::abort();
    return 0;
}
