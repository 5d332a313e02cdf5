// A handle table churned far past slots × generations, for the test builds with small tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>

#include "slot_queue.hpp"

namespace cobrt_test {

// Makes and frees one handle at a time, far past slots × generations, with a stale handle held
// from the start: it never matches within generations × quarantine frees, then its value comes
// back once its slot has gone round every generation. The table starts with no slot freed.
struct Churn {
  std::function<std::uint32_t()> make;  // 0 when refused
  std::function<void(std::uint32_t)> free;
  std::function<bool(std::uint32_t)> reaches;  // the handle reaches a live thing

  void run(const cobrt::detail::TableLimits& limits) const {
    const std::uint32_t index_mask = limits.slots() - 1;
    std::uint32_t stale = make();
    ASSERT_NE(stale, 0u);
    free(stale);
    const std::uint32_t guarantee = limits.generations() * limits.quarantine;
    std::set<std::uint32_t> indexes{stale & index_mask};
    std::uint32_t came_back = 0;
    for (std::uint32_t i = 1; i <= 20 * limits.slots() * limits.generations(); ++i) {
      std::uint32_t h = make();
      ASSERT_NE(h, 0u) << "refused after " << i;
      EXPECT_TRUE(reaches(h));
      if (i <= guarantee) {
        EXPECT_NE(h, stale) << "after " << i;
        EXPECT_FALSE(reaches(stale)) << "after " << i;
      }
      if (h == stale && !came_back) came_back = i;
      indexes.insert(h & index_mask);
      free(h);
    }
    // One alive at a time: the table holds it and the quarantine, no more.
    EXPECT_EQ(indexes.size(), limits.quarantine + 1);
    // Every slot in the round is taken once per quarantine + 1 handles.
    EXPECT_EQ(came_back, limits.generations() * (limits.quarantine + 1));
  }
};

}  // namespace cobrt_test
