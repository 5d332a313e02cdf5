/*
 * Checks how delegates are made, called, compared and ordered, whether they bind a member of an
 * object or a plain function. The helper listeners record what reaches them in a string or in a
 * shared counter, which a test resets before counting. Comparison is tested on delegates made from
 * real functions and again on hand-filled payloads, where single bytes decide the result. The last
 * test depends on that ordering, because it keeps delegates as keys of a set.
 */
#include "om/Delegate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Left {
    virtual ~Left() = default;
    int left = 1;
};

struct Listener {
    virtual ~Listener() = default;
    std::string seen;
    void OnText(const char* text) { seen += text; }
    void OnOther(const char* text) { seen += std::string("other:") + text; }
    // Virtual so that a delegate made from the base member must still dispatch: 5 gives 10 here
    // but 15 in Derived.
    virtual int Twice(int v) const { return 2 * v; }
};

// The listener base is not first, so member pointers carry an adjustment.
struct Derived : Left, Listener {
    int Twice(int v) const override { return 3 * v; }
};

int g_plainCalls = 0;
void PlainA(const char*) { ++g_plainCalls; }
void PlainB(const char*) { ++g_plainCalls; }

// Fills a delegate by hand for comparison only; the word is not a callable address. The word goes
// to the front of the payload and lastByte to index 15, so two cases can differ in either part
// alone.
TOmDelegate Raw(uintptr_t word, void* target, unsigned char lastByte = 0)
{
    TOmDelegate d;
    std::memcpy(d.Payload, &word, sizeof word);
    d.Payload[15] = lastByte;
    d.Target = target;
    return d;
}

}  // namespace

TEST(Delegate, InvokesMemberAndPlainFunctions)
{
    Derived object;
    const TOmDelegate member = OmMakeDelegate(&object, &Listener::OnText);
    OmInvokeDelegate<void(const char*)>(member, "a");
    OmInvokeDelegate<void(const char*)>(member, std::string("b").c_str());
    EXPECT_EQ(object.seen, "ab");

    // Virtual through a non-first base: the override runs on the right object.
    const TOmDelegate twice = OmMakeDelegate(&object, &Listener::Twice);
    EXPECT_EQ(OmInvokeDelegate<int(int)>(twice, 5), 15);

    g_plainCalls = 0;
    OmInvokeDelegate<void(const char*)>(OmMakeDelegate(&PlainA), "x");
    EXPECT_EQ(g_plainCalls, 1);
}

TEST(Delegate, EmptyDelegatesAreNotCalled)
{
    TOmDelegate empty;
    EXPECT_FALSE(empty.IsSet());
    OmInvokeDelegate<void(const char*)>(empty, "x");
    // With a result type, an empty delegate yields zero; the argument 1 shows it is not simply
    // passed through.
    EXPECT_EQ(OmInvokeDelegate<int(int)>(empty, 1), 0);

    Listener* none = nullptr;
    // A null object gives an unset delegate, so a later invoke does nothing instead of calling
    // through null.
    EXPECT_FALSE(OmMakeDelegate(none, &Listener::OnText).IsSet());
}

TEST(Delegate, EqualityAndOrderOfBoundMembers)
{
    Listener a, b;
    const TOmDelegate a1 = OmMakeDelegate(&a, &Listener::OnText);
    const TOmDelegate a1Again = OmMakeDelegate(&a, &Listener::OnText);
    const TOmDelegate a2 = OmMakeDelegate(&a, &Listener::OnOther);
    const TOmDelegate b1 = OmMakeDelegate(&b, &Listener::OnText);

    EXPECT_TRUE(OmDelegateEquals(a1, a1Again));
    EXPECT_FALSE(OmDelegateLess(a1, a1Again));
    EXPECT_FALSE(OmDelegateLess(a1Again, a1));
    EXPECT_FALSE(OmDelegateEquals(a1, a2));
    // Which method sorts first is left open, but exactly one direction must hold, or a set would
    // treat the two as the same key.
    EXPECT_NE(OmDelegateLess(a1, a2), OmDelegateLess(a2, a1));

    EXPECT_FALSE(OmDelegateEquals(a1, b1));
    // The placement of a and b on the stack is not fixed, so the expected order is computed. The
    // addresses are compared as integers because < on pointers to unrelated objects is
    // unspecified.
    EXPECT_EQ(OmDelegateLess(a1, b1), reinterpret_cast<uintptr_t>(&a) < reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(OmDelegateLess(b1, a1), reinterpret_cast<uintptr_t>(&b) < reinterpret_cast<uintptr_t>(&a));

    const TOmDelegate plain = OmMakeDelegate(&PlainA);
    EXPECT_TRUE(OmDelegateLess(plain, a1));
    EXPECT_FALSE(OmDelegateLess(a1, plain));
    EXPECT_FALSE(OmDelegateEquals(plain, a1));
}

TEST(Delegate, CompareRules)
{
    int x, y;
    void* t = &x;
    struct Case {
        const char* name;
        TOmDelegate a, b;
        bool equal, less;
    } cases[] = {
        // The whole 64-bit function pointer counts, not its low 32 bits.
        {"plain, high bits differ", Raw(0x100000010u, nullptr), Raw(0x200000010u, nullptr), false, true},
        // Beyond the first word a plain delegate's payload carries no meaning.
        {"plain, trailing bytes ignored", Raw(0x10, nullptr, 1), Raw(0x10, nullptr, 2), true, false},
        // Same target: payload bytes compare unsigned (0x01 < 0x80).
        {"target, unsigned bytes", Raw(0x01, t), Raw(0x80, t), false, true},
        {"target, trailing bytes count", Raw(0x10, t, 2), Raw(0x10, t, 1), false, false},
        {"target before plain? never", Raw(0x10, t), Raw(0x10, nullptr), false, false},
        {"plain before target", Raw(0xFFFFFFFFFFFFFFFFu, nullptr), Raw(0x00, &y), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OmDelegateEquals(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(OmDelegateEquals(c.b, c.a), c.equal) << c.name;
        EXPECT_EQ(OmDelegateLess(c.a, c.b), c.less) << c.name;
        // The reverse order is checked only for a true "less", since false covers both equal pairs
        // and pairs where a is the greater.
        if (c.less) {
            EXPECT_FALSE(OmDelegateLess(c.b, c.a)) << c.name;
        }
    }
}

TEST(Delegate, ListenerSetAddsOnceAndRemovesByValue)
{
    Listener a, b;
    std::set<TOmDelegate> listeners;
    listeners.insert(OmMakeDelegate(&b, &Listener::OnText));
    listeners.insert(OmMakeDelegate(&a, &Listener::OnText));
    // Same object and method as the line before, so the set drops it: five inserts leave four
    // entries.
    listeners.insert(OmMakeDelegate(&a, &Listener::OnText));
    listeners.insert(OmMakeDelegate(&PlainB));
    listeners.insert(OmMakeDelegate(&PlainA));
    EXPECT_EQ(listeners.size(), 4u);
    EXPECT_FALSE(listeners.begin()->Target);  // plain functions come first

    EXPECT_EQ(listeners.erase(OmMakeDelegate(&a, &Listener::OnText)), 1u);
    EXPECT_EQ(listeners.erase(OmMakeDelegate(&a, &Listener::OnText)), 0u);
    g_plainCalls = 0;
    for (const TOmDelegate& d : listeners)
        OmInvokeDelegate<void(const char*)>(d, "!");
    // PlainA and PlainB share the counter, so one call to each makes 2.
    EXPECT_EQ(g_plainCalls, 2);
    EXPECT_EQ(a.seen, "");
    EXPECT_EQ(b.seen, "!");
}
