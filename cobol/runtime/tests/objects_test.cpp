// Object model: classes by name, invocation, arguments, lifetime, raising.
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>

#include "support.hpp"

using cobrt::Ref;
using cobrt_test::HandlerScope;
using cobrt_test::ReportCapture;

// The class pair as application code writes it.
class DemoCounter : public cobrt::Object {                 // COBOL class "demo-counter", superclass base
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "demo-counter";
  static Ref create(Ref self_class, std::int32_t start) {  // factory: first parameter is the class invoked
    Ref obj = cobrt::new_object(self_class);               // so "create" on a subclass makes a subclass object
    // Called by name, so a subclass that registers its own "initialize" gets it run here.
    cobrt::invoke(obj, "initialize", start);
    return obj;
  }
  // Has to run before add_listener or a notification is of any use: listeners_ is a null reference
  // until the collection is made here.
  virtual void initialize(std::int32_t start) {
    count_ = start;
    listeners_ = cobrt::invoke(cobrt::find_class("ordrdcll"), "ofreferences", 1).ref();
  }
  virtual std::int32_t bump(std::int32_t by) { count_ += by; return count_; }
  Ref add_listener(Ref listener, std::string_view method) { // method given as "on-bump " (trailing space)
    Ref cb = cobrt::invoke(cobrt::find_class("callback"), "new", listener, method).ref();
    // The collection keeps the callback and not the listener, so taking a listener off the list
    // needs the handle returned below.
    cobrt::invoke(listeners_, "add", cb);
    return cb;                                              // the only handle that removes it
  }
  static void define(cobrt::ClassDef<DemoCounter>& c) {
    c.factory("create", &DemoCounter::create);
    c.method("initialize", &DemoCounter::initialize);
    // The entry points to a virtual method. A call through it therefore reaches a C++ override in
    // a subclass, which is why LoudCounter needs no entry of its own.
    c.method("bump", &DemoCounter::bump);
    c.method("add-listener", &DemoCounter::add_listener);
  }
 protected:
  std::int32_t count_ = 0;   // COBOL initial values become member initialisers
  Ref listeners_;
};
class LoudCounter : public DemoCounter {                    // "loud-counter" overrides "bump"
 public:
  using Super = DemoCounter;
  static constexpr std::string_view cobol_name = "loud-counter";
  // Adds ten times the argument: starting from 1, bump(2) gives 21. The listeners are told after
  // the count has changed, so one that looks at the object sees the new total.
  std::int32_t bump(std::int32_t by) override {
    std::int32_t n = DemoCounter::bump(by * 10);            // SUPER: a qualified call, never by name
    cobrt::notify(listeners_, self());                      // each listener's method runs with this object
    return n;
  }
  static void define(cobrt::ClassDef<LoudCounter>&) {}      // "bump" is found in the superclass's table
};
const cobrt::Registrar<DemoCounter> demo_counter_class;     // registers at image load, leaves at unload
const cobrt::Registrar<LoudCounter> loud_counter_class;

namespace {

// A listener that records the objects it was called with.
class BumpListener : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "bump-listener";
  std::vector<Ref> calls;
  void on_bump(Ref counter) { calls.push_back(counter); }
  static void define(cobrt::ClassDef<BumpListener>& c) { c.method("on-bump", &BumpListener::on_bump); }
};
const cobrt::Registrar<BumpListener> bump_listener_class;

}  // namespace

TEST(ObjectModel, ExampleByNameBumpsAndNotifiesOnce) {
  Ref listener = cobrt::invoke(cobrt::find_class("bump-listener"), "new").ref();
  Ref c = cobrt::invoke(cobrt::find_class("loud-counter"), "create", 1).ref();
  ASSERT_TRUE(cobrt::alive(c));
  EXPECT_EQ(cobrt::class_name_of(c), "loud-counter");
  Ref cb = cobrt::invoke(c, "add-listener", listener, "on-bump ").ref();
  EXPECT_TRUE(cobrt::alive(cb));
  // 1 + 2 * 10 = 21, and the C++ call further down adds another 10 to reach 31. Both calls notify,
  // so the listener ends with two entries.
  EXPECT_EQ(cobrt::invoke(c, "bump", 2).int32(), 21);
  auto l = cobrt::pin<BumpListener>(listener);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->calls.size(), 1u);
  EXPECT_EQ(l->calls[0], c);
  // The C++ call reaches the override too.
  auto counter = cobrt::pin<DemoCounter>(c);
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->bump(1), 31);
  EXPECT_EQ(l->calls.size(), 2u);
  // The base class's "bump" does not notify.
  Ref d = cobrt::invoke(cobrt::find_class("demo-counter"), "create", 5).ref();
  EXPECT_EQ(cobrt::invoke(d, "bump", 2).int32(), 7);
  // d is alive, but it is a plain demo-counter, and a pin for a subclass the object does not have
  // comes back empty.
  EXPECT_FALSE(cobrt::pin<LoudCounter>(d));
  // l and counter still pin two of these objects, so those two are destroyed when the test returns
  // and not at this call.
  for (Ref r : {listener, c, cb, d}) cobrt::invoke(r, "finalize");
}

TEST(ObjectModel, ClassLookupIgnoresCaseAndTakesExportForm) {
  Ref loud = cobrt::find_class("loud-counter");
  ASSERT_TRUE(loud);
  // In the export form a 0 stands where the name has its hyphen.
  EXPECT_EQ(cobrt::find_class("LOUD0COUNTER"), loud);
  EXPECT_EQ(cobrt::find_class("Loud-Counter "), loud);
  // One letter more is another name: trailing blanks are ignored, but a longer name does not match
  // by its beginning.
  EXPECT_FALSE(cobrt::find_class("loud-counterx"));
  for (const char* name : {"base", "chararry", "ordrdcll", "array", "dictnry", "idictnry", "iset", "callback",
                           "exptnmgr", "sequence", "associtn"})
    EXPECT_TRUE(cobrt::find_class(name)) << name;
  // The class object answers its name as a new character array, which has to be finalized like one
  // made directly.
  Ref n = cobrt::invoke(loud, "name").ref();
  EXPECT_EQ(cobrt::pin<cobrt::CharArray>(n)->text(), "loud-counter");
  cobrt::invoke(n, "finalize");
}

namespace {
class LateChild : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "late-parent";
  std::int32_t answer() { return 42; }
  // The alias is a second name for the class, not for the method in front of it:
  // find_class("late-alias") gives the same class object as "late-parent".
  static void define(cobrt::ClassDef<LateChild>& c) { c.method("answer", &LateChild::answer).alias("late-alias"); }
};
class LateGrandChild : public LateChild {
 public:
  using Super = LateChild;
  // The registered names are one generation off from the C++ names: LateChild is "late-parent" and
  // LateGrandChild is "late-child".
  static constexpr std::string_view cobol_name = "late-child";
  static void define(cobrt::ClassDef<LateGrandChild>&) {}
};
class Taken : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  // Differs from LateChild's name in case alone, which class lookup ignores, so the two collide.
  static constexpr std::string_view cobol_name = "LATE-PARENT";
  static void define(cobrt::ClassDef<Taken>&) {}
};
}  // namespace

TEST(ObjectModel, RegistrationOrderAliasesAndTakenNames) {
  ReportCapture reports;
  {
    // These registrars are locals and not statics, so the classes leave again at the end of the
    // block and the test can check that their names are gone.
    cobrt::Registrar<LateGrandChild> child;  // before its superclass
    cobrt::Registrar<LateChild> parent;
    Ref o = cobrt::invoke(child.cls(), "new").ref();
    // Neither LateGrandChild nor its table has "answer"; finding it shows that the link to the
    // superclass was made although that was registered second.
    EXPECT_EQ(cobrt::invoke(o, "answer").int32(), 42);
    EXPECT_EQ(cobrt::find_class("late-alias"), parent.cls());
    EXPECT_EQ(cobrt::is_type_of(o, parent.cls()), 1);
    EXPECT_EQ(cobrt::invoke(o, "istypeof", child.cls()).flag(), 1);
    EXPECT_EQ(cobrt::invoke(o, "istypeof", cobrt::find_class("chararry")).flag(), 0);
    {
      cobrt::Registrar<Taken> taken;
      EXPECT_FALSE(taken.cls());
    }
    EXPECT_EQ(reports.lines(), std::vector<std::string>{"Class \"LATE-PARENT\" is already registered"});
    // The refused registrar has been destroyed by now. Its going must not take away the name,
    // which still belongs to the first class.
    EXPECT_EQ(cobrt::find_class("late-parent"), parent.cls());
    // Done inside the block, while the object's class is still registered.
    cobrt::invoke(o, "finalize");
  }
  // Unregistered with their images: the names and class objects are gone.
  EXPECT_FALSE(cobrt::find_class("late-parent"));
  EXPECT_FALSE(cobrt::find_class("late-alias"));
}

namespace {
// Every argument kind, by value and by reference.
class Kinds : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "arg-kinds";
  // Counts the method bodies that ran, so the test can tell a refused call from one that ran and
  // answered nothing.
  int runs = 0;
  // The arguments used in the test add up without overlapping: 1 + 2 + 0.5 + 1000 = 1003.5, so a
  // lost one would show in the sum.
  double mix(std::int32_t i, cobrt::Flag f, double d, Ref r) {
    ++runs;
    return i + f + d + (r ? 1000 : 0);
  }
  void out(std::int32_t& i, cobrt::Flag& f, double& d, Ref& r) {
    ++runs;
    i += 1;
    f = 1;
    d *= 2;
    r = self();
  }
  std::int32_t text(std::string_view s) { ++runs; return static_cast<std::int32_t>(s.size()); }
  // The Field refers to the caller's bytes, so what is written here shows in the caller's
  // variable.
  void fill(cobrt::Field f) { ++runs; f.set_z("abc"); }
  void pic(cobrt::PicX<6>& p) { ++runs; p.set_padded("xy"); }
  cobrt::Flag yes() { return 1; }
  static void define(cobrt::ClassDef<Kinds>& c) {
    c.method("mix", &Kinds::mix).method("out", &Kinds::out).method("text", &Kinds::text);
    c.method("fill", &Kinds::fill).method("pic", &Kinds::pic).method("yes", &Kinds::yes);
  }
};
const cobrt::Registrar<Kinds> kinds_class;
}  // namespace

TEST(ObjectModel, ArgumentKindsByValueAndByReference) {
  HandlerScope handler;
  Ref k = cobrt::invoke(cobrt::find_class("arg-kinds"), "new").ref();
  auto obj = cobrt::pin<Kinds>(k);
  EXPECT_EQ(cobrt::invoke(k, "mix", 1, cobrt::Flag(2), 0.5, k).real(), 1003.5);
  // By reference where the method takes values: read through.
  std::int32_t i = 5;
  cobrt::Flag f = 0;
  double d = 1.5;
  Ref r;
  // Gives 5 + 0 + 1.5 = 6.5; r is still null and adds nothing.
  EXPECT_EQ(cobrt::invoke(k, "mix", cobrt::by_ref(i), cobrt::by_ref(f), cobrt::by_ref(d), cobrt::by_ref(r)).real(), 6.5);
  cobrt::invoke(k, "out", cobrt::by_ref(i), cobrt::by_ref(f), cobrt::by_ref(d), cobrt::by_ref(r));
  EXPECT_EQ(i, 6);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(r, k);
  // By value where the method takes references: a temporary takes the writes.
  EXPECT_TRUE(cobrt::invoke(k, "out", 1, cobrt::Flag(0), 2.0, Ref()).empty());
  // Text is read up to its NUL and never past the field.
  char raw[4] = {'a', 'b', 'c', 'd'};
  // raw has no NUL and the field covers three of its four bytes, so the text stops at the field's
  // length.
  EXPECT_EQ(cobrt::invoke(k, "text", cobrt::Field(raw, 3)).int32(), 3);
  EXPECT_EQ(cobrt::invoke(k, "text", std::string_view("ab\0cd", 5)).int32(), 2);
  cobrt::PicX<6> p6;
  cobrt::invoke(k, "fill", p6);
  // set_z writes the text and a NUL, then fills the rest with blanks.
  EXPECT_EQ(p6.bytes(), std::string_view("abc\0  ", 6));
  cobrt::invoke(k, "pic", p6);
  EXPECT_EQ(p6.bytes(), "xy    ");
  cobrt::PicX<4> p4;
  cobrt::invoke(k, "pic", p4);  // another size goes through a temporary, cut to the field
  // The method writes "xy" and four blanks to its six-byte temporary, of which the first four
  // bytes come back.
  EXPECT_EQ(p4.bytes(), "xy  ");
  cobrt::Value y = cobrt::invoke(k, "yes");
  EXPECT_EQ(y.flag(), 1);
  // Value does not convert between kinds: a Flag read as an integer gives 0 and read as a
  // reference gives null.
  EXPECT_EQ(y.int32(), 0);
  EXPECT_FALSE(y.ref());
  int runs_before = obj->runs;

  // Wrong kinds or counts run nothing and raise 1003.
  EXPECT_TRUE(cobrt::invoke(k, "mix", 1, 2, 3.0, k).empty());
  EXPECT_TRUE(cobrt::invoke(k, "mix", 1).empty());
  EXPECT_TRUE(cobrt::invoke(k, "text", 5).empty());
  EXPECT_EQ(obj->runs, runs_before);
  auto recs = handler.records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].raiser, k);
  EXPECT_EQ(recs[0].number, 1003);
  EXPECT_EQ(recs[0].texts, std::vector<std::string>{"Wrong arguments for method \"mix\""});
  obj.reset();
  cobrt::invoke(k, "finalize");
}

namespace {
class Raiser : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "raiser";
  int after = 0;
  void go() {
    cobrt::invoke(self(), "raiseexceptionwithtextz", 5, "bad thing");
    ++after;  // runs: a raise returns to the raiser
  }
  static void define(cobrt::ClassDef<Raiser>& c) { c.method("go", &Raiser::go); }
};
const cobrt::Registrar<Raiser> raiser_class;

class Fussy : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "fussy";
  std::string missed;
  // Takes the place of the default that raises 1002. The name asked for here is a new character
  // array, so it is finalized after it has been copied. asparameter keeps room for a NUL, so the
  // field takes names of up to 19 characters.
  void doesnotunderstand() override {
    Ref name = cobrt::invoke(self(), "whatdidntiunderstand").ref();
    cobrt::PicX<20> text;
    cobrt::invoke(name, "asparameter", text);
    missed = std::string(text.z());
    cobrt::invoke(name, "finalize");
  }
  static void define(cobrt::ClassDef<Fussy>&) {}
};
const cobrt::Registrar<Fussy> fussy_class;

// Answers "doesnotunderstand" through its method table only.
class FussyByName : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "fussy-by-name";
  int unknown = 0;
  void on_unknown() { ++unknown; }
  // on_unknown overrides nothing in C++; it is reached because a method that is not understood is
  // answered by looking up this name in the object's table.
  static void define(cobrt::ClassDef<FussyByName>& c) { c.method("doesnotunderstand", &FussyByName::on_unknown); }
};
const cobrt::Registrar<FussyByName> fussy_by_name_class;
}  // namespace

TEST(ObjectModel, RaiseReturnsToTheRaiser) {
  Ref o = cobrt::invoke(cobrt::find_class("raiser"), "new").ref();
  auto obj = cobrt::pin<Raiser>(o);
  {
    HandlerScope handler;
    cobrt::invoke(o, "go");
    EXPECT_EQ(obj->after, 1);
    auto recs = handler.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].raiser, o);
    EXPECT_EQ(recs[0].number, 5);
    EXPECT_EQ(recs[0].texts, std::vector<std::string>{"bad thing"});

    // A raise inside the handler only reports; a C++ exception leaving it is reported.
    ReportCapture reports;
    // With 2 the handler raises an exception of its own, with 1 it throws a C++ one, as the order
    // of the two reports shows. go() carries on after both, which takes the count from 1 to 3.
    cobrt_test::TestExceptionHandler::throw_next = 2;
    cobrt::invoke(o, "go");
    cobrt_test::TestExceptionHandler::throw_next = 1;
    cobrt::invoke(o, "go");
    EXPECT_EQ(obj->after, 3);
    EXPECT_EQ(reports.lines(), (std::vector<std::string>{"Unhandled exception 77 raised by raiser: inner",
                                                         "Exception in the system exception handler: handler failed"}));
  }
  // Without a handler: one report, then return.
  ReportCapture reports;
  // Setting a handler returns the previous one. It is put back right after the call so that later
  // tests are not left without it.
  Ref before = cobrt::ExceptionManager::setsystemhandler(Ref(), Ref());
  cobrt::invoke(o, "go");
  cobrt::ExceptionManager::setsystemhandler(Ref(), before);
  EXPECT_EQ(obj->after, 4);
  EXPECT_EQ(reports.lines(), std::vector<std::string>{"Unhandled exception 5 raised by raiser: bad thing"});
  obj.reset();
  cobrt::invoke(o, "finalize");
}

TEST(ObjectModel, NotUnderstoodGoesToDoesnotunderstand) {
  HandlerScope handler;
  Ref plain = cobrt::invoke(cobrt::find_class("raiser"), "new").ref();
  // The trailing blank is dropped before the lookup, so the error text names "no-such-method"
  // without it.
  EXPECT_TRUE(cobrt::invoke(plain, "no-such-method ", 1).empty());
  EXPECT_TRUE(cobrt::invoke(cobrt::find_class("raiser"), "no-such-factory").empty());
  auto recs = handler.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].number, 1002);
  EXPECT_EQ(recs[0].texts, std::vector<std::string>{"Method \"no-such-method\" not understood"});
  EXPECT_EQ(recs[1].raiser, cobrt::find_class("raiser"));

  Ref fussy = cobrt::invoke(cobrt::find_class("fussy"), "new").ref();
  cobrt::invoke(fussy, "frobnicate");
  EXPECT_EQ(cobrt::pin<Fussy>(fussy)->missed, "frobnicate");
  // Still two records: a class with its own answer to unknown methods raises nothing.
  EXPECT_EQ(handler.records().size(), 2u);
  // Names compare exactly.
  cobrt::invoke(fussy, "Finalize");
  EXPECT_EQ(cobrt::pin<Fussy>(fussy)->missed, "Finalize");
  Ref by_name = cobrt::invoke(cobrt::find_class("fussy-by-name"), "new").ref();
  cobrt::invoke(by_name, "frobnicate");
  EXPECT_EQ(cobrt::pin<FussyByName>(by_name)->unknown, 1);
  EXPECT_EQ(handler.records().size(), 2u);
  for (Ref r : {plain, fussy, by_name}) cobrt::invoke(r, "finalize");
}

TEST(ObjectModel, ClassnameAnswersTheActualClass) {
  // "create" is inherited from demo-counter, but it builds an object of the class it was invoked
  // on.
  Ref c = cobrt::invoke(cobrt::find_class("loud-counter"), "create", 0).ref();
  Ref name = cobrt::invoke(c, "classname").ref();
  cobrt::PicX<30> text;
  cobrt::invoke(name, "getvaluez", text);
  EXPECT_EQ(text.z(), "loud-counter");
  for (Ref r : {name, c}) cobrt::invoke(r, "finalize");
}

namespace {
// Points to the log of the running test. The test sets it back to null before its vector goes
// away, because a Tracked object destroyed later would otherwise write to a dead vector.
std::vector<std::string>* g_destroyed = nullptr;
class Tracked : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "tracked";
  std::string tag;
  int finalizes = 0;
  ~Tracked() override {
    if (g_destroyed) g_destroyed->push_back(tag);
  }
  // Counts the call and passes it on to the base class, whose answer, a null reference, is
  // returned.
  Ref finalize() override {
    ++finalizes;
    return Super::finalize();
  }
  // The object exists before its tag is set; the pin used for that is gone at the end of the
  // statement and does not delay a later destruction.
  static Ref make(std::string tag) {
    Ref r = cobrt::new_object(cobrt::find_class("tracked"));
    cobrt::pin<Tracked>(r)->tag = std::move(tag);
    return r;
  }
  static void define(cobrt::ClassDef<Tracked>&) {}
};
const cobrt::Registrar<Tracked> tracked_class;
}  // namespace

TEST(ObjectModel, FinalizeMakesHandlesStale) {
  std::vector<std::string> destroyed;
  g_destroyed = &destroyed;
  ReportCapture reports;
  // Counts are compared with this starting value, since class objects and objects of other tests
  // may be alive too.
  const std::uint32_t live = cobrt::live_objects();
  Ref a = Tracked::make("a");
  EXPECT_EQ(cobrt::live_objects(), live + 1);
  {
    // While this pin is held, finalize makes the handle stale but cannot destroy the object. The
    // live count therefore drops at the end of the block and not at the call.
    auto held = cobrt::pin<Tracked>(a);
    EXPECT_TRUE(cobrt::invoke(a, "finalize").ref().is_null());
    EXPECT_EQ(held->finalizes, 1);
    EXPECT_FALSE(cobrt::alive(a));          // stale at once
    EXPECT_TRUE(destroyed.empty());         // destroyed when the pin goes
    EXPECT_EQ(cobrt::live_objects(), live + 1);
  }
  EXPECT_EQ(destroyed, std::vector<std::string>{"a"});
  EXPECT_EQ(cobrt::live_objects(), live);
  EXPECT_FALSE(cobrt::pin<Tracked>(a));
  EXPECT_TRUE(cobrt::invoke(a, "classname").empty());
  EXPECT_TRUE(cobrt::invoke(Ref(), "size").empty());
  EXPECT_EQ(reports.lines(), (std::vector<std::string>{"Method \"classname\" invoked on a null object reference",
                                                       "Method \"size\" invoked on a null object reference"}));
  // A slot used again never answers to the old handle.
  Ref b = Tracked::make("b");
  // b may get the slot that a had, but its handle has to be a different value, or the old handle
  // would reach the new object.
  EXPECT_NE(a, b);
  EXPECT_FALSE(cobrt::alive(a));
  EXPECT_TRUE(cobrt::alive(b));
  cobrt::invoke(b, "finalize");
  g_destroyed = nullptr;
}

TEST(ObjectModel, ReleaseGroupDestroysNewestFirstWithoutFinalize) {
  std::vector<std::string> destroyed;
  g_destroyed = &destroyed;
  cobrt::Group g = cobrt::create_group();
  // Made before the scope begins, so it does not belong to g and survives the release.
  Ref outside = Tracked::make("outside");
  std::vector<Ref> inside;
  {
    cobrt::GroupScope scope(g);
    EXPECT_EQ(cobrt::current_group(), g);
    for (const char* t : {"1", "2", "3"}) inside.push_back(Tracked::make(t));
    // Destroyed at once, so releasing the group must not destroy it again: the log goes from 2 to
    // 2, 3, 1.
    cobrt::invoke(inside[1], "finalize");
  }
  // Leaving the GroupScope destroys nothing; the other two objects stay until release_group.
  EXPECT_EQ(destroyed, std::vector<std::string>{"2"});
  cobrt::release_group(g);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"2", "3", "1"}));
  for (Ref r : inside) EXPECT_FALSE(cobrt::alive(r));
  EXPECT_TRUE(cobrt::alive(outside));
  cobrt::invoke(outside, "finalize");
  g_destroyed = nullptr;
}

TEST(ObjectModel, FixedTextFields) {
  cobrt::PicX<5> p;
  EXPECT_EQ(p.bytes(), std::string_view("\0\0\0\0\0", 5));
  EXPECT_TRUE(p.is_empty());
  // Two kinds of empty field: a new one is all NULs, while empty_text is one NUL followed by
  // blanks.
  EXPECT_EQ(cobrt::PicX<5>::empty_text().bytes(), std::string_view("\0    ", 5));
  // set_z keeps the last byte for the NUL, so four of the seven letters fit. set_padded uses all
  // five bytes and leaves no NUL.
  p.set_z("abcdefg");
  EXPECT_EQ(p.bytes(), std::string_view("abcd\0", 5));
  EXPECT_EQ(p.z(), "abcd");
  // The two calls differ in what follows the text: blanks after the NUL here, NULs to the end with
  // set_z_nul_filled.
  p.set_z("ab");
  EXPECT_EQ(p.bytes(), std::string_view("ab\0  ", 5));
  p.set_z_nul_filled("ab");
  EXPECT_EQ(p.bytes(), std::string_view("ab\0\0\0", 5));
  p.set_padded("abcdefg");
  EXPECT_EQ(p.bytes(), "abcde");
  EXPECT_EQ(p.z(), "abcde");  // no NUL: never past the field
  p.set_padded("a b");
  EXPECT_EQ(p.bytes(), "a b  ");
  EXPECT_EQ(p.upto_space(), "a");
  // C++ has no arrays of length zero, so the array has one byte and the field is given a length of
  // 0.
  char zero[1];
  cobrt::Field empty(zero, 0);
  empty.set_z("x");  // nothing fits, nothing is written
  EXPECT_TRUE(empty.is_empty());
}

TEST(ObjectModel, FullTableAnswersNullAndRecovers) {
  ReportCapture reports;
  cobrt::Group g = cobrt::create_group();
  std::size_t made = 0;
  {
    // The loop keeps no handles, so the objects can be freed only through their group.
    cobrt::GroupScope scope(g);
    Ref base = cobrt::find_class("base");
    while (cobrt::new_object(base)) ++made;
  }
  EXPECT_GT(made, 1000000u);  // about 2^20 handles
  // The table holds 2^20 = 1048576 objects in total. made is a little lower, because what was
  // alive before the loop also takes up places; that same difference is what must remain after the
  // release.
  EXPECT_EQ(cobrt::live_objects(), 1u << 20);
  EXPECT_EQ(reports.lines(), std::vector<std::string>{"Object table full"});
  // A factory that cannot get an object answers a null reference. This is tried while the table is
  // still full; the same call works again after the release.
  EXPECT_TRUE(cobrt::invoke(cobrt::find_class("chararry"), "withvalue", "x").ref().is_null());
  cobrt::release_group(g);
  EXPECT_EQ(cobrt::live_objects(), (1u << 20) - made);
  Ref again = cobrt::invoke(cobrt::find_class("chararry"), "withvalue", "x").ref();
  EXPECT_TRUE(cobrt::alive(again));
  cobrt::invoke(again, "finalize");
}
