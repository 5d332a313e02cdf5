/*
 * Tests delegates bound to member functions and the holders that manage an object's lifetime. The
 * delegate tests bind a method of a small target, invoke it through the delegate and look at what
 * the target stored. The holder tests count references or deletions while holders are copied,
 * moved and reset.
 */
#include "om/Binders.h"
#include "om/Holders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct TTarget {
    intptr_t Number = 0;
    std::string Text;
    void OnNumber(intptr_t value) { Number = value; }
    void OnText(std::string text) { Text = std::move(text); }
};

TEST(Binders, WordMemberPassesTheArgumentThrough)
{
    TTarget target;
    TOmDelegate delegate;
    OmBindMemberDelegate(delegate, &target, &TTarget::OnNumber);
    ASSERT_TRUE(delegate.IsSet());
    EXPECT_EQ(delegate.Target, &target);
    // The number needs more than 32 bits, so a cut anywhere on the way through the delegate would
    // change it.
    OmInvokeDelegate<void(intptr_t)>(delegate, intptr_t{-5000000000});
    EXPECT_EQ(target.Number, intptr_t{-5000000000});
}

TEST(Binders, TextMemberBuildsTheTextFromACString)
{
    TTarget target;
    TOmDelegate delegate;
    OmBindMemberDelegate(delegate, &target, &TTarget::OnText);
    const char buffer[] = "hello";
    OmInvokeDelegate<void(const char*)>(delegate, buffer);
    EXPECT_EQ(target.Text, "hello");
    // A null C string must arrive as an empty text; "hello" from the call before makes the change
    // visible.
    OmInvokeDelegate<void(const char*)>(delegate, static_cast<const char*>(nullptr));
    EXPECT_EQ(target.Text, "");
}

TEST(Binders, NullObjectGivesADelegateThatIsNotSet)
{
    TOmDelegate number;
    OmBindMemberDelegate(number, static_cast<TTarget*>(nullptr), &TTarget::OnNumber);
    TOmDelegate text;
    // Rebinding clears what the delegate held before.
    TTarget target;
    // This first binding is valid, so the null binding after it has something to clear.
    OmBindMemberDelegate(text, &target, &TTarget::OnText);
    OmBindMemberDelegate(text, static_cast<TTarget*>(nullptr), &TTarget::OnText);
    for (const TOmDelegate* d : {&number, &text}) {
        EXPECT_FALSE(d->IsSet());
        EXPECT_EQ(d->FunctionWord(), 0u);
        EXPECT_EQ(d->Target, nullptr);
    }
    // Callers skip it; invoking anyway calls nothing.
    OmInvokeDelegate<void(const char*)>(text, "x");
    EXPECT_EQ(target.Text, "");
}

// Release only counts down and never deletes, so the reference tests can keep the object on the
// stack. Deleted is set only where destruction itself is being counted.
struct TCounted {
    int References = 0;
    int* Deleted = nullptr;
    void AddRef() { ++References; }
    void Release() { --References; }
    ~TCounted()
    {
        if (Deleted)
            ++*Deleted;
    }
};

TEST(Holders, AddsAndGivesBackOneReference)
{
    TCounted object;
    {
        TOmRefHolder<TCounted> holder(&object);
        EXPECT_EQ(object.References, 1);
        EXPECT_EQ(holder.Get(), &object);
        TOmRefHolder<TCounted> copy = holder;
        EXPECT_EQ(object.References, 2);
        // A move hands the reference over: the count stays at 2 and the source becomes empty.
        TOmRefHolder<TCounted> moved = std::move(copy);
        EXPECT_EQ(object.References, 2);
        EXPECT_EQ(copy.Get(), nullptr);
        moved.Reset();
        EXPECT_EQ(object.References, 1);
        // The holder is already empty, so a second Reset must not give back the reference that the
        // first holder still has.
        moved.Reset();
        EXPECT_EQ(object.References, 1);
    }
    EXPECT_EQ(object.References, 0);
}

TEST(Holders, EmptyHolderResetTwiceDoesNothing)
{
    TOmRefHolder<TCounted> empty;
    empty.Reset();
    empty.Reset();
    EXPECT_FALSE(empty);
    TOmRefHolder<TCounted> fromNull(nullptr);
    fromNull.Reset();
    EXPECT_EQ(fromNull.Get(), nullptr);
}

TEST(Holders, DeletePolicyOwnsTheObject)
{
    int deleted = 0;
    {
        TOmRefHolder<TCounted, TOmDeletePolicy<TCounted>> holder(new TCounted{0, &deleted});
        // This policy takes ownership without calling AddRef, so the count stays at its initial 0.
        EXPECT_EQ(holder->References, 0);
        TOmRefHolder<TCounted, TOmDeletePolicy<TCounted>> moved = std::move(holder);
        // Resetting the moved-from holder must not delete the object; the one deletion comes when
        // the scope ends.
        holder.Reset();
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

}  // namespace
