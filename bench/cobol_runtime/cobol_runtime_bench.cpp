// Figures of the COBOL run-time stand-in.
#include <benchmark/benchmark.h>
#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>

#include <thread>

using cobrt::Ref;

namespace {

// The two-class chain: "inherited" is found in the superclass after a miss in the leaf's table.
class BenchBase : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "bench-base";
  std::int32_t n = 0;
  std::int32_t inherited(std::int32_t by) { return n += by; }
  static void define(cobrt::ClassDef<BenchBase>& c) {
    c.method("inherited", &BenchBase::inherited);
    // Fillers share one method and are not called by the benchmarks; they only give the class's
    // table 31 names, so a lookup does not run on a nearly empty one.
    for (int i = 0; i < 30; ++i) c.method("filler-" + std::to_string(i), &BenchBase::inherited);
  }
};
class BenchLeaf : public BenchBase {
 public:
  using Super = BenchBase;
  static constexpr std::string_view cobol_name = "bench-leaf";
  std::int32_t own(std::int32_t by) { return n -= by; }
  void on_event(Ref) { ++n; }
  static void define(cobrt::ClassDef<BenchLeaf>& c) {
    c.method("own", &BenchLeaf::own).method("on-event", &BenchLeaf::on_event);
    for (int i = 0; i < 30; ++i) c.method("leaf-" + std::to_string(i), &BenchLeaf::own);
  }
};
const cobrt::Registrar<BenchBase> base_class;
const cobrt::Registrar<BenchLeaf> leaf_class;

Ref leaf() {
  // Made on the first call and then shared by all callers and threads; nothing here finalizes it.
  static Ref r = cobrt::new_object(cobrt::find_class("bench-leaf"));
  return r;
}

// Each thread calls its own object: the call path takes no process-wide lock.
class OwnObject {
 public:
  // Benchmarks build this before their timing loop, so creating and finalizing the object stay out
  // of the figures.
  OwnObject() : r_(cobrt::new_object(cobrt::find_class("bench-leaf"))) {}
  ~OwnObject() { cobrt::invoke(r_, "finalize"); }
  Ref get() const { return r_; }

 private:
  Ref r_;
};

// By-name calls of a one-argument method through the two-class chain (target: 3 million/s on
// one thread, N/2 times that on N threads).
void BM_ByNameCallThroughTwoClasses(benchmark::State& state) {
  OwnObject obj;
  for (auto _ : state) benchmark::DoNotOptimize(cobrt::invoke(obj.get(), "inherited", 1));
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time, with the items of all threads added up, makes the rate a total that can be held
// against the target: 4 threads should reach 4 / 2 * 3 = 6 million calls/s.
BENCHMARK(BM_ByNameCallThroughTwoClasses)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_ByNameCallOwnMethod(benchmark::State& state) {
  OwnObject obj;
  for (auto _ : state) benchmark::DoNotOptimize(cobrt::invoke(obj.get(), "own", 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ByNameCallOwnMethod)->Threads(1)->Threads(4)->UseRealTime();

// Every thread on one object: the object's own counters are shared.
void BM_ByNameCallSharedObject(benchmark::State& state) {
  Ref r = leaf();
  for (auto _ : state) benchmark::DoNotOptimize(cobrt::invoke(r, "inherited", 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ByNameCallSharedObject)->Threads(1)->Threads(4)->UseRealTime();

void BM_ByNameCallFromCobolField(benchmark::State& state) {
  OwnObject obj;
  cobrt::PicX<30> name;
  // The nine letters are followed by 21 spaces, so the lookup also has to deal with the padding
  // that a COBOL field brings along.
  name.set_padded("inherited");
  for (auto _ : state) benchmark::DoNotOptimize(cobrt::invoke(obj.get(), name.bytes(), 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ByNameCallFromCobolField);

void BM_PinAndCall(benchmark::State& state) {
  OwnObject obj;
  // The pin is taken and dropped in every iteration and so is part of the figure; the call itself
  // is plain C++ without a lookup by name.
  for (auto _ : state) benchmark::DoNotOptimize(cobrt::pin<BenchLeaf>(obj.get())->own(1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PinAndCall)->Threads(1)->Threads(4)->UseRealTime();

// "new" and "finalize" by name (target: 1 million pairs/s).
void BM_NewAndFinalizePairs(benchmark::State& state) {
  // Looked up once, outside the loop, so that the pairs are timed without the search for the
  // class.
  Ref cls = cobrt::find_class("bench-leaf");
  for (auto _ : state) {
    Ref o = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(o, "finalize");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewAndFinalizePairs)->Threads(1)->Threads(4)->UseRealTime();

void BM_CreateAndReleaseGroup(benchmark::State& state) {
  Ref cls = cobrt::find_class("bench-leaf");
  for (auto _ : state) {
    cobrt::Group g = cobrt::create_group();
    {
      // The inner block ends the scope before the group is released, so the group is no longer the
      // current one when its objects go.
      cobrt::GroupScope scope(g);
      for (int i = 0; i < 1000; ++i) cobrt::new_object(cls);
    }
    cobrt::release_group(g);
  }
  // Counts objects, not groups: each iteration makes 1,000 of them.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CreateAndReleaseGroup);

void BM_NotifyTenListeners(benchmark::State& state) {
  Ref list = cobrt::OrderedCollection::make(10);
  // Ten callbacks on the same object, so one notify runs on_event ten times and adds 10 to its n.
  // The method name carries a trailing space, as a name from a COBOL field may. The reported time
  // is for all ten calls together.
  for (int i = 0; i < 10; ++i)
    cobrt::invoke(list, "add", cobrt::invoke(cobrt::find_class("callback"), "new", leaf(), "on-event ").ref());
  for (auto _ : state) cobrt::notify(list, leaf());
}
BENCHMARK(BM_NotifyTenListeners);

void BM_Numval(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cobrt::numval("   -  1234.50  "));
}
BENCHMARK(BM_Numval);

void BM_XmlParse100K(benchmark::State& state) {
  std::string doc = "<window width=\"300\"><components>";
  // Whole elements are added until the size is reached, so the document stays well formed and ends
  // slightly above 100,000 bytes. The entity in Value gives the parser something to decode.
  while (doc.size() < 100000)
    doc += "<Button GridX=\"0\" GridY=\"1\" Value=\"OK &amp; go\" Name=\"ok\">text</Button>";
  doc += "</components></window>";
  std::size_t events = 0;
  for (auto _ : state) cobrt::xml_parse(doc, [&](const cobrt::XmlEvent&) { ++events; });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_XmlParse100K);

// One semaphore hand-over to a run-time thread and back.
std::uint32_t g_ping, g_pong;
// Answers each release of g_ping with one of g_pong, until an acquire fails because the benchmark
// has closed g_ping; that is the thread's only way out.
std::int32_t ponger(void*) {
  while (CBL_SEMAPHORE_ACQUIRE(g_ping, 0) == 0) CBL_SEMAPHORE_RELEASE(g_pong);
  return 0;
}
void BM_SemaphoreRoundTrip(benchmark::State& state) {
  // Both semaphores must be open before the thread starts, since it uses them at once. They start
  // at 0, so each side waits until the other has released.
  CBL_SEMAPHORE_OPEN_INTRA(&g_ping, 0, 0);
  CBL_SEMAPHORE_OPEN_INTRA(&g_pong, 0, 0);
  // The framework may call this function several times while it settles the iteration count; the
  // static registers the program only once.
  static const bool registered = cobrt::register_program("bench-ponger", ponger);
  (void)registered;
  std::uint32_t t;
  CBL_THREAD_CREATE("bench-ponger", nullptr, 0, 8, 0, 0, &t);
  for (auto _ : state) {
    CBL_SEMAPHORE_RELEASE(g_ping);
    CBL_SEMAPHORE_ACQUIRE(g_pong, 0);
  }
  // The order matters: closing g_ping ends the loop in ponger, the wait lets the thread finish,
  // and only then can g_pong go, because the thread may still be inside its last release.
  CBL_SEMAPHORE_CLOSE(g_ping);
  CBL_THREAD_WAIT(t, nullptr);
  CBL_SEMAPHORE_CLOSE(g_pong);
}
BENCHMARK(BM_SemaphoreRoundTrip);

void BM_ThreadCreateAndWait(benchmark::State& state) {
  static const bool registered =
      cobrt::register_program("bench-nothing", [](void*) -> std::int32_t { return 0; });
  (void)registered;
  for (auto _ : state) {
    std::uint32_t t;
    CBL_THREAD_CREATE("bench-nothing", nullptr, 0, 8, 0, 0, &t);
    // Waiting in each iteration keeps one created thread alive at a time and puts its whole life,
    // from creation to end, into the figure.
    CBL_THREAD_WAIT(t, nullptr);
  }
}
BENCHMARK(BM_ThreadCreateAndWait);

}  // namespace

BENCHMARK_MAIN();
