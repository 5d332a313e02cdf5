// Threads, semaphores and mutexes behind 32-bit handles; calls through procedure pointers.
#include <cobrt/cbl.h>

#include <cxxabi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "handles.hpp"
#include "internal.hpp"

namespace cobrt {
namespace detail {
namespace {

struct ThreadState {
  std::string program;
  ProgramEntry entry = nullptr;
  void* parameter = nullptr;
  std::vector<char> copy;
  Group group;
  bool waitable = false;
  bool foreign = false;
  std::uint32_t handle = 0;

  std::mutex m;
  std::condition_variable cv;
  bool launched = false;
  bool suspended = false;
  bool done = false;
  bool waited = false;
  std::int32_t result = 0;

  std::mutex join_m;
  std::thread th;

  void join() {
    std::lock_guard lock(join_m);
    if (th.joinable()) th.join();
  }
};

HandleTable<ThreadState, HandleKind::thread>& threads() {
  static auto* t = new HandleTable<ThreadState, HandleKind::thread>;
  return *t;
}

// Running run-time threads, and ended ones not waited for, to be joined.
struct Running {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  std::vector<std::thread> finished;
};
Running& running() {
  static auto* r = new Running;
  return *r;
}

// The calling thread's entry: set for run-time threads, made on demand for others.
struct Self {
  std::shared_ptr<ThreadState> state;
  ~Self() {
    if (state && state->foreign) threads().remove(state->handle);
  }
};
thread_local Self t_self;

bool on_runtime_thread() { return t_self.state && !t_self.state->foreign; }

void join_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(running().m);
    done.swap(running().finished);
  }
  for (std::thread& t : done) t.join();
}

void finish(ThreadState& st, std::int32_t rc) {
  {
    std::lock_guard lock(st.m);
    st.result = rc;
    st.done = true;
  }
  st.cv.notify_all();
  Running& r = running();
  if (!st.waitable) {
    threads().remove(st.handle);
    std::lock_guard join_lock(st.join_m);
    std::lock_guard lock(r.m);
    r.finished.push_back(std::move(st.th));
  }
  {
    std::lock_guard lock(r.m);
    --r.count;
  }
  r.cv.notify_all();
}

void thread_body(std::shared_ptr<ThreadState> st) {
  t_self.state = st;
  {
    std::unique_lock lock(st->m);
    st->cv.wait(lock, [&] { return st->launched && !st->suspended; });
  }
  struct Finish {
    ThreadState& st;
    std::int32_t rc = -1;
    ~Finish() { finish(st, rc); }
  } fin{*st};
  GroupScope scope(st->group);
  try {
    fin.rc = st->entry(st->parameter);
  } catch (const ThreadExit& e) {
    fin.rc = e.value();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    report("Uncaught exception on run-time thread " + st->program + ": " + e.what());
  } catch (...) {
    report("Uncaught exception on run-time thread " + st->program + ": unknown exception");
  }
}

// A name given by COBOL code: up to its first space or NUL.
std::string_view c_name(const char* p) {
  if (!p) return {};
  std::size_t n = 0;
  while (n < 1024 && p[n] != '\0' && p[n] != ' ') ++n;
  return {p, n};
}

struct Semaphore {
  std::mutex m;
  std::condition_variable cv;
  std::int64_t count = 0;
  bool closed = false;
};
struct Mutex {
  std::mutex m;
  std::condition_variable cv;
  bool locked = false;
  std::thread::id owner;
  bool closed = false;
};
HandleTable<Semaphore, HandleKind::semaphore>& semaphores() {
  static auto* t = new HandleTable<Semaphore, HandleKind::semaphore>;
  return *t;
}
HandleTable<Mutex, HandleKind::mutex>& mutexes() {
  static auto* t = new HandleTable<Mutex, HandleKind::mutex>;
  return *t;
}

template <class T>
void close(const std::shared_ptr<T>& s) {
  {
    std::lock_guard lock(s->m);
    s->closed = true;
  }
  s->cv.notify_all();
}

}  // namespace

void close_group_sync(Group g) {
  for (auto& s : semaphores().remove_group(g.id)) close(s);
  for (auto& m : mutexes().remove_group(g.id)) close(m);
}

}  // namespace detail

bool wait_for_threads(std::chrono::milliseconds timeout) {
  detail::Running& r = detail::running();
  {
    std::unique_lock lock(r.m);
    if (!r.cv.wait_for(lock, timeout, [&] { return r.count == 0; })) return false;
  }
  detail::join_finished();
  for (auto& st : detail::threads().all())
    if (!st->foreign) st->join();
  return true;
}

std::int32_t call_procedure(std::int32_t (*fn)(), std::string_view what) {
  if (fn) return fn();
  report("Run-time error 198: call without a target (" + std::string(what) + ")");
  if (detail::on_runtime_thread()) throw detail::Access::thread_exit(198);
  if (::syscall(SYS_gettid) == ::getpid()) std::exit(198);
  return 198;
}

}  // namespace cobrt

using cobrt::detail::Mutex;
using cobrt::detail::Semaphore;
using cobrt::detail::ThreadState;

extern "C" {

int32_t CBL_THREAD_CREATE(const char* program, void* parameter, int32_t size, int32_t flags, int32_t, int32_t,
                          uint32_t* thread) {
  std::string_view name = cobrt::detail::c_name(program);
  if (name.empty() || size < 0 || (size > 0 && !parameter)) return 2;
  void* entry = cobrt::find_entry(name);
  if (!entry) return 3;
  cobrt::detail::join_finished();

  auto st = std::make_shared<ThreadState>();
  st->program = std::string(name);
  st->entry = reinterpret_cast<cobrt::ProgramEntry>(entry);
  if (size > 0) {
    const char* p = static_cast<const char*>(parameter);
    st->copy.assign(p, p + size);
    st->parameter = st->copy.data();
  } else {
    st->parameter = parameter;
  }
  st->group = cobrt::current_group();
  st->suspended = (flags & 1) != 0;
  st->waitable = (flags & 8) != 0;
  std::uint32_t h = cobrt::detail::threads().add(st);
  if (!h) return 8;
  st->handle = h;
  cobrt::detail::Running& r = cobrt::detail::running();
  {
    std::lock_guard lock(r.m);
    ++r.count;
  }
  try {
    st->th = std::thread(cobrt::detail::thread_body, st);
  } catch (const std::system_error&) {
    cobrt::detail::threads().remove(h);
    std::lock_guard lock(r.m);
    --r.count;
    return 8;
  }
  {
    std::lock_guard lock(st->m);
    st->launched = true;
  }
  st->cv.notify_all();
  if (thread) *thread = h;
  return 0;
}

int32_t CBL_THREAD_RESUME(uint32_t thread) {
  auto st = cobrt::detail::threads().get(thread);
  if (!st || st->foreign) return 1;
  {
    std::lock_guard lock(st->m);
    if (!st->suspended) return 9;
    st->suspended = false;
  }
  st->cv.notify_all();
  return 0;
}

int32_t CBL_THREAD_WAIT(uint32_t thread, int32_t* thread_return) {
  auto st = cobrt::detail::threads().get(thread);
  if (!st) return 1;
  if (st->foreign || !st->waitable) return 4;
  if (cobrt::detail::t_self.state == st) return 6;
  std::int32_t result;
  {
    std::unique_lock lock(st->m);
    if (st->waited) return 4;
    st->waited = true;
    st->cv.wait(lock, [&] { return st->done; });
    result = st->result;
  }
  st->join();
  cobrt::detail::threads().remove(thread);
  if (thread_return) *thread_return = result;
  return 0;
}

int32_t CBL_THREAD_SELF(uint32_t* thread) {
  if (!thread) return 2;
  auto& self = cobrt::detail::t_self;
  if (!self.state) {
    auto st = std::make_shared<ThreadState>();
    st->foreign = true;
    st->handle = cobrt::detail::threads().add(st);
    if (!st->handle) return 8;
    self.state = st;
  }
  *thread = self.state->handle;
  return 0;
}

int32_t CBL_THREAD_SLEEP(int32_t microseconds) {
  if (microseconds < 0) return 2;
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  return 0;
}

int32_t CBL_THREAD_EXIT(int32_t thread_return) {
  if (cobrt::detail::on_runtime_thread()) throw cobrt::detail::Access::thread_exit(thread_return);
  cobrt::report("CBL_THREAD_EXIT called on a thread the run time did not start");
  return 2;
}

int32_t CBL_SEMAPHORE_OPEN_INTRA(uint32_t* semaphore, int32_t initial, int32_t flags) {
  if (!semaphore || initial < 0 || flags != 0) return 2;
  auto s = std::make_shared<Semaphore>();
  s->count = initial;
  std::uint32_t h = cobrt::detail::semaphores().add(s, cobrt::current_group().id);
  if (!h) return 8;
  *semaphore = h;
  return 0;
}

int32_t CBL_SEMAPHORE_ACQUIRE(uint32_t semaphore, int32_t flags) {
  if (flags != 0) return 2;
  auto s = cobrt::detail::semaphores().get(semaphore);
  if (!s) return 1;
  std::unique_lock lock(s->m);
  s->cv.wait(lock, [&] { return s->count > 0 || s->closed; });
  if (s->closed) return 5;
  --s->count;
  return 0;
}

int32_t CBL_SEMAPHORE_RELEASE(uint32_t semaphore) {
  auto s = cobrt::detail::semaphores().get(semaphore);
  if (!s) return 1;
  {
    std::lock_guard lock(s->m);
    if (s->closed) return 1;
    if (s->count == INT32_MAX) return 8;
    ++s->count;
  }
  s->cv.notify_one();
  return 0;
}

int32_t CBL_SEMAPHORE_CLOSE(uint32_t semaphore) {
  auto s = cobrt::detail::semaphores().remove(semaphore);
  if (!s) return 1;
  cobrt::detail::close(s);
  return 0;
}

int32_t CBL_MUTEX_OPEN_INTRA(uint32_t* mutex, int32_t flags) {
  if (!mutex || flags != 0) return 2;
  std::uint32_t h = cobrt::detail::mutexes().add(std::make_shared<Mutex>(), cobrt::current_group().id);
  if (!h) return 8;
  *mutex = h;
  return 0;
}

int32_t CBL_MUTEX_ACQUIRE(uint32_t mutex, int32_t flags) {
  if (flags != 0) return 2;
  auto m = cobrt::detail::mutexes().get(mutex);
  if (!m) return 1;
  std::unique_lock lock(m->m);
  if (m->locked && m->owner == std::this_thread::get_id()) return 6;
  m->cv.wait(lock, [&] { return !m->locked || m->closed; });
  if (m->closed) return 5;
  m->locked = true;
  m->owner = std::this_thread::get_id();
  return 0;
}

int32_t CBL_MUTEX_RELEASE(uint32_t mutex) {
  auto m = cobrt::detail::mutexes().get(mutex);
  if (!m) return 1;
  {
    std::lock_guard lock(m->m);
    if (!m->locked || m->owner != std::this_thread::get_id()) return 7;
    m->locked = false;
    m->owner = std::thread::id();
  }
  m->cv.notify_one();
  return 0;
}

int32_t CBL_MUTEX_CLOSE(uint32_t mutex) {
  auto m = cobrt::detail::mutexes().remove(mutex);
  if (!m) return 1;
  cobrt::detail::close(m);
  return 0;
}

void CBL_ERROR_API_REPORT(int32_t status, const char* routine) {
  cobrt::report(std::string(cobrt::detail::c_name(routine)) + " failed with status " + std::to_string(status));
}

}  // extern "C"
