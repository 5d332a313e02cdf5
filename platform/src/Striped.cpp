/*
 * Gives each thread a stripe number at its first call, dealt round-robin.
 */
#include "om/Striped.h"

std::size_t OmThreadStripe() noexcept
{
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t stripe = next.fetch_add(1, std::memory_order_relaxed) % OmStripes;
    return stripe;
}
