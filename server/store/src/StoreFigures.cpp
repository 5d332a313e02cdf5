/*
 * Keeps process-wide event counts in four relaxed atomics indexed by the enum's value, so threads
 * add and read without locking.
 */
#include "om/StoreFigures.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<uint64_t>, 4> theFigures{};

}  // namespace

void OmCountStore(TOmStoreFigure figure)
{
    theFigures[static_cast<std::size_t>(figure)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t OmStoreFigureValue(TOmStoreFigure figure)
{
    return theFigures[static_cast<std::size_t>(figure)].load(std::memory_order_relaxed);
}
