// The run-time classes: character arrays, collections, dictionaries, sets, callbacks
// and the exception manager.
#include "internal.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cobrt {
namespace {

// The run time's own classes stay registered for the life of the process.
template <class T>
Ref builtin_class() {
  static const Ref cls = find_class(T::cobol_name);
  return cls;
}

Value index_error(Ref self, std::int64_t index, std::size_t size) {
  raise(self, 1001, "Index " + std::to_string(index) + " out of range 1 to " + std::to_string(size));
  return Value();
}

void wrong_arguments(Ref self, std::string_view method) {
  raise(self, 1003, "Wrong arguments for method \"" + std::string(method) + "\"");
}

void copy_out(std::string_view bytes, std::int64_t limit, Field out) {
  std::size_t n = std::min<std::size_t>(bytes.size(), out.size());
  if (limit >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(limit));
  if (n) std::memcpy(out.data(), bytes.data(), n);
}

// Dictionary keys and set elements: numbers by value, objects by identity.
std::pair<bool, std::uint64_t> key_of(const Value& v) {
  switch (v.kind()) {
    case Kind::ref: return {true, v.ref().id};
    case Kind::int32: return {false, std::bit_cast<std::uint64_t>(static_cast<double>(v.int32()))};
    case Kind::flag: return {false, std::bit_cast<std::uint64_t>(static_cast<double>(v.flag()))};
    default: {
      double d = v.real();
      return {false, std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d)};
    }
  }
}

std::atomic<std::uint32_t> g_system_handler{0};

}  // namespace

// ---------------------------------------------------------------------------
// chararry

Ref CharArray::make(std::string_view bytes) { return withvalue(builtin_class<CharArray>(), bytes); }

Ref CharArray::withvalue(Ref cls, std::string_view z_text) {
  Ref r = new_object(cls);
  if (auto p = pin<CharArray>(r)) p->text_.assign(z_text);
  return r;
}

Ref CharArray::withlengthvalue(Ref cls, std::int32_t length, Field text) {
  if (length < 0) {
    wrong_arguments(cls, "withlengthvalue");
    return Ref();
  }
  Ref r = new_object(cls);
  if (auto p = pin<CharArray>(r)) p->text_.assign(text.data(), std::min<std::size_t>(length, text.size()));
  return r;
}

Ref CharArray::withspaceterminator(Ref cls, std::string_view text) {
  return withvalue(cls, text.substr(0, std::min(text.find(' '), text.size())));
}

void CharArray::wipe() { explicit_bzero(text_.data(), text_.size()); }

Ref CharArray::concatz(std::string_view z_text) { return make(text_ + std::string(z_text)); }

Ref CharArray::concat(Ref other) {
  auto o = pin<CharArray>(other);
  if (!o) {
    wrong_arguments(self(), "concat");
    return Ref();
  }
  return make(text_ + o->text_);
}

Ref CharArray::copy() { return make(text_); }

Ref CharArray::trimblanks() {
  std::size_t b = text_.find_first_not_of(' ');
  if (b == std::string::npos) return make({});
  std::size_t e = text_.find_last_not_of(' ');
  return make(std::string_view(text_).substr(b, e - b + 1));
}

std::int32_t CharArray::size() { return static_cast<std::int32_t>(text_.size()); }

Value CharArray::at(std::int32_t index) {
  if (index < 1 || static_cast<std::size_t>(index) > text_.size()) return index_error(self(), index, text_.size());
  return Value::of_flag(static_cast<Flag>(text_[index - 1]));
}

Flag CharArray::equal(Ref other) {
  auto o = pin<CharArray>(other);
  return o && o->text_ == text_ ? 1 : 0;
}

std::int32_t CharArray::occurrencesof(Byte b) {
  return static_cast<std::int32_t>(std::count(text_.begin(), text_.end(), b.value));
}

std::int32_t CharArray::firstindexof(Byte b, std::int32_t from, std::int32_t to) {
  std::int64_t first = std::max<std::int64_t>(from, 1);
  std::int64_t last = std::min<std::int64_t>(to, static_cast<std::int64_t>(text_.size()));
  for (std::int64_t i = first; i <= last; ++i)
    if (text_[i - 1] == b.value) return static_cast<std::int32_t>(i);
  return 0;
}

void CharArray::getvalue(Field out) { copy_out(text_, -1, out); }

void CharArray::getvaluewithsize(std::int32_t size, Field out) { copy_out(text_, std::max(size, 0), out); }

void CharArray::getvaluewithsizeatposition(std::int32_t size, std::int32_t position, Field out) {
  if (position < 1 || static_cast<std::size_t>(position) > text_.size() + 1) {
    index_error(self(), position, text_.size());
    return;
  }
  copy_out(std::string_view(text_).substr(position - 1), std::max(size, 0), out);
}

void CharArray::getvaluez(Field out) {
  if (out.size() == 0) return;
  std::size_t n = std::min(text_.size(), out.size() - 1);
  if (n) std::memcpy(out.data(), text_.data(), n);
  out.data()[n] = '\0';
}

void CharArray::define(ClassDef<CharArray>& c) {
  c.factory("withvalue", &CharArray::withvalue)
      .factory("withlengthvalue", &CharArray::withlengthvalue)
      .factory("frombuffer", &CharArray::withlengthvalue)
      .factory("withspaceterminator", &CharArray::withspaceterminator)
      .method("concatz", &CharArray::concatz)
      .method("concat", &CharArray::concat)
      .method("copy", &CharArray::copy)
      .method("trimblanks", &CharArray::trimblanks)
      .method("size", &CharArray::size)
      .method("sizeinbytes", &CharArray::size)
      .method("at", &CharArray::at)
      .method("equal", &CharArray::equal)
      .method("occurrencesof", &CharArray::occurrencesof)
      .method("firstindexof", &CharArray::firstindexof)
      .method("getvalue", &CharArray::getvalue)
      .method("getvaluewithsize", &CharArray::getvaluewithsize)
      .method("getvaluewithsizeatposition", &CharArray::getvaluewithsizeatposition)
      .method("getvaluez", &CharArray::getvaluez)
      .method("asparameter", &CharArray::getvaluez);
}

// ---------------------------------------------------------------------------
// sequence

Value Sequence::at(std::int32_t index) {
  std::size_t n;
  {
    std::lock_guard lock(m_);
    n = items_.size();
    if (index >= 1 && static_cast<std::size_t>(index) <= n) return Value::of_ref(items_[index - 1]);
  }
  return index_error(self(), index, n);
}

Value Sequence::atput(std::int32_t index, Ref element) {
  std::size_t n;
  {
    std::lock_guard lock(m_);
    n = items_.size();
    if (index >= 1 && static_cast<std::size_t>(index) <= n) {
      items_[index - 1] = element;
      return Value::of_ref(element);
    }
  }
  return index_error(self(), index, n);
}

std::int32_t Sequence::size() {
  std::lock_guard lock(m_);
  return static_cast<std::int32_t>(items_.size());
}

std::vector<Ref> Sequence::elements() const {
  std::lock_guard lock(m_);
  return items_;
}

bool Sequence::includes(Ref element) const {
  std::lock_guard lock(m_);
  return std::find(items_.begin(), items_.end(), element) != items_.end();
}

void Sequence::define(ClassDef<Sequence>& c) {
  c.method("at", &Sequence::at).method("atput", &Sequence::atput).method("size", &Sequence::size);
}

// ---------------------------------------------------------------------------
// ordrdcll

Ref OrderedCollection::make(std::int32_t capacity) {
  return ofreferences(builtin_class<OrderedCollection>(), capacity);
}

Ref OrderedCollection::ofreferences(Ref cls, std::int32_t capacity) {
  Ref r = new_object(cls);
  if (auto p = pin<OrderedCollection>(r)) p->items_.reserve(static_cast<std::size_t>(std::clamp(capacity, 0, 1024)));
  return r;
}

Ref OrderedCollection::add(Ref element) {
  std::lock_guard lock(m_);
  items_.push_back(element);
  return element;
}

Ref OrderedCollection::remove(Ref element) {
  std::lock_guard lock(m_);
  auto it = std::find(items_.begin(), items_.end(), element);
  if (it == items_.end()) return Ref();
  items_.erase(it);
  return element;
}

Value OrderedCollection::removeatindex(std::int32_t index) {
  std::size_t n;
  {
    std::lock_guard lock(m_);
    n = items_.size();
    if (index >= 1 && static_cast<std::size_t>(index) <= n) {
      Ref e = items_[index - 1];
      items_.erase(items_.begin() + (index - 1));
      return Value::of_ref(e);
    }
  }
  return index_error(self(), index, n);
}

Value OrderedCollection::removelast() {
  {
    std::lock_guard lock(m_);
    if (!items_.empty()) {
      Ref e = items_.back();
      items_.pop_back();
      return Value::of_ref(e);
    }
  }
  return index_error(self(), 0, 0);
}

Value OrderedCollection::firstindexof(ArgSpan args) {
  detail::ScalarParam<Ref> element(args.empty() ? Arg{} : args[0]);
  std::int32_t from = 1, to = INT32_MAX;
  bool ok = element.ok && (args.size() == 1 || args.size() == 3);
  if (ok && args.size() == 3) {
    detail::ScalarParam<std::int32_t> f(args[1]), t(args[2]);
    ok = f.ok && t.ok;
    from = f.get();
    to = t.get();
  }
  if (!ok) {
    wrong_arguments(self(), "firstindexof");
    return Value();
  }
  std::lock_guard lock(m_);
  std::int64_t last = std::min<std::int64_t>(to, static_cast<std::int64_t>(items_.size()));
  for (std::int64_t i = std::max(from, 1); i <= last; ++i)
    if (items_[i - 1] == element.get()) return Value::of_int32(static_cast<std::int32_t>(i));
  return Value::of_int32(0);
}

void OrderedCollection::clear() {
  std::lock_guard lock(m_);
  items_.clear();
}

void OrderedCollection::define(ClassDef<OrderedCollection>& c) {
  c.factory("ofreferences", &OrderedCollection::ofreferences)
      .method("add", &OrderedCollection::add)
      .method("addlast", &OrderedCollection::add)
      .method("remove", &OrderedCollection::remove)
      .method("removeatindex", &OrderedCollection::removeatindex)
      .method("removelast", &OrderedCollection::removelast)
      .method("firstindexof", &OrderedCollection::firstindexof)
      .method("clear", &OrderedCollection::clear);
}

// ---------------------------------------------------------------------------
// array

Ref ReferenceArray::ofreferences(Ref cls, std::int32_t size) {
  // 64 MiB of references: a larger size is bad input, not a reason to exhaust memory.
  constexpr std::int32_t kMaxSize = 1 << 24;
  if (size > kMaxSize) {
    wrong_arguments(cls, "ofreferences");
    return Ref();
  }
  Ref r = new_object(cls);
  if (auto p = pin<ReferenceArray>(r)) p->items_.resize(static_cast<std::size_t>(std::max(size, 0)));
  return r;
}

void ReferenceArray::define(ClassDef<ReferenceArray>& c) { c.factory("ofreferences", &ReferenceArray::ofreferences); }

// ---------------------------------------------------------------------------
// dictnry, idictnry

Ref Dictionary::ofvalues(Ref cls, std::int32_t capacity) {
  Ref r = new_object(cls);
  if (auto p = pin<Dictionary>(r)) p->map_.reserve(static_cast<std::size_t>(std::clamp(capacity, 0, 1024)));
  return r;
}

Ref Dictionary::ofreferences(Ref cls, std::int32_t capacity) { return ofvalues(cls, capacity); }

Value Dictionary::atput(Value key, Value value) {
  std::lock_guard lock(m_);
  map_[key_of(key)] = value;
  return value;
}

Value Dictionary::at(Value key) {
  std::lock_guard lock(m_);
  auto it = map_.find(key_of(key));
  return it != map_.end() ? it->second : Value::of_ref(Ref());
}

Flag Dictionary::includeskey(Value key) {
  std::lock_guard lock(m_);
  return map_.count(key_of(key)) ? 1 : 0;
}

Value Dictionary::removekey(Value key) {
  std::lock_guard lock(m_);
  auto it = map_.find(key_of(key));
  if (it == map_.end()) return Value::of_ref(Ref());
  Value v = it->second;
  map_.erase(it);
  return v;
}

std::int32_t Dictionary::size() {
  std::lock_guard lock(m_);
  return static_cast<std::int32_t>(map_.size());
}

void Dictionary::define(ClassDef<Dictionary>& c) {
  c.factory("ofvalues", &Dictionary::ofvalues)
      .factory("ofreferences", &Dictionary::ofreferences)
      .method("atput", &Dictionary::atput)
      .method("at", &Dictionary::at)
      .method("includeskey", &Dictionary::includeskey)
      .method("removekey", &Dictionary::removekey)
      .method("size", &Dictionary::size);
}

// ---------------------------------------------------------------------------
// iset

Ref IdentitySet::ofvalues(Ref cls, std::int32_t capacity) {
  Ref r = new_object(cls);
  if (auto p = pin<IdentitySet>(r)) p->set_.reserve(static_cast<std::size_t>(std::clamp(capacity, 0, 1024)));
  return r;
}

Ref IdentitySet::ofreferences(Ref cls, std::int32_t capacity) { return ofvalues(cls, capacity); }

Value IdentitySet::add(Value element) {
  std::lock_guard lock(m_);
  set_.emplace(key_of(element), element);
  return element;
}

Flag IdentitySet::includes(Value element) {
  std::lock_guard lock(m_);
  return set_.count(key_of(element)) ? 1 : 0;
}

Value IdentitySet::remove(Value element) {
  std::lock_guard lock(m_);
  return set_.erase(key_of(element)) ? element : Value::of_ref(Ref());
}

std::int32_t IdentitySet::size() {
  std::lock_guard lock(m_);
  return static_cast<std::int32_t>(set_.size());
}

void IdentitySet::define(ClassDef<IdentitySet>& c) {
  c.factory("ofvalues", &IdentitySet::ofvalues)
      .factory("ofreferences", &IdentitySet::ofreferences)
      .method("add", &IdentitySet::add)
      .method("includes", &IdentitySet::includes)
      .method("remove", &IdentitySet::remove)
      .method("size", &IdentitySet::size);
}

// ---------------------------------------------------------------------------
// callback

Value Callback::create(Ref cls, ArgSpan args) {
  if (args.size() >= 2 && args.size() <= 4) {
    detail::ScalarParam<Ref> target(args[0]);
    detail::TextParam method(args[1]);
    std::vector<Value> bound;
    bool ok = target.ok && method.ok && !detail::cut_name(method.get()).empty();
    for (std::size_t i = 2; ok && i < args.size(); ++i) {
      detail::ValueParam v(args[i]);
      ok = v.ok;
      bound.push_back(v.get());
    }
    if (ok) {
      Ref r = new_object(cls);
      if (auto p = pin<Callback>(r)) {
        p->target_ = target.get();
        p->method_ = std::string(detail::cut_name(method.get()));
        p->bound_ = std::move(bound);
      }
      return Value::of_ref(r);
    }
  }
  wrong_arguments(cls, "new");
  return Value();
}

Value Callback::invoke(ArgSpan args) {
  if (!args.empty() || bound_.empty()) return invoke_args(target_, method_, args);
  Arg bound[2];
  for (std::size_t i = 0; i < bound_.size(); ++i) bound[i] = make_arg(bound_[i]);
  return invoke_args(target_, method_, ArgSpan(bound, bound_.size()));
}

void Callback::define(ClassDef<Callback>& c) {
  c.factory("new", &Callback::create).method("invoke", &Callback::invoke);
}

// ---------------------------------------------------------------------------
// exptnmgr

Ref ExceptionManager::setsystemhandler(Ref, Ref handler) {
  return Ref(g_system_handler.exchange(handler.id, std::memory_order_acq_rel));
}

Ref ExceptionManager::system_handler() { return Ref(g_system_handler.load(std::memory_order_acquire)); }

void ExceptionManager::define(ClassDef<ExceptionManager>& c) {
  c.factory("setsystemhandler", &ExceptionManager::setsystemhandler);
}

// ---------------------------------------------------------------------------

void notify_args(Ref collection, ArgSpan args) {
  std::vector<Ref> items;
  if (auto c = pin<Sequence>(collection)) items = c->elements();
  for (Ref e : items) {
    {
      auto c = pin<Sequence>(collection);
      if (!c || !c->includes(e)) continue;
    }
    if (alive(e)) invoke_args(e, "invoke", args);
  }
}

}  // namespace cobrt
