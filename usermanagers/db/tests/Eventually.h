#pragma once

#include <chrono>
#include <thread>

// Room for a loaded machine on top of a time limit that a test checks;
// sanitizer builds run several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr auto LoadSlack = std::chrono::seconds(8);
#else
inline constexpr auto LoadSlack = std::chrono::seconds(2);
#endif

// Waits for a condition that another thread or process brings about; false
// after 10 s. Never a timing assertion: only a guard against hanging.
template <class F>
bool Eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
