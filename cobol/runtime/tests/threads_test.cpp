// Threads, semaphores, mutexes, the program lock and calls without a target.
#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <thread>

#include "support.hpp"

using cobrt::Ref;
using cobrt_test::ReportCapture;

namespace {

// Flag bits for CBL_THREAD_CREATE, combined by OR: a suspended, waitable thread takes 1 | 8 = 9.
constexpr std::int32_t kSuspended = 1, kWaitable = 8;

// Waits until the thread sleeps in the kernel (blocked on a lock or condition).
void wait_until_blocked(pid_t tid) {
  // There is no time limit, so call this only for a thread that is sure to block. A stat file that
  // cannot be read gives an empty line and another round.
  for (;;) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may hold a ')' itself, so the last one is sought.
    // The state letter follows after one space: in "7 (x) S 1" the ')' is at 4 and the 'S' at 6.
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return;
    std::this_thread::yield();
  }
}

// The kernel's thread id, which names the directory under /proc/self/task; std::thread::id would
// not do.
pid_t gettid_now() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// A failed open is recorded but does not stop the test, since gtest's ASSERT macros cannot be used
// in a function that returns a value.
std::uint32_t open_semaphore(std::int32_t initial) {
  std::uint32_t s = 0;
  EXPECT_EQ(CBL_SEMAPHORE_OPEN_INTRA(&s, initial, 0), 0);
  return s;
}

// ---- CBL_THREAD_EXIT from three calls deep
std::atomic<int> g_destroyed{0};
// Counts its own destruction. One stands in each of the three calls, so a full unwinding adds 3.
struct Guard {
  ~Guard() { ++g_destroyed; }
};
// The exit has to unwind through level2 and exit_deep. If it merely returned, exit_deep would go
// on to its return and WAIT would deliver 0 instead of 42.
void level3() {
  Guard g;
  CBL_THREAD_EXIT(42);
}
void level2() {
  Guard g;
  level3();
}
std::int32_t exit_deep(void*) {
  Guard g;
  level2();
  return 0;
}

TEST(Threads, ExitThreeCallsDeepRunsDestructorsAndWaitGetsTheValue) {
  ASSERT_TRUE(cobrt::register_program("exit-deep", exit_deep));
  std::uint32_t t = 0;
  ASSERT_EQ(CBL_THREAD_CREATE("exit-deep ", nullptr, 0, kWaitable, 0, 0, &t), 0);
  std::int32_t rc = -1;
  ASSERT_EQ(CBL_THREAD_WAIT(t, &rc), 0);
  EXPECT_EQ(rc, 42);
  EXPECT_EQ(g_destroyed.load(), 3);
  EXPECT_EQ(CBL_THREAD_WAIT(t, &rc), 1);  // the handle is gone once waited for
}

// ---- a suspended thread runs only after RESUME
std::atomic<int> g_stage{0};
// Stores the stage at the moment the thread runs; the 7 returned is what WAIT delivers.
std::int32_t record_stage(void* p) {
  *static_cast<int*>(p) = g_stage.load();
  return 7;
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
  ASSERT_TRUE(cobrt::register_program("record-stage", record_stage));
  // Passed with size 0, so the thread writes to this very variable, which must live until the WAIT
  // below. It stays -1 if the thread never runs.
  int seen = -1;
  std::uint32_t t = 0;
  ASSERT_EQ(CBL_THREAD_CREATE("record-stage", &seen, 0, 13, 0, 0, &t), 0);  // 13: suspended, waitable
  // Set between CREATE and RESUME: a thread that had started too early would have recorded 0.
  g_stage = 1;
  ASSERT_EQ(CBL_THREAD_RESUME(t), 0);
  std::int32_t rc = 0;
  ASSERT_EQ(CBL_THREAD_WAIT(t, &rc), 0);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(rc, 7);
}

// ---- parameters, statuses of the thread routines
std::int32_t read_param(void* p) { return *static_cast<std::int32_t*>(p); }
// Set before the thread that reads it is created, so it needs no lock.
std::uint32_t g_blocker = 0;
std::int32_t block_on_semaphore(void*) { return CBL_SEMAPHORE_ACQUIRE(g_blocker, 0); }
// Hands back the status of waiting on its own handle as the thread's value, which lets the test
// read the refusal from outside.
std::int32_t wait_on_self(void*) {
  std::uint32_t me = 0;
  CBL_THREAD_SELF(&me);
  return CBL_THREAD_WAIT(me, nullptr);
}
std::int32_t throw_runtime_error(void*) { throw std::runtime_error("boom"); }

TEST(Threads, ParametersAndStatuses) {
  ReportCapture reports;
  cobrt::register_program("read-param", read_param);
  cobrt::register_program("block-on-semaphore", block_on_semaphore);
  cobrt::register_program("wait-on-self", wait_on_self);
  cobrt::register_program("throw-runtime-error", throw_runtime_error);
  std::uint32_t t = 0;
  std::int32_t rc = 0;

  // size > 0: the thread gets its own copy.
  std::int32_t value = 5;
  ASSERT_EQ(CBL_THREAD_CREATE("read-param", &value, 4, kSuspended | kWaitable, 0, 0, &t), 0);
  // Changed while the thread is still suspended, so reading 5 proves that the copy was taken at
  // CREATE.
  value = 6;
  EXPECT_EQ(CBL_THREAD_RESUME(t), 0);
  EXPECT_EQ(CBL_THREAD_WAIT(t, &rc), 0);
  EXPECT_EQ(rc, 5);

  // An unknown program answers 3, a blank name or a negative size 2, and an unknown handle 1. None
  // of these adds a line to the reports compared at the end.
  EXPECT_EQ(CBL_THREAD_CREATE("no-such-program", nullptr, 0, 0, 0, 0, &t), 3);
  EXPECT_EQ(CBL_THREAD_CREATE(" ", nullptr, 0, 0, 0, 0, &t), 2);
  EXPECT_EQ(CBL_THREAD_CREATE("read-param", &value, -1, 0, 0, 0, &t), 2);
  EXPECT_EQ(CBL_THREAD_RESUME(0x12345), 1);

  // Flags 4: runs at once (RESUME answers 9) and cannot be waited for (WAIT answers 4).
  g_blocker = open_semaphore(0);
  ASSERT_EQ(CBL_THREAD_CREATE("block-on-semaphore", nullptr, 0, 4, 0, 0, &t), 0);
  EXPECT_EQ(CBL_THREAD_RESUME(t), 9);
  EXPECT_EQ(CBL_THREAD_WAIT(t, &rc), 4);
  // Lets the blocked thread finish. It cannot be waited for by handle, so wait_for_threads below
  // makes sure it has ended before the semaphore is closed.
  EXPECT_EQ(CBL_SEMAPHORE_RELEASE(g_blocker), 0);

  // A thread waiting on itself would deadlock.
  ASSERT_EQ(CBL_THREAD_CREATE("wait-on-self", nullptr, 0, kWaitable, 0, 0, &t), 0);
  EXPECT_EQ(CBL_THREAD_WAIT(t, &rc), 0);
  EXPECT_EQ(rc, 6);

  // An exception ends that thread only, with a report.
  ASSERT_EQ(CBL_THREAD_CREATE("throw-runtime-error", nullptr, 0, kWaitable, 0, 0, &t), 0);
  // WAIT still succeeds for a thread that ended by an exception; the failure shows only in the
  // report.
  EXPECT_EQ(CBL_THREAD_WAIT(t, &rc), 0);
  EXPECT_TRUE(cobrt::wait_for_threads(std::chrono::seconds(30)));
  EXPECT_EQ(CBL_SEMAPHORE_CLOSE(g_blocker), 0);

  // Foreign threads: a stable handle, and EXIT refuses.
  std::uint32_t a = 0, b = 0, other = 0;
  EXPECT_EQ(CBL_THREAD_SELF(&a), 0);
  EXPECT_EQ(CBL_THREAD_SELF(&b), 0);
  EXPECT_EQ(a, b);
  std::thread([&] { CBL_THREAD_SELF(&other); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, a);
  // The call returns here with 2, and the test's own thread goes on.
  EXPECT_EQ(CBL_THREAD_EXIT(3), 2);
  EXPECT_EQ(CBL_THREAD_SLEEP(-1), 2);
  // The unit is the microsecond: 10000 is a 10 ms pause, not 10 s.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(CBL_THREAD_SLEEP(10000), 0);
  auto slept = std::chrono::steady_clock::now() - before;
  EXPECT_GE(slept, std::chrono::milliseconds(10));
  // The upper bound is loose so that a busy machine passes, yet far below the 10 s a millisecond
  // unit would take.
  EXPECT_LT(slept, std::chrono::seconds(5));
  // The trailing space of the routine name is dropped in the report.
  CBL_ERROR_API_REPORT(5, "CBL_SEMAPHORE_ACQUIRE ");
  EXPECT_EQ(reports.lines(), (std::vector<std::string>{
                                 "Uncaught exception on run-time thread throw-runtime-error: boom",
                                 "CBL_THREAD_EXIT called on a thread the run time did not start",
                                 "CBL_SEMAPHORE_ACQUIRE failed with status 5"}));
}

// ---- semaphores and mutexes
TEST(Threads, SemaphoreCountsAndCloseWakesWaiterWith5) {
  // The count goes 2, 1, 0, then back to 1 by the release and to 0 again by the third acquire.
  std::uint32_t s = open_semaphore(2);
  EXPECT_EQ(CBL_SEMAPHORE_ACQUIRE(s, 0), 0);
  EXPECT_EQ(CBL_SEMAPHORE_ACQUIRE(s, 0), 0);
  EXPECT_EQ(CBL_SEMAPHORE_RELEASE(s), 0);
  EXPECT_EQ(CBL_SEMAPHORE_ACQUIRE(s, 0), 0);
  // With the count at 0, a second argument of 1 gives status 2, where 0 would block as it does in
  // the waiter below.
  EXPECT_EQ(CBL_SEMAPHORE_ACQUIRE(s, 1), 2);
  std::uint32_t bad = 0;
  // A negative count and the flag value 4 are both refused with 2.
  EXPECT_EQ(CBL_SEMAPHORE_OPEN_INTRA(&bad, -1, 0), 2);
  EXPECT_EQ(CBL_SEMAPHORE_OPEN_INTRA(&bad, 0, 4), 2);

  std::atomic<pid_t> tid{0};
  std::int32_t status = -1;
  std::thread waiter([&] {
    tid = gettid_now();
    status = CBL_SEMAPHORE_ACQUIRE(s, 0);
  });
  while (!tid) std::this_thread::yield();
  // The close must find the waiter already asleep. If it came first, ACQUIRE would meet a stale
  // handle and answer 1 instead of 5.
  wait_until_blocked(tid);
  EXPECT_EQ(CBL_SEMAPHORE_CLOSE(s), 0);
  waiter.join();
  // Safe to read without a lock only because the waiter has been joined.
  EXPECT_EQ(status, 5);
  EXPECT_EQ(CBL_SEMAPHORE_RELEASE(s), 1);
  EXPECT_EQ(CBL_SEMAPHORE_CLOSE(s), 1);
}

TEST(Threads, MutexOwnershipAndClose) {
  std::uint32_t m = 0;
  ASSERT_EQ(CBL_MUTEX_OPEN_INTRA(&m, 0), 0);
  // Nobody holds the mutex yet, and releasing it answers 7, the same status as for a thread that
  // is not the owner.
  EXPECT_EQ(CBL_MUTEX_RELEASE(m), 7);
  EXPECT_EQ(CBL_MUTEX_ACQUIRE(m, 0), 0);
  EXPECT_EQ(CBL_MUTEX_ACQUIRE(m, 0), 6);  // not recursive
  // Ownership belongs to the thread: the mutex is held at this point, but not by the one that
  // tries to release it.
  std::int32_t from_other = -1;
  std::thread([&] { from_other = CBL_MUTEX_RELEASE(m); }).join();
  EXPECT_EQ(from_other, 7);

  std::atomic<pid_t> tid{0};
  std::int32_t status = -1;
  std::thread waiter([&] {
    tid = gettid_now();
    status = CBL_MUTEX_ACQUIRE(m, 0);
  });
  while (!tid) std::this_thread::yield();
  wait_until_blocked(tid);
  // Closed while this thread still owns it. The waiter is woken with 5 and does not get the mutex;
  // afterwards the handle is unknown and answers 1.
  EXPECT_EQ(CBL_MUTEX_CLOSE(m), 0);
  waiter.join();
  EXPECT_EQ(status, 5);
  EXPECT_EQ(CBL_MUTEX_ACQUIRE(m, 0), 1);
}

TEST(Threads, HandlesOfOneKindAreRefusedByAnother) {
  std::uint32_t s = open_semaphore(1), m = 0, self = 0;
  ASSERT_EQ(CBL_MUTEX_OPEN_INTRA(&m, 0), 0);
  ASSERT_EQ(CBL_THREAD_SELF(&self), 0);
  // A handle of the wrong kind is answered with 1, just like a stale one. The refused closes must
  // leave the object untouched, which the successful calls further down check.
  EXPECT_EQ(CBL_MUTEX_ACQUIRE(s, 0), 1);
  EXPECT_EQ(CBL_MUTEX_CLOSE(s), 1);
  EXPECT_EQ(CBL_SEMAPHORE_ACQUIRE(m, 0), 1);
  EXPECT_EQ(CBL_SEMAPHORE_CLOSE(self), 1);
  EXPECT_EQ(CBL_THREAD_RESUME(s), 1);
  EXPECT_EQ(CBL_THREAD_WAIT(m, nullptr), 1);
  EXPECT_EQ(CBL_SEMAPHORE_ACQUIRE(s, 0), 0);  // each still works as its own kind
  EXPECT_EQ(CBL_MUTEX_ACQUIRE(m, 0), 0);
  EXPECT_EQ(CBL_MUTEX_RELEASE(m), 0);
  EXPECT_EQ(CBL_SEMAPHORE_CLOSE(s), 0);
  EXPECT_EQ(CBL_MUTEX_CLOSE(m), 0);
}

// ---- objects and threads
class Gate : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "thread-gate";
  // Atomic because the last hold on the object may be dropped on another thread than the one that
  // reads the count.
  static inline std::atomic<int> destroyed{0};
  std::uint32_t entered = 0, proceed = 0;
  std::int32_t value = 0;
  ~Gate() override { ++destroyed; }
  // Announces through "entered" that the method is running, then stays inside until "proceed" is
  // released. This gives the test a fixed point at which to finalize the object.
  std::int32_t block() {
    CBL_SEMAPHORE_RELEASE(entered);
    CBL_SEMAPHORE_ACQUIRE(proceed, 0);
    return value + 1;  // its object data are still there
  }
  std::int32_t poke(std::int32_t v) { return value = v; }
  static void define(cobrt::ClassDef<Gate>& c) { c.method("block", &Gate::block).method("poke", &Gate::poke); }
};
// Registers the class during static initialization, so the tests find it by name.
const cobrt::Registrar<Gate> gate_class;

TEST(Threads, FinalizeWhileAnotherThreadIsInsideAMethod) {
  Ref x = cobrt::invoke(cobrt::find_class("thread-gate"), "new").ref();
  std::uint32_t entered = open_semaphore(0), proceed = open_semaphore(0);
  {
    // The inner scope drops this pin before the thread starts, so later only the running call can
    // hold the object.
    auto g = cobrt::pin<Gate>(x);
    g->entered = entered;
    g->proceed = proceed;
  }
  Gate::destroyed = 0;
  std::int32_t a_result = 0;
  std::thread a([&] { a_result = cobrt::invoke(x, "block").int32(); });
  // Once this returns, A is inside the method and the steps below cannot overtake it.
  ASSERT_EQ(CBL_SEMAPHORE_ACQUIRE(entered, 0), 0);
  // A is blocked inside "block"; no lock keeps us out of the object.
  EXPECT_EQ(cobrt::invoke(x, "poke", 9).int32(), 9);
  // The handle dies at once, but the object lives on until A leaves the method: the destroyed
  // count is 0 before the release and 1 after the join.
  cobrt::invoke(x, "finalize");
  EXPECT_FALSE(cobrt::alive(x));
  EXPECT_EQ(Gate::destroyed.load(), 0);
  CBL_SEMAPHORE_RELEASE(proceed);
  a.join();
  // A reads the 9 stored by "poke" after the finalize and adds 1.
  EXPECT_EQ(a_result, 10);
  EXPECT_EQ(Gate::destroyed.load(), 1);
  CBL_SEMAPHORE_CLOSE(entered);
  CBL_SEMAPHORE_CLOSE(proceed);
}

class SlowStart : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "slow-start";
  static inline std::atomic<int> inits{0};
  static inline std::atomic<bool> ready{false};
  // Sets "ready" last and yields before it, which widens the time in which another thread could
  // catch the class half initialized.
  static void initializeclass(Ref) {
    ++inits;
    std::this_thread::yield();
    ready = true;
  }
  static cobrt::Flag is_ready(Ref) { return ready ? 1 : 0; }
  static void define(cobrt::ClassDef<SlowStart>& c) {
    c.factory("initializeclass", &initializeclass).factory("is-ready", &is_ready);
  }
};
const cobrt::Registrar<SlowStart> slow_start_class;

TEST(Threads, InitializeclassRunsOnceUnderConcurrentFirstUse) {
  std::latch start(8);
  std::atomic<int> saw_ready{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      // Holds all eight threads until the last arrives, so that their first uses of the class
      // collide.
      start.arrive_and_wait();
      Ref cls = cobrt::find_class("slow-start");
      // Odd threads reach the class by making an object, even ones by a factory call. Either way
      // "ready" must already be set, so each adds 1 and the sum is 8.
      if (i % 2) {
        Ref o = cobrt::invoke(cls, "new").ref();
        saw_ready += SlowStart::ready ? 1 : 0;
        cobrt::invoke(o, "finalize");
      } else {
        saw_ready += cobrt::invoke(cls, "is-ready").flag();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(SlowStart::inits.load(), 1);
  EXPECT_EQ(saw_ready.load(), 8);
  // Calling the method by name later does not run its body again; the count stays 1.
  cobrt::invoke(cobrt::find_class("slow-start"), "initializeclass");
  EXPECT_EQ(SlowStart::inits.load(), 1);
}

// ---- groups: threads start in their creator's group; release closes its semaphores
std::atomic<std::uint32_t> g_seen_group{0};
// Stores the group that is current on the new thread, to be compared with the creator's.
std::int32_t note_group(void*) {
  g_seen_group = cobrt::current_group().id;
  return 0;
}

TEST(Threads, GroupsReachThreadsAndCloseSemaphores) {
  cobrt::register_program("note-group", note_group);
  cobrt::Group g = cobrt::create_group();
  std::uint32_t s = 0, t = 0;
  {
    // Makes g the current group, so the semaphore and the thread created in this block belong to
    // it.
    cobrt::GroupScope scope(g);
    s = open_semaphore(0);
    ASSERT_EQ(CBL_THREAD_CREATE("note-group", nullptr, 0, kWaitable, 0, 0, &t), 0);
  }
  // The group id is compared only after the thread has ended, and so after it was stored.
  EXPECT_EQ(CBL_THREAD_WAIT(t, nullptr), 0);
  EXPECT_EQ(g_seen_group.load(), g.id);
  cobrt::release_group(g);
  // Nobody was waiting, so the closed handle answers 1 rather than 5. The count is 0, so a
  // semaphore left open would show as a hang here, not as a wrong status.
  EXPECT_EQ(CBL_SEMAPHORE_ACQUIRE(s, 0), 1);
}

// ---- program lock
TEST(Threads, ProgramOnceRunsOnceUnderConcurrentFirstEntries) {
  static cobrt::ProgramOnce once;
  std::atomic<int> runs{0};
  std::latch start(8);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      start.arrive_and_wait();
      // The callback uses a local counter by reference, so all threads are joined before the test
      // reads it and returns.
      once.run([&] { ++runs; });
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(once.done());
}

// ---- run-time error 198
std::int32_t call_null(void*) {
  // Ends the run-time thread with 198 as its value. If the call came back with 198 instead, WAIT
  // would deliver 1198.
  std::int32_t rc = cobrt::call_procedure(nullptr, "from thread");
  return rc + 1000;  // not reached: the thread ends with 198
}
std::int32_t seven() { return 7; }

TEST(Threads, CallWithoutTarget) {
  ReportCapture reports;
  EXPECT_EQ(cobrt::call_procedure(&seven, "seven"), 7);
  cobrt::register_program("call-null", call_null);
  std::uint32_t t = 0;
  std::int32_t rc = 0;
  ASSERT_EQ(CBL_THREAD_CREATE("call-null", nullptr, 0, kWaitable, 0, 0, &t), 0);
  ASSERT_EQ(CBL_THREAD_WAIT(t, &rc), 0);
  EXPECT_EQ(rc, 198);
  std::int32_t foreign = 0;
  // On a thread the run time did not start, the call reports and returns 198 to its caller; it
  // ends neither the thread nor the process.
  std::thread([&] { foreign = cobrt::call_procedure(nullptr, "foreign"); }).join();
  EXPECT_EQ(foreign, 198);
  EXPECT_EQ(reports.lines(), (std::vector<std::string>{"Run-time error 198: call without a target (from thread)",
                                                       "Run-time error 198: call without a target (foreign)"}));
}

TEST(ThreadsDeathTest, CallWithoutTargetOnTheMainThreadExits198) {
  // In this style gtest runs the statement in a freshly started copy of the test program instead
  // of a bare fork, which matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression matched against standard error, hence the escaped
  // parentheses.
  EXPECT_EXIT(cobrt::call_procedure(nullptr, "main"), ::testing::ExitedWithCode(198),
              "Run-time error 198: call without a target \\(main\\)");
}

}  // namespace

namespace {

class Churn : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "churn";
  // Constructor and destructor keep the balance of living objects, which must be back at 0 when
  // all are finalized.
  static inline std::atomic<int> live{0};
  std::atomic<std::int32_t> value{0};  // the object's own data are its business
  Churn() { ++live; }
  ~Churn() override { --live; }
  std::int32_t touch(std::int32_t v) { return value += v; }
  static void define(cobrt::ClassDef<Churn>& c) { c.method("touch", &Churn::touch); }
};
const cobrt::Registrar<Churn> churn_class;

// Threads make, use and finalize objects whose handles the others use at the same time:
// a stale handle is refused, never followed.
TEST(Threads, HandlesStayValidatedUnderConcurrentChurn) {
  ReportCapture reports;  // invocations on finalized objects report
  constexpr int kThreads = 4, kRounds = 3000, kShared = 64;
  // All slots start at 0, the null handle, so early rounds also work on null references.
  std::atomic<std::uint32_t> shared[kShared] = {};
  std::latch start(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      start.arrive_and_wait();
      Ref cls = cobrt::find_class("churn");
      for (int i = 0; i < kRounds; ++i) {
        // The step 7 shares no factor with 64, so each thread passes through all slots in 64
        // rounds; the offset 13 keeps threads apart. For i = 10 and t = 1 the slot is 83 % 64 =
        // 19.
        auto& slot = shared[(i * 7 + t * 13) % kShared];
        Ref mine = cobrt::new_object(cls);
        // The exchange hands each replaced handle to exactly one thread, so no object is finalized
        // twice.
        Ref old(slot.exchange(mine.id));
        // Another thread may finalize the object after the load. The pin is then null and the step
        // is skipped; otherwise it holds the object while touch runs.
        if (auto p = cobrt::pin<Churn>(Ref(shared[(i + t) % kShared].load()))) p->touch(1);
        // The same race without a pin: a handle that went stale after the load is left for invoke
        // to refuse and report.
        cobrt::invoke(Ref(shared[(i * 3) % kShared].load()), "touch", 1);
        cobrt::invoke(old, "finalize");
      }
    });
  for (auto& t : ts) t.join();
  // The threads are joined, so the slots hold the last handles not yet finalized. With these gone,
  // all 4 * 3000 = 12000 objects must have been destroyed.
  for (auto& s : shared) cobrt::invoke(Ref(s.load()), "finalize");
  EXPECT_EQ(Churn::live.load(), 0);
}

}  // namespace
