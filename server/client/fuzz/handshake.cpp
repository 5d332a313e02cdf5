// The handshake on its own: a client session receives the input's lines
// (client variables, authentication answers, handshakes of their own; a zero
// byte ends a packet) and then "FPSHAKE". The first byte sets the session's
// options: 1 user manager, 2 Windows authentication, 4 secure connection.
#include "omtest/FuzzSession.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string lines(reinterpret_cast<const char*>(data + 1), size - 1);
    omtest::RunFuzzSession(lines + "\nFPSHAKE\n", omtest::FuzzSessionOptions(data[0]));
    return 0;
}
