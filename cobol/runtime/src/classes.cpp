// Class registry, invocation by name, the root class and raising.
#include "internal.hpp"

#include <shared_mutex>

namespace cobrt {
namespace detail {
namespace {

// The object that stands for a class; its methods are the class's factory methods.
class ClassObject final : public Object {};

// Both maps point at the same ClassInfo objects and change only under the exclusive lock; lookup
// takes m shared.
struct Registry {
  std::shared_mutex m;
  std::unordered_map<std::string, ClassInfo*> by_name;    // lower-case names and aliases
  std::unordered_map<std::string, ClassInfo*> by_export;  // the same with hyphens written as 0
  std::vector<ClassInfo*> all;  // kept: objects may outlive the registration of their class
};

// Allocated once and never deleted, so classes can still be looked up or unregistered while static
// objects are being destroyed.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// "MY-CLASS" gives "my0class". "A-B" and "A0B" both give "a0b", so register_impl refuses whichever
// of the two comes second.
std::string export_form(std::string_view s) {
  std::string out = lower(s);
  for (char& c : out)
    if (c == '-') c = '0';
  return out;
}

// A mismatch of the C++ types leaves super null, and the method search then ends at the child. The
// release store pairs with the acquire loads of code that walks the chain without the registry
// lock.
void link_super(ClassInfo* child, ClassInfo* parent) {
  if (*child->super_type != *parent->type) {
    report("Class \"" + child->name + "\" is not a C++ subclass of \"" + parent->name + "\"");
    return;
  }
  child->super.store(parent, std::memory_order_release);
}

// Never returns null: a refused class still gets its ClassInfo, with registered left false, so
// callers can't take a non-null result as success.
ClassInfo* register_impl(ClassSpec&& spec) {
  auto* info = new ClassInfo;
  info->name = std::move(spec.name);
  info->super_name = std::move(spec.super_name);
  info->aliases = std::move(spec.aliases);
  for (auto& [n, e] : spec.methods) info->methods[n] = e;
  for (auto& [n, e] : spec.factories) info->factories[n] = e;
  info->make = spec.make;
  info->type = spec.type;
  info->super_type = spec.super_type;

  Registry& r = registry();
  std::unique_lock lock(r.m);
  r.all.push_back(info);
  std::vector<std::string> names{info->name};
  names.insert(names.end(), info->aliases.begin(), info->aliases.end());
  // All names are checked before the first is inserted, so a refused class leaves no entries
  // behind. An alias that repeats the class's own name passes, because the maps don't hold it yet.
  for (const std::string& n : names) {
    if (r.by_name.count(lower(n)) || r.by_export.count(export_form(n))) {
      lock.unlock();
      report("Class \"" + n + "\" is already registered");
      return info;
    }
  }
  for (const std::string& n : names) {
    r.by_name[lower(n)] = info;
    r.by_export[export_form(n)] = info;
  }
  info->registered = true;
  // The parent may register later than the child. Super then stays null until the loop below links
  // it, during the parent's own registration.
  if (!info->super_name.empty()) {
    auto it = r.by_name.find(lower(info->super_name));
    if (it != r.by_name.end()) link_super(info, it->second);
  }
  std::string me = lower(info->name);
  // Adopts classes that were waiting for this one. Relaxed loads suffice because super is written
  // only under the lock held here.
  for (ClassInfo* c : r.all)
    if (c->registered && c != info && !c->super.load(std::memory_order_relaxed) && lower(c->super_name) == me)
      link_super(c, info);

  auto* co = new ClassObject;
  // Bound once with a null reference so that the object already knows its class when it enters the
  // table, and again below once table_add has handed out its reference.
  Access::bind(co, Ref(), info, true);
  Ref ref = table_add(co, Group{});
  if (!ref) {
    delete co;
    lock.unlock();
    report("Object table full");
    return info;
  }
  Access::bind(co, ref, info, true);
  info->ref.store(ref.id, std::memory_order_release);
  return info;
}

// The exact name wins over the export form: "my0class" finds "MY-CLASS" only if no class is
// registered under "my0class" itself. The result is usable after the lock is gone, since
// unregister_class leaves the ClassInfo in place.
ClassInfo* lookup(std::string_view name) {
  name = cut_name(name);
  Registry& r = registry();
  std::shared_lock lock(r.m);
  auto it = r.by_name.find(lower(name));
  if (it != r.by_name.end()) return it->second;
  it = r.by_export.find(export_form(name));
  return it != r.by_export.end() ? it->second : nullptr;
}

const Entry* find_entry_in(const EntryMap& m, std::string_view name) {
  auto it = m.find(name);
  return it != m.end() ? &it->second : nullptr;
}

// Goes from the class towards the root, so the nearest definition overrides inherited ones.
// Factory and instance methods are kept apart: a name defined only as the other kind counts as not
// found.
const Entry* find_method(const ClassInfo* c, std::string_view name, bool factory) {
  for (; c; c = c->super.load(std::memory_order_acquire))
    if (const Entry* e = find_entry_in(factory ? c->factories : c->methods, name)) return e;
  return nullptr;
}

// Gives null for a dead reference and for an ordinary instance, so callers need no separate check
// that they were handed a class.
ClassInfo* class_of_class_object(Ref cls) {
  Pinned<Object> p = pin(cls);
  if (!p || !Access::is_class(p.get())) return nullptr;
  return const_cast<ClassInfo*>(Access::cls(p.get()));
}

thread_local std::string t_not_understood;

// A handler may itself invoke an unknown method. Saving the outer name lets whatdidntiunderstand
// give the right answer again once the nested call is over.
struct NotUnderstoodScope {
  explicit NotUnderstoodScope(std::string_view name) : saved(std::move(t_not_understood)) { t_not_understood = name; }
  ~NotUnderstoodScope() { t_not_understood = std::move(saved); }
  std::string saved;
};

// While set, raise only reports, so an exception raised inside the handler can't call the handler
// again without end.
thread_local bool t_in_handler = false;

}  // namespace

// Calls register_impl directly: register_class would come back here and enter call_once on the
// same flag while it is still running.
void ensure_builtins() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_impl(make_spec<Object>());
    register_impl(make_spec<Sequence>());
    register_impl(make_spec<Association>());
    register_impl(make_spec<CharArray>());
    register_impl(make_spec<OrderedCollection>());
    register_impl(make_spec<ReferenceArray>());
    register_impl(make_spec<Dictionary>());
    register_impl(make_spec<IdentityDictionary>());
    register_impl(make_spec<IdentitySet>());
    register_impl(make_spec<Callback>());
    register_impl(make_spec<ExceptionManager>());
  });
}

ClassInfo* register_class(ClassSpec&& spec) {
  ensure_builtins();
  return register_impl(std::move(spec));
}

// Does nothing for null, for a class whose registration was refused, or on a second call. The
// ClassInfo stays, as living objects still point to it.
void unregister_class(ClassInfo* info) {
  if (!info) return;
  Registry& r = registry();
  Ref ref;
  {
    std::unique_lock lock(r.m);
    if (!info->registered) return;
    info->registered = false;
    std::vector<std::string> names{info->name};
    names.insert(names.end(), info->aliases.begin(), info->aliases.end());
    for (const std::string& n : names) {
      auto it = r.by_name.find(lower(n));
      if (it != r.by_name.end() && it->second == info) r.by_name.erase(it);
      auto ex = r.by_export.find(export_form(n));
      if (ex != r.by_export.end() && ex->second == info) r.by_export.erase(ex);
    }
    // Subclasses lose their inherited methods from here on. Registering a class under the same
    // name links them again, because their super is null.
    for (ClassInfo* c : r.all)
      if (c->super.load(std::memory_order_relaxed) == info) c->super.store(nullptr, std::memory_order_release);
    ref = Ref(info->ref.exchange(0));
  }
  kill(ref);
}

Ref class_ref(const ClassInfo* info) {
  return info && info->registered ? Ref(info->ref.load(std::memory_order_acquire)) : Ref();
}

// Runs set-up from the root down: for C under B under A the chain holds C, B, A and is walked
// backwards, so a parent is ready before its subclass. Another thread arriving meanwhile waits on
// init_m.
void ensure_class_initialized(ClassInfo* c) {
  if (c->init_done.load(std::memory_order_acquire)) return;
  std::vector<ClassInfo*> chain;
  for (ClassInfo* k = c; k; k = k->super.load(std::memory_order_acquire)) chain.push_back(k);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ClassInfo* k = *it;
    if (k->init_done.load(std::memory_order_acquire)) continue;
    std::lock_guard lock(k->init_m);
    // init_running: the class's own set-up uses the class on this thread.
    if (k->init_done.load(std::memory_order_relaxed) || k->init_running) continue;
    // Only the class's own factories are searched. With find_method, a subclass without its own
    // set-up would run its parent's a second time.
    if (const Entry* e = find_entry_in(k->factories, "initializeclass")) {
      k->init_running = true;
      // Also clears the flag when the set-up throws. init_done is then still false, so the next
      // use of the class tries again.
      struct Reset {
        ClassInfo* k;
        ~Reset() { k->init_running = false; }
      } reset{k};
      // What the class's set-up makes outlives the group of whoever came first.
      const GroupScope process{Group{}};
      Value ignored;
      e->thunk(*e, nullptr, Ref(k->ref.load(std::memory_order_acquire)), ArgSpan(), ignored);
    }
    k->init_done.store(true, std::memory_order_release);
  }
}

}  // namespace detail

using detail::Access;

Ref find_class(std::string_view name) {
  detail::ensure_builtins();
  detail::ClassInfo* c = detail::lookup(name);
  return c ? Ref(c->ref.load(std::memory_order_acquire)) : Ref();
}

// Runs the class set-up first, then creates the object in the caller's current group. "initialize"
// is not invoked here. A class without a make function yields a null reference with no report.
Ref new_object(Ref cls) {
  detail::ClassInfo* c = detail::class_of_class_object(cls);
  if (!c) {
    report("\"new\" invoked on something that is not a class");
    return Ref();
  }
  detail::ensure_class_initialized(c);
  if (!c->make) return Ref();
  Object* o = c->make();
  Access::bind(o, Ref(), c, false);
  Ref r = detail::table_add(o, current_group());
  if (!r) {
    delete o;
    report("Object table full");
    return Ref();
  }
  Access::bind(o, r, c, false);
  return r;
}

// Compares ClassInfo pointers along the super chain, not names. A class object is an instance of
// nothing here, so it gives 0 even for its own class.
Flag is_type_of(Ref object, Ref cls) {
  const detail::ClassInfo* want = detail::class_of_class_object(cls);
  Pinned<Object> p = pin(object);
  if (!want || !p || Access::is_class(p.get())) return 0;
  for (const detail::ClassInfo* c = Access::cls(p.get()); c; c = c->super.load(std::memory_order_acquire))
    if (c == want) return 1;
  return 0;
}

std::string class_name_of(Ref r) {
  Pinned<Object> p = pin(r);
  return p && Access::cls(p.get()) ? Access::cls(p.get())->name : std::string();
}

// The target stays pinned until the call returns. Failures are reported or raised and yield an
// empty Value, which looks the same as a method that returned nothing.
Value invoke_args(Ref target, std::string_view name, ArgSpan args) {
  name = detail::cut_name(name);
  Pinned<Object> p = pin(target);
  if (!p) {
    report("Method \"" + std::string(name) + "\" invoked on a null object reference");
    return Value();
  }
  Object* o = p.get();
  const detail::ClassInfo* c = Access::cls(o);
  const bool factory = Access::is_class(o);
  if (factory) {
    detail::ensure_class_initialized(const_cast<detail::ClassInfo*>(c));
    // The set-up has already been run by the line above, so an explicit call must not run it
    // twice.
    if (name == "initializeclass") return Value();
  }
  const detail::Entry* e = detail::find_method(c, name, factory);
  if (!e) {
    detail::NotUnderstoodScope scope(name);
    Value ignored;
    // A registered "doesnotunderstand" is tried first, with no arguments. Object registers it only
    // as an instance method, so class objects normally fall through to the C++ member, which
    // raises 1002.
    const detail::Entry* dnu = detail::find_method(c, "doesnotunderstand", factory);
    if (dnu && dnu->thunk(*dnu, o, target, ArgSpan(), ignored)) return Value();
    o->doesnotunderstand();
    return Value();
  }
  Value out;
  if (!e->thunk(*e, o, target, args, out)) {
    raise(target, 1003, "Wrong arguments for method \"" + std::string(name) + "\"");
    return Value();
  }
  return out;
}

// Control returns to the raiser once the handler is done. The handler receives the raiser, the
// number and a collection holding the text as its one element.
void raise(Ref raiser, std::int32_t number, std::string_view text) {
  Ref handler = ExceptionManager::system_handler();
  if (detail::t_in_handler || !alive(handler)) {
    std::string cls = class_name_of(raiser);
    report("Unhandled exception " + std::to_string(number) + " raised by " + (cls.empty() ? "<null>" : cls) + ": " +
           std::string(text));
    return;
  }
  Ref text_array = CharArray::make(text);
  Ref parameters = OrderedCollection::make(1);
  if (auto coll = pin<OrderedCollection>(parameters)) coll->add(text_array);
  // The collection and the text live only as long as the handler call, whichever way it ends; a
  // handler must copy whatever it wants to keep.
  struct Reset {
    Ref a, b;
    ~Reset() {
      detail::t_in_handler = false;
      detail::kill(a);
      detail::kill(b);
    }
  } reset{parameters, text_array};
  detail::t_in_handler = true;
  try {
    invoke(handler, "invoke", raiser, number, parameters);
  } catch (const ThreadExit&) {
    // Has to pass through to the caller; the catch-all below would swallow it.
    throw;
  } catch (const std::exception& e) {
    report(std::string("Exception in the system exception handler: ") + e.what());
  } catch (...) {
    report("Exception in the system exception handler");
  }
}

// ---------------------------------------------------------------------------
// base

Object::~Object() = default;

// The null result lets a caller overwrite its own reference in the same statement.
Ref Object::finalize() {
  detail::kill(self_);
  return Ref();
}

Ref Object::classname() { return CharArray::make(cls_ ? cls_->name : std::string()); }

Flag Object::istypeof(Ref cls) { return is_type_of(self_, cls); }

Ref Object::raiseexceptionwithtextz(std::int32_t number, std::string_view text) {
  raise(self_, number, text);
  return Ref();
}

void Object::doesnotunderstand() {
  raise(self_, 1002, "Method \"" + detail::t_not_understood + "\" not understood");
}

Ref Object::whatdidntiunderstand() { return CharArray::make(detail::t_not_understood); }

// self_class is the class the call was made on, so a subclass that inherits "new" creates its own
// instances and not plain Objects.
Ref Object::new_(Ref self_class) { return new_object(self_class); }

Ref Object::name(Ref self_class) { return CharArray::make(class_name_of(self_class)); }

// Other classes reach these entries through their super links, so one whose link is missing has
// only what it defines itself.
void Object::define(ClassDef<Object>& c) {
  c.method("initialize", &Object::initialize)
      .method("finalize", &Object::finalize)
      .method("classname", &Object::classname)
      .method("istypeof", &Object::istypeof)
      .method("raiseexceptionwithtextz", &Object::raiseexceptionwithtextz)
      .method("doesnotunderstand", &Object::doesnotunderstand)
      .method("whatdidntiunderstand", &Object::whatdidntiunderstand)
      .factory("new", &Object::new_)
      .factory("name", &Object::name);
}

}  // namespace cobrt
