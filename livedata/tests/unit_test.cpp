// The library's internal classes, linked from its static library.
#include <compat/rpc_uuid.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "live_data.h"
#include "locks.h"
#include "manager.h"
#include "registry.h"
#include "subscription.h"
#include "supplier.h"
#include "supplier_manager.h"
#include "tags.h"

namespace {

// Exercises the library's classes one by one, from locks, tags and items up to suppliers and the
// manager. The helpers make ownership visible: one item counts its destruction, one supplier
// counts what it is handed, and one listener counts the values it receives. The tests then compare
// these counts with reference counts and table sizes. The table of suppliers is shared by the
// process and checked by absolute size, so a test that registers a supplier must take it out again
// before it ends.
const char* const kIdA = "11111111-0000-4000-8000-000000000001";
const char* const kIdB = "22222222-0000-4000-8000-000000000002";

// Counts its own destruction.
class CountedItem : public TRtDataItem {
 public:
    // The counter is borrowed and must outlive the item. It is atomic because the last reference
    // may be dropped on another thread.
    CountedItem(const char* tag, std::atomic<int>* destroyed) : TRtDataItem(TRtTag(tag)), destroyed_(destroyed) {}
    ~CountedItem() override { ++*destroyed_; }

 private:
    std::atomic<int>* destroyed_;
};

// A supplier without a library: keys items by text and counts hand-overs.
class FakeSupplier : public TRtSupplier {
 public:
    // The base starts with an empty key functor, because the real one is bound to this object. The
    // body sets it before registration makes the supplier findable. Passing false keeps the
    // supplier out of the shared table, for tests that hand it over by pointer.
    explicit FakeSupplier(const char* id, bool registered = true) : TRtSupplier(KeyFunctor(), TRtSupplierId(id)) {
        key_ = makeFunctor(*this, &FakeSupplier::ItemKey);
        if (registered) TRtSupplierManager::Add(this);
    }
    void AddSubscription(TRtSubscription* subscription) override {
        table_[Key(subscription->GetItem())] = subscription;
        ++added;
    }
    // Counts the call even if the key was not in the table, so a double removal shows up in the
    // count.
    void RemoveSubscription(TRtSubscription* subscription) override {
        table_.erase(Key(subscription->GetItem()));
        ++removed;
    }
    int added = 0;
    int removed = 0;

 private:
    // The text is taken as it stands, so "y" and "Y" are two entries. The supplier id can be
    // ignored because the table belongs to one supplier.
    std::string ItemKey(const TRtItemId& item, const TRtSupplierId&) const { return item.GetText(); }
};

// Two functions with one signature, so that comparing functors has to look at the function and not
// just its type.
void Ignore(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {}
void Other(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {}

// Twice is const, returns a value and depends on the object, so a functor test can check all three
// at once.
struct Listener {
    int calls = 0;
    void OnValue(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) { ++calls; }
    void Another(const TRtItemId&, const TRtSupplierId&, TRtDataPtr) {}
    int Twice(int x) const { return 2 * x + calls; }
};

// A new list starts with one reference and the pointer adds its own. Releasing the first leaves
// the returned value as sole owner; without that the list would leak. The item needs no release
// here, since the list takes it over.
TRtDataPtr NewValue(const char* tag = "aaaaaaaa-0000-4000-8000-000000000000") {
    auto* list = new TRtDataItemList;
    list->SetItem(new TRtDataItem(TRtTag(tag)));
    TRtDataPtr value(list);
    list->Release();
    return value;
}

}  // namespace

TEST(LiveDataLocks, GuardIsReentrantAndReleasedByExceptions) {
    TRtSimpleCriticalSection lock;
    std::atomic<bool> otherGotIt{false};
    // Declared outside the block so that it can be joined after the lock is free. Joining inside
    // would deadlock, as the thread waits for the lock held here.
    std::thread other;
    {
        TRtLockGuard outer(lock);
        {
            TRtLockGuard inner(lock);
            EXPECT_EQ(2, lock.Depth());
        }
        other = std::thread([&] {
            TRtLockGuard guard(lock);
            otherGotIt = true;
        });
        // Gives the thread time to reach the lock. A thread that starts late cannot fail the check
        // below, because the outer guard is still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherGotIt);  // still held once
    }
    other.join();
    EXPECT_TRUE(otherGotIt);
    try {
        TRtLockGuard guard(lock);
        throw 1;
    } catch (int) {
    }
    // Needs a thread of its own: the lock is reentrant, so this thread could enter again even if
    // the exception had left it held. In that case the join would hang.
    std::thread([&] { TRtLockGuard guard(lock); }).join();
}

TEST(LiveDataChecks, NameTheConditionAndGoOn) {
    struct Case {
        const char* name;
        std::function<void()> action;
        // Compared as exact text, so rewording a check in the library means changing it here too.
        const char* condition;
    } cases[] = {
        {"tag from plain text", [] { TRtTag tag("not a uuid"); }, "res == RPC_S_OK"},
        {"uuid of a plain item", [] { TRtItemId("plain").GetUuid(); }, "GetIsUuid()"},
        {"removing an absent tag",
         [] { EXPECT_EQ(0u, TRtDataItemMap().Remove(TRtTag("aaaaaaaa-0000-4000-8000-000000000000"))); },
         "Contains(tag)"},
        {"null receiver", [] { EXPECT_FALSE(NewValue().GetItem(nullptr, kRtTag201f5a10)); }, "item != 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        c.action();
        // The whole output is compared, so a missing message, a second one or other text on stderr
        // fails the case. Getting here at all shows that the failed check did not end the process.
        EXPECT_EQ(std::string("live_data: internal check failed: ") + c.condition + "\n",
                  testing::internal::GetCapturedStderr());
    }
}

TEST(LiveDataTags, OrderFollowsTheUuidFieldsOfPythonsOracle) {
    std::vector<std::pair<TRtTag, std::string>> tags;
    FILE* pipe = popen("python3 " UUID_ORACLE_SCRIPT " 20", "r");
    ASSERT_NE(nullptr, pipe);
    char line[256];
    // Each line holds four fields: the UUID text, its bytes, a sort key and the expected hash. The
    // bytes are read just to reach the fields after them.
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string text, bytes, key;
        unsigned hash;
        in >> text >> bytes >> key >> hash;
        TRtTag tag(text.c_str());
        EXPECT_EQ(hash, tag.Hash()) << text;
        tags.emplace_back(tag, key);
    }
    pclose(pipe);
    // The pipe opens even if the script cannot run, and then yields no lines. Without this check
    // the comparisons below would pass on an empty list.
    ASSERT_GT(tags.size(), 300u);
    auto byTag = tags;
    std::sort(byTag.begin(), byTag.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto byFields = tags;
    std::sort(byFields.begin(), byFields.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // Compares the keys and not the positions of the tags, because std::sort may order equal tags
    // either way.
    for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(byFields[i].second, byTag[i].second);

    const TRtTag lower("a4643ee0-9c81-11d0-9737-0060975e770c");
    const TRtTag upper("A4643EE0-9C81-11D0-9737-0060975E770C");
    EXPECT_TRUE(lower <= upper && lower >= upper && !(lower < upper) && !(lower > upper));
    EXPECT_TRUE(kRtTag201f5a10 < kRtTag201f5a11 && kRtTag201f5a12 > kRtTag201f5a11);
}

TEST(LiveDataItems, NilItemIsSharedAndNeverFreed) {
    TRtDataItemPtr a, b;
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_TRUE(IsEqualGUID(TRtTag(kRtNilItemTag).GetUuid(), a->GetTag().GetUuid()));
    // The nil item is shared by pointers outside this test, so its count has no fixed value. Only
    // the change is checked.
    const int32_t count = a->GetRefCount();
    { TRtDataItemPtr c = a; EXPECT_EQ(count + 1, a->GetRefCount()); }
    EXPECT_EQ(count, a->GetRefCount());
    // A null pointer is turned into the nil item, so the result can be dereferenced like the
    // others.
    TRtDataItemPtr fromNull(static_cast<TRtDataItem*>(nullptr));
    EXPECT_EQ(a.Get(), fromNull.Get());
}

TEST(LiveDataItems, MapSetGetRemove) {
    // Declared before the map, so it still exists when the map frees its remaining item at the end
    // of the test.
    std::atomic<int> destroyed{0};
    const char* tagA = "aaaaaaaa-0000-4000-8000-000000000000";
    const char* tagB = "bbbbbbbb-0000-4000-8000-000000000000";
    TRtDataItemMap map;
    EXPECT_TRUE(map.IsEmpty());
    auto* first = new CountedItem(tagA, &destroyed);
    map.Set(first);
    map.Set(new CountedItem(tagA, &destroyed));  // replaces and frees the first
    EXPECT_EQ(1, destroyed);
    map.Set(new CountedItem(tagB, &destroyed));
    EXPECT_EQ(2u, map.Count());

    TRtDataItemPtr out;
    // Remembered to show that a failed lookup leaves the receiver as it was.
    TRtDataItem* nil = out.Get();
    EXPECT_FALSE(map.Get(TRtTag("cccccccc-0000-4000-8000-000000000000"), out));
    EXPECT_EQ(nil, out.Get());
    EXPECT_TRUE(map.Get(TRtTag(tagB), out));
    // One reference belongs to the map and one to the receiver.
    EXPECT_EQ(2, out->GetRefCount());
    EXPECT_EQ(1u, map.Remove(TRtTag(tagB)));
    EXPECT_EQ(1, destroyed.load());  // still held by out
    // Drops the last reference to the second tag's item. The total of 2 is that item and the
    // replaced one; the other item is still in the map.
    out = TRtDataItemPtr();
    EXPECT_EQ(2, destroyed);
}

TEST(LiveDataItems, ReleasedOnManyThreadsDestroyedOnce) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> destroyed{0};
        std::vector<std::thread> threads;
        {
            // This reference goes at the end of the block, while the threads may still be running,
            // so the last release can fall on any of them.
            TRtDataItemPtr shared(new CountedItem("aaaaaaaa-0000-4000-8000-000000000000", &destroyed));
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([copy = shared] {
                    // Takes and drops a reference 200 times, which makes 800 pairs over the four
                    // threads in a round.
                    for (int j = 0; j < 200; ++j) TRtDataItemPtr again = copy;
                });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(1, destroyed);
    }
}

TEST(LiveDataLists, CountedPointers) {
    TRtDataPtr none;
    TRtDataItemPtr receiver;
    TRtDataItem* nil = receiver.Get();
    const TRtTag tag("aaaaaaaa-0000-4000-8000-000000000000");
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.Contains(tag));
    EXPECT_FALSE(none.GetItem(&receiver, tag));
    EXPECT_EQ(nil, receiver.Get());

    auto* list = new TRtDataItemList;
    EXPECT_EQ(1, list->GetRefCount());
    TRtDataPtr value(list);
    list->Release();
    // The pointer now has a list, but one without items, and that counts as empty too.
    EXPECT_TRUE(value.IsEmpty());
    std::atomic<int> destroyed{0};
    value->SetItem(new CountedItem("aaaaaaaa-0000-4000-8000-000000000000", &destroyed));
    auto* later = new CountedItem("aaaaaaaa-0000-4000-8000-000000000000", &destroyed);
    value->SetItem(later);
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(1u, list->GetDataItems()->Count());
    EXPECT_TRUE(value.GetItem(&receiver, tag));
    EXPECT_EQ(later, receiver.Get());
    EXPECT_FALSE(value.IsEmpty());

    {
        TRtDataPtr copy = value;
        EXPECT_EQ(2, list->GetRefCount());
        // Self-assignment must not free the list or change its count, which stays at 2 for value
        // and copy.
        copy = copy;
        copy = value;
        EXPECT_EQ(2, list->GetRefCount());
    }
    EXPECT_EQ(1, list->GetRefCount());
    // The receiver still holds the later item. Unless it lets go first, freeing the list would
    // leave the destruction count at 1.
    receiver = TRtDataItemPtr();
    value = TRtDataPtr();  // the last pointer frees the list and its items
    EXPECT_EQ(2, destroyed);
}

TEST(LiveDataFunctors, EqualityAndCalls) {
    Listener one, two;
    struct Case {
        const char* name;
        TRtCallback a, b;
        bool equal;
    } cases[] = {
        {"same function", makeFunctor(&Ignore), makeFunctor(&Ignore), true},
        {"two functions", makeFunctor(&Ignore), makeFunctor(&Other), false},
        {"same member, same object", makeFunctor(one, &Listener::OnValue), makeFunctor(one, &Listener::OnValue), true},
        {"same member, two objects", makeFunctor(one, &Listener::OnValue), makeFunctor(two, &Listener::OnValue), false},
        {"two members, one object", makeFunctor(one, &Listener::OnValue), makeFunctor(one, &Listener::Another), false},
        {"function and member", makeFunctor(&Ignore), makeFunctor(one, &Listener::OnValue), false},
        {"member and function", makeFunctor(one, &Listener::OnValue), makeFunctor(&Ignore), false},
        {"two empty", TRtCallback(), TRtCallback(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.equal, c.a == c.b) << c.name;

    TRtCallback callback = makeFunctor(one, &Listener::OnValue);
    EXPECT_FALSE(callback.IsEmpty());
    callback("item", TRtSupplierId(), TRtDataPtr());
    EXPECT_EQ(1, one.calls);
    callback.Clear();
    EXPECT_TRUE(callback.IsEmpty());
    EXPECT_EQ(TRtCallback(), callback);
    const Listener& constant = one;
    // Gives 2 * 3 plus the one call counted above, which is 7, so the functor reached this very
    // object through a const reference.
    EXPECT_EQ(7, makeFunctor(constant, &Listener::Twice)(3));
}

TEST(LiveDataIdentifiers, ItemsSuppliersAndSubscriptions) {
    const char* text = "201f5a10-a17c-11d0-9740-0060975e76ef";
    const TRtItemId uuidItem(text);
    EXPECT_EQ(1, uuidItem.GetIsUuid());
    const TRtItemId copy = uuidItem;
    EXPECT_EQ(1, copy.GetIsUuid());
    EXPECT_TRUE(IsEqualGUID(kRtTag201f5a10.GetUuid(), copy.GetUuid()));
    EXPECT_EQ(0, TRtItemId("plain name").GetIsUuid());
    // One leading space is enough to make the text a plain name.
    EXPECT_EQ(0, TRtItemId(" 201f5a10-a17c-11d0-9740-0060975e76ef").GetIsUuid());
    EXPECT_EQ("", TRtItemId(nullptr).GetText());

    TRtItemId upper("201F5A10-A17C-11D0-9740-0060975E76EF");
    TRtItemId set;
    set.SetUuid(upper.GetUuid());
    EXPECT_EQ(text, set.GetText());
    EXPECT_EQ(1, set.GetIsUuid());
    // SetUuid writes the text in lower case, and items compare by text. Two items with the same
    // UUID therefore differ if their letter case does.
    EXPECT_NE(upper, set);
    EXPECT_TRUE(TRtItemId("Item") != TRtItemId("item"));

    EXPECT_EQ(TRtSupplierId(), TRtSupplierId());
    // Text that is no UUID gives the same id as the default constructor.
    EXPECT_EQ(TRtSupplierId(), TRtSupplierId("not a uuid"));
    EXPECT_NE(TRtSupplierId(kIdA), TRtSupplierId(kIdB));
    EXPECT_FALSE(TRtSubscriptionId().IsValid());
}

TEST(LiveDataRegistry, FindCountAndRemoveAllFor) {
    TRtLockGuard guard(LibraryLock());  // subscriptions are freed when it is released
    FakeSupplier a(kIdA, false), b(kIdB, false);
    TRtSubscriptionRegistry registry;
    // Just a recognisable address that is not null and is not dereferenced. It shows that a failed
    // Find leaves its output alone.
    TRtSubscription* found = reinterpret_cast<TRtSubscription*>(&a);
    EXPECT_FALSE(registry.Find(&found, "x", a.GetId()));
    EXPECT_EQ(reinterpret_cast<TRtSubscription*>(&a), found);

    const TRtCallback callback = makeFunctor(&Ignore);
    // Create enters the subscription in the registry and hands it to the supplier, so the four
    // calls give a count of 4, three of them added to the first supplier.
    TRtSubscription* ax = TRtSubscription::Create(&a, "x", &registry, callback);
    TRtSubscription* bx = TRtSubscription::Create(&b, "x", &registry, callback);
    TRtSubscription::Create(&a, "y", &registry, callback);
    TRtSubscription::Create(&a, "Y", &registry, callback);
    EXPECT_EQ(4u, registry.Count());
    EXPECT_EQ(3, a.added);
    ASSERT_TRUE(registry.Find(&found, "x", b.GetId()));
    EXPECT_EQ(bx, found);
    ASSERT_TRUE(registry.Find(&found, "x", a.GetId()));
    EXPECT_EQ(ax, found);
    EXPECT_NE(ax->GetSerial(), bx->GetSerial());

    FakeSupplier none("33333333-0000-4000-8000-000000000003", false);
    registry.RemoveAllFor(&none);
    EXPECT_EQ(4u, registry.Count());
    // Takes x, y and Y of the first supplier and leaves x of the second, though the item name is
    // the same. The supplier is told of each removal, which empties its table.
    registry.RemoveAllFor(&a);
    EXPECT_EQ(1u, registry.Count());
    EXPECT_EQ(3, a.removed);
    EXPECT_EQ(0u, a.TableSize());
    EXPECT_FALSE(registry.HasSubscriptionsFor(a.GetId()));
    EXPECT_TRUE(registry.HasSubscriptionsFor(b.GetId()));
    bx->RemoveCallback(callback);  // the last callback destroys it
    EXPECT_EQ(0u, registry.Count());
    EXPECT_EQ(1, b.removed);
}

TEST(LiveDataSupplierManager, FindAddRemove) {
    // A null output is allowed when the caller just wants to know whether the supplier exists.
    EXPECT_FALSE(TRtSupplierManager::Find(nullptr, TRtSupplierId(kIdA)));
    auto* first = new FakeSupplier(kIdA);
    auto* second = new FakeSupplier(kIdA);  // same id
    auto* other = new FakeSupplier(kIdB);
    EXPECT_EQ(3u, TRtSupplierManager::Count());
    TRtSupplier* found = nullptr;
    ASSERT_TRUE(TRtSupplierManager::Find(&found, TRtSupplierId(kIdA)));
    // Of two suppliers with one id the lower address is found. The test takes the minimum because
    // the order of the allocations is not fixed.
    EXPECT_EQ(std::min<TRtSupplier*>(first, second), found);
    EXPECT_TRUE(TRtSupplierManager::Find(nullptr, TRtSupplierId(kIdB)));
    // Deleting a registered supplier also takes it out of the table, as the count of 0 below
    // shows.
    delete first;
    delete second;
    TRtSupplierManager::Remove(other);
    TRtSupplierManager::Remove(other);  // twice changes nothing
    EXPECT_EQ(0u, TRtSupplierManager::Count());
    EXPECT_FALSE(TRtSupplierManager::Find(nullptr, TRtSupplierId(kIdB)));
    delete other;
    auto* again = new FakeSupplier(kIdB);
    EXPECT_TRUE(TRtSupplierManager::Find(nullptr, TRtSupplierId(kIdB)));
    delete again;
}

TEST(LiveDataManager, LivesFromFirstSubscriptionToLastUnsubscription) {
    // Takes the library lock, since the manager's pointer is shared state.
    auto managerExists = [] {
        TRtLockGuard guard(LibraryLock());
        return TRtManager::Instance() != nullptr;
    };
    // Publishing without a subscription must not bring the manager to life.
    TRtManager::Publish("x", TRtSupplierId(kIdA), NewValue());
    EXPECT_FALSE(managerExists());

    auto* supplier = new FakeSupplier(kIdA);
    Listener one, two;
    TRtSubscriptionId a = TRtManager::Subscribe("x", supplier->GetId(), makeFunctor(one, &Listener::OnValue));
    TRtSubscriptionId b = TRtManager::Subscribe("x", supplier->GetId(), makeFunctor(two, &Listener::OnValue));
    // The same item and supplier share one subscription; the two ids differ in their callback.
    EXPECT_EQ(a.GetSubscription(), b.GetSubscription());
    {
        TRtLockGuard guard(LibraryLock());
        EXPECT_EQ(1u, TRtManager::Instance()->Registry().Count());
        // One delivery reaches both callbacks, so each listener counts 1.
        a.GetSubscription()->Deliver(NewValue());
    }
    EXPECT_EQ(1, one.calls);
    EXPECT_EQ(1, two.calls);
    TRtManager::UnSubscribe(a);
    EXPECT_TRUE(managerExists());
    TRtManager::UnSubscribe(b);
    EXPECT_FALSE(managerExists());
    // The supplier hears of the removal once, when the last callback goes, and not for each id.
    EXPECT_EQ(1, supplier->removed);
    // An id that outlived its subscription gives an empty value.
    EXPECT_TRUE(TRtManager::GetCurrentById(a).IsEmpty());

    char error[64];
    EXPECT_FALSE(TRtManager::UnloadSupplier(TRtSupplierId(kIdB), false, error));
    EXPECT_STREQ("Supplier not found", error);
    EXPECT_TRUE(managerExists());  // unloading creates it
    // The test must not delete the supplier after this.
    EXPECT_TRUE(TRtManager::UnloadSupplier(supplier->GetId(), false, error));  // deletes the supplier
    EXPECT_EQ(0u, TRtSupplierManager::Count());
}
