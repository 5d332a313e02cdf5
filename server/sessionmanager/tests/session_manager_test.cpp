/*
 * Exercises the session manager from making an identifier to shutting down, over a sandbox whose
 * fixture host records the calls it gets. A fixture test calls Begin, takes sessions through Get,
 * lets them go with Detach, moves a fake clock and mostly calls OnTimer by hand, so that expiry
 * needs no real waiting. Results are read from the manager's tables, the recorded host calls and
 * the sandbox's log. The clock, the singletons and the replaced random and sleep functions are
 * shared by the whole process, so TearDown puts them back, and the queue, the factory and the
 * manager must be taken down in the order Stop keeps.
 */
#include "om/SessionManager.h"

#include "app_sandbox.h"

#include "om/AppFactory.h"
#include "om/AttributeMap.h"
#include "om/Base64.h"
#include "om/BinaryFileStream.h"
#include "om/EventQueue.h"
#include "om/Figures.h"
#include "om/ParkedSessionFile.h"
#include "om/WallClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using app_test::TAppSandbox;

// Fixture host applications: Plain does not ask for authentication at once,
// Auth does; Throwing throws from Stop and from its teardown.
constexpr char Plain[] = "Alpha";
constexpr char Auth[] = "Beta";
constexpr char Throwing[] = "Throwing";

// In milliseconds, the unit of gNow and of the activity times compared with it.
constexpr int64_t Minute = 60000;
constexpr int64_t Start = 1778664600000;  // 2026-05-13 09:30:00 UTC

// Milliseconds since the epoch. Atomic because a test moves it while the event queue's workers or
// its own threads may be reading the clock.
std::atomic<int64_t> gNow{Start};

// Splits the fake time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
ACE_Time_Value TestClock()
{
    const int64_t now = gNow.load();
    return ACE_Time_Value(static_cast<time_t>(now / 1000), static_cast<suseconds_t>(now % 1000 * 1000));
}

// The change is announced after the new time is in place, so code that reacts to it reads the new
// value.
void SetNow(int64_t milliseconds)
{
    gNow = milliseconds;
    OmWallClockChanged();
}

// Reads the count by taking a reference and giving it back: AddRef answers the new count, so one
// less is what was held before. The session must be held by someone during the call, and the
// answer means little while other threads take or drop references.
int32_t References(TOmAppSession* session)
{
    const int32_t count = session->AddRef() - 1;
    session->Release();
    return count;
}

// The store's expiries and removals run on its own threads: true once `done` holds.
bool Eventually(const std::function<bool()>& done)
{
    // At most 1000 looks 10 ms apart, so about ten seconds. The look after the loop catches a
    // condition that came true during the last sleep.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Matches whole texts, unlike Mentions below, which looks for a part of a line.
size_t Count(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

// Begin is called by the test and not by SetUp, so one test can run through several sandboxes, as
// AHostCallThatWaitsHoldsUpNoOtherClient does with one for each case.
class SessionManagerTest : public ::testing::Test {
protected:
    // The fake clock is in place before Begin, so the manager is created under it.
    void SetUp() override { OmSetWallClock(&TestClock); }

    void TearDown() override
    {
        // Stop runs while the fake clock and the replaced functions are still in force, since
        // stopping may use them. The hooks go back to their defaults afterwards, for the next
        // test.
        Stop();
        TOmSessionManager::SetRandomSource(nullptr);
        TOmSessionManager::SetSleepFunction(nullptr);
        TOmSingletonManager::SetSleepFunction(nullptr);
        OmSetWallClock(nullptr);
        gNow = Start;
    }

    // A sandbox with the full fixture host, the event queue (not running) and
    // a registered manager that knows the factory.
    void Begin(const std::string& registry = "")
    {
        gNow = Start;
        FSandbox = std::make_unique<TAppSandbox>(registry);
        FSandbox->AddHosts({"full.so"});
        // The queue is registered before the manager is created, as the manager's periodic tick
        // runs on it. It is not started here, so until a test calls OmStartEventQueue a tick
        // happens when the test calls OnTimer itself.
        TOmEventQueue* queue = TOmEventQueue::Create();
        TOmSingletonManager::Instance()->Register(OmEventQueueName, OmMakeSingletonEntry(queue));
        FManager = TOmSessionManager::Create();
        TOmSingletonManager::Instance()->Register(OmSessionManagerName, OmMakeSingletonEntry(FManager));
        FManager->SetAppFactory(TOmAppFactory::Instance());
        FHelper = OmCreateSessionHelper();
    }

    // A new manager over the same folder, as the server's next start: it
    // opens the file store and reads which parked sessions it holds.
    void Reopen()
    {
        TOmSingletonManager* singletons = TOmSingletonManager::Instance();
        // The loop relies on GetTables giving a snapshot, because Detach changes which sessions
        // are in use while it runs.
        for (TOmAppSession* session : FManager->GetTables().InUse)
            session->Detach(false);
        // Stop comes before Unregister: a manager still held by its periodic event would outlive
        // its registration, as ShutdownAfterUnregisteringOnlyLogs shows.
        FManager->Stop();
        singletons->Unregister(OmSessionManagerName);
        FManager = TOmSessionManager::Create();
        singletons->Register(OmSessionManagerName, OmMakeSingletonEntry(FManager));
        // The sandbox and the factory are kept, so the hosts stay loaded and the log goes on
        // growing: Mentions counts the lines of all the runs within one test.
        FManager->SetAppFactory(TOmAppFactory::Instance());
    }

    // A park written to the file store as a previous run left it (`path`:
    // the user folder it is written under, when not the user's own).
    std::string ParkInStore(const std::string& user, const std::string& app, int64_t at, const std::string& storeId,
                            const std::string& path = "")
    {
        // The folder comes from `path` and the record from `user`, so giving both makes a file
        // whose place and content disagree. The manager learns what the store holds when it opens
        // it, so a test calls Reopen after this.
        TOmBinaryFileStream* store = TOmBinaryFileStream::Instance();
        TOmAttributeMap names;
        names.SetText(OmAttrUserName, path.empty() ? user : path);
        names.SetText(OmAttrAppName, app);
        std::string problem;
        // The callback writes no session data and reports success. That is enough here, since none
        // of the files made by this helper is resumed.
        EXPECT_TRUE(OmWriteParkedSession(store->GetStorePath(names), {user, app, at, storeId, {}},
                                         [](IOmSessionDataWriter*) { return true; }, problem))
            << problem;
        return store->StorePathOf(path.empty() ? user : path, app);
    }

    // The system log's lines that hold the text.
    long Mentions(const std::string& text)
    {
        const std::vector<std::string> lines = FSandbox->LogLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    void Stop()
    {
        // FSandbox marks a fixture that has begun. It is reset last, so a second call, such as
        // TearDown's after a test that stopped by itself, ends here.
        if (!FSandbox)
            return;
        // Clients let go before the hosts go away.
        if (TOmSingletonManager::Instance()->Find(OmSessionManagerName).Object == FManager)
            for (TOmAppSession* session : FManager->GetTables().InUse)
                session->Detach(true);
        // The workers first, as in the server's stop: a tick may still be in
        // a host's call. The queue goes before the manager: a tick it holds
        // still holds the manager.
        TOmSingletonManager* singletons = TOmSingletonManager::Instance();
        if (auto* queue = static_cast<TOmEventQueue*>(singletons->Find(OmEventQueueName).Object))
            queue->Stop();
        // The hosts go while the manager is still registered: unloading the factory releases the
        // retained sessions, and a session's release is a call into its host, which must still be
        // loaded then.
        TOmAppFactory::Destroy();
        singletons->Unregister(OmEventQueueName);
        // Looked up again and not reached through FManager, because a test may have unregistered
        // the manager itself and the pointer could then be stale.
        if (auto* manager = static_cast<TOmSessionManager*>(singletons->Find(OmSessionManagerName).Object))
            manager->Stop();
        singletons->Unregister(OmSessionManagerName);
        FHelper.Reset();
        FManager = nullptr;
        FSandbox.reset();
    }

    // Answers a session marked as in use. An empty identifier gives a new one, unless the user has
    // a session parked for the application, which is then resumed. The checks are EXPECT because
    // ASSERT needs a function returning void, so after a failure the caller may go on with null.
    TOmAppSession* Get(const std::string& id, const std::string& user, const std::string& app)
    {
        TOmAppSession* session = nullptr;
        EXPECT_TRUE(FManager->GetOrCreateAppSession(id, user, app, nullptr, TOmDelegate(), FHelper.Get(), session));
        EXPECT_NE(session, nullptr);
        return session;
    }

    // The tables hold every retained session once, with one reference;
    // sessions in use are entered under their identifier.
    void CheckTables()
    {
        // Call this when no other thread is at work on the sessions: the reference counts are read
        // from the live objects, not from the tables taken here.
        const TOmSessionTables tables = FManager->GetTables();
        std::set<TOmAppSession*> seen;
        for (const auto& [id, session] : tables.ById) {
            EXPECT_EQ(session->GetSessionId(), id);
            EXPECT_TRUE(seen.insert(session).second);
            // The one reference belongs to the table. It is also one for a session in use, so
            // InUse is a mark and holds no reference of its own; a higher count would be a
            // reference nobody gives back.
            EXPECT_EQ(References(session), 1);
        }
        for (const auto& [key, session] : tables.Parked) {
            EXPECT_TRUE(seen.insert(session).second) << "parked and entered by identifier";
            EXPECT_EQ(References(session), 1);
            EXPECT_EQ(tables.InUse.count(session), 0u);
        }
        // Sessions in use must be a part of ById, which the subtraction in Retained depends on.
        for (TOmAppSession* session : tables.InUse)
            EXPECT_EQ(tables.ById.count(session->GetSessionId()), 1u);
    }

    // The session must still be alive, as its identifier is read from it. The pointer is compared
    // too, so another session entered under the same identifier would not pass.
    bool IsRetainedById(TOmAppSession* session)
    {
        const TOmSessionTables tables = FManager->GetTables();
        const auto found = tables.ById.find(session->GetSessionId());
        return found != tables.ById.end() && found->second == session && tables.InUse.count(session) == 0;
    }
    // The user and the application form the key together; null when nothing is parked under it.
    TOmAppSession* Parked(const std::string& user, const std::string& app)
    {
        const TOmSessionTables tables = FManager->GetTables();
        const auto found = tables.Parked.find({user, app});
        return found == tables.Parked.end() ? nullptr : found->second;
    }
    bool IsInUse(TOmAppSession* session) { return FManager->GetTables().InUse.count(session) != 0; }
    size_t Retained()
    {
        const TOmSessionTables tables = FManager->GetTables();
        // Sessions in use are also counted in ById, so they are taken off: three by identifier,
        // one of them in use, and two parked make 3 + 2 - 1 = 4 retained.
        return tables.ById.size() + tables.Parked.size() - tables.InUse.size();
    }
    // The prefix is given without the library's name that the full list carries: "Beta.Release" as
    // a prefix, but "full:Beta.Release" among the texts of Calls().
    std::vector<std::string> Calls(const std::string& prefix = "") { return FSandbox->CallTexts(prefix); }

    std::unique_ptr<TAppSandbox> FSandbox;
    // Not owned here: the registration and the manager's events keep it alive, so after an
    // Unregister it can be used just as long as something else still holds the manager.
    TOmSessionManager* FManager = nullptr;
    TOmSessionHelperRef FHelper;
};

// --- Identifiers ------------------------------------------------------------

bool IsIdentifier(const std::string& id)
{
    // Twenty bytes are six groups of three and a rest of two, which gives 6 * 4 + 4 = 28
    // characters, the last of them one padding sign.
    if (id.size() != 28 || id.back() != '=')
        return false;
    // Stops before the last character, the padding checked above; a second '=' further in fails
    // here.
    for (size_t i = 0; i + 1 < id.size(); ++i) {
        const char c = id[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/')
            return false;
    }
    TOmByteVector bytes;
    try {
        // Decode may refuse the text by throwing, which counts as not being an identifier and does
        // not end the test.
        TOmBase64::Instance()->Decode(bytes, id);
    } catch (...) {
        return false;
    }
    return bytes.size() == 20;
}

TEST_F(SessionManagerTest, IdentifiersAreDistinctBase64OfTwentyRandomBytes)
{
    Begin();
    // Eight threads make 8 * 12500 = 100000 identifiers at once, so that random bytes handed to
    // two callers by a race would show as a duplicate in the set below.
    constexpr int Threads = 8;
    constexpr int PerThread = 12500;
    // Each thread fills a vector of its own, so no lock is needed until the threads are joined.
    std::vector<std::vector<std::string>> made(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([this, &made, t] {
            made[t].reserve(PerThread);
            for (int i = 0; i < PerThread; ++i)
                made[t].push_back(FManager->MakeSessionId());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (const auto& ids : made)
        for (const std::string& id : ids) {
            ASSERT_TRUE(IsIdentifier(id)) << id;
            all.insert(id);
        }
    EXPECT_EQ(all.size(), static_cast<size_t>(Threads * PerThread));

    TOmAppSession* session = Get("", "bob", Plain);
    EXPECT_TRUE(IsIdentifier(session->GetSessionId())) << session->GetSessionId();
}

bool FailingSource(uint8_t*, size_t)
{
    return false;
}

// Without random bytes both ways to an identifier end in an exception. The identifier is made
// before the host is asked for an application, so the failure leaves no host object behind and no
// entry in the tables.
TEST_F(SessionManagerTest, FailingRandomSourceGivesNoIdentifierAndNoSession)
{
    Begin();
    TOmSessionManager::SetRandomSource(&FailingSource);
    try {
        FManager->MakeSessionId();
        FAIL() << "an identifier was made";
    } catch (const EExException& error) {
        EXPECT_STREQ(error.Message(), "Session identifier could not be made");
    }
    TOmAppSession* session = nullptr;
    try {
        FManager->GetOrCreateAppSession("", "bob", Plain, nullptr, TOmDelegate(), FHelper.Get(), session);
        FAIL() << "a session was made";
    } catch (const EExException& error) {
        EXPECT_STREQ(error.Message(), "Session identifier could not be made");
    }
    EXPECT_EQ(session, nullptr);
    EXPECT_TRUE(Calls("OmAppCreateApp").empty());
    EXPECT_EQ(Retained(), 0u);
    EXPECT_TRUE(FManager->GetTables().InUse.empty());

    // With the default source back the same manager makes sessions again, so the failure was not
    // kept.
    TOmSessionManager::SetRandomSource(nullptr);
    EXPECT_NE(Get("", "bob", Plain), nullptr);
}

// --- Handing out sessions -----------------------------------------------------

TEST_F(SessionManagerTest, NewSessionCarriesUserApplicationAndIdentifier)
{
    Begin();
    // An identifier the manager does not know is not taken over: the new session gets one of its
    // own.
    TOmAppSession* session = Get("unknown-id", "bob", Plain);
    const std::vector<std::string> creations = Calls("OmAppCreateApp4(");
    ASSERT_EQ(creations.size(), 1u);
    // The user is the last argument of the recorded creation call, so its last five characters are
    // "|bob)".
    EXPECT_EQ(creations[0].substr(creations[0].size() - 5), "|bob)");
    EXPECT_EQ(session->GetAttribute(OmAttrUserName, "?"), "bob");
    EXPECT_EQ(session->GetAttribute(OmAttrAppName, "?"), Plain);
    EXPECT_NE(session->GetSessionId(), "unknown-id");
    EXPECT_TRUE(IsInUse(session));
    EXPECT_EQ(FManager->GetTables().ById.at(session->GetSessionId()), session);
    CheckTables();
}

// For an application that does not ask for authentication at once, the identifier is enough to
// resume a retained session, whoever asks. With immediate authentication the user must match as
// well, and an empty user does not. A session in use is not handed out a second time, even to its
// own user.
TEST_F(SessionManagerTest, IdentifierResumesOnlyAFreeSessionOfTheSameApplicationAndUser)
{
    Begin();
    struct TCase {
        const char* Name;
        const char* Owner;     // user the session was made for
        const char* App;       // its application
        bool Retain;           // detached without stop (else still in use)
        const char* AskUser;
        const char* AskApp;
        bool Resumed;
    };
    const TCase cases[] = {
        {"plain retained, anyone", "bob", Plain, true, "carol", Plain, true},
        {"plain retained, no user", "bob", Plain, true, "", Plain, true},
        {"auth retained, same user", "alice", Auth, true, "alice", Auth, true},
        {"auth retained, other user", "alice", Auth, true, "mallory", Auth, false},
        {"auth retained, empty user", "alice", Auth, true, "", Auth, false},
        {"in use, same user and app", "bob", Plain, false, "bob", Plain, false},
        {"plain retained, asked for auth", "bob", Plain, true, "bob", Auth, false},
        {"auth retained, asked for plain", "alice", Auth, true, "alice", Plain, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Earlier cases leave their sessions behind, in use or retained. None of them is parked,
        // so the empty identifier makes a new session for each case.
        TOmAppSession* session = Get("", c.Owner, c.App);
        if (c.Retain)
            session->Detach(false);
        TOmAppSession* answer = Get(session->GetSessionId(), c.AskUser, c.AskApp);
        EXPECT_EQ(answer == session, c.Resumed);
        EXPECT_TRUE(IsInUse(answer));
        if (!c.Resumed) {
            EXPECT_NE(answer->GetSessionId(), session->GetSessionId());
            EXPECT_EQ(answer->GetAttribute(OmAttrUserName, "?"), c.AskUser);
            EXPECT_EQ(answer->GetAttribute(OmAttrAppName, "?"), c.AskApp);
            // A refused request leaves the first session as it was: still in use, or still
            // retained for its owner.
            EXPECT_EQ(IsInUse(session), !c.Retain);
        }
        CheckTables();
    }
}

// Parking takes a session out of ById, so from then on its user and application find it and its
// identifier does not. That is why mallory, showing alice's identifier, gets his own session, and
// why "any" is enough for alice.
TEST_F(SessionManagerTest, ParkedSessionGoesToItsUserOnly)
{
    Begin();
    TOmAppSession* alice = Get("", "alice", Auth);
    TOmAppSession* mallory = Get("", "mallory", Auth);
    alice->Detach(true);
    mallory->Detach(true);
    ASSERT_EQ(Parked("alice", Auth), alice);
    ASSERT_EQ(Parked("mallory", Auth), mallory);
    CheckTables();

    // Alice's identifier does not hand mallory alice's session, but his own.
    EXPECT_EQ(Get(alice->GetSessionId(), "mallory", Auth), mallory);
    EXPECT_EQ(Parked("mallory", Auth), nullptr);
    EXPECT_TRUE(IsInUse(mallory));
    // Once resumed, the session moves from Parked back to ById under the identifier it had before.
    EXPECT_EQ(FManager->GetTables().ById.at(mallory->GetSessionId()), mallory);
    CheckTables();

    EXPECT_EQ(Get("any", "alice", Auth), alice);
    EXPECT_EQ(Parked("alice", Auth), nullptr);
    EXPECT_TRUE(IsInUse(alice));
    CheckTables();
}

TEST_F(SessionManagerTest, UnknownApplicationFailsWithoutSession)
{
    Begin();
    // Starts as a bogus non-null value, so the check below shows that the manager clears it on
    // failure.
    TOmAppSession* session = reinterpret_cast<TOmAppSession*>(1);
    EXPECT_FALSE(FManager->GetOrCreateAppSession("", "bob", "Nope", nullptr, TOmDelegate(), FHelper.Get(), session));
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(Retained(), 0u);
}

TEST_F(SessionManagerTest, RefusingHostChangesNoTableAndFreesTheLock)
{
    Begin();
    TOmAppSession* kept = Get("", "bob", Plain);
    kept->Detach(false);
    const TOmSessionTables before = FManager->GetTables();
    TOmAppSession* session = nullptr;
    try {
        // The fixture host refuses the user "refuse" with an error of its own, which must reach
        // the caller with its type and text unchanged.
        FManager->GetOrCreateAppSession("", "refuse", Plain, nullptr, TOmDelegate(), FHelper.Get(), session);
        FAIL() << "the refusal did not pass";
    } catch (const EOmApplicationError& error) {
        EXPECT_STREQ(error.Message(), "Demo refused");
    }
    EXPECT_EQ(session, nullptr);
    const TOmSessionTables after = FManager->GetTables();
    EXPECT_EQ(after.ById, before.ById);
    EXPECT_EQ(after.Parked, before.Parked);
    EXPECT_EQ(after.InUse, before.InUse);

    TOmAppSession* other = nullptr;
    // Asked on another thread, because a lock left held by the failed call might be taken again
    // unnoticed by the thread that owns it, while a new thread would wait for it. The join makes
    // `other` readable afterwards.
    std::thread([&] { other = Get("", "carol", Plain); }).join();
    EXPECT_NE(other, nullptr);
    CheckTables();
}

// --- Letting go ---------------------------------------------------------------

TEST_F(SessionManagerTest, DetachWithoutStopRetainsUnderTheIdentifier)
{
    Begin();
    TOmAppSession* session = Get("", "bob", Plain);
    // The clock moves between creation and Detach to show that idle time counts from letting go.
    SetNow(Start + 5 * Minute);
    session->Detach(false);
    EXPECT_TRUE(IsRetainedById(session));
    EXPECT_EQ(session->GetLastActivity(), Start + 5 * Minute);
    EXPECT_TRUE(Calls("Alpha.Release").empty());
    CheckTables();
    EXPECT_EQ(Get(session->GetSessionId(), "bob", Plain), session);
}

TEST_F(SessionManagerTest, StoppedAuthenticatingSessionIsParkedUnderItsUser)
{
    Begin();
    TOmAppSession* first = Get("", "alice", Auth);
    TOmAppSession* second = Get("", "alice", Auth);
    SetNow(Start + Minute);
    first->Detach(true);
    EXPECT_EQ(Parked("alice", Auth), first);
    EXPECT_EQ(first->GetLastActivity(), Start + Minute);
    // Parking moves the entry: a session left in both tables would be found by its identifier and
    // could expire twice.
    EXPECT_EQ(FManager->GetTables().ById.count(first->GetSessionId()), 0u);
    CheckTables();

    // A second session parked under the same key releases the first.
    FSandbox->ClearCalls();
    second->Detach(true);
    EXPECT_EQ(Parked("alice", Auth), second);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(Count(calls, "full:Beta.SetAttributes(null)"), 1u);
    EXPECT_EQ(Count(calls, "full:Beta.Release"), 1u);
    // What remains is `second`; `first` has been released by the replacement and must not be used
    // from here on.
    EXPECT_EQ(Retained(), 1u);
    CheckTables();
}

TEST_F(SessionManagerTest, StoppedSessionIsReleasedWithoutUserOrWithoutImmediateAuthentication)
{
    Begin();
    // The combinations that do not park: an authenticating application without a user, and one
    // that does not authenticate at once, with and without a user.
    for (const auto& [user, app] : {std::pair<const char*, const char*>{"", Auth}, {"bob", Plain}, {"", Plain}}) {
        SCOPED_TRACE(std::string(user) + "/" + app);
        TOmAppSession* session = Get("", user, app);
        FSandbox->ClearCalls();
        session->Detach(true);
        const std::string name = app;
        // The whole list is compared, so a missing, extra or reordered host call fails. Stop comes
        // first, then the host object is cut off from its session, user data and attributes, and
        // Release comes last, after which the object may not be called.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"full:" + name + ".Stop", "full:" + name + ".SetSession(null)",
                                                      "full:" + name + ".QueryVersion(3)",
                                                      "full:" + name + ".QueryVersion(2)",
                                                      "full:" + name + ".SetUserData(null)",
                                                      "full:" + name + ".SetAttributes(null)",
                                                      "full:" + name + ".Release"}));
        EXPECT_EQ(Retained(), 0u);
        EXPECT_TRUE(FManager->GetTables().InUse.empty());
    }
}

// --- Expiry -------------------------------------------------------------------

TEST(SessionManagerSettings, MaxTimeToSerializeGivesTheParkedIdleTime)
{
    // The setting is in minutes and a session stays parked two minutes less, but at least one: 4
    // gives 2 * 60000 = 120000, while 0 to 3 all give 60000. Digits are read up to the first other
    // character, so 12abc counts as 12 and gives 600000, and x falls to the minimum. An absent
    // setting acts like 10.
    const std::pair<const char*, int64_t> cases[] = {{"0", 60000},  {"1", 60000},  {"2", 60000}, {"3", 60000},
                                                     {"x", 60000},  {"4", 120000}, {"10", 480000},
                                                     {"12abc", 600000}, {nullptr, 480000}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value ? value : "(absent)");
        std::string registry;
        if (value)
            registry = std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\SessionManager]\n") +
                       "\"MaxTimeToSerialize\"=\"" + value + "\"\n";
        // The registry text is given when the sandbox is made, so each case needs its own.
        TAppSandbox sandbox(registry);
        TOmSessionManager* manager = TOmSessionManager::Create();
        EXPECT_EQ(manager->GetMaxParkedIdleMs(), expected);
        // This manager is not registered as a singleton, so the test stops and deletes it itself.
        manager->Stop();
        delete manager;
    }
}

TEST_F(SessionManagerTest, ParkedSessionsExpireFortyATick)
{
    Begin();  // 8 minutes
    const int64_t idle = 8 * Minute;
    std::vector<TOmAppSession*> sessions;
    // A user for each session, user100 to user151, because a second park under the same key would
    // release the first.
    for (int i = 0; i < 52; ++i)
        sessions.push_back(Get("", "user" + std::to_string(100 + i), Auth));
    for (TOmAppSession* session : sessions)
        session->Detach(true);
    ASSERT_EQ(FManager->GetTables().Parked.size(), 52u);

    // Exactly at the limit a session stays.
    SetNow(Start + idle);
    FManager->OnTimer();
    EXPECT_EQ(FManager->GetTables().Parked.size(), 52u);

    // Two sessions touched later stay; the other 50 go, 40 and then 10.
    sessions[0]->Touch();
    // Both are touched at Start + idle, so after the next step of the clock they have been idle
    // for 1 ms and the other fifty for one millisecond over the limit.
    sessions[51]->Touch();
    SetNow(Start + idle + 1);
    FSandbox->ClearCalls();
    FManager->OnTimer();
    // A tick releases at most 40 parked sessions: 52 - 40 leaves 12, and the next tick takes the
    // remaining 10 and spares the two touched.
    EXPECT_EQ(FManager->GetTables().Parked.size(), 12u);
    EXPECT_EQ(Calls("Beta.Release").size(), 40u);
    CheckTables();
    FManager->OnTimer();
    EXPECT_EQ(FManager->GetTables().Parked.size(), 2u);
    EXPECT_EQ(Calls("Beta.Release").size(), 50u);
    EXPECT_EQ(Parked("user100", Auth), sessions[0]);
    EXPECT_EQ(Parked("user151", Auth), sessions[51]);
    CheckTables();
}

// Sessions parked by the last run wait in the store under the same limit
// as those parked in this run: the tick drops them, and one past its time
// is not resumed even before a tick; another user's or application's file,
// or another store's, is never read for this user.
TEST_F(SessionManagerTest, StoredSessionsExpireAndGoOnlyToTheirOwnUserAndApplication)
{
    Begin();  // 8 minutes
    TOmBinaryFileStream* store = TOmBinaryFileStream::Instance();
    ASSERT_TRUE(store->IsOpen());
    const std::string id = store->GetStoreId();
    // Parked two minutes before Start under a limit of eight, u1 to u3 last up to and including
    // Start + 6 minutes. The file of u4 is nine minutes old and thus already expired when the
    // store is opened.
    std::vector<std::string> files;
    for (const char* user : {"u1", "u2", "u3"})
        files.push_back(ParkInStore(user, Auth, Start - 2 * Minute, id));
    const std::string stale = ParkInStore("u4", Auth, Start - 9 * Minute, id);
    Reopen();
    EXPECT_EQ(FManager->CountStored(), 3u);
    // Checked without waiting, unlike the removals after a tick: the expired file is gone once the
    // new manager has opened the store.
    EXPECT_FALSE(std::filesystem::exists(stale));

    SetNow(Start + 6 * Minute);  // exactly at the limit they stay
    FManager->OnTimer();
    EXPECT_EQ(FManager->CountStored(), 3u);
    SetNow(Start + 6 * Minute + 1);
    FManager->OnTimer();
    EXPECT_TRUE(Eventually([&] { return FManager->CountStored() == 0; }));
    for (const std::string& file : files)
        EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(file); })) << file;

    // Past its time before any tick: a new session, and the file goes.
    const std::string late = ParkInStore("u1", Auth, gNow - Minute, id);
    Reopen();
    ASSERT_EQ(FManager->CountStored(), 1u);
    // The file was a minute old and eight more have passed, so it is over the limit. No tick has
    // run since, so the login itself has to notice.
    SetNow(gNow + 8 * Minute);
    TOmAppSession* fresh = Get("", "u1", Auth);
    EXPECT_EQ(fresh->GetAttribute(OmAttrUserName, ""), "u1");
    EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(late); }));
    EXPECT_EQ(FManager->CountStored(), 0u);
    EXPECT_EQ(Mentions("parked before the server's restart"), 0) << testing::PrintToString(FSandbox->LogLines());

    // Forged files: under u5's name but u6's session, for another
    // application, and from another store. None is offered to anyone.
    ParkInStore("u6", Auth, gNow, id, "u5");
    ParkInStore("u5", Plain, gNow, id, "");
    // The file is written in its proper place and then moved under "Other", so that its record and
    // its folder name different applications. The new folder is made first because rename does not
    // make it.
    const std::string moved = store->StorePathOf("u5", Plain);
    std::filesystem::create_directories(std::filesystem::path(store->StorePathOf("u5", "Other")).parent_path());
    std::filesystem::rename(moved, store->StorePathOf("u5", "Other"));
    ParkInStore("u7", Auth, gNow, "another store's id");
    Reopen();
    EXPECT_EQ(FManager->CountStored(), 0u);
    // Two files disagree with their place, u6's session under u5 and the Plain session under
    // Other; the file of u7 agrees with its place but names another store.
    EXPECT_EQ(Mentions("holds another user's or application's session: it is left as it is."), 2);
    EXPECT_EQ(Mentions("was written by another server's store: it is left as it is."), 1);
    // Each expiry one line: u4 at the start, u1 to u3 at the tick, u1 again at its login.
    EXPECT_EQ(Mentions("has expired (SessionManager\\MaxTimeToSerialize): it is removed"), 5)
        << testing::PrintToString(FSandbox->LogLines());
}

// A stop that begins as the store removes an expired park still has it said:
// the store's lane is held after the removal until the stop has begun.
TEST_F(SessionManagerTest, AnExpiryTheStopMeetsIsStillSaid)
{
    ::setenv("OMBREL_TEST_STORE_RAN_PAUSE_MS", "1000", 1);
    Begin();  // 8 minutes
    const std::string file = ParkInStore("u1", Auth, Start - 2 * Minute, TOmBinaryFileStream::Instance()->GetStoreId());
    Reopen();
    ASSERT_EQ(FManager->CountStored(), 1u);
    SetNow(Start + 6 * Minute + 1);
    FManager->OnTimer();
    // The file disappears while the store is still in its pause of 1000 ms, so the restart that
    // follows begins before the removal has been reported.
    ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(file); }));
    Reopen();
    // Exactly one line: the stop must not lose the message, and the next manager must not say it
    // again.
    EXPECT_EQ(Mentions("The parked session of user \"u1\" in Beta, parked at"), 1)
        << testing::PrintToString(FSandbox->LogLines());
    ::unsetenv("OMBREL_TEST_STORE_RAN_PAUSE_MS");
}

// A park the store cannot write says why, with the system's reason, and is
// counted; the session stays parked in memory for its user.
TEST_F(SessionManagerTest, AParkTheStoreCannotWriteSaysWhyAndStaysInMemory)
{
    Begin();
    // A file where alice's folder in the store would be.
    { std::ofstream("SessionStore/alice") << "in the way"; }
    // The figure may have been raised by earlier tests in this process, so the check below is for
    // growth from this value and not for a fixed number.
    const uint64_t failures = OmFigure(TOmFigure::StoreFailures).Value();
    TOmAppSession* session = Get("", "alice", Auth);
    session->Detach(true);
    // The write is done on the store's own thread, so the line is waited for. The text in the
    // inner brackets is the system's reason when a part of a path is a file.
    EXPECT_TRUE(Eventually([&] {
        const std::vector<std::string> lines = FSandbox->LogLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("The parked session of user \"alice\" in Beta is not written to the session store yet "
                             "(its folder in the store cannot be made (Not a directory))") != std::string::npos;
        });
    })) << testing::PrintToString(FSandbox->LogLines());
    EXPECT_GT(OmFigure(TOmFigure::StoreFailures).Value(), failures);
    EXPECT_EQ(Parked("alice", Auth), session);
    // Back with the same user, the session is resumed from memory.
    EXPECT_EQ(Get("", "alice", Auth), session);
}

// Files of the first layout (the server's folder, the names as they are,
// no store identity) move into the store and are resumed as before.
TEST_F(SessionManagerTest, StoredSessionsOfTheFirstLayoutMoveIntoTheStore)
{
    Begin();
    std::filesystem::create_directories("bob/Beta");
    std::filesystem::create_directories("Web/Beta");
    std::string problem;
    // Both records name bob as the user. The one in his own folder is moved and counted; the one
    // under Web does not match its folder and has to stay there.
    for (const char* user : {"bob", "Web"})
        ASSERT_TRUE(OmWriteParkedSession(std::string("./") + user + "/Beta/session.ser", {"bob", Auth, Start, "", {}},
                                         [](IOmSessionDataWriter*) { return true; }, problem));
    Reopen();
    EXPECT_EQ(FManager->CountStored(), 1u);
    EXPECT_TRUE(std::filesystem::exists("SessionStore/bob/Beta/session.ser"));
    EXPECT_FALSE(std::filesystem::exists("bob/Beta/session.ser"));
    EXPECT_TRUE(std::filesystem::exists("Web/Beta/session.ser"));  // another's name: not moved
}

TEST_F(SessionManagerTest, IdleRetainedSessionsAreStoppedThenReleasedOrParked)
{
    Begin();
    TOmAppSession* plain = Get("", "bob", Plain);
    TOmAppSession* auth = Get("", "alice", Auth);
    TOmAppSession* fresh = Get("", "carol", Plain);
    // These two are idle from Start and `fresh` from thirty minutes later, so the tick after the
    // limit must tell them apart.
    plain->Detach(false);
    auth->Detach(false);
    SetNow(Start + 30 * Minute);
    fresh->Detach(false);

    // Exactly 30 minutes idle: nothing yet.
    FManager->OnTimer();
    EXPECT_EQ(Retained(), 3u);

    SetNow(Start + 30 * Minute + 1);
    FSandbox->ClearCalls();
    FManager->OnTimer();
    const std::vector<std::string> calls = Calls();
    // The tick stops both sessions, and then the rule for a client's own stop applies: the one
    // without immediate authentication is released and the other is parked under its user.
    for (const std::string app : {Plain, Auth}) {
        EXPECT_EQ(Count(calls, "full:" + app + ".Stop"), 1u) << app;
        EXPECT_EQ(Count(calls, "full:" + app + ".SetSession(null)"), 1u) << app;
    }
    EXPECT_EQ(Count(calls, "full:Alpha.Release"), 1u);
    EXPECT_EQ(Count(calls, "full:Beta.Release"), 0u);
    EXPECT_EQ(Parked("alice", Auth), auth);
    EXPECT_TRUE(IsRetainedById(fresh));
    EXPECT_EQ(Retained(), 2u);
    CheckTables();

    // Parked now, the authenticating one expires by the parked rule.
    SetNow(Start + 30 * Minute + 1 + 8 * Minute + 1);
    // Even counted from the tick that parked it, the session has now been idle for 8 minutes and 1
    // ms, just over the limit for parked sessions.
    FManager->OnTimer();
    EXPECT_EQ(Parked("alice", Auth), nullptr);
    EXPECT_EQ(Count(Calls(), "full:Beta.Release"), 1u);
    CheckTables();
}

TEST_F(SessionManagerTest, IdleRetainedSessionsGoTenATickAndThrowingHostsDoNotStopTheTick)
{
    Begin();
    std::vector<TOmAppSession*> sessions;
    // Two of the twelve belong to the throwing host. One user for all of them does no harm, since
    // retained sessions are kept by identifier and not by user.
    for (int i = 0; i < 12; ++i)
        sessions.push_back(Get("", "bob", i < 2 ? Throwing : Plain));
    for (TOmAppSession* session : sessions)
        session->Detach(false);
    SetNow(Start + 31 * Minute);
    FManager->OnTimer();
    // A tick takes at most ten retained sessions, so 12 - 10 leaves 2. An exception from one host
    // must not keep the others from their turn.
    EXPECT_EQ(Retained(), 2u);
    FManager->OnTimer();
    EXPECT_EQ(Retained(), 0u);
    // The throwing sessions reach their Release as well, so an exception from Stop or the teardown
    // does not leak the host object.
    EXPECT_EQ(Calls("Throwing.Release").size(), 2u);
    EXPECT_EQ(Calls("Alpha.Release").size(), 10u);
}

TEST_F(SessionManagerTest, SessionsInUseDoNotHoldUpTheExpiry)
{
    Begin();
    std::vector<TOmAppSession*> sessions;
    for (int i = 0; i < 11; ++i)
        sessions.push_back(Get("", "bob", Plain));
    // In a table kept in identifier order the last session comes after ten that are in use. A tick
    // that spent its ten on those would not reach it.
    std::sort(sessions.begin(), sessions.end(),
              [](TOmAppSession* a, TOmAppSession* b) { return a->GetSessionId() < b->GetSessionId(); });
    for (TOmAppSession* session : sessions)
        session->Touch();
    TOmAppSession* last = sessions.back();
    // Copied now, because the tick releases the session and its own identifier goes with it.
    const std::string lastId = last->GetSessionId();
    last->Detach(false);
    SetNow(Start + 60 * Minute);
    FManager->OnTimer();
    const TOmSessionTables tables = FManager->GetTables();
    // The ten have been idle as long as the one released; they stay because they are in use.
    EXPECT_EQ(tables.ById.size(), 10u);
    EXPECT_EQ(tables.ById.count(lastId), 0u);
    EXPECT_EQ(tables.InUse.size(), 10u);
    CheckTables();
}

TEST_F(SessionManagerTest, PeriodicEventRunsTheTickOnAWorker)
{
    Begin();
    // The manager's periodic event holds it from the start, even though the queue is not running
    // yet.
    EXPECT_FALSE(FManager->CanDestroy());
    TOmAppSession* session = Get("", "bob", Plain);
    session->Detach(false);
    OmStartEventQueue(nullptr, TOmDelegate(), TOmDelegate());
    // Cleared before the clock moves, so that nothing the due tick does is lost from the record.
    FSandbox->ClearCalls();

    // Idle for more than 30 minutes at the first period's end.
    SetNow(Start + 31 * Minute);
    // Taken out of the tables first, then stopped with no lock held.
    ASSERT_TRUE(app_test::WaitUntil([&] { return Retained() == 0 && !Calls("Alpha.Stop").empty(); }));
    const std::vector<app_test::TCall> calls = FSandbox->Calls();
    const auto stop = std::find_if(calls.begin(), calls.end(),
                                   [](const app_test::TCall& call) { return call.What == "Alpha.Stop"; });
    ASSERT_NE(stop, calls.end());
    // The host's Stop ran on another thread than the test's, so the tick came from the queue and
    // not from a direct call.
    EXPECT_NE(stop->Thread, app_test::CurrentThread());
    EXPECT_FALSE(FManager->CanDestroy());
}

// --- Shutdown -----------------------------------------------------------------

int gSleeps = 0;
// Put in place of the real sleep, so the grace of a stop passes at once. It also checks that the
// manager waits in steps of 5 ms.
void CountSleep(uint32_t milliseconds)
{
    EXPECT_EQ(milliseconds, 5u);
    ++gSleeps;
}

TEST_F(SessionManagerTest, ShutdownReleasesRetainedSessionsAndLeavesThoseInUse)
{
    Begin();
    TOmAppSession* parked = Get("", "alice", Auth);
    TOmAppSession* retained = Get("", "bob", Plain);
    TOmAppSession* throwing = Get("", "dave", Throwing);
    TOmAppSession* busy = Get("", "carol", Plain);
    parked->Detach(true);
    throwing->Detach(false);
    retained->Detach(false);
    FSandbox->ClearCalls();

    // Takes no manager as an argument: it works on the one that is registered, which is why it has
    // no effect on an unregistered one further down.
    TOmSessionManager::Shutdown();
    EXPECT_TRUE(FManager->IsShuttingDown());
    // True although a session is still in use: the periodic event no longer holds the manager, and
    // sessions do not keep it from being destroyed.
    EXPECT_TRUE(FManager->CanDestroy());
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(Count(calls, "full:Beta.Release"), 1u);
    EXPECT_EQ(Count(calls, "full:Throwing.Release"), 1u);
    EXPECT_EQ(Count(calls, "full:Alpha.Release"), 1u);
    const TOmSessionTables tables = FManager->GetTables();
    EXPECT_TRUE(tables.Parked.empty());
    EXPECT_EQ(tables.ById.size(), 1u);
    EXPECT_TRUE(tables.InUse.count(busy));

    // Let go after the shutdown, the last one is released too.
    busy->Detach(false);
    // Before a shutdown this Detach would have retained the session for its identifier; now it is
    // released at once. The two releases of Alpha are the retained session's and this one's.
    EXPECT_EQ(Retained(), 0u);
    EXPECT_EQ(Count(Calls(), "full:Alpha.Release"), 2u);
}

TEST_F(SessionManagerTest, StopWaitsOnlyItsGraceForTheEventsToLetGo)
{
    Begin();
    TOmSessionManager::SetSleepFunction(&CountSleep);
    gSleeps = 0;
    {
        // A server event that still holds the manager.
        TOmServerEventRef event;
        // The event is bound to the manager's method and so keeps a hold on the manager, like a
        // tick that is still under way.
        OmMakeMemberEvent(event, TOmServerEventHandlerRef(), FManager, &TOmSessionManager::OnTimer);
        FManager->Stop();
        // Stop slept while the event held on, yet it returned: the wait is limited, and the caller
        // has to ask CanDestroy whether the manager may go.
        EXPECT_GT(gSleeps, 0);
        EXPECT_FALSE(FManager->CanDestroy());
    }
    // Leaving the block destroyed the event, and with it the last hold on the manager.
    EXPECT_TRUE(FManager->CanDestroy());
    gSleeps = 0;
    // With nothing left to wait for, a second Stop returns without a single sleep.
    FManager->Stop();
    EXPECT_EQ(gSleeps, 0);
}

// Lets the singleton manager's waiting for a held object pass at once, so that Unregister below
// does not slow the test.
void NoSleep(uint32_t) {}

TEST_F(SessionManagerTest, ShutdownAfterUnregisteringOnlyLogs)
{
    Begin();
    TOmAppSession* session = Get("", "bob", Plain);
    session->Detach(false);
    TOmSingletonManager::SetSleepFunction(&NoSleep);
    // Still held by its periodic event, the manager is kept alive.
    TOmSingletonManager::Instance()->Unregister(OmSessionManagerName);
    const std::string line =
        "ERROR|OmSingleton|Trying to access a singleton that has already been destroyed (OmSessionManager)";
    // Taken after Unregister, which may log lines of its own, so that the difference is what
    // Shutdown wrote.
    const size_t before = FSandbox->LogLines().size();

    TOmSessionManager::Shutdown();
    const std::vector<std::string> lines = FSandbox->LogLines();
    EXPECT_EQ(lines.size(), before + 1);
    EXPECT_EQ(FSandbox->CountLogLines(line), 1);
    // The call did not reach the manager: it is not shutting down, the session is still retained
    // and the periodic event still holds on.
    EXPECT_FALSE(FManager->IsShuttingDown());
    EXPECT_TRUE(IsRetainedById(session));
    EXPECT_FALSE(FManager->CanDestroy());

    // The platform's stop destroys it on its second attempt.
    FManager->Stop();
}

// A client attached to an application session, which a drain asks to end.
class TEndingClient final : public IOmSessionLinkOwner, public IOmAppSessionClient {
public:
    explicit TEndingClient(TOmSessionHelper* helper) : FHelper(helper) {}
    bool IsReady() override { return true; }
    void GetHandler(TOmServerEventHandlerRef& handler) override { OmDefaultEventHandler()->GetHandler(handler); }
    IOmHostSession* GetPacket() override { return nullptr; }
    TOmSessionHelper* GetSessionHelper() override { return FHelper; }
    TOmSessionLink& GetLink() override { return FLink; }
    // Keeps the text and agrees to end, but detaches nothing. The session therefore stays in use
    // until the test lets it go.
    bool EndForServer(const std::string& told) override
    {
        Told.push_back(told);
        return true;
    }
    std::vector<std::string> Told;

private:
    TOmSessionHelper* FHelper;
    // The link is given this object as its owner, so a client must stay where it is for as long as
    // it is attached.
    TOmSessionLink FLink{this};
};

// The drain's last step asks the clients of sessions that park, and only
// those, to end: one with a user in an application that parks; not one
// without a user, not one of an application that does not park, not one
// retained without a client.
TEST_F(SessionManagerTest, ParkAllThatCanParkEndsOnlyTheClientsOfSessionsThatPark)
{
    Begin();
    TEndingClient alice(FHelper.Get()), nobody(FHelper.Get()), bob(FHelper.Get());
    Get("", "alice", Auth)->Attach(alice, false);
    Get("", "", Auth)->Attach(nobody, false);
    Get("", "bob", Plain)->Attach(bob, false);
    Get("", "carol", Auth)->Detach(false);
    EXPECT_EQ(FManager->ParkAllThatCanPark("The server restarts: log in again to go on."), 1u);
    EXPECT_EQ(alice.Told, (std::vector<std::string>{"The server restarts: log in again to go on."}));
    EXPECT_TRUE(nobody.Told.empty());
    EXPECT_TRUE(bob.Told.empty());
    // The clients are local to the test, so their sessions are let go before they are destroyed.
    // This parks alice's session and releases the other two.
    for (TOmAppSession* session : FManager->GetTables().InUse)
        session->Detach(true);
}

TEST_F(SessionManagerTest, FactoryUnloadReleasesSessionsBeforeFinalisingHosts)
{
    Begin();
    // Two sessions retained by identifier and one parked, so that the unload has to empty both
    // tables.
    Get("", "bob", Plain)->Detach(false);
    Get("", "alice", Auth)->Detach(true);
    Get("", "carol", Plain)->Detach(false);
    FSandbox->ClearCalls();
    TOmAppFactory::Destroy();
    const std::vector<std::string> calls = Calls();
    const auto finalize = std::find(calls.begin(), calls.end(), "full:OmAppFinalize");
    ASSERT_NE(finalize, calls.end());
    // Counts up to the finalising call, so a release that came after it would be missing here. A
    // host object must not be called once its library has been finalised.
    EXPECT_EQ(std::count(calls.begin(), finalize, "full:Alpha.Release"), 2);
    EXPECT_EQ(std::count(calls.begin(), finalize, "full:Beta.Release"), 1);
    EXPECT_EQ(Retained(), 0u);
    EXPECT_TRUE(FManager->IsShuttingDown());
}

// --- Hosts that take their time ------------------------------------------------

// An application's creation, its stop at an expiry tick and its release when
// let go (by its client, replaced in the parked table, at shutdown) take as
// long as the application likes: another client is served meanwhile.
TEST_F(SessionManagerTest, AHostCallThatWaitsHoldsUpNoOtherClient)
{
    // Declared outside the table because one case's Prepare and Step both use them, on different
    // threads.
    TOmAppSession* first = nullptr;
    TOmAppSession* second = nullptr;
    struct TCase {
        const char* Name;
        const char* Held;  // "<application>.<step>" of the fixture host
        std::function<void()> Prepare;
        std::function<void()> Step;  // the call that waits, on a thread of its own
    };
    // Prepare brings the session to the point where Step runs into the held host call. In the
    // replacement case that call is the release of `first`, set off by parking `second` under the
    // same key.
    const TCase cases[] = {
        {"creation", "Alpha.Create", [] {}, [&] { Get("", "bob", Plain); }},
        {"release by its client", "Alpha.Release", [&] { first = Get("", "bob", Plain); },
         [&] { first->Detach(true); }},
        {"release of the parked session replaced", "Beta.Release",
         [&] {
             first = Get("", "alice", Auth);
             second = Get("", "alice", Auth);
             first->Detach(true);
         },
         [&] { second->Detach(true); }},
        {"stop at an expiry tick", "Alpha.Stop",
         [&] {
             Get("", "bob", Plain)->Detach(false);
             SetNow(Start + 31 * Minute);
         },
         [&] { FManager->OnTimer(); }},
        {"release at shutdown", "Alpha.Release", [&] { Get("", "bob", Plain)->Detach(false); },
         [] { TOmSessionManager::Shutdown(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Begin();
        c.Prepare();
        EXPECT_TRUE(FSandbox->ServedWhileHeld(c.Held, c.Step, [&] {
            // Goes once through making, retaining, resuming and parking, and then reads the
            // tables. Any of these would block if the manager called a host with its lock held.
            // Carol's own session must not run into the held step: the Alpha steps do not concern
            // Beta, and in the Beta.Release case hers is parked and not released.
            TOmAppSession* session = Get("", "carol", Auth);
            const std::string id = session->GetSessionId();
            session->Detach(false);  // released at once after a shutdown
            // After a shutdown the identifier finds nothing and a new session is made here, which
            // serves the case as well.
            Get(id, "carol", Auth)->Detach(true);
            FManager->GetTables();
        }));
        // Each case needs a new manager, since the last one shuts it down, and its threads must be
        // done before the next Begin.
        Stop();
    }
}

// --- Threads ------------------------------------------------------------------

TEST_F(SessionManagerTest, ConcurrentClientsAndTicksKeepTheTablesWhole)
{
    Begin();
    constexpr int Threads = 6;
    constexpr int Rounds = 40;
    std::atomic<bool> done{false};
    // The clock stands still, so nothing falls due: the ticks are there to walk the tables without
    // pause while the clients change them.
    std::thread ticker([&] {
        while (!done.load())
            FManager->OnTimer();
    });
    std::vector<std::thread> clients;
    for (int t = 0; t < Threads; ++t)
        clients.emplace_back([&, t] {
            // A user for each thread, so that no thread is handed a session parked by another.
            const std::string user = "user" + std::to_string(t);
            for (int i = 0; i < Rounds; ++i) {
                // Even rounds make a new Plain session. Of the odd ones, round 1 makes the Auth
                // session and parks it, and round 3 already takes that same session up again.
                TOmAppSession* session = Get("", user, i % 2 ? Auth : Plain);
                const std::string id = session->GetSessionId();
                session->Detach(false);
                // Resumes by identifier and then stops: Plain is released, Auth is parked under
                // the user.
                TOmAppSession* again = Get(id, user, i % 2 ? Auth : Plain);
                again->Detach(true);
            }
        });
    for (std::thread& client : clients)
        client.join();
    // Set after the clients are joined, so that ticks run alongside all their rounds. With the
    // ticker joined too, CheckTables can read the reference counts undisturbed.
    done = true;
    ticker.join();
    CheckTables();
    const TOmSessionTables tables = FManager->GetTables();
    EXPECT_TRUE(tables.InUse.empty());
    EXPECT_TRUE(tables.ById.empty());
    // The Plain sessions are all released, and each thread leaves its one Auth session parked: six
    // users, six entries.
    EXPECT_EQ(tables.Parked.size(), static_cast<size_t>(Threads));
}

}  // namespace
