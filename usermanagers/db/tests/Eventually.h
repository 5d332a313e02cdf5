#pragma once

#include <test_slowdown.h>

#include <chrono>
#include <thread>

using om_test::kSlowdown;

// Room for a loaded machine (load 25 and more) on top of a time limit that a
// test checks.
inline constexpr auto LoadSlack = std::chrono::seconds(2) * kSlowdown;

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
