/*
 * Checks named singletons held by one global manager: registration, lookup, replacement and the
 * stop of the platform. Create runs the start step, makes the manager and runs the create step.
 * OmPlatformStop runs the destroy step, destroys the registered objects, asks parked ones again
 * after a pause, and runs the stop step with the manager gone. Objects, pauses and steps write to
 * the shared gTrace, so a test can compare one ordered list. Manager, trace and sleep function
 * outlive a test, which is why they are reset around each one.
 */
#include "om/Singleton.h"

#include "fixtures/services/log_sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> gTrace;
std::vector<uint32_t> gPauses;

// Takes the place of the real sleep, so the manager's pause is recorded but takes no time.
void RecordPause(uint32_t milliseconds)
{
    gPauses.push_back(milliseconds);
    gTrace.push_back("pause " + std::to_string(milliseconds));
}

// Refuses destruction as often as told, then agrees.
struct TObject : IOmSingletonLifecycle {
    explicit TObject(std::string name, int refusals = 0) : Name(std::move(name)), Refusals(refusals) {}
    ~TObject() override { gTrace.push_back("destroy " + Name); }
    void Start() override {}
    void Stop() override {}
    // Counts down with each call: with Refusals at 1 the first call gives false and the second
    // true. An object with 0 agrees at once.
    bool CanDestroy() override { return Refusals-- <= 0; }
    std::string Name;
    int Refusals;
};

// A pointer template argument needs an array with static storage, not a string literal. The same
// name is the key under which the object must be registered.
inline constexpr char OmTestName[] = "Test";
using TTestSingleton = TOmSingleton<TObject, OmTestName>;

void NoStep(uint8_t) {}

class SingletonTest : public testing::Test {
protected:
    void SetUp() override
    {
        gTrace.clear();
        gPauses.clear();
        // Installed before the manager exists, so that a stop within a test never really sleeps.
        TOmSingletonManager::SetSleepFunction(&RecordPause);
        // Empty delegates leave the platform without steps, so the trace holds just objects and
        // pauses.
        TOmSingletonManager::Create(TOmDelegate{}, TOmDelegate{}, TOmDelegate{}, TOmDelegate{}, 0);
        ASSERT_NE(Manager(), nullptr);
    }
    void TearDown() override
    {
        // Also reached by tests that stopped the platform themselves, which is fine because a
        // second stop does nothing.
        OmPlatformStop();
        TOmSingletonManager::SetSleepFunction(nullptr);
    }
    static TOmSingletonManager* Manager() { return TOmSingletonManager::Instance(); }

    TLogSandbox Log;
};

TEST_F(SingletonTest, RegisterFindUnregister)
{
    auto* object = new TObject("a");
    Manager()->Register("a", OmMakeSingletonEntry(object));
    EXPECT_EQ(Manager()->Find("a").Object, object);
    EXPECT_EQ(Manager()->Find("b").Object, nullptr);
    // An unknown name gives an empty entry, not an error, so a caller has to check Object before
    // using it.
    EXPECT_FALSE(Manager()->Find("b").Destroy.IsSet());
    Manager()->Unregister("a");
    EXPECT_EQ(gTrace, std::vector<std::string>{"destroy a"});
    EXPECT_EQ(Manager()->Find("a").Object, nullptr);

    // An unknown name does nothing and logs nothing.
    Manager()->Unregister("a");
    Manager()->Unregister("never");
    EXPECT_EQ(gTrace.size(), 1u);
    EXPECT_TRUE(Log.Entries().empty());
}

TEST_F(SingletonTest, RegisteringANameAgainDestroysTheFirstObjectFirst)
{
    // A derived destructor's body runs before its base's, so the result of the lookup is traced
    // ahead of "destroy first". Find is called here from inside Register, so Register must not
    // hold a lock that would block it.
    struct TWatcher : TObject {
        using TObject::TObject;
        ~TWatcher() override
        {
            // The replacement is not stored yet while the first object goes.
            gTrace.push_back(TOmSingletonManager::Instance()->Find("a").Object ? "replaced" : "empty");
        }
    };
    Manager()->Register("a", OmMakeSingletonEntry<TObject>(new TWatcher("first")));
    auto* second = new TObject("second");
    Manager()->Register("a", OmMakeSingletonEntry(second));
    EXPECT_EQ(gTrace, (std::vector<std::string>{"empty", "destroy first"}));
    EXPECT_EQ(Manager()->Find("a").Object, second);
}

TEST_F(SingletonTest, EntriesWithoutCallbacks)
{
    int plain = 0;
    TOmSingletonEntry entry;
    // The object is a stack variable and the entry has no Destroy, so the manager must forget it
    // without freeing it.
    entry.Object = &plain;
    Manager()->Register("plain", entry);  // may always go, nothing to run
    Manager()->Register("none", TOmSingletonEntry{});
    Manager()->Unregister("plain");
    Manager()->Unregister("none");
    EXPECT_EQ(Manager()->Find("plain").Object, nullptr);
    EXPECT_TRUE(Log.Entries().empty());
}

TEST_F(SingletonTest, RefusingObjectsAreParkedRetriedAndLeaked)
{
    // Refuses once: it survives being replaced below and agrees when the stop asks again.
    auto* agrees = new TObject("agrees later", 1);
    // Refuses more often than it is asked, so it outlives the manager and the test has to delete
    // it at the end.
    auto* refuses = new TObject("refuses", 100);
    Manager()->Register("x", OmMakeSingletonEntry(agrees));
    Manager()->Register("x", OmMakeSingletonEntry(refuses));  // parks the first as x0
    Manager()->Register("stays", OmMakeSingletonEntry(new TObject("stays")));
    Manager()->Unregister("x");  // parks the second as x1
    EXPECT_TRUE(gTrace.empty());

    // The stop first destroys what is still registered, then pauses once and asks the parked
    // objects again: x0 agrees, while x1 refuses and is given up.
    OmPlatformStop();
    EXPECT_EQ(Manager(), nullptr);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"destroy stays", "pause 2000", "destroy agrees later"}));
    EXPECT_EQ(refuses->Name, "refuses");  // left alive

    // The first two entries carry the registered name x, one for each object parked; the last
    // carries the parking key x1.
    const std::vector<TLogEntry> expected = {
        {"OmbrelServer", "OmSingletonManager", "DEBUG", "Unable to destroy living singleton (x) on first attempt."},
        {"OmbrelServer", "OmSingletonManager", "DEBUG", "Unable to destroy living singleton (x) on first attempt."},
        {"OmbrelServer", "OmSingletonManager", "DEBUG", "Unable to destroy singleton (x1), letting it leak."},
    };
    EXPECT_EQ(Log.Entries(), expected);
    delete refuses;
}

TEST_F(SingletonTest, NoPauseWithoutParkedObjects)
{
    Manager()->Register("b", OmMakeSingletonEntry(new TObject("b")));
    Manager()->Register("a", OmMakeSingletonEntry(new TObject("a")));
    OmPlatformStop();
    // The object a goes first although b was registered first.
    EXPECT_EQ(gTrace, (std::vector<std::string>{"destroy a", "destroy b"}));
    EXPECT_TRUE(gPauses.empty());
}

TEST_F(SingletonTest, ParkedKeysNeverCollide)
{
    // "a1" parked first takes "a10"; ten parked objects later "a" would make "a10" again.
    Manager()->Register("a1", OmMakeSingletonEntry(new TObject("a1-0", 1)));
    // Uses up the object's one refusal, which parks it; the stop will then find it willing.
    Manager()->Unregister("a1");
    for (int i = 0; i < 10; ++i) {
        Manager()->Register("a", OmMakeSingletonEntry(new TObject("a-" + std::to_string(i), 1)));
        Manager()->Unregister("a");
    }
    // If two parked objects shared a key, one would drop out of sight and its destruction would be
    // missing from the trace.
    OmPlatformStop();
    EXPECT_EQ(gTrace.size(), 12u);  // the pause and all eleven objects
}

TEST_F(SingletonTest, AccessorReportsMissingSingletons)
{
    // The argument decides whether a miss is logged; the result is null either way.
    EXPECT_EQ(TTestSingleton::Instance(false), nullptr);
    EXPECT_TRUE(Log.Entries().empty());
    EXPECT_EQ(TTestSingleton::Instance(true), nullptr);
    EXPECT_EQ(Log.Entries(), (std::vector<TLogEntry>{{"OmbrelServer", "OmSingleton", "ERROR",
                                                       "Trying to access a singleton that has already been destroyed (Test)"}}));
    auto* object = new TObject("test");
    Manager()->Register(OmTestName, OmMakeSingletonEntry(object));
    EXPECT_EQ(TTestSingleton::Instance(), object);
}

// The platform's steps and what they see.
void StartStep(uint8_t flag)
{
    // The suffix records whether the manager exists at this moment: not yet in the start step, but
    // already in the create step.
    gTrace.push_back("start " + std::to_string(flag) + (TOmSingletonManager::Instance() ? " manager" : ""));
}
void CreateStep(uint8_t flag)
{
    gTrace.push_back("create " + std::to_string(flag) + (TOmSingletonManager::Instance() ? " manager" : ""));
    TOmSingletonManager::Instance()->Register("z", OmMakeSingletonEntry(new TObject("z")));
}
// Kept so that the test can show the dropped object is still alive, and delete it.
TObject* gLate = nullptr;
void DestroyStep(uint8_t flag)
{
    gTrace.push_back("destroy step " + std::to_string(flag));
    // Registrations while stopping are dropped: neither stored nor destroyed.
    gLate = new TObject("late");
    TOmSingletonManager::Instance()->Register("late", OmMakeSingletonEntry(gLate));
    // The manager can still be reached and searched in this step, though it takes no new objects.
    gTrace.push_back(TOmSingletonManager::Instance()->Find("late").Object ? "late stored" : "late dropped");
}
void StopStep(uint8_t flag)
{
    gTrace.push_back("stop " + std::to_string(flag) + (TOmSingletonManager::Instance() ? " manager" : ""));
}

TEST(SingletonPlatform, StepsRunOnceInOrder)
{
    TLogSandbox log("", false);
    gTrace.clear();
    TOmSingletonManager::SetSleepFunction(&RecordPause);
    const TOmDelegate start = OmMakeDelegate(&StartStep);
    const TOmDelegate create = OmMakeDelegate(&CreateStep);
    const TOmDelegate destroy = OmMakeDelegate(&DestroyStep);
    const TOmDelegate stop = OmMakeDelegate(&StopStep);
    TOmSingletonManager::Create(start, create, destroy, stop, 7);
    EXPECT_EQ(TOmSingletonManager::Instance()->PlatformFlag(), 7);
    // A second start does nothing, and its steps are not kept.
    const TOmDelegate none = OmMakeDelegate(&NoStep);
    // The running platform keeps flag 7 and its own steps. Had the two empty ones replaced them,
    // the trace of the stop below would lack the destroy and stop lines.
    TOmSingletonManager::Create(start, create, none, none, 9);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"start 7", "create 7 manager"}));

    gTrace.clear();
    EXPECT_EQ(OmPlatformStop(), 0);
    // The create step's object z goes after the destroy step and before the stop step, whose line
    // has no suffix because the manager is gone.
    EXPECT_EQ(gTrace, (std::vector<std::string>{"destroy step 7", "late dropped", "destroy z", "stop 7"}));
    EXPECT_EQ(gLate->Name, "late");
    delete gLate;

    gTrace.clear();
    // A second stop returns 0 as well, but runs no step.
    EXPECT_EQ(OmPlatformStop(), 0);
    EXPECT_TRUE(gTrace.empty());
    EXPECT_EQ(TTestSingleton::Instance(false), nullptr);
    TOmSingletonManager::SetSleepFunction(nullptr);
}

}  // namespace

namespace {

// Guards gTrace while the lookup thread and the stopping thread can both add to it.
std::mutex gLookupLock;
// Kernel id of the lookup thread, 0 until the thread has stored it.
std::atomic<pid_t> gLookupThread{0};
std::thread gLookup;

// Whether the thread sleeps (in the lookup's pause) rather than runs.
bool Sleeping(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may contain some itself, so the last one counts.
    // The state letter follows after a space, as in "(name) S", hence end + 2.
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Starts a lookup as the platform stops and returns once it is held up
// between reading the manager and using it.
void LookUpDuringTheStop(uint8_t)
{
    // Started from the destroy step, while the manager can still be read.
    gLookup = std::thread([] {
        gLookupThread.store(gettid());
        const bool found = TTestSingleton::Instance(false) != nullptr;
        std::lock_guard guard(gLookupLock);
        gTrace.push_back(found ? "lookup found" : "lookup missed");
    });
    // Waits for the id first, since there is no thread to ask about before that, and then for the
    // sleep that shows the lookup is in its pause.
    while (gLookupThread.load() == 0 || !Sleeping(gLookupThread.load()))
        std::this_thread::yield();
}

void DestroyTraced(void* object)
{
    // The object's destructor adds to gTrace, so it has to run under the same lock as the lookup's
    // entry.
    std::lock_guard guard(gLookupLock);
    delete static_cast<TObject*>(object);
}

}  // namespace

// A lookup that read the manager before the stop cleared it holds the manager
// until it has used it: the stop deletes it, with what it holds, only after.
TEST(SingletonPlatform, LookupHoldsTheManagerUntilItHasUsedIt)
{
    ::setenv("OMBREL_TEST_STOP_LOOKUP_PAUSE_MS", "150", 1);
    TLogSandbox log("", false);
    gTrace.clear();
    TOmSingletonManager::Create(TOmDelegate{}, TOmDelegate{}, OmMakeDelegate(&LookUpDuringTheStop), TOmDelegate{}, 0);
    TOmSingletonEntry entry = OmMakeSingletonEntry(new TObject("test"));
    // Replaces the usual deletion with the one that takes the lock.
    entry.Destroy = OmMakeDelegate(&DestroyTraced);
    TOmSingletonManager::Instance()->Register(OmTestName, entry);
    OmPlatformStop();
    // The trace is read below without the lock, so the thread must have ended.
    gLookup.join();
    EXPECT_EQ(gTrace, (std::vector<std::string>{"lookup found", "destroy test"}));
    ::unsetenv("OMBREL_TEST_STOP_LOOKUP_PAUSE_MS");
}
