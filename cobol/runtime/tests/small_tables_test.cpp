// Handle tables shrunk by the test build: generations wrap, slots are never retired, a freed slot
// waits out its quarantine, and a stale handle stays null for as long as the limits promise.
#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>

#include "churn.hpp"
#include "handles.hpp"
#include "support.hpp"

using cobrt::Ref;
using cobrt::detail::kObjectLimits;
using cobrt::detail::kResourceLimits;
using cobrt_test::Churn;

namespace {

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
