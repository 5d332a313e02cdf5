// Handle tables shrunk by the test build: generations wrap, slots are never retired, a freed slot
// waits out its quarantine, and a stale handle stays null for as long as the limits promise.
#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "handles.hpp"
#include "support.hpp"

using cobrt::Ref;
using cobrt::detail::kObjectLimits;
using cobrt::detail::kResourceLimits;
using cobrt::detail::TableLimits;

namespace {

// Makes and frees one handle at a time, far past slots × generations, with a stale handle held
// from the start: it never matches within generations × quarantine frees, then its value comes
// back once its slot has gone round every generation. The table starts with no slot freed.
struct Churn {
  std::function<std::uint32_t()> make;  // 0 when refused
  std::function<void(std::uint32_t)> free;
  std::function<bool(std::uint32_t)> reaches;  // the handle reaches a live thing

  void run(const TableLimits& limits) const {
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

TEST(SmallTables, ObjectsNeverRunOutAndStaleHandlesStayNull) {
  cobrt_test::ReportCapture reports;
  Ref base = cobrt::find_class("base");
  Churn{[&] { return cobrt::new_object(base).id; },
        [](std::uint32_t h) { cobrt::invoke(Ref(h), "finalize"); },
        [](std::uint32_t h) { return cobrt::alive(Ref(h)); }}
      .run(kObjectLimits);
  EXPECT_EQ(reports.lines(), std::vector<std::string>{});
}

// Each kind keeps its own table; the thread kind's tag is 0, so only the skipped generation 0
// keeps its handles from being 0.
TEST(SmallTables, ResourceHandlesNeverRunOutAndStaleHandlesAreRefused) {
  static const bool registered = cobrt::register_program("small-tables-nothing", [](void*) { return 0; });
  ASSERT_TRUE(registered);
  struct Case {
    const char* kind;
    Churn churn;
  };
  // A live handle answers "not owner" or "not suspended"; a stale one answers 1.
  const Case cases[] = {
      {"semaphore",
       {[] {
          std::uint32_t h = 0;
          return CBL_SEMAPHORE_OPEN_INTRA(&h, 0, 0) == 0 ? h : 0;
        },
        [](std::uint32_t h) { EXPECT_EQ(CBL_SEMAPHORE_CLOSE(h), 0); },
        [](std::uint32_t h) { return CBL_SEMAPHORE_RELEASE(h) != 1; }}},
      {"mutex",
       {[] {
          std::uint32_t h = 0;
          return CBL_MUTEX_OPEN_INTRA(&h, 0) == 0 ? h : 0;
        },
        [](std::uint32_t h) { EXPECT_EQ(CBL_MUTEX_CLOSE(h), 0); },
        [](std::uint32_t h) { return CBL_MUTEX_RELEASE(h) != 1; }}},
      {"thread",
       {[] {
          std::uint32_t h = 0;
          return CBL_THREAD_CREATE("small-tables-nothing", nullptr, 0, 8, 0, 0, &h) == 0 ? h : 0;
        },
        [](std::uint32_t h) { EXPECT_EQ(CBL_THREAD_WAIT(h, nullptr), 0); },
        [](std::uint32_t h) { return CBL_THREAD_RESUME(h) != 1; }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    c.churn.run(kResourceLimits);
  }
}

// Once every slot has been used, a freed one is taken at once: the quarantine never keeps the
// table from holding as many as it has slots.
TEST(SmallTables, FullTableTakesQuarantinedSlots) {
  std::vector<std::uint32_t> open;
  for (std::uint32_t h = 0; CBL_SEMAPHORE_OPEN_INTRA(&h, 0, 0) == 0;) open.push_back(h);
  ASSERT_EQ(open.size(), kResourceLimits.slots());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(CBL_SEMAPHORE_CLOSE(open.back()), 0);
    open.pop_back();
  }
  std::uint32_t h = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CBL_SEMAPHORE_OPEN_INTRA(&h, 0, 0), 0);
    open.push_back(h);
  }
  EXPECT_EQ(CBL_SEMAPHORE_OPEN_INTRA(&h, 0, 0), 8);
  for (std::uint32_t s : open) EXPECT_EQ(CBL_SEMAPHORE_CLOSE(s), 0);
}

}  // namespace
