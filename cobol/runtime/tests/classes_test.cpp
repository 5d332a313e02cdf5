// Run-time classes used by name: character arrays, collections, dictionaries, sets,
// callbacks and notification.
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>

#include "support.hpp"

using cobrt::Ref;
using cobrt::Value;
using cobrt_test::HandlerScope;

namespace {

Ref cls(const char* name) { return cobrt::find_class(name); }
// The text goes through the by-name factory, so the caller gets a handle it has to finalize
// itself; the tests do that through release().
Ref chars(std::string_view s) { return cobrt::invoke(cls("chararry"), "withvalue", s).ref(); }
// Reads through a pin, which comes back empty for a null or finalized handle or an object of
// another class. Those cases give "<null>", so a failed comparison prints a text instead of
// dereferencing an empty pin.
std::string text_of(Ref r) {
  auto p = cobrt::pin<cobrt::CharArray>(r);
  return p ? p->text() : "<null>";
}
// Finalizes in list order. Pass handles that are still alive: invoking on a finalized one produces
// a null object reference report.
void release(std::initializer_list<Ref> refs) {
  for (Ref r : refs) cobrt::invoke(r, "finalize");
}

TEST(CharArray, MakersAndNewArrays) {
  HandlerScope handler;
  // The blank at position 3 and the NUL at position 5 make the makers stop at different places:
  // withspaceterminator takes 2 bytes, withvalue takes 4, and withlengthvalue with 6 runs across
  // the NUL.
  char field[8] = {'a', 'b', ' ', 'c', '\0', 'd', 'e', 'f'};
  Ref a = cobrt::invoke(cls("chararry"), "withvalue", cobrt::Field(field, 8)).ref();
  Ref b = cobrt::invoke(cls("chararry"), "withlengthvalue", 6, cobrt::Field(field, 8)).ref();
  Ref c = cobrt::invoke(cls("chararry"), "withlengthvalue", 99, cobrt::Field(field, 8)).ref();
  Ref d = cobrt::invoke(cls("chararry"), "frombuffer", 2, cobrt::Field(field, 8)).ref();
  Ref e = cobrt::invoke(cls("chararry"), "withspaceterminator", cobrt::Field(field, 8)).ref();
  EXPECT_EQ(text_of(a), "ab c");
  EXPECT_EQ(text_of(b), std::string("ab c\0d", 6));
  EXPECT_EQ(text_of(c), std::string(field, 8));  // never past the field
  EXPECT_EQ(text_of(d), "ab");
  EXPECT_EQ(text_of(e), "ab");
  Ref f = cobrt::invoke(a, "concatz", "xy").ref();
  Ref g = cobrt::invoke(d, "concat", e).ref();
  Ref h = cobrt::invoke(chars("  pad me  "), "trimblanks").ref();
  Ref i = cobrt::invoke(f, "copy").ref();
  EXPECT_EQ(text_of(f), "ab cxy");
  EXPECT_EQ(text_of(g), "abab");
  EXPECT_EQ(text_of(h), "pad me");
  EXPECT_EQ(text_of(i), "ab cxy");
  // A copy has equal text but its own handle, so both objects need finalizing.
  EXPECT_NE(i, f);
  EXPECT_EQ(text_of(a), "ab c");  // the receiver is unchanged
  // Checked before the bad calls below, because the handler keeps collecting records: nothing so
  // far raised, not even the length of 99 that was cut to 8.
  EXPECT_TRUE(handler.records().empty());

  // (length, field) only: the other order, or a negative length, makes nothing and raises 1003.
  EXPECT_TRUE(cobrt::invoke(cls("chararry"), "withlengthvalue", cobrt::Field(field, 8), 4).ref().is_null());
  EXPECT_TRUE(cobrt::invoke(cls("chararry"), "frombuffer", -1, cobrt::Field(field, 8)).ref().is_null());
  auto recs = handler.records();
  ASSERT_EQ(recs.size(), 2u);
  for (const auto& r : recs) EXPECT_EQ(r.number, 1003);
  EXPECT_EQ(recs[0].texts, std::vector<std::string>{"Wrong arguments for method \"withlengthvalue\""});
  release({a, b, c, d, e, f, g, h, i});
}

TEST(CharArray, QueriesAndCopiesIntoFields) {
  HandlerScope handler;
  Ref a = chars("abca");
  EXPECT_EQ(cobrt::invoke(a, "size").int32(), 4);
  EXPECT_EQ(cobrt::invoke(a, "sizeinbytes").int32(), 4);
  // A character comes back as a Flag, so it is read with flag(); positions count from 1.
  EXPECT_EQ(cobrt::invoke(a, "at", 2).flag(), 'b');
  EXPECT_EQ(cobrt::invoke(a, "occurrencesof", 'a').int32(), 2);
  // The last two arguments are the first and last position searched, both included, and the answer
  // is a position in the whole array. In "abca" the range 2 to 4 finds the second 'a' at 4, the
  // range 2 to 3 finds none and gives 0, and an end of 99 is accepted.
  EXPECT_EQ(cobrt::invoke(a, "firstindexof", 'a', 2, 4).int32(), 4);
  EXPECT_EQ(cobrt::invoke(a, "firstindexof", "c", 1, 99).int32(), 3);  // a PIC X byte
  EXPECT_EQ(cobrt::invoke(a, "firstindexof", 'a', 2, 3).int32(), 0);
  Ref same = chars("abca"), other = chars("ABCA"), longer = chars("abca ");
  EXPECT_EQ(cobrt::invoke(a, "equal", same).flag(), 1);
  EXPECT_EQ(cobrt::invoke(a, "equal", other).flag(), 0);
  EXPECT_EQ(cobrt::invoke(a, "equal", longer).flag(), 0);

  cobrt::PicX<6> f;
  // The dots show which bytes a call wrote: a byte that is still a dot was left alone.
  f.set_padded("......");
  cobrt::invoke(a, "getvalue", f);
  EXPECT_EQ(f.bytes(), "abca..");  // bytes only, no NUL
  f.set_padded("......");
  cobrt::invoke(a, "getvaluewithsize", 2, f);
  EXPECT_EQ(f.bytes(), "ab....");
  // Size 9 from position 3 is cut to what the array has left: positions 3 and 4 give "ca", and the
  // other four dots stay.
  cobrt::invoke(a, "getvaluewithsizeatposition", 9, 3, f);
  EXPECT_EQ(f.bytes(), "ca....");
  cobrt::PicX<3> small;
  cobrt::invoke(a, "asparameter", small);
  // Unlike getvalue, asparameter ends the text with a NUL inside the field, so a three-byte field
  // takes two characters of "abca".
  EXPECT_EQ(small.bytes(), std::string_view("ab\0", 3));
  cobrt::invoke(a, "getvaluez", f);
  EXPECT_EQ(f.z(), "abca");

  EXPECT_TRUE(cobrt::invoke(a, "at", 5).empty());
  // A start position beyond the array raises instead of copying nothing; it accounts for the
  // second record below.
  cobrt::invoke(a, "getvaluewithsizeatposition", 1, 6, f);
  auto recs = handler.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].number, 1001);
  EXPECT_EQ(recs[0].raiser, a);
  EXPECT_EQ(recs[0].texts, std::vector<std::string>{"Index 5 out of range 1 to 4"});
  release({a, same, other, longer});
}

TEST(OrderedCollection, OperationsAndIndexErrors) {
  HandlerScope handler;
  // The 1 is no upper limit and adds no elements: four adds follow and the size is then exactly 4.
  Ref coll = cobrt::invoke(cls("ordrdcll"), "ofreferences", 1).ref();
  Ref x = chars("x"), y = chars("y"), z = chars("z");
  cobrt::invoke(coll, "add", x);
  cobrt::invoke(coll, "addlast", y);
  cobrt::invoke(coll, "add", z);
  cobrt::invoke(coll, "add", x);
  EXPECT_EQ(cobrt::invoke(coll, "size").int32(), 4);
  EXPECT_EQ(cobrt::invoke(coll, "at", 2).ref(), y);
  EXPECT_EQ(cobrt::invoke(coll, "firstindexof", x).int32(), 1);
  EXPECT_EQ(cobrt::invoke(coll, "firstindexof", x, 2, 4).int32(), 4);
  EXPECT_EQ(cobrt::invoke(coll, "firstindexof", chars("x")).int32(), 0);  // identity, not value
  // From here the contents go: x y z x, after this removal y z x, after atput z z x, after
  // removeatindex z x, and after removelast just z. Removing an object that is not in the
  // collection changes nothing and raises nothing.
  cobrt::invoke(coll, "remove", x);  // the first occurrence only
  EXPECT_EQ(cobrt::invoke(coll, "at", 1).ref(), y);
  EXPECT_EQ(cobrt::invoke(coll, "size").int32(), 3);
  cobrt::invoke(coll, "remove", chars("absent"));
  EXPECT_EQ(cobrt::invoke(coll, "size").int32(), 3);
  cobrt::invoke(coll, "atput", 1, z);
  EXPECT_EQ(cobrt::invoke(coll, "removeatindex", 1).ref(), z);
  EXPECT_EQ(cobrt::invoke(coll, "removelast").ref(), x);
  EXPECT_EQ(cobrt::invoke(coll, "size").int32(), 1);
  cobrt::invoke(coll, "clear");
  EXPECT_EQ(cobrt::invoke(coll, "size").int32(), 0);
  EXPECT_EQ(handler.records().size(), 0u);

  // On an empty collection the upper bound is 0, so even index 1 is refused and the text reads
  // "range 1 to 0". The failed calls answer an empty Value and leave one record apiece.
  EXPECT_TRUE(cobrt::invoke(coll, "at", 1).empty());
  EXPECT_TRUE(cobrt::invoke(coll, "removelast").empty());
  EXPECT_TRUE(cobrt::invoke(coll, "atput", 0, x).empty());
  auto recs = handler.records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].texts, std::vector<std::string>{"Index 1 out of range 1 to 0"});
  EXPECT_EQ(recs[2].texts, std::vector<std::string>{"Index 0 out of range 1 to 0"});

  // An array has its full size from the start, with null references as elements, so atput works on
  // index 3 at once. An ordered collection grows by add instead.
  Ref arr = cobrt::invoke(cls("array"), "ofreferences", 3).ref();
  EXPECT_EQ(cobrt::invoke(arr, "size").int32(), 3);
  EXPECT_TRUE(cobrt::invoke(arr, "at", 3).ref().is_null());
  cobrt::invoke(arr, "atput", 3, y);
  EXPECT_EQ(cobrt::invoke(arr, "at", 3).ref(), y);
  EXPECT_TRUE(cobrt::invoke(arr, "at", 4).empty());
  EXPECT_TRUE(cobrt::invoke(cls("array"), "ofreferences", INT32_MAX).ref().is_null());  // raises 1003
  // recs was taken earlier and does not show this error, so the records are read again and the
  // newest one is checked.
  EXPECT_EQ(handler.records().back().number, 1003);
  EXPECT_EQ(cobrt::is_type_of(arr, cls("sequence")), 1);
  release({coll, arr, x, y, z});
}

TEST(Dictionary, KeysByValueAndObjectsByIdentity) {
  // Both classes have to pass the same checks. The class_name_of check at the end of the loop
  // shows that they are two classes and not two names for one.
  for (const char* name : {"dictnry", "idictnry"}) {
    Ref d = cobrt::invoke(cls(name), "ofvalues", 4).ref();
    Ref k1 = chars("k"), k2 = chars("k"), v = chars("v");
    cobrt::invoke(d, "atput", 5, v);
    cobrt::invoke(d, "atput", k1, 77);
    EXPECT_EQ(cobrt::invoke(d, "at", 5).ref(), v);
    // The key was stored as a 32-bit integer; a Flag of the same value still finds it.
    EXPECT_EQ(cobrt::invoke(d, "at", cobrt::Flag(5)).ref(), v);  // numbers by value
    EXPECT_EQ(cobrt::invoke(d, "at", k1).int32(), 77);
    EXPECT_EQ(cobrt::invoke(d, "includeskey", k2).flag(), 0);  // objects by identity
    EXPECT_TRUE(cobrt::invoke(d, "at", k2).ref().is_null());
    EXPECT_EQ(cobrt::invoke(d, "size").int32(), 2);
    // This leaves the pair k1 and 77, so the size drops from 2 to 1.
    cobrt::invoke(d, "removekey", 5);
    EXPECT_EQ(cobrt::invoke(d, "includeskey", 5).flag(), 0);
    EXPECT_EQ(cobrt::invoke(d, "size").int32(), 1);
    EXPECT_EQ(cobrt::class_name_of(d), name);
    release({d, k1, k2, v});
  }
  Ref s = cobrt::invoke(cls("iset"), "ofreferences", 2).ref();
  Ref a = chars("a");
  cobrt::invoke(s, "add", a);
  cobrt::invoke(s, "add", a);
  cobrt::invoke(s, "add", 3);
  // Five operations' worth of adds are not counted one by one: the second add of the same object
  // has no effect, leaving a and 3. The lookup with 3.0 then finds the integer 3 by value.
  EXPECT_EQ(cobrt::invoke(s, "size").int32(), 2);
  EXPECT_EQ(cobrt::invoke(s, "includes", a).flag(), 1);
  EXPECT_EQ(cobrt::invoke(s, "includes", 3.0).flag(), 1);
  cobrt::invoke(s, "remove", a);
  EXPECT_EQ(cobrt::invoke(s, "includes", a).flag(), 0);
  release({s, a});
}

// A listener whose methods record what they were called with.
class Recorder : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "recorder";
  std::vector<std::string> calls;
  Ref list;      // for notify: the collection being notified
  Ref drop;      // removed from it when this one runs
  Ref kill;      // finalized when this one runs
  Ref add;       // added to it when this one runs
  // Logs first, then changes the list or finalizes an object while the notification is still
  // running. The three steps depend on non-null references, so a recorder left with its defaults
  // just logs.
  void note(Ref arg) {
    calls.push_back("note " + text_of(arg));
    if (drop) cobrt::invoke(list, "remove", drop);
    if (kill) cobrt::invoke(kill, "finalize");
    if (add) cobrt::invoke(list, "add", add);
  }
  // The uneven weights show that arguments arrive in order: 3 and 1 give 7, while 1 and 3 would
  // give 5.
  std::int32_t twice(std::int32_t a, std::int32_t b) { calls.push_back("twice"); return a * 2 + b; }
  // Registered with factory(), so it is called on the class object. The first parameter receives
  // that class, and the caller passes just the number.
  static std::int32_t at_class(Ref, std::int32_t a) { return a + 1; }
  static void define(cobrt::ClassDef<Recorder>& c) {
    c.method("note", &Recorder::note).method("twice", &Recorder::twice).factory("at-class", &at_class);
  }
};
// Built at namespace scope, so the name is registered before the tests look it up.
const cobrt::Registrar<Recorder> recorder_class;

// A later class whose "note" is looked up when the callback runs.
class LateRecorder : public Recorder {
 public:
  using Super = Recorder;
  static constexpr std::string_view cobol_name = "late-recorder";
  // Not a C++ override, and it has another name than note(). It replaces "note" solely through the
  // entry in this class's method table, which is found before the superclass's.
  void late_note(Ref) { calls.push_back("late"); }
  static void define(cobrt::ClassDef<LateRecorder>& c) { c.method("note", &LateRecorder::late_note); }
};
const cobrt::Registrar<LateRecorder> late_recorder_class;

TEST(Callback, LooksTheMethodUpWhenInvoked) {
  Ref r = cobrt::invoke(cls("recorder"), "new").ref();
  // The pin is held through the test and dropped before release(), since a pinned object outlives
  // its finalize.
  auto rec = cobrt::pin<Recorder>(r);
  Ref cb1 = cobrt::invoke(cls("callback"), "new", r, "twice ").ref();
  // The extra arguments 4 and 1 are bound to the callback: an invoke without arguments gives 4 * 2
  // + 1 = 9, and one with 1 and 1 gives 3.
  Ref cb2 = cobrt::invoke(cls("callback"), "new", r, "twice ", 4, 1).ref();
  Ref cb3 = cobrt::invoke(cls("callback"), "new", r, "twice ").ref();
  EXPECT_NE(cb1, cb3);  // the same pair twice gives two callbacks
  EXPECT_EQ(cobrt::invoke(cb1, "invoke", 3, 1).int32(), 7);
  EXPECT_EQ(cobrt::invoke(cb2, "invoke").int32(), 9);        // the bound arguments
  EXPECT_EQ(cobrt::invoke(cb2, "invoke", 1, 1).int32(), 3);  // invoke's own arguments win
  // The method name ends at its first NUL or space, whichever comes first.
  cobrt::PicX<12> name_field;
  name_field.set_padded("twice");
  // The explicit lengths 10 and 7 carry the NUL and what follows it into the argument; a plain
  // literal would end at the NUL and not test the cut. The PicX<12> adds a name padded with
  // blanks.
  for (cobrt::Arg name : {cobrt::make_arg(std::string_view("twice\0note", 10)), cobrt::make_arg("twice note"),
                          cobrt::make_arg(std::string_view("twice \0", 7)), cobrt::make_arg(name_field)}) {
    Ref cb = cobrt::invoke(cls("callback"), "new", r, name).ref();
    EXPECT_EQ(cobrt::pin<cobrt::Callback>(cb)->method_name(), "twice");
    EXPECT_EQ(cobrt::invoke(cb, "invoke", 1, 0).int32(), 2);
    release({cb});
  }
  // The target may be a class object. at_class then gets the recorder class as its first argument
  // and 41 as its second.
  Ref to_class = cobrt::invoke(cls("callback"), "new", cls("recorder"), "at-class").ref();
  EXPECT_EQ(cobrt::invoke(to_class, "invoke", 41).int32(), 42);

  // Target of a subclass: its override is found at invoke time.
  Ref late = cobrt::invoke(cls("late-recorder"), "new").ref();
  Ref cb4 = cobrt::invoke(cls("callback"), "new", late, "note").ref();
  cobrt::invoke(cb4, "invoke", Ref());
  EXPECT_EQ(cobrt::pin<Recorder>(late)->calls, std::vector<std::string>{"late"});

  // A finalized target: the callback reports and answers nothing.
  cobrt_test::ReportCapture reports;
  cobrt::invoke(late, "finalize");
  // The callback itself is still alive after its target is gone, so cb4 is in the release list
  // below while late is not.
  EXPECT_TRUE(cobrt::invoke(cb4, "invoke", Ref()).empty());
  EXPECT_EQ(reports.lines(), std::vector<std::string>{"Method \"note\" invoked on a null object reference"});
  rec.reset();
  release({r, cb1, cb2, cb3, cb4, to_class});
}

TEST(Notify, ReadsTheListOnceAndSkipsRemovedOrFinalized) {
  Ref list = cobrt::invoke(cls("ordrdcll"), "ofreferences", 4).ref();
  std::vector<Ref> recs, cbs;
  for (int i = 0; i < 4; ++i) {
    recs.push_back(cobrt::invoke(cls("recorder"), "new").ref());
    cbs.push_back(cobrt::invoke(cls("callback"), "new", recs.back(), "note ").ref());
    cobrt::invoke(list, "add", cbs.back());
  }
  Ref extra_target = cobrt::invoke(cls("recorder"), "new").ref();
  Ref extra = cobrt::invoke(cls("callback"), "new", extra_target, "note ").ref();
  {
    // The pin lasts for this block alone. The first recorder is set to change the list in three
    // ways when its turn comes, before the other three callbacks have run.
    auto first = cobrt::pin<Recorder>(recs[0]);
    first->list = list;
    first->drop = cbs[1];   // removed before its turn
    first->kill = cbs[2];   // finalized before its turn
    first->add = extra;     // added meanwhile
  }
  Ref arg = chars("hi");
  // The first recorder runs, removes cbs[1], finalizes cbs[2] and adds extra. The callbacks for
  // recs[1] and recs[2] are then skipped and recs[3] still gets its call. The added one waits for
  // a later notification, because the list was read before the first call.
  cobrt::notify(list, arg);
  auto calls = [&](Ref r) { return cobrt::pin<Recorder>(r)->calls.size(); };
  EXPECT_EQ(calls(recs[0]), 1u);
  EXPECT_EQ(calls(recs[1]), 0u);
  EXPECT_EQ(calls(recs[2]), 0u);
  EXPECT_EQ(calls(recs[3]), 1u);
  EXPECT_EQ(calls(extra_target), 0u);
  EXPECT_EQ(cobrt::pin<Recorder>(recs[3])->calls[0], "note hi");
  cobrt::notify(Ref(), arg);  // no list yet: nothing
  for (Ref r : recs) cobrt::invoke(r, "finalize");
  // cbs[2] is left out because the first recorder already finalized it. cbs[1] was merely taken
  // off the list and is still alive, so it has to be released here.
  release({list, extra_target, extra, arg, cbs[0], cbs[1], cbs[3]});
}

}  // namespace
