// The port a test gives a server that starts later. A number the system
// hands out for outgoing connections (its ephemeral range) could be taken by
// any connection of any other test before the server binds it; a number that
// another test process chose at the same moment would be taken by its server.
// So the port lies outside the ephemeral range, nothing holds it when it is
// chosen, and it stays reserved for this process among the test processes of
// the machine until the process ends. A start that still finds it taken (by a
// program that plays no part in this) chooses again.
#pragma once

#include <cstdint>

namespace om_test {

// A port free for TCP and UDP on every address, reserved for this process.
// Throws std::runtime_error when there is none.
uint16_t TestPort();

}  // namespace om_test
