// Client lines into a live client session: the bytes, cut into lines by the
// connection's line reader, run through the session's receiving path (groups,
// client variables, the handshake, Start, tunnel commands, session control)
// against the end-to-end host; a zero byte ends a packet of input that comes
// together. The first byte sets the session's options: 1 user manager,
// 2 Windows authentication, 4 secure connection. The session must end
// cleanly after each input.
#include "omtest/FuzzSession.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    omtest::RunFuzzSession(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                           omtest::FuzzSessionOptions(data[0]));
    return 0;
}
