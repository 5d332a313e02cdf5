// Tests only: a pause where the code meets the system, read once from the
// environment variable it is named by (milliseconds; unset or 0: none), so
// that a test can hold one thread there as a busy machine may:
//   static const TOmTestPause pause("OMBREL_TEST_TURN_PAUSE_MS");
//   pause();
#pragma once

#include <cstdint>

class TOmTestPause {
public:
    explicit TOmTestPause(const char* variable);
    uint32_t Milliseconds() const { return FMilliseconds; }
    void operator()() const;

private:
    uint32_t FMilliseconds;
};
