// Programs called by name, entry look-up, RETURN-CODE and command-line arguments.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "internal.hpp"

namespace cobrt {
namespace {

// Finds the code behind a COBOL program name and runs it, and keeps the return code and the
// command-line arguments. A look-up tries registered entries first, then symbols in libraries
// loaded earlier, in the global scope and in the image holding this code, and at last loads a
// library of that name. Loaded libraries are remembered for later look-ups and never closed, so
// entries handed out stay valid. The return code belongs to each thread, while the program table
// and the argument list are shared under their own mutexes.
struct Programs {
  std::mutex m;
  std::unordered_map<std::string, ProgramEntry> by_name;  // lower case
  std::vector<void*> images;                              // libraries loaded by look-ups
};
Programs& programs() {
  static auto* p = new Programs;
  return *p;
}

ProgramEntry registered(std::string_view name) {
  Programs& p = programs();
  std::lock_guard lock(p.m);
  auto it = p.by_name.find(detail::lower(name));
  return it != p.by_name.end() ? it->second : nullptr;
}

// Symbol spellings of a COBOL name: hyphens written as 0; as given, lower, upper.
std::vector<std::string> symbol_names(std::string_view name) {
  std::string given(name);
  for (char& c : given)
    if (c == '-') c = '0';
  std::string low = detail::lower(given);
  std::string up = given;
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // "My-Prog" gives My0Prog, my0prog and MY0PROG; a spelling equal to an earlier one is left out.
  std::vector<std::string> out{given};
  for (std::string* s : {&low, &up})
    if (std::find(out.begin(), out.end(), *s) == out.end()) out.push_back(*s);
  return out;
}

void* symbol_in(void* image, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (void* p = ::dlsym(image, n.c_str())) return p;
  return nullptr;
}

// Finds the image by the address of find_entry and gets a handle to it without loading anything.
// Symbols of a library loaded with RTLD_LOCAL are not found through RTLD_DEFAULT, hence this extra
// step.
void* own_image() {
  static void* self = [] {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&find_entry), &info) || !info.dli_fname) return static_cast<void*>(nullptr);
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }();
  return self;
}

std::string program_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no NUL, so the length has to come from n.
  std::string path(buf, static_cast<std::size_t>(n));
  // Keeps the final slash; an empty result turns the first two library candidates into bare names
  // for the loader.
  return path.substr(0, path.rfind('/') + 1);
}

// Answered for a library that has no entry of its own name: calling it does nothing.
std::int32_t library_loaded() { return 0; }

struct Arguments {
  std::mutex m;
  bool loaded = false;
  std::vector<std::string> list;
  std::size_t next = 0;
};
Arguments& arguments() {
  static auto* a = new Arguments;
  return *a;
}
void load_arguments(Arguments& a) {
  if (a.loaded) return;
  // Set before reading, so a failed read leaves an empty list and is not repeated.
  a.loaded = true;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  for (bool first = true; pos < all.size(); first = false) {
    std::size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    // Each argument ends in a NUL, and empty ones count: "prog", "a", "" gives the list "a", "".
    // The first is the program itself.
    if (!first) a.list.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
}

thread_local std::int32_t t_return_code = 0;

}  // namespace

// The first registration of a name wins, whatever its case; a second one is reported and refused.
bool register_program(std::string_view name, ProgramEntry entry) {
  name = detail::cut_name(name);
  if (name.empty() || !entry) return false;
  Programs& p = programs();
  {
    std::lock_guard lock(p.m);
    if (p.by_name.emplace(detail::lower(name), entry).second) return true;
  }
  // Outside the lock, so a report sink may itself use the program table.
  report("Program \"" + std::string(name) + "\" is already registered");
  return false;
}

void unregister_program(std::string_view name) {
  Programs& p = programs();
  std::lock_guard lock(p.m);
  p.by_name.erase(detail::lower(detail::cut_name(name)));
}

// Gives no value when the name is not found, and then leaves the thread's return code as it was.
std::optional<std::int32_t> call_program(std::string_view name, void* parameter) {
  name = detail::cut_name(name);
  auto entry = reinterpret_cast<ProgramEntry>(find_entry(name));
  if (!entry) {
    report("Run-time error 173: program \"" + std::string(name) + "\" not found");
    return std::nullopt;
  }
  std::int32_t rc = entry(parameter);
  return_code() = rc;
  return rc;
}

void* find_entry(std::string_view name) {
  name = detail::cut_name(name);
  if (name.empty()) return nullptr;
  if (ProgramEntry e = registered(name)) return reinterpret_cast<void*>(e);
  const std::vector<std::string> names = symbol_names(name);
  Programs& p = programs();
  {
    std::lock_guard lock(p.m);
    for (void* image : p.images)
      if (void* s = symbol_in(image, names)) return s;
  }
  if (void* s = symbol_in(RTLD_DEFAULT, names)) return s;
  if (void* self = own_image())
    if (void* s = symbol_in(self, names)) return s;
  // A library of that name, beside the program, then on the loader's path. Only plain
  // names: a program name never carries a path.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return nullptr;
  const std::string n(name), dir = program_dir();
  for (const std::string& file : {dir + n + ".so", dir + "lib" + n + ".so", n + ".so", "lib" + n + ".so"}) {
    // Called without the lock, because a library's initialisers run inside dlopen and may register
    // programs.
    void* image = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!image) continue;
    std::lock_guard lock(p.m);
    // Kept even without a matching symbol, since later look-ups of other names search it too.
    p.images.push_back(image);
    void* s = symbol_in(image, names);
    return s ? s : reinterpret_cast<void*>(&library_loaded);
  }
  return nullptr;
}

// A reference, so callers can also set the code; it is valid only while the calling thread lives.
std::int32_t& return_code() { return t_return_code; }

std::int32_t argument_number() {
  Arguments& a = arguments();
  std::lock_guard lock(a.m);
  load_arguments(a);
  return static_cast<std::int32_t>(a.list.size());
}

// Each call takes the next argument, and the position is shared by all threads. Past the end the
// field is set from an empty value and the position stays.
bool accept_argument_value(Field out) {
  Arguments& a = arguments();
  std::lock_guard lock(a.m);
  load_arguments(a);
  if (a.next >= a.list.size()) {
    out.set_padded({});
    return false;
  }
  out.set_padded(a.list[a.next++]);
  return true;
}

void set_command_line(std::vector<std::string> list) {
  Arguments& a = arguments();
  std::lock_guard lock(a.m);
  // Keeps a later load_arguments from adding the process's real arguments to this list.
  a.loaded = true;
  a.list = std::move(list);
  a.next = 0;
}

}  // namespace cobrt
