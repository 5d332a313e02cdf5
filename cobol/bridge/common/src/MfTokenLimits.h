// The shape of the token table.
#pragma once

#include "slot_queue.hpp"

#ifndef MF_SMALL_TOKENS
// 2^20 tokens alive at once. A token kept after its object died reads as none for
// 4,095 × 65,536 = 268,369,920 later frees of other tokens, as long as fewer than
// 2^20 - 65,536 = 983,040 tokens are alive.
inline constexpr cobrt::detail::TableLimits kMfTokenLimits{20, 12, 65536};
#else
// A test build: a few thousand tokens go round every generation of every slot.
inline constexpr cobrt::detail::TableLimits kMfTokenLimits{4, 3, 4};
#endif
