// The shared store on a private PostgreSQL cluster, as two servers of a fleet
// use it: each server is a store of its own over the same database.
#include "om/PgStoreBackEnd.h"
#include "om/SessionStore.h"

#include "PgCluster.h"
#include "test_slowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TOutcome = TOmSessionStore::TPutOutcome;
using TClaimOutcome = TOmSessionStore::TClaimOutcome;

const TOmStoreKey Alice{"alice", "Notes"};

std::string Connection()
{
    return std::string("service=ombrel_test user=") + PgCluster::AppUser + " password='" + PgCluster::AppPassword + "'";
}

std::unique_ptr<TOmSessionStore> Server(std::chrono::milliseconds timeout = 5s, std::size_t limit = 1 << 20)
{
    TOmSessionStore::TOptions options;
    options.Timeout = timeout;
    options.Retry = 200ms;
    options.Limit = limit;
    return std::make_unique<TOmSessionStore>(std::make_unique<TOmPgStoreBackEnd>(Connection(), timeout), options);
}

TOutcome PutNow(TOmSessionStore& store, const TOmStoreKey& key, int64_t at, const std::string& bytes)
{
    std::promise<TOutcome> done;
    store.Put(key, at, std::make_shared<const std::string>(bytes), [&done](TOutcome outcome, const std::string& why) {
        if (!why.empty())
            ADD_FAILURE() << "not written: " << why;
        done.set_value(outcome);
    });
    return done.get_future().get();
}

TOmSessionStore::TClaimAnswer ClaimNow(TOmSessionStore& store, const TOmStoreKey& key, int64_t known = 0)
{
    std::promise<TOmSessionStore::TClaimAnswer> done;
    store.Claim(key, known, [&done](TOmSessionStore::TClaimAnswer answer) { done.set_value(std::move(answer)); });
    return done.get_future().get();
}

std::string Rows(const std::string& where = "true")
{
    return TestCluster().Psql("SELECT count(*) FROM ombrel_parked_sessions WHERE " + where).at(0);
}

bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = 10s * om_test::kSlowdown)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Both servers claim the one parked session at the same moment, many times
// over: each time exactly one takes it, with its bytes.
TEST(SharedStore, TwoServersClaimingOneSessionAtOnceResumeItOnce)
{
    TestCluster();
    const auto a = Server();
    const auto b = Server();
    ASSERT_EQ(PutNow(*a, Alice, 1000, "parked"), TOutcome::Written);
    for (int round = 0; round < 30; ++round) {
        std::barrier start(2);
        const auto claim = [&start](TOmSessionStore& store) {
            start.arrive_and_wait();
            return ClaimNow(store, Alice);
        };
        auto onA = std::async(std::launch::async, claim, std::ref(*a));
        auto onB = std::async(std::launch::async, claim, std::ref(*b));
        const TOmSessionStore::TClaimAnswer answers[] = {onA.get(), onB.get()};
        int claimed = 0;
        for (const auto& answer : answers) {
            ASSERT_NE(answer.Outcome, TClaimOutcome::Unavailable) << answer.Reason;
            if (answer.Outcome == TClaimOutcome::Claimed) {
                ++claimed;
                ASSERT_TRUE(answer.Claimed.Bytes);
                EXPECT_EQ(*answer.Claimed.Bytes, "parked");
            }
        }
        ASSERT_EQ(claimed, 1) << "round " << round;
        // Not resumed after all: it stays for the next claim.
        TOmSessionStore& holder = answers[0].Outcome == TClaimOutcome::Claimed ? *a : *b;
        holder.Release(answers[0].Outcome == TClaimOutcome::Claimed ? answers[0].Claimed : answers[1].Claimed);
        ASSERT_TRUE(Eventually([] { return Rows("claim IS NULL") == "1"; }));
    }
    // Resumed: it leaves the store, and no one else gets it.
    const auto answer = ClaimNow(*b, Alice);
    ASSERT_EQ(answer.Outcome, TClaimOutcome::Claimed);
    b->Finish(answer.Claimed);
    ASSERT_TRUE(Eventually([] { return Rows() == "0"; }));
    EXPECT_EQ(ClaimNow(*a, Alice).Outcome, TClaimOutcome::None);
}

// A user parks on A, then on B: whatever A still holds, the store gives the
// newest park, and an older one written late never replaces it.
TEST(SharedStore, TheNewestParkIsResumedAndAnOlderOneNeverReplacesIt)
{
    TestCluster();
    const auto a = Server();
    const auto b = Server();
    ASSERT_EQ(PutNow(*a, Alice, 1000, "on-first"), TOutcome::Written);
    ASSERT_EQ(PutNow(*b, Alice, 2000, "on-second"), TOutcome::Written);
    EXPECT_EQ(PutNow(*a, Alice, 1000, "on-first"), TOutcome::Newer);
    const auto answer = ClaimNow(*a, Alice, 1000);
    ASSERT_EQ(answer.Outcome, TClaimOutcome::Claimed);
    EXPECT_EQ(answer.Claimed.ParkedAtMs, 2000);
    ASSERT_TRUE(answer.Claimed.Bytes);
    EXPECT_EQ(*answer.Claimed.Bytes, "on-second");
    a->Release(answer.Claimed);
    ASSERT_TRUE(Eventually([] { return Rows("claim IS NULL") == "1"; }));
    // The claimer that holds the park already gets no bytes for it.
    const auto known = ClaimNow(*b, Alice, 2000);
    ASSERT_EQ(known.Outcome, TClaimOutcome::Claimed);
    EXPECT_FALSE(known.Claimed.Bytes);
    EXPECT_TRUE(known.Claimed.Problem.empty());
}

// Expiry runs on any server; a park over the size limit is named, not sent.
TEST(SharedStore, ExpiryHoldsAcrossServersAndALargeParkIsNotSent)
{
    TestCluster();
    const auto a = Server(5s, 100);
    const auto b = Server(5s, 100);
    ASSERT_EQ(PutNow(*a, {"old", "Notes"}, 1000, "old"), TOutcome::Written);
    ASSERT_EQ(PutNow(*a, {"big", "Notes"}, 5000, std::string(101, 'x')), TOutcome::Written);
    std::promise<std::vector<TOmExpired>> expired;
    b->Expire(2000, 10, [&expired](std::vector<TOmExpired> gone) { expired.set_value(std::move(gone)); });
    const std::vector<TOmExpired> gone = expired.get_future().get();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].Key, (TOmStoreKey{"old", "Notes"}));
    EXPECT_EQ(gone[0].ParkedAtMs, 1000);
    EXPECT_EQ(ClaimNow(*a, {"old", "Notes"}).Outcome, TClaimOutcome::None);
    const auto big = ClaimNow(*a, {"big", "Notes"});
    ASSERT_EQ(big.Outcome, TClaimOutcome::Claimed);
    EXPECT_FALSE(big.Claimed.Bytes);
    EXPECT_NE(big.Claimed.Problem.find("larger than the limit of 100 bytes (101 bytes)"), std::string::npos)
        << big.Claimed.Problem;
}

// A frozen database: a claim is answered by its deadline, a park is said
// not written (with the reason) and written once the database answers again.
TEST(SharedStore, AFrozenDatabaseDelaysNoCallPastItsDeadline)
{
    TestCluster();
    const auto store = Server(1s);
    ASSERT_EQ(PutNow(*store, {"warm", "Notes"}, 1000, "up"), TOutcome::Written);
    std::string reason;
    {
        PgFrozen frozen(TestCluster());
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(ClaimNow(*store, Alice).Outcome, TClaimOutcome::Unavailable);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s + 1s * om_test::kSlowdown);
        std::promise<std::string> failed;
        store->Put(Alice, 3000, std::make_shared<const std::string>("kept"),
                   [&failed](TOutcome outcome, const std::string& why) {
                       if (outcome == TOutcome::Failed)
                           failed.set_value(why);
                   });
        reason = failed.get_future().get();
        EXPECT_FALSE(store->IsAvailable());
        // While it is away, a claim is answered at once.
        const auto again = std::chrono::steady_clock::now();
        EXPECT_EQ(ClaimNow(*store, Alice).Outcome, TClaimOutcome::Unavailable);
        EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms * om_test::kSlowdown);
    }
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(store->WaitWritten(std::chrono::steady_clock::now() + 10s * om_test::kSlowdown));
    EXPECT_TRUE(Eventually([] { return Rows("user_name = 'alice' AND parked_at = 3000") == "1"; }))
        << reason << "; available " << store->IsAvailable() << ", unwritten " << store->Unwritten();
}

// The database down when the server starts: parks wait in memory and are
// written once it is up.
TEST(SharedStore, ADatabaseDownAtTheStartTakesTheParksOnceItIsUp)
{
    TestCluster();
    TestCluster().Stop();
    const auto store = Server(1s);
    std::atomic<int> failed{0};
    for (const char* user : {"u1", "u2", "u3"})
        store->Put({user, "Notes"}, 1000, std::make_shared<const std::string>(user),
                   [&failed](TOutcome outcome, const std::string&) { failed += outcome == TOutcome::Failed; });
    EXPECT_TRUE(Eventually([&] { return failed == 3; }));
    EXPECT_FALSE(store->IsAvailable());
    EXPECT_EQ(store->Unwritten(), 3u);
    TestCluster().Start();
    EXPECT_TRUE(Eventually([&] { return store->Unwritten() == 0; }));
    EXPECT_EQ(Rows(), "3");
    EXPECT_TRUE(store->IsAvailable());
}

}  // namespace
