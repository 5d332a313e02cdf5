// Shared internals of the run time (not installed).
#pragma once

#include <cobrt/cobrt.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cobrt::detail {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using EntryMap = std::unordered_map<std::string, Entry, StringHash, std::equal_to<>>;

class ClassInfo {
 public:
  std::string name;
  std::string super_name;
  std::vector<std::string> aliases;
  EntryMap methods;
  EntryMap factories;
  Object* (*make)() = nullptr;
  const std::type_info* type = nullptr;
  const std::type_info* super_type = nullptr;
  std::atomic<ClassInfo*> super{nullptr};
  std::atomic<std::uint32_t> ref{0};  // the class object
  bool registered = false;
  // "initializeclass" runs once, before the first "new" or factory call.
  std::atomic<bool> init_done{false};
  std::recursive_mutex init_m;
  bool init_running = false;
};

struct Access {
  static void bind(Object* o, Ref self, const ClassInfo* cls, bool is_class) {
    o->self_ = self;
    o->cls_ = cls;
    o->is_class_ = is_class;
  }
  static const ClassInfo* cls(const Object* o) { return o->cls_; }
  static bool is_class(const Object* o) { return o->is_class_; }
  static ThreadExit thread_exit(std::int32_t v) { return ThreadExit(v); }
};

// Object table (objects.cpp)
// Adds the object to the table and to the group; null when the table is full.
Ref table_add(Object* o, Group g);
// Makes the handle stale; the object is destroyed once no call is in progress on it.
bool kill(Ref r);

// Registry (classes.cpp)
// Registers the run-time classes once.
void ensure_builtins();
// Runs the "initializeclass" factories of the class and its superclasses once.
void ensure_class_initialized(ClassInfo* c);

// Semaphores and mutexes of a released group (threads.cpp)
void close_group_sync(Group g);

// Lower case ASCII.
std::string lower(std::string_view s);

}  // namespace cobrt::detail
