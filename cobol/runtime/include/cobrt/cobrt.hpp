// Object model and services that the COBOL classes and programs of the system run on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#ifndef COBRT_API
#define COBRT_API __attribute__((visibility("default")))
#endif

namespace cobrt {

// ---------------------------------------------------------------------------
// Basic value types

// Object reference: a 32-bit handle (table index and generation), 0 = null.
struct Ref {
  std::uint32_t id = 0;
  constexpr Ref() = default;
  constexpr explicit Ref(std::uint32_t value) : id(value) {}
  constexpr bool is_null() const { return id == 0; }
  constexpr explicit operator bool() const { return id != 0; }
  friend constexpr bool operator==(Ref, Ref) = default;
};
static_assert(sizeof(Ref) == 4);

// One-byte COBOL flag; each caller decides between "non-zero" and "== 1".
using Flag = std::uint8_t;

// One byte passed as a number or as the first byte of a text.
struct Byte {
  char value = 0;
};

namespace detail {
inline std::size_t z_length(const char* p, std::size_t n) {
  const void* nul = n ? std::memchr(p, 0, n) : nullptr;
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : n;
}
inline std::size_t space_or_nul(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] != ' ' && p[i] != '\0') ++i;
  return i;
}
// Text up to the first NUL or space: how names of methods, classes and programs are read.
inline std::string_view cut_name(std::string_view s) { return s.substr(0, space_or_nul(s.data(), s.size())); }
}  // namespace detail

// A by-reference text field of fixed size; nothing writes past it.
class Field {
 public:
  constexpr Field() = default;
  constexpr Field(char* data, std::size_t size) : data_(data), size_(size) {}
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view z() const { return {data_, detail::z_length(data_, size_)}; }
  std::string_view upto_space() const { return {data_, detail::space_or_nul(data_, size_)}; }
  std::string_view bytes() const { return {data_, size_}; }
  bool is_empty() const { return size_ == 0 || data_[0] == '\0'; }
  // At most size-1 bytes, a NUL, then spaces (as COBOL code fills its fields).
  void set_z(std::string_view s) const { fill_z(s, ' '); }
  // At most size-1 bytes, then NULs.
  void set_z_nul_filled(std::string_view s) const { fill_z(s, '\0'); }
  // At most size bytes, then spaces; no NUL.
  void set_padded(std::string_view s) const {
    std::size_t n = s.size() < size_ ? s.size() : size_;
    if (n) std::memcpy(data_, s.data(), n);
    if (size_ > n) std::memset(data_ + n, ' ', size_ - n);
  }
  // NUL followed by spaces.
  void set_empty_text() const { set_z({}); }

 private:
  void fill_z(std::string_view s, char pad) const {
    if (size_ == 0) return;
    std::size_t n = s.size() < size_ - 1 ? s.size() : size_ - 1;
    if (n) std::memcpy(data_, s.data(), n);
    data_[n] = '\0';
    if (size_ > n + 1) std::memset(data_ + n + 1, pad, size_ - n - 1);
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// PIC X(N): starts as N zero bytes.
template <std::size_t N>
class PicX {
  static_assert(N > 0);

 public:
  PicX() = default;
  static PicX empty_text() {
    PicX p;
    p.field().set_empty_text();
    return p;
  }
  Field field() { return Field(data_, N); }
  std::string_view z() const { return {data_, detail::z_length(data_, N)}; }
  std::string_view upto_space() const { return {data_, detail::space_or_nul(data_, N)}; }
  std::string_view bytes() const { return {data_, N}; }
  bool is_empty() const { return data_[0] == '\0'; }
  void set_z(std::string_view s) { field().set_z(s); }
  void set_z_nul_filled(std::string_view s) { field().set_z_nul_filled(s); }
  void set_padded(std::string_view s) { field().set_padded(s); }
  char* data() { return data_; }
  static constexpr std::size_t size() { return N; }

 private:
  char data_[N]{};
};

// ---------------------------------------------------------------------------
// Arguments and results of invocations

enum class Kind : std::uint8_t { none, int32, flag, real, ref, text, field };

struct Arg {
  struct Bytes {
    const char* data;
    std::size_t size;
  };
  Kind kind = Kind::none;
  bool by_ref = false;  // scalars only: u.p points at the caller's item
  union {
    std::int32_t i;
    Flag f;
    double d;
    std::uint32_t r;
    void* p;
    Bytes s;
  } u{};
};
using ArgSpan = std::span<const Arg>;

class Value {
 public:
  Value() = default;
  static Value of_int32(std::int32_t v) { Value x; x.kind_ = Kind::int32; x.u_.i = v; return x; }
  static Value of_flag(Flag v) { Value x; x.kind_ = Kind::flag; x.u_.f = v; return x; }
  static Value of_real(double v) { Value x; x.kind_ = Kind::real; x.u_.d = v; return x; }
  static Value of_ref(Ref v) { Value x; x.kind_ = Kind::ref; x.u_.r = v.id; return x; }
  Kind kind() const { return kind_; }
  bool empty() const { return kind_ == Kind::none; }
  Ref ref() const { return kind_ == Kind::ref ? Ref(u_.r) : Ref(); }
  std::int32_t int32() const { return kind_ == Kind::int32 ? u_.i : 0; }
  Flag flag() const { return kind_ == Kind::flag ? u_.f : Flag(0); }
  double real() const { return kind_ == Kind::real ? u_.d : 0.0; }
  friend bool operator==(const Value& a, const Value& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
      case Kind::int32: return a.u_.i == b.u_.i;
      case Kind::flag: return a.u_.f == b.u_.f;
      case Kind::real: return a.u_.d == b.u_.d;
      case Kind::ref: return a.u_.r == b.u_.r;
      default: return true;
    }
  }

 private:
  Kind kind_ = Kind::none;
  union {
    std::int32_t i;
    Flag f;
    double d;
    std::uint32_t r;
  } u_{};
};

template <class T>
struct ByRef {
  T* p;
};
inline ByRef<std::int32_t> by_ref(std::int32_t& x) { return {&x}; }
inline ByRef<Flag> by_ref(Flag& x) { return {&x}; }
inline ByRef<double> by_ref(double& x) { return {&x}; }
inline ByRef<Ref> by_ref(Ref& x) { return {&x}; }

inline Arg make_arg(std::int32_t v) { Arg a; a.kind = Kind::int32; a.u.i = v; return a; }
inline Arg make_arg(Flag v) { Arg a; a.kind = Kind::flag; a.u.f = v; return a; }
inline Arg make_arg(bool v) { return make_arg(Flag(v ? 1 : 0)); }
inline Arg make_arg(char v) { return make_arg(static_cast<Flag>(v)); }
inline Arg make_arg(double v) { Arg a; a.kind = Kind::real; a.u.d = v; return a; }
inline Arg make_arg(Ref v) { Arg a; a.kind = Kind::ref; a.u.r = v.id; return a; }
inline Arg make_arg(std::string_view v) { Arg a; a.kind = Kind::text; a.u.s = {v.data(), v.size()}; return a; }
inline Arg make_arg(const char* v) { return make_arg(v ? std::string_view(v) : std::string_view()); }
inline Arg make_arg(const std::string& v) { return make_arg(std::string_view(v)); }
inline Arg make_arg(Field v) { Arg a; a.kind = Kind::field; a.u.s = {v.data(), v.size()}; return a; }
template <std::size_t N>
Arg make_arg(PicX<N>& v) { return make_arg(v.field()); }
template <std::size_t N>
Arg make_arg(const PicX<N>& v) { return make_arg(v.z()); }
inline Arg make_arg(ByRef<std::int32_t> v) { Arg a; a.kind = Kind::int32; a.by_ref = true; a.u.p = v.p; return a; }
inline Arg make_arg(ByRef<Flag> v) { Arg a; a.kind = Kind::flag; a.by_ref = true; a.u.p = v.p; return a; }
inline Arg make_arg(ByRef<double> v) { Arg a; a.kind = Kind::real; a.by_ref = true; a.u.p = v.p; return a; }
inline Arg make_arg(ByRef<Ref> v) { Arg a; a.kind = Kind::ref; a.by_ref = true; a.u.p = v.p; return a; }
inline Arg make_arg(const Value& v) {
  switch (v.kind()) {
    case Kind::int32: return make_arg(v.int32());
    case Kind::flag: return make_arg(v.flag());
    case Kind::real: return make_arg(v.real());
    case Kind::ref: return make_arg(v.ref());
    default: return Arg{};
  }
}
inline Arg make_arg(const Arg& a) { return a; }

// ---------------------------------------------------------------------------
// Reports: every complaint of the run time goes through one sink.

// Default: "COBOL run time: <text>" on standard error. An empty function restores it.
COBRT_API void set_report_sink(std::function<void(std::string_view)> sink);
COBRT_API void report(std::string_view text);

// ---------------------------------------------------------------------------
// Objects and classes

class Object;
template <class T>
class ClassDef;

namespace detail {
struct Entry;
using Thunk = bool (*)(const Entry&, Object* self, Ref target, ArgSpan args, Value& out);
struct Entry {
  Thunk thunk = nullptr;
  alignas(void*) unsigned char fn[16]{};
};
struct ClassSpec {
  std::string name;
  std::string super_name;
  std::vector<std::string> aliases;
  std::vector<std::pair<std::string, Entry>> methods;
  std::vector<std::pair<std::string, Entry>> factories;
  Object* (*make)() = nullptr;
  const std::type_info* type = nullptr;
  const std::type_info* super_type = nullptr;
};
class ClassInfo;
COBRT_API ClassInfo* register_class(ClassSpec&& spec);
COBRT_API void unregister_class(ClassInfo* info);
COBRT_API Ref class_ref(const ClassInfo* info);
COBRT_API Object* pin_object(Ref r);
COBRT_API void unpin(std::uint32_t id);
struct Access;
}  // namespace detail

// Root of every class ("base").
class COBRT_API Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "base";

  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  Ref self() const { return self_; }

  void initialize() {}
  // Makes the handle stale at once; an override ends with its superclass's.
  virtual Ref finalize();
  Ref classname();
  Flag istypeof(Ref cls);
  Ref raiseexceptionwithtextz(std::int32_t number, std::string_view text);
  // Runs when a method is not found; the base raises 1002.
  virtual void doesnotunderstand();
  Ref whatdidntiunderstand();

  static Ref new_(Ref self_class);
  static Ref name(Ref self_class);
  static void define(ClassDef<Object>& c);

 private:
  friend struct detail::Access;
  Ref self_;
  const detail::ClassInfo* cls_ = nullptr;
  bool is_class_ = false;
};

// An object pinned for the scope of this holder: null when stale or not a T.
template <class T>
class Pinned {
 public:
  Pinned() = default;
  Pinned(T* p, std::uint32_t id) : p_(p), id_(id) {}
  Pinned(Pinned&& o) noexcept : p_(std::exchange(o.p_, nullptr)), id_(o.id_) {}
  Pinned& operator=(Pinned&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      id_ = o.id_;
    }
    return *this;
  }
  ~Pinned() { reset(); }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) detail::unpin(id_);
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
  std::uint32_t id_ = 0;
};

template <class T = Object>
Pinned<T> pin(Ref r) {
  Object* o = detail::pin_object(r);
  if (!o) return {};
  T* t = dynamic_cast<T*>(o);
  if (!t) {
    detail::unpin(r.id);
    return {};
  }
  return Pinned<T>(t, r.id);
}

// True while the object behind the handle lives.
COBRT_API bool alive(Ref r);
// How many objects the table holds now, class objects and those awaiting their last unpin
// included: for tests and benchmarks that check a path leaves the count flat.
COBRT_API std::uint32_t live_objects();
// The class object registered under a name (any case, hyphens or their export form 0).
COBRT_API Ref find_class(std::string_view name);
// A new instance with its initial values; sends no "initialize". Null when the table is full.
COBRT_API Ref new_object(Ref cls);
// 1 when the object is an instance of the class or of a subclass (also oopsverifyobject).
COBRT_API Flag is_type_of(Ref object, Ref cls);
// The registered name of a class object, or of an object's class.
COBRT_API std::string class_name_of(Ref r);

COBRT_API Value invoke_args(Ref target, std::string_view name, ArgSpan args);
template <class... A>
Value invoke(Ref target, std::string_view name, A&&... args) {
  const Arg list[sizeof...(A) + 1] = {make_arg(std::forward<A>(args))..., Arg{}};
  return invoke_args(target, name, ArgSpan(list, sizeof...(A)));
}

// Invokes "invoke" on each element of the collection as read once; one removed or
// finalized before its turn is skipped.
COBRT_API void notify_args(Ref collection, ArgSpan args);
template <class... A>
void notify(Ref collection, A&&... args) {
  const Arg list[sizeof...(A) + 1] = {make_arg(std::forward<A>(args))..., Arg{}};
  notify_args(collection, ArgSpan(list, sizeof...(A)));
}

// Hands (raiser, number, collection holding the text) to the system handler and returns.
COBRT_API void raise(Ref raiser, std::int32_t number, std::string_view text);

// Lifetime groups
struct Group {
  std::uint32_t id = 0;
  friend bool operator==(Group, Group) = default;
};
COBRT_API Group create_group();
// Destroys every live object of the group, newest first, without "finalize", and
// closes its semaphores and mutexes.
COBRT_API void release_group(Group g);
COBRT_API Group current_group();
class COBRT_API GroupScope {
 public:
  explicit GroupScope(Group g);
  ~GroupScope();
  GroupScope(const GroupScope&) = delete;
  GroupScope& operator=(const GroupScope&) = delete;

 private:
  Group previous_;
};

// ---------------------------------------------------------------------------
// Method tables

namespace detail {

template <class S>
S scalar_of(const Arg& a) {
  if constexpr (std::is_same_v<S, std::int32_t>) return a.u.i;
  else if constexpr (std::is_same_v<S, Flag>) return a.u.f;
  else if constexpr (std::is_same_v<S, double>) return a.u.d;
  else return Ref(a.u.r);
}
template <class S> constexpr Kind kind_of = Kind::none;
template <> inline constexpr Kind kind_of<std::int32_t> = Kind::int32;
template <> inline constexpr Kind kind_of<Flag> = Kind::flag;
template <> inline constexpr Kind kind_of<double> = Kind::real;
template <> inline constexpr Kind kind_of<Ref> = Kind::ref;

struct NoCopy {
  NoCopy() = default;
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;
};

template <class S>
struct ScalarParam : NoCopy {
  S v{};
  bool ok = false;
  explicit ScalarParam(const Arg& a) {
    if (a.kind != kind_of<S>) return;
    ok = true;
    v = a.by_ref ? *static_cast<const S*>(a.u.p) : scalar_of<S>(a);
  }
  S get() const { return v; }
};
template <class S>
struct ScalarRefParam : NoCopy {
  S tmp{};
  S* p = nullptr;
  bool ok = false;
  explicit ScalarRefParam(const Arg& a) {
    if (a.kind != kind_of<S>) return;
    ok = true;
    if (a.by_ref) p = static_cast<S*>(a.u.p);
    else tmp = scalar_of<S>(a);
  }
  S& get() { return p ? *p : tmp; }
};
struct TextParam : NoCopy {
  std::string_view v;
  bool ok = false;
  explicit TextParam(const Arg& a) {
    if (a.kind != Kind::text && a.kind != Kind::field) return;
    ok = true;
    v = {a.u.s.data, z_length(a.u.s.data, a.u.s.size)};
  }
  std::string_view get() const { return v; }
};
struct StringParam : TextParam {
  std::string s;
  explicit StringParam(const Arg& a) : TextParam(a), s(v) {}
  const std::string& get() const { return s; }
};
struct FieldParam : NoCopy {
  Field f;
  std::string tmp;
  bool ok = false;
  explicit FieldParam(const Arg& a) {
    if (a.kind == Kind::field) {
      ok = true;
      f = Field(const_cast<char*>(a.u.s.data), a.u.s.size);
    } else if (a.kind == Kind::text) {
      ok = true;
      tmp.assign(a.u.s.data, a.u.s.size);
    }
  }
  Field get() { return f.data() ? f : Field(tmp.data(), tmp.size()); }
};
template <std::size_t N>
struct PicParam : NoCopy {
  PicX<N> tmp;
  Field f;  // the caller's field when its size differs from N: copied back afterwards
  PicX<N>* direct = nullptr;
  bool ok = false;
  explicit PicParam(const Arg& a) {
    if (a.kind != Kind::field && a.kind != Kind::text) return;
    ok = true;
    if (a.kind == Kind::field && a.u.s.size == N) {
      direct = reinterpret_cast<PicX<N>*>(const_cast<char*>(a.u.s.data));
      return;
    }
    std::size_t n = a.u.s.size < N ? a.u.s.size : N;
    if (n) std::memcpy(tmp.data(), a.u.s.data, n);
    if (a.kind == Kind::field) f = Field(const_cast<char*>(a.u.s.data), a.u.s.size);
  }
  ~PicParam() {
    if (f.data()) std::memcpy(f.data(), tmp.data(), f.size() < N ? f.size() : N);
  }
  PicX<N>& get() { return direct ? *direct : tmp; }
};
struct ValueParam : NoCopy {
  Value v;
  bool ok = false;
  explicit ValueParam(const Arg& a) {
    ok = true;
    switch (a.kind) {
      case Kind::int32: v = Value::of_int32(ScalarParam<std::int32_t>(a).get()); break;
      case Kind::flag: v = Value::of_flag(ScalarParam<Flag>(a).get()); break;
      case Kind::real: v = Value::of_real(ScalarParam<double>(a).get()); break;
      case Kind::ref: v = Value::of_ref(ScalarParam<Ref>(a).get()); break;
      default: ok = false;
    }
  }
  Value get() const { return v; }
};
struct ByteParam : NoCopy {
  Byte v;
  bool ok = false;
  explicit ByteParam(const Arg& a) {
    if (a.kind == Kind::flag) {
      ok = true;
      v.value = static_cast<char>(ScalarParam<Flag>(a).get());
    } else if ((a.kind == Kind::text || a.kind == Kind::field) && a.u.s.size > 0) {
      ok = true;
      v.value = a.u.s.data[0];
    }
  }
  Byte get() const { return v; }
};

template <class P> struct ParamFor;  // unsupported parameter types do not compile
template <> struct ParamFor<std::int32_t> { using type = ScalarParam<std::int32_t>; };
template <> struct ParamFor<Flag> { using type = ScalarParam<Flag>; };
template <> struct ParamFor<double> { using type = ScalarParam<double>; };
template <> struct ParamFor<Ref> { using type = ScalarParam<Ref>; };
template <> struct ParamFor<const std::int32_t&> { using type = ScalarParam<std::int32_t>; };
template <> struct ParamFor<const Flag&> { using type = ScalarParam<Flag>; };
template <> struct ParamFor<const double&> { using type = ScalarParam<double>; };
template <> struct ParamFor<const Ref&> { using type = ScalarParam<Ref>; };
template <> struct ParamFor<std::int32_t&> { using type = ScalarRefParam<std::int32_t>; };
template <> struct ParamFor<Flag&> { using type = ScalarRefParam<Flag>; };
template <> struct ParamFor<double&> { using type = ScalarRefParam<double>; };
template <> struct ParamFor<Ref&> { using type = ScalarRefParam<Ref>; };
template <> struct ParamFor<std::string_view> { using type = TextParam; };
template <> struct ParamFor<std::string> { using type = StringParam; };
template <> struct ParamFor<const std::string&> { using type = StringParam; };
template <> struct ParamFor<Field> { using type = FieldParam; };
template <std::size_t N> struct ParamFor<PicX<N>&> { using type = PicParam<N>; };
template <> struct ParamFor<Value> { using type = ValueParam; };
template <> struct ParamFor<const Value&> { using type = ValueParam; };
template <> struct ParamFor<Byte> { using type = ByteParam; };

template <class R>
Value to_value(R r) {
  if constexpr (std::is_same_v<R, Value>) return r;
  else if constexpr (std::is_same_v<R, std::int32_t>) return Value::of_int32(r);
  else if constexpr (std::is_same_v<R, Flag>) return Value::of_flag(r);
  else if constexpr (std::is_same_v<R, bool>) return Value::of_flag(r ? 1 : 0);
  else if constexpr (std::is_same_v<R, double>) return Value::of_real(r);
  else {
    static_assert(std::is_same_v<R, Ref>, "unsupported result type");
    return Value::of_ref(r);
  }
}

template <class F>
void store_fn(Entry& e, F f) {
  static_assert(sizeof(F) <= sizeof(e.fn) && std::is_trivially_copyable_v<F>);
  std::memcpy(e.fn, &f, sizeof(F));
}
template <class F>
F load_fn(const Entry& e) {
  F f;
  std::memcpy(&f, e.fn, sizeof(F));
  return f;
}

// Calls f with the converted arguments; false (nothing run) on a wrong kind or count.
template <class... A, class Call>
bool call_with(ArgSpan args, Value& out, Call&& call) {
  if (args.size() != sizeof...(A)) return false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::tuple<typename ParamFor<A>::type...> params(args[I]...);
    (void)params;  // no parameters
    if (!(std::get<I>(params).ok && ...)) return false;
    out = call(std::get<I>(params).get()...);
    return true;
  }(std::index_sequence_for<A...>{});
}

template <class T, class R, class C, class... A>
Entry method_entry(R (C::*pm)(A...)) {
  static_assert(std::is_base_of_v<C, T>);
  using PM = R (C::*)(A...);
  Entry e;
  store_fn(e, pm);
  if constexpr (sizeof...(A) == 1 && (std::is_same_v<A, ArgSpan> && ...)) {
    static_assert(std::is_same_v<R, Value>, "a method taking ArgSpan answers a Value");
    e.thunk = [](const Entry& en, Object* self, Ref, ArgSpan args, Value& out) {
      out = (static_cast<T*>(self)->*load_fn<PM>(en))(args);
      return true;
    };
  } else {
    e.thunk = [](const Entry& en, Object* self, Ref, ArgSpan args, Value& out) {
      T* obj = static_cast<T*>(self);
      PM f = load_fn<PM>(en);
      return call_with<A...>(args, out, [&](auto&&... p) -> Value {
        if constexpr (std::is_void_v<R>) {
          (obj->*f)(std::forward<decltype(p)>(p)...);
          return Value();
        } else {
          return to_value<R>((obj->*f)(std::forward<decltype(p)>(p)...));
        }
      });
    };
  }
  return e;
}
template <class T, class R, class C, class... A>
Entry method_entry(R (C::*pm)(A...) const) {
  static_assert(std::is_base_of_v<C, T>);
  using PM = R (C::*)(A...) const;
  Entry e;
  store_fn(e, pm);
  e.thunk = [](const Entry& en, Object* self, Ref, ArgSpan args, Value& out) {
    const T* obj = static_cast<const T*>(self);
    PM f = load_fn<PM>(en);
    return call_with<A...>(args, out, [&](auto&&... p) -> Value {
      if constexpr (std::is_void_v<R>) {
        (obj->*f)(std::forward<decltype(p)>(p)...);
        return Value();
      } else {
        return to_value<R>((obj->*f)(std::forward<decltype(p)>(p)...));
      }
    });
  };
  return e;
}
template <class R, class... A>
Entry factory_entry(R (*fn)(Ref, A...)) {
  using F = R (*)(Ref, A...);
  Entry e;
  store_fn(e, fn);
  if constexpr (sizeof...(A) == 1 && (std::is_same_v<A, ArgSpan> && ...)) {
    static_assert(std::is_same_v<R, Value>, "a factory taking ArgSpan answers a Value");
    e.thunk = [](const Entry& en, Object*, Ref target, ArgSpan args, Value& out) {
      out = load_fn<F>(en)(target, args);
      return true;
    };
  } else {
    e.thunk = [](const Entry& en, Object*, Ref target, ArgSpan args, Value& out) {
      F f = load_fn<F>(en);
      return call_with<A...>(args, out, [&](auto&&... p) -> Value {
        if constexpr (std::is_void_v<R>) {
          f(target, std::forward<decltype(p)>(p)...);
          return Value();
        } else {
          return to_value<R>(f(target, std::forward<decltype(p)>(p)...));
        }
      });
    };
  }
  return e;
}

template <class T>
ClassSpec make_spec();
}  // namespace detail

// The method tables of a class, filled by its static define().
template <class T>
class ClassDef {
 public:
  explicit ClassDef(detail::ClassSpec& spec) : spec_(spec) {}
  // Instance method; the entry calls the C++ member (virtuals reach overrides).
  template <class M>
  ClassDef& method(std::string_view name, M pm) {
    spec_.methods.emplace_back(std::string(name), detail::method_entry<T>(pm));
    return *this;
  }
  // Factory method: a static function whose first parameter is the class invoked.
  template <class F>
  ClassDef& factory(std::string_view name, F fn) {
    spec_.factories.emplace_back(std::string(name), detail::factory_entry(fn));
    return *this;
  }
  // A further class-id under which the class is found.
  ClassDef& alias(std::string_view name) {
    spec_.aliases.emplace_back(name);
    return *this;
  }

 private:
  detail::ClassSpec& spec_;
};

namespace detail {
template <class T>
ClassSpec make_spec() {
  static_assert(std::is_base_of_v<Object, T>);
  ClassSpec spec;
  spec.name = std::string(T::cobol_name);
  spec.super_name = std::is_same_v<T, Object> ? std::string() : std::string(T::Super::cobol_name);
  spec.type = &typeid(T);
  spec.super_type = &typeid(typename T::Super);
  if constexpr (!std::is_abstract_v<T>) spec.make = []() -> Object* { return new T(); };
  ClassDef<T> def(spec);
  T::define(def);
  return spec;
}
}  // namespace detail

// Registers T under its COBOL name for the lifetime of this object (image load to unload).
template <class T>
class Registrar {
 public:
  Registrar() : info_(detail::register_class(detail::make_spec<T>())) {}
  ~Registrar() { detail::unregister_class(info_); }
  Registrar(const Registrar&) = delete;
  Registrar& operator=(const Registrar&) = delete;
  // The class object; null when the name was taken.
  Ref cls() const { return detail::class_ref(info_); }

 private:
  detail::ClassInfo* info_;
};

// ---------------------------------------------------------------------------
// Run-time classes

class COBRT_API CharArray : public Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "chararry";

  // A new array holding the bytes (in the current group).
  static Ref make(std::string_view bytes);

  static Ref withvalue(Ref cls, std::string_view z_text);
  // The first length bytes of the field, never past it.
  static Ref withlengthvalue(Ref cls, std::int32_t length, Field text);
  static Ref withspaceterminator(Ref cls, std::string_view text);

  Ref concatz(std::string_view z_text);
  Ref concat(Ref other);
  Ref copy();
  Ref trimblanks();
  std::int32_t size();
  Value at(std::int32_t index);
  Flag equal(Ref other);
  std::int32_t occurrencesof(Byte b);
  std::int32_t firstindexof(Byte b, std::int32_t from, std::int32_t to);
  void getvalue(Field out);
  void getvaluewithsize(std::int32_t size, Field out);
  void getvaluewithsizeatposition(std::int32_t size, std::int32_t position, Field out);
  // Bytes and a NUL, cut to the field's size less one.
  void getvaluez(Field out);

  const std::string& text() const { return text_; }
  // Overwrites the bytes with NULs, the size kept: for a secret before the array goes.
  void wipe();
  static void define(ClassDef<CharArray>& c);

 private:
  std::string text_;
};

// Elements by position, from 1; the storage of "ordrdcll" and "array".
class COBRT_API Sequence : public Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "sequence";

  Value at(std::int32_t index);
  Value atput(std::int32_t index, Ref element);
  std::int32_t size();

  std::vector<Ref> elements() const;
  bool includes(Ref element) const;
  static void define(ClassDef<Sequence>& c);

 protected:
  mutable std::mutex m_;
  std::vector<Ref> items_;
};

class COBRT_API Association : public Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "associtn";
  static void define(ClassDef<Association>&) {}
};

class COBRT_API OrderedCollection : public Sequence {
 public:
  using Super = Sequence;
  static constexpr std::string_view cobol_name = "ordrdcll";

  // A new empty collection (in the current group).
  static Ref make(std::int32_t capacity = 0);
  static Ref ofreferences(Ref cls, std::int32_t capacity);

  Ref add(Ref element);
  Ref remove(Ref element);
  Value removeatindex(std::int32_t index);
  Value removelast();
  // (element[, from, to]) -> position or 0.
  Value firstindexof(ArgSpan args);
  void clear();

  static void define(ClassDef<OrderedCollection>& c);
};

class COBRT_API ReferenceArray : public Sequence {
 public:
  using Super = Sequence;
  static constexpr std::string_view cobol_name = "array";

  // Null-filled.
  static Ref ofreferences(Ref cls, std::int32_t size);
  static void define(ClassDef<ReferenceArray>& c);
};

namespace detail {
// Numbers compare by value, objects by identity.
struct KeyHash {
  std::size_t operator()(const std::pair<bool, std::uint64_t>& k) const {
    return std::hash<std::uint64_t>()(k.second) ^ (k.first ? 0x9e3779b97f4a7c15ULL : 0);
  }
};
using KeyMap = std::unordered_map<std::pair<bool, std::uint64_t>, Value, KeyHash>;
}  // namespace detail

class COBRT_API Dictionary : public Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "dictnry";

  static Ref ofvalues(Ref cls, std::int32_t capacity);
  static Ref ofreferences(Ref cls, std::int32_t capacity);
  Value atput(Value key, Value value);
  Value at(Value key);
  Flag includeskey(Value key);
  Value removekey(Value key);
  std::int32_t size();
  static void define(ClassDef<Dictionary>& c);

 private:
  mutable std::mutex m_;
  detail::KeyMap map_;
};

class COBRT_API IdentityDictionary : public Dictionary {
 public:
  using Super = Dictionary;
  static constexpr std::string_view cobol_name = "idictnry";
  static void define(ClassDef<IdentityDictionary>&) {}
};

class COBRT_API IdentitySet : public Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "iset";

  static Ref ofvalues(Ref cls, std::int32_t capacity);
  static Ref ofreferences(Ref cls, std::int32_t capacity);
  Value add(Value element);
  Flag includes(Value element);
  Value remove(Value element);
  std::int32_t size();
  static void define(ClassDef<IdentitySet>& c);

 private:
  mutable std::mutex m_;
  detail::KeyMap set_;
};

// An (object or class, method name) pair; the method is looked up when invoked.
class COBRT_API Callback : public Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "callback";

  // (target, method name[, bound argument[, bound argument]])
  static Value create(Ref cls, ArgSpan args);
  // Runs the method with these arguments, else the bound ones, and answers its result.
  Value invoke(ArgSpan args);

  Ref target() const { return target_; }
  const std::string& method_name() const { return method_; }
  static void define(ClassDef<Callback>& c);

 private:
  Ref target_;
  std::string method_;
  std::vector<Value> bound_;
};

class COBRT_API ExceptionManager : public Object {
 public:
  using Super = Object;
  static constexpr std::string_view cobol_name = "exptnmgr";

  // Installs the process-wide handler; answers the previous one.
  static Ref setsystemhandler(Ref cls, Ref handler);
  static Ref system_handler();
  static void define(ClassDef<ExceptionManager>& c);
};

// ---------------------------------------------------------------------------
// Programs

// CBL_THREAD_PROG_LOCK / CBL_THREAD_PROG_UNLOCK of one program.
class COBRT_API ProgramLock {
 public:
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::mutex m_;
};

// One-time set-up of a program or class: concurrent first entries run f once.
class ProgramOnce {
 public:
  template <class F>
  void run(F&& f) {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard<ProgramLock> guard(lock_);
    if (done_.load(std::memory_order_relaxed)) return;
    std::forward<F>(f)();
    done_.store(true, std::memory_order_release);
  }
  bool done() const { return done_.load(std::memory_order_acquire); }
  ProgramLock& lock() { return lock_; }

 private:
  std::atomic<bool> done_{false};
  ProgramLock lock_;
};

using ProgramEntry = std::int32_t (*)(void*);
// CALL by name; names compare without regard to case. False when the name is taken.
COBRT_API bool register_program(std::string_view name, ProgramEntry entry);
COBRT_API void unregister_program(std::string_view name);
COBRT_API std::optional<std::int32_t> call_program(std::string_view name, void* parameter);
// SET ... TO ENTRY: programs, loaded images, exported symbols, then libraries by name.
COBRT_API void* find_entry(std::string_view name);
// CALL through a procedure pointer; a null one is run-time error 198.
COBRT_API std::int32_t call_procedure(std::int32_t (*fn)(), std::string_view what);
// This thread's RETURN-CODE.
COBRT_API std::int32_t& return_code();
// ACCEPT FROM ARGUMENT-NUMBER / ARGUMENT-VALUE.
COBRT_API std::int32_t argument_number();
// The next argument, cut or space-padded; false (field all spaces) when none is left.
COBRT_API bool accept_argument_value(Field out);
// The arguments after the program name, in place of /proc/self/cmdline.
COBRT_API void set_command_line(std::vector<std::string> arguments);

// Thrown by CBL_THREAD_EXIT and caught only at a run-time thread's base.
// Every catch-all lets it pass: catch (const cobrt::ThreadExit&) { throw; }
class ThreadExit final {
 public:
  std::int32_t value() const { return value_; }

 private:
  friend struct detail::Access;
  explicit ThreadExit(std::int32_t v) : value_(v) {}
  std::int32_t value_;
};

// Waits until every run-time thread has ended; false on time-out.
COBRT_API bool wait_for_threads(std::chrono::milliseconds timeout);

// ---------------------------------------------------------------------------
// Numbers

// FUNCTION NUMVAL over the text up to its first NUL; nullopt when the text is not valid.
COBRT_API std::optional<double> numval(std::string_view text);
// Its integer part, truncated toward zero and clamped to 32 bits; 0 when not valid.
COBRT_API std::int32_t numval_int32(std::string_view text);
// "-" and the digits without leading zeros; "0" for 0.
COBRT_API std::string edited_integer(std::int64_t v);
// A binary moved to PIC 9(n), 1 <= n <= 18.
COBRT_API std::string pic9(std::int64_t v, int n);
// A double moved to PIC 9(m)V9(k), m + k <= 18: m+k digits.
COBRT_API std::string pic9v9(double d, int m, int k);

// ---------------------------------------------------------------------------
// Files (statuses: 0 or the errno value). Paths end at a NUL, trailing blanks are
// dropped, and '\' is read as '/'.

struct FileDetails {
  std::uint64_t size = 0;
  std::uint8_t day = 0, month = 0;
  std::uint16_t year = 0;
  std::uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
COBRT_API std::int32_t check_file_exist(std::string_view path, FileDetails& details);
COBRT_API std::int32_t open_file(std::string_view path, std::uint32_t& handle);
COBRT_API std::int32_t file_size(std::uint32_t handle, std::uint64_t& size);
// Reads count bytes at offset; a count larger than the buffer reads nothing (EINVAL),
// fewer bytes than asked at the end of the file give ENODATA.
COBRT_API std::int32_t read_file(std::uint32_t handle, std::uint64_t offset, std::uint32_t count, void* buffer,
                                 std::size_t buffer_size);
COBRT_API std::int32_t close_file(std::uint32_t handle);

// ---------------------------------------------------------------------------
// XML events

struct XmlEvent {
  std::string_view name;
  std::string_view text;
  std::int32_t code = 0;
};
using XmlTextConverter = std::function<std::string(std::string_view utf8)>;
// UTF-8 to ISO-8859-1; other characters become '?'.
COBRT_API std::string utf8_to_latin1(std::string_view utf8);
// Delivers the events in document order; malformed input ends with one "EXCEPTION".
// Answers 0, or the code of that exception.
COBRT_API std::int32_t xml_parse(std::string_view document, const std::function<void(const XmlEvent&)>& on_event,
                                 const XmlTextConverter& convert = {});

}  // namespace cobrt
