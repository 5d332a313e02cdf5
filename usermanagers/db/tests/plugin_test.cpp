// user_db.so loaded with dlopen, against the binary's private PostgreSQL cluster.
#include "Eventually.h"
#include "PgCluster.h"
#include "PluginHarness.h"
#include "StallingProxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::EndsWith;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

std::string OtlPrefix(const std::string& app, const std::string& user)
{
    return "OTL error (appname: \"" + app + "\", username: \"" + user + "\"): >>>";
}

std::string OtlError(const std::string& app, const std::string& user, const std::string& text)
{
    return OtlPrefix(app, user) + text + "<<<";
}

// The INFO line of a user name refused as not registered; the name as logged.
std::string NameRefused(const std::string& app, const std::string& user, const std::string& reason)
{
    return "INFO: User name refused as not registered (appname: \"" + app + "\", username: \"" + user + "\"): " +
           reason;
}

// The line that tells, at INFO, that the database answers again after it was
// lost. Repairs themselves are logged at DEBUG, whose identical lines the
// plug-in limits for the whole binary: the tests leave them out.
const std::string Back = "INFO: KxOtlConnectionWrapper: Attempt to reconnect to \"ombrel_app/***@ombrel_test\" "
                         "was successful.  Connection has been reestablished.  Have a nice database.";
// The line that tells, at WARNING and once, that the database went; its cause follows.
const auto Went = StartsWith("WARNING: KxOtlConnectionWrapper: Lost the connection to \"ombrel_app/***@ombrel_test\" (");

// Each test starts from the default registry with no session of the
// application role left from an earlier one.
class UserDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        pg = &TestCluster();
        WriteRegistry(DefaultApps());
        ASSERT_TRUE(Eventually([&] { return pg->AppSessions().empty(); }));
        logStart = LogMessages().size();
    }
    void TearDown() override { WriteRegistry(DefaultApps()); }

    // Messages logged since the test began (or since the last call).
    std::vector<std::string> NewMessages()
    {
        std::vector<std::string> all = LogMessages();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(logStart, all.size())),
                                       all.end());
        logStart = all.size();
        return fresh;
    }
    // The new messages but those at DEBUG, whose held-back counts from an
    // earlier test's retries may come at any time within a minute.
    std::vector<std::string> Told()
    {
        std::vector<std::string> told = NewMessages();
        std::erase_if(told, [](const std::string& message) { return message.starts_with("DEBUG: "); });
        return told;
    }

    PgCluster* pg = nullptr;
    size_t logStart = 0;
};

TEST_F(UserDb, ExportsExactlyTheUserManagerFunctions)
{
    FILE* nm = popen(("nm -D --defined-only '" + PluginPath() + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[4096];
    while (fgets(line, sizeof line, nm)) {
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(names, (std::set<std::string>{"OmUmCreateUserManager", "OmUmDestroyUserManager", "OmUmGetPassword",
                                            "OmUmCheckSettings", "OmUmLastError"}));
}

TEST_F(UserDb, AnswersAndFailuresAsTheServerSeesThem)
{
    struct Case {
        const char* app;
        std::string user;
        int32_t size;
        int32_t result;
        std::string buffer;  // up to the first NUL, or Untouched
        std::string logged;  // the one message logged, if any
    };
    const std::string tiny8 = "12345678";
    const Case cases[] = {
        {"Sales", "alice", 1024, 11, "wonderland", ""},
        {"Sales", "alice", 11, 11, "wonderland", ""},
        {"Sales", "alice", 10, 11, Untouched, ""},
        {"Sales", "dave", 1024, 11, "  spaced  ", ""},
        {"Sales", "bob", 1024, 0, "", ""},
        {"Sales", "carol", 1024, 0, "", ""},
        {"Sales", "nobody", 1024, 0, "", ""},
        {"Sales", "bob", 0, 0, Untouched, ""},
        {"Sales", "", 1024, 0, "", ""},
        {"Hexy", "hexy", 1024, 5, "YWJj", ""},
        {"Hexy", "bob", 1024, 0, "", ""},
        {"HexUpper", "hexy", 1024, 7, "616263", ""},
        {"HexOne", "hexy", 1024, 7, "616263", ""},
        {"Upper", "alice", 1024, 11, "wonderland", ""},
        {"Tiny", "1234567", 1024, 0, "", ""},
        // A name the database cannot hold is one no user has.
        {"Tiny", tiny8, 1024, 0, "",
         NameRefused("Tiny", tiny8, "8 bytes, more than PWlookup_ArrayLength 8 allows")},
        {"Sales", "long", 1024, -1, Untouched,
         OtlError("Sales", "long", "22001: value for :o_password longer than char[128] allows")},
        {"Sales", "boom", 1024, -1, Untouched, OtlError("Sales", "boom", "P0001: lookup refused for boom")},
        {"Sales", "\xff\xfe", 1024, 0, "",
         NameRefused("Sales", "\\xff\\xfe", "22021: invalid byte sequence for encoding \"UTF8\": 0xff*")},
        {"Nosuch", "alice", 1024, -1, Untouched,
         OtlError("Nosuch", "alice", "42883: procedure nosuch(unknown, unknown) does not exist")},
        {"Nowhere", "alice", 1024, -1, Untouched, "No connection string for appname \"Nowhere\" or <default>"},
        {"Huge", "alice", 1024, -1, Untouched, "Invalid setting PWlookup_ArrayLength \"5000\" for appname \"Huge\""},
        {"Zero", "alice", 1024, -1, Untouched, "Invalid setting PWlookup_ArrayLength \"0\" for appname \"Zero\""},
        {"NoLimit", "alice", 1024, -1, Untouched, "Invalid setting TimeoutSeconds \"0\" for appname \"NoLimit\""},
        {"Alnum", "alice", 1024, -1, Untouched, "Invalid setting PWlookup_ArrayLength \"12a\" for appname \"Alnum\""},
        {"Evil", "alice", 1024, -1, Untouched,
         "Invalid setting PWlookup_StoredProcName \"pw_lookup(NULL,NULL);drop table app_users;--\" for appname "
         "\"Evil\""},
    };
    UserManager um;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.app) + ", " + c.user + ", size " + std::to_string(c.size));
        std::string buffer;
        EXPECT_EQ(um.Get(c.app, c.user, &buffer, c.size), c.result);
        EXPECT_EQ(buffer, c.buffer);
        const std::vector<std::string> logged = NewMessages();
        if (c.logged.empty()) {
            EXPECT_THAT(logged, IsEmpty());
        } else if (c.logged.ends_with('*')) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_THAT(logged[0], StartsWith(c.logged.substr(0, c.logged.size() - 1)));
        } else {
            EXPECT_THAT(logged, ElementsAre(c.logged));
        }
    }
}

TEST_F(UserDb, RefusesNullArgumentsWithoutALogLine)
{
    UserManager um;
    char buffer[16] = "#";
    const UserDbPlugin& p = Plugin();
    EXPECT_EQ(p.GetPassword(nullptr, "Sales", "alice", buffer, 16), -1);
    EXPECT_EQ(p.GetPassword(um.Handle(), nullptr, "alice", buffer, 16), -1);
    EXPECT_EQ(p.GetPassword(um.Handle(), "Sales", nullptr, buffer, 16), -1);
    EXPECT_EQ(p.GetPassword(um.Handle(), "Sales", "alice", nullptr, 16), -1);
    EXPECT_EQ(p.GetPassword(um.Handle(), "Sales", "alice", buffer, -1), -1);
    EXPECT_STREQ(buffer, "#");
    EXPECT_EQ(p.GetPassword(um.Handle(), "Sales", "bob", nullptr, 0), 0);
    EXPECT_EQ(p.GetPassword(um.Handle(), "Sales", "alice", nullptr, 0), 11);
    p.Destroy(nullptr);
    EXPECT_THAT(NewMessages(), IsEmpty());
}

TEST_F(UserDb, HandlesShareNothingAndDestroyEndsTheirSessions)
{
    auto first = std::make_unique<UserManager>();
    auto second = std::make_unique<UserManager>();
    EXPECT_EQ(first->Get("Sales", "alice"), 11);
    EXPECT_EQ(second->Get("Sales", "alice"), 11);
    EXPECT_EQ(pg->AppSessions().size(), 2u);
    // A settings change is seen by a new handle only.
    RegistryApps apps = DefaultApps();
    apps[0].second.push_back({"PWlookup_ArrayLength", "\"8\""});
    WriteRegistry(apps);
    UserManager third;
    NewMessages();
    EXPECT_EQ(third.Get("Sales", "verylongname"), 0);
    EXPECT_THAT(NewMessages(),
                ElementsAre(NameRefused("Sales", "verylongname", "12 bytes, more than PWlookup_ArrayLength 8 allows")));
    EXPECT_EQ(first->Get("Sales", "verylongname"), 0);
    EXPECT_THAT(NewMessages(), IsEmpty());
    first.reset();
    EXPECT_TRUE(Eventually([&] { return pg->AppSessions().size() == 1; }));
    second.reset();
    EXPECT_TRUE(Eventually([&] { return pg->AppSessions().empty(); }));
}

TEST_F(UserDb, SettingsAreCachedPerExactNameAndFailuresAreNot)
{
    UserManager um;
    EXPECT_EQ(um.Get("Sales", "alice"), 11);
    RegistryApps apps = DefaultApps();
    apps[1].second = {{"ConnectionString", "\"ombrel_app/wrong@ombrel_test\""}};
    apps.push_back({"Later", {}});
    WriteRegistry(apps);
    EXPECT_EQ(um.Get("Sales", "alice"), 11); // never refreshed
    EXPECT_EQ(um.Get("sales", "alice"), -1);
    EXPECT_EQ(um.Get("Later", "alice"), -1);
    EXPECT_THAT(NewMessages(),
                ElementsAre(OtlError("sales", "alice",
                                     "08001: connection to server on socket \"" + pg->SocketPath() +
                                         "\" failed: FATAL:  password authentication failed for user \"ombrel_app\""),
                            "No connection string for appname \"Later\" or <default>"));

    apps.back().second = {{"ConnectionString", "\"ombrel_app/app-pw/with@signs@ombrel_test\""}};
    WriteRegistry(apps);
    EXPECT_EQ(um.Get("Later", "alice"), 11);
}

TEST_F(UserDb, ClientChosenApplicationNamesCreateNoKeys)
{
    const std::string before = RegistryText();
    UserManager um;
    RegistryApps apps = DefaultApps();
    // Were these names looked up as keys, they would find Sales's values.
    for (const std::string& name :
         {std::string("NoKeyApp"), std::string("..\\Sales"), std::string("a\\b"), std::string("x/y"),
          std::string("Sal\x01" "es"), std::string(600, 'S'), std::string("")}) {
        EXPECT_EQ(um.Get(name, "alice"), -1) << name;
        // Messages are cut at 499 characters.
        EXPECT_THAT(NewMessages(),
                    ElementsAre(("No connection string for appname \"" + name + "\" or <default>").substr(0, 499)));
    }
    EXPECT_EQ(RegistryText(), before);
}

TEST_F(UserDb, SendsOnlyTheCallWithTheUserNameAsAParameter)
{
    UserManager um;
    EXPECT_EQ(um.Get("Sales", "alice"), 11); // the pool's logon is not part of what follows
    const size_t logStart = pg->ServerLogSize();
    EXPECT_EQ(um.Get("Sales", "needle"), 0);
    EXPECT_EQ(um.Get("Sales", "x'); drop table app_users; --"), 0);
    EXPECT_EQ(um.Get("Huge", "alice"), -1);
    EXPECT_EQ(um.Get("Evil", "alice"), -1);
    const std::string log = pg->ServerLog().substr(logStart);
    EXPECT_EQ(pg->Psql("SELECT count(*) FROM app_users"), std::vector<std::string>{"6"});

    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("LOG:  execute") != std::string::npos || line.find("LOG:  statement") != std::string::npos ||
            line.find("DETAIL:  parameters") != std::string::npos)
            lines.push_back(line.substr(line.find("] ") + 2));
    EXPECT_THAT(lines, ElementsAre("LOG:  execute <unnamed>: CALL pw_lookup($1, NULL)",
                                   "DETAIL:  parameters: $1 = 'needle'",
                                   "LOG:  execute <unnamed>: CALL pw_lookup($1, NULL)",
                                   "DETAIL:  parameters: $1 = 'x''); drop table app_users; --'"));
}

TEST_F(UserDb, ApplicationsWithOneConnectionStringShareAPool)
{
    UserManager um;
    EXPECT_EQ(um.Get("Sales", "alice"), 11);
    EXPECT_EQ(pg->AppSessions().size(), 1u);
    EXPECT_EQ(um.Get("Tiny", "bob"), 0);
    EXPECT_EQ(um.Get("Upper", "alice"), 11);
    EXPECT_EQ(pg->AppSessions().size(), 1u);
    EXPECT_EQ(um.Get("Other", "alice"), 11);
    EXPECT_EQ(pg->AppSessions().size(), 2u);
}

// The number of sessions whose backend runs the slow branch of the procedure.
size_t SleepingSessions(PgCluster& pg)
{
    return pg.Psql("SELECT pid FROM pg_stat_activity WHERE usename = 'ombrel_app' AND wait_event = 'PgSleep'",
                   "postgres")
        .size();
}

TEST_F(UserDb, AConcurrentLookupOpensASecondSession)
{
    UserManager um;
    EXPECT_EQ(um.Get("Sales", "alice"), 11);
    ASSERT_EQ(pg->AppSessions().size(), 1u);
    std::string slow;
    std::thread sleeper([&] { um.Get("Sales", "slower", &slow); });
    ASSERT_TRUE(Eventually([&] { return SleepingSessions(*pg) == 1; }));
    EXPECT_EQ(um.Get("Sales", "alice"), 11);
    sleeper.join();
    EXPECT_EQ(slow, "snail");
    EXPECT_EQ(pg->AppSessions().size(), 2u);
}

// Polls the application role's sessions every 20 ms while it lives.
class SessionSampler {
public:
    explicit SessionSampler(PgCluster& pg)
        : FThread([this, &pg] {
              while (!FStop) {
                  const size_t n = pg.AppSessions().size();
                  FMax = std::max(FMax.load(), n);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~SessionSampler() { Stop(); }
    size_t Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        return FMax;
    }

private:
    std::atomic<bool> FStop{false};
    std::atomic<size_t> FMax{0};
    std::thread FThread;
};

TEST_F(UserDb, ThirtyTwoCallersShareAtMostTenSessions)
{
    UserManager um;
    std::atomic<int> wrong{0};
    {
        SessionSampler sampler(*pg);
        std::vector<std::thread> threads;
        for (int t = 0; t < 32; ++t)
            threads.emplace_back([&] {
                std::string out;
                for (const char* user : {"slow1", "slow2", "slow3", "slow4"})
                    if (um.Get("Sales", user, &out) != 6 || out != "snail")
                        ++wrong;
                if (um.Get("Sales", "alice", &out) != 11 || out != "wonderland")
                    ++wrong;
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(sampler.Stop(), 10u);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pg->AppSessions().size(), 10u);
}

// Runs `n` slow lookups at once; answers how many succeeded.
int ConcurrentSlowLookups(UserManager& um, int n)
{
    std::atomic<int> ok{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < n)
                std::this_thread::yield();
            std::string out;
            if (um.Get("Sales", "slow" + std::to_string(t), &out) == 6 && out == "snail")
                ++ok;
        });
    for (std::thread& t : threads)
        t.join();
    return ok;
}

TEST_F(UserDb, RefusedLogonsDoNotUseUpPoolPlaces)
{
    UserManager um;
    pg->Psql("ALTER ROLE ombrel_app CONNECTION LIMIT 3", "postgres");
    int ok = 0;
    {
        SessionSampler sampler(*pg);
        ok = ConcurrentSlowLookups(um, 10);
        EXPECT_LE(sampler.Stop(), 3u);
    }
    pg->Psql("ALTER ROLE ombrel_app CONNECTION LIMIT -1", "postgres");
    EXPECT_GE(ok, 3);
    EXPECT_LT(ok, 10);
    // Each refusal is told; logons that work again after them, at most once.
    std::vector<std::string> logged = Told();
    EXPECT_LE(std::erase(logged, Back), 1u);
    EXPECT_EQ(logged.size(), static_cast<size_t>(10 - ok));
    for (const std::string& message : logged)
        EXPECT_THAT(message, HasSubstr("too many connections for role"));

    EXPECT_EQ(ConcurrentSlowLookups(um, 10), 10);
    EXPECT_EQ(pg->AppSessions().size(), 10u);
}

// Grows the pool of "Sales" to at least `n` sessions; answers their pids.
std::vector<int> PoolOf(UserManager& um, PgCluster& pg, size_t n)
{
    for (int round = 0; round < 5 && pg.AppSessions().size() < n; ++round)
        ConcurrentSlowLookups(um, static_cast<int>(n));
    EXPECT_EQ(pg.AppSessions().size(), n);
    return pg.AppSessions();
}

TEST_F(UserDb, ASessionEndedUnderThePoolIsOpenedAnewAndItsLookupAnswers)
{
    UserManager um;
    EXPECT_EQ(um.Get("Sales", "alice"), 11);
    const std::vector<int> before = pg->AppSessions();
    ASSERT_EQ(before.size(), 1u);
    pg->Psql("SELECT pg_terminate_backend(" + std::to_string(before[0]) + ", 5000)", "postgres");
    std::string out;
    EXPECT_EQ(um.Get("Sales", "alice", &out), 11);
    EXPECT_EQ(out, "wonderland");
    EXPECT_THAT(Told(), ElementsAre(Went, Back));
    const std::vector<int> after = pg->AppSessions();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

TEST_F(UserDb, ARestartedDatabaseRefusesNoLookup)
{
    UserManager um;
    const std::vector<int> before = PoolOf(um, *pg, 4);
    Told();
    pg->Restart();
    std::vector<int32_t> results;
    for (int i = 0; i < 15; ++i)
        results.push_back(um.Get("Sales", "alice"));
    EXPECT_THAT(results, ::testing::Each(11));
    EXPECT_THAT(Told(), ElementsAre(Went, Back));
    const std::vector<int> after = pg->AppSessions();
    EXPECT_EQ(after.size(), 4u);
    for (int pid : after)
        EXPECT_THAT(before, Not(::testing::Contains(pid)));
}

// The lookup's result, and that it came within the limit of 1 s ("Quick")
// with room for a loaded machine.
int32_t BoundedGet(UserManager& um, const std::string& app, const std::string& user)
{
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = um.Get(app, user);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) + LoadSlack) << app << ", " << user;
    return result;
}

// The lookup's result once the pool has logged on. A logon after a start, a
// thaw or a link that is back is a fork and an authentication on a server
// with cold caches: on a loaded machine it may take longer than a limit of a
// second, so a failed lookup is tried again for up to LoadSlack. What a test
// checks of a limit is checked elsewhere, with BoundedGet.
int32_t GetOnceLoggedOn(UserManager& um, const std::string& app, const std::string& user)
{
    const auto until = std::chrono::steady_clock::now() + LoadSlack;
    int32_t result = um.Get(app, user);
    while (result == -1 && std::chrono::steady_clock::now() < until)
        result = um.Get(app, user);
    return result;
}

// A lookup waits for a stopped database until its time limit (1 s for
// "Quick"), trying again meanwhile, and then fails with the database's own
// cause, which goes to the server for the refused login's line; the loss is
// told once, and no lookup writes a line of its own.
TEST_F(UserDb, AStoppedClusterFailsLookupsWithItsOwnCauseUntilItIsBack)
{
    UserManager um;
    ASSERT_EQ(GetOnceLoggedOn(um, "Quick", "alice"), 11);
    Told();
    pg->Stop();
    // The broken session's logon anew tells the cause, not the stale loss.
    const auto refused = ::testing::AllOf(
        StartsWith("08001: connection to server on socket \"" + pg->SocketPath() + "\" failed: "),
        HasSubstr("No such file or directory"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(um.Get("Quick", "alice"), -1);
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_THAT(UserManager::LastError(), refused);
    EXPECT_THAT(Told(), ElementsAre(Went));
    EXPECT_EQ(BoundedGet(um, "Quick", "alice"), -1);
    EXPECT_THAT(UserManager::LastError(), refused);
    EXPECT_THAT(Told(), IsEmpty());

    pg->Start();
    EXPECT_EQ(GetOnceLoggedOn(um, "Quick", "alice"), 11) << UserManager::LastError();
    EXPECT_THAT(Told(), ElementsAre(Back));
}

// Lookups one after another while the database restarts: each waits for it
// within its time limit and answers; the outage is told once, and its end.
TEST_F(UserDb, LookupsDuringARestartWaitForTheDatabase)
{
    UserManager um;
    EXPECT_EQ(um.Get("Sales", "alice"), 11);
    Told();
    std::atomic<bool> restarted{false};
    std::thread restart([&] {
        pg->Restart();
        restarted = true;
    });
    std::vector<int32_t> results;
    while (!restarted) {
        results.push_back(um.Get("Sales", "alice"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    restart.join();
    results.push_back(um.Get("Sales", "alice"));
    EXPECT_THAT(results, ::testing::Each(11));
    EXPECT_THAT(Told(), ElementsAre(Went, Back));
}

TEST_F(UserDb, ADatabaseBackAfterAnOutageIsToldOnceWhetherRepairedOrOpenedAnew)
{
    UserManager pooled;
    PoolOf(pooled, *pg, 3);
    UserManager fresh;  // no connection yet
    Told();
    pg->Stop();
    for (UserManager* um : {&pooled, &pooled, &fresh}) {
        EXPECT_EQ(um->Get("Sales", "alice"), -1);
        EXPECT_THAT(UserManager::LastError(), StartsWith("08001: "));
    }
    // Each user manager tells of the outage of its pool.
    EXPECT_THAT(Told(), ElementsAre(Went, Went));

    pg->Start();
    // Each of the three pooled sessions is repaired in turn.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pooled.Get("Sales", "alice"), 11);
    EXPECT_THAT(Told(), ElementsAre(Back));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fresh.Get("Sales", "alice"), 11);
    EXPECT_THAT(Told(), ElementsAre(Back));
}

TEST_F(UserDb, ADatabaseThatAnswersNothingFailsEachLookupWithinItsLimit)
{
    UserManager um;
    // The pool's connection, open before the freeze; an outage told meanwhile
    // is not the one this test looks at.
    ASSERT_EQ(GetOnceLoggedOn(um, "Quick", "alice"), 11);
    Told();
    {
        PgFrozen frozen(*pg);
        EXPECT_EQ(BoundedGet(um, "Quick", "alice"), -1);  // the statement
        EXPECT_EQ(UserManager::LastError(), "HYT00: no answer from the database within 1000 ms");
        const std::string logon = "08001: no answer from the database within 1000 ms";
        EXPECT_EQ(BoundedGet(um, "Quick", "alice"), -1);  // the repair's logon
        EXPECT_EQ(UserManager::LastError(), logon);
        UserManager fresh;
        EXPECT_EQ(BoundedGet(fresh, "Quick", "alice"), -1);  // a new pool's first logon
        EXPECT_EQ(UserManager::LastError(), logon);
        // Each user manager tells of the outage of its pool.
        EXPECT_THAT(Told(), ElementsAre(Went, Went));
    }
    // The come-back is told with the first answer.
    EXPECT_EQ(GetOnceLoggedOn(um, "Quick", "alice"), 11);
    std::vector<std::string> told = Told();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), Back);
    EXPECT_EQ(std::count(told.begin(), told.end(), Back), 1);
}

// A database behind a link that trickles its answers, one byte every 100 ms,
// or that is cut off: each lookup fails within its limit (1 s), on the
// open connection as in a logon, and the first after the link is back answers.
// The registry of the default applications and "Far", which reaches the
// database through the proxy with a limit of 1 s.
void WriteRegistryWithFar(const PgCluster& pg, StallingProxy& proxy)
{
    proxy.AddService(pg.Dir() + "/pg_service.conf", "ombrel_test_proxy", PgCluster::AppDatabase);
    RegistryApps apps = DefaultApps();
    apps.emplace_back("Far", AppValues{{"ConnectionString", "\"ombrel_app/app-pw/with@signs@ombrel_test_proxy\""},
                                       {"TimeoutSeconds", "\"1\""}});
    WriteRegistry(apps);
}

TEST_F(UserDb, ADatabaseThatTricklesOrIsCutOffFailsEachLookupWithinItsLimit)
{
    UserManager um;  // the plug-in, loaded, writes its registry first
    StallingProxy proxy(pg->SocketPath());
    WriteRegistryWithFar(*pg, proxy);
    // The pool's connection, open before the link stalls.
    ASSERT_EQ(GetOnceLoggedOn(um, "Far", "alice"), 11);
    for (const auto mode : {StallingProxy::Mode::Trickle, StallingProxy::Mode::CutOff}) {
        SCOPED_TRACE(mode == StallingProxy::Mode::Trickle ? "trickle" : "cut off");
        proxy.SetMode(mode);
        EXPECT_EQ(BoundedGet(um, "Far", "alice"), -1);  // the statement
        EXPECT_EQ(UserManager::LastError(), "HYT00: no answer from the database within 1000 ms");
        EXPECT_EQ(BoundedGet(um, "Far", "alice"), -1);  // the repair's logon
        EXPECT_EQ(UserManager::LastError(), "08001: no answer from the database within 1000 ms");
        UserManager fresh;
        EXPECT_EQ(BoundedGet(fresh, "Far", "alice"), -1);  // a new pool's first logon
        proxy.SetMode(StallingProxy::Mode::Open);
        EXPECT_EQ(GetOnceLoggedOn(um, "Far", "alice"), 11);
    }
}

// A server that ends a logon once it has the password, as a stop or restart
// does to a session that authenticates, without a word or with 57P01, is out
// of reach: the lookup tries again until its limit, with the database's loss
// told once and no ERROR line, and is no refusal of the credentials.
TEST_F(UserDb, ALogonEndedAfterThePasswordIsTriedAgainUntilTheLimit)
{
    struct Case {
        StallingProxy::Mode mode;
        const char* cause;
    };
    for (const Case& c : {Case{StallingProxy::Mode::EndsAtPassword, "server closed the connection unexpectedly"},
                          Case{StallingProxy::Mode::TerminatesAtPassword,
                               "FATAL:  terminating connection due to administrator command"}}) {
        SCOPED_TRACE(c.cause);
        UserManager um;
        StallingProxy proxy(pg->SocketPath());
        WriteRegistryWithFar(*pg, proxy);
        proxy.SetMode(c.mode);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(BoundedGet(um, "Far", "alice"), -1);
        EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
        // The last try may have met the limit before the password on a loaded machine.
        EXPECT_THAT(UserManager::LastError(),
                    AnyOf(Eq("08001: connection to server at \"127.0.0.1\", port " + std::to_string(proxy.Port()) +
                             " failed: " + c.cause),
                          StartsWith("08001: connection to server at \"127.0.0.1\", port " +
                                     std::to_string(proxy.Port()) + " failed: " + c.cause + "  "),
                          Eq("08001: no answer from the database within 1000 ms")));
        EXPECT_THAT(Told(), ElementsAre(StartsWith("WARNING: KxOtlConnectionWrapper: Lost the connection to "
                                                   "\"ombrel_app/***@ombrel_test_proxy\" (")));
        proxy.SetMode(StallingProxy::Mode::Open);
        EXPECT_EQ(GetOnceLoggedOn(um, "Far", "alice"), 11) << UserManager::LastError();
        Told();
    }
}

TEST_F(UserDb, ALockedTableOrASlowProcedureIsEndedByTheDatabaseWithinTheLimit)
{
    UserManager um;
    ASSERT_EQ(GetOnceLoggedOn(um, "Quick", "alice"), 11);
    Told();
    {
        const auto lock = pg->LockTable("app_users");
        EXPECT_EQ(BoundedGet(um, "Quick", "alice"), -1);
        EXPECT_EQ(UserManager::LastError(), "55P03: canceling statement due to lock timeout");
    }
    EXPECT_EQ(BoundedGet(um, "Quick", "slower"), -1);
    EXPECT_EQ(UserManager::LastError(), "57014: canceling statement due to statement timeout");
    // The database's trouble, told by the server with each refused login.
    EXPECT_THAT(Told(), IsEmpty());
    // The database ended the statements: the session goes on.
    EXPECT_EQ(um.Get("Quick", "alice"), 11);
    EXPECT_EQ(UserManager::LastError(), "");
    EXPECT_THAT(Told(), IsEmpty());
    EXPECT_EQ(pg->AppSessions().size(), 1u);
}

TEST_F(UserDb, LookupsSurviveSessionsTerminatedUnderThem)
{
    UserManager um;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, failed{0}, answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                std::string out;
                const int32_t result = um.Get("Sales", "alice", &out);
                if (result == -1)
                    ++failed;
                else if (result != 11 || out != "wonderland")
                    ++wrong;
                else
                    ++answered;
            }
        });
    // The pool's sessions are open and in use before they are terminated.
    EXPECT_TRUE(Eventually([&] { return answered >= 64; }));
    const std::vector<int> before = pg->AppSessions();
    for (int round = 0; round < 3; ++round)
        pg->Psql("DO $$ BEGIN FOR i IN 1..20 LOOP "
                 "PERFORM pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'ombrel_app'; "
                 "PERFORM pg_sleep(0.02); END LOOP; END $$",
                 "postgres");
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    // A lookup fails only when the session opened anew for it ends too, and
    // each failure is logged (identical lines beyond ten are held back).
    size_t otlErrors = 0;
    for (const std::string& message : NewMessages())
        otlErrors += message.rfind("OTL error (appname: \"Sales\", username: \"alice\"): >>>", 0) == 0;
    EXPECT_LE(otlErrors, static_cast<size_t>(failed.load()));
    EXPECT_LT(failed, answered);

    // A lookup that fails says why (it failed once under the heaviest load).
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(um.Get("Sales", "alice"), 11) << "lookup " << i << ": " << UserManager::LastError();
    for (int pid : pg->AppSessions())
        EXPECT_THAT(before, Not(::testing::Contains(pid)));
}

TEST_F(UserDb, NamesNoUserCanHaveAreRefusedAsNotRegisteredInAFewCutLines)
{
    // An application of its own: no earlier test counted lines of its kind.
    UserManager um;
    EXPECT_EQ(um.Get("Other", "alice"), 11);
    const std::vector<int> before = pg->AppSessions();
    // Each name differs, as a client's flood would: the limit counts them by kind.
    for (int i = 0; i < 200; ++i) {
        const std::string number = std::to_string(i);
        EXPECT_EQ(um.Get("Other", std::string(200 - number.size(), 'n') + number), 0) << i;
        EXPECT_EQ(um.Get("Other", "\xff" + number + "\r\nFAKE"), 0) << i;
    }
    const std::vector<std::string> logged = Told();
    // The server's own cut: 64 characters.
    const std::string cut = std::string(64, 'n') + "...(cut)";
    ASSERT_EQ(logged.size(), 10u);
    EXPECT_EQ(logged[0], NameRefused("Other", cut, "200 bytes, more than PWlookup_ArrayLength 128 allows"));
    EXPECT_THAT(logged[1], StartsWith(NameRefused("Other", "\\xff0\\x0d\\x0aFAKE", "22021: ")));
    EXPECT_THAT(logged[9], EndsWith(" (further lines of this kind: one a minute, with the count of those held back)"));
    // Nothing reached the log raw, nor long.
    for (const std::string& line : logged) {
        EXPECT_THAT(line, Not(HasSubstr("\r\n")));
        EXPECT_LT(line.size(), 300u) << line;
    }
    EXPECT_EQ(pg->AppSessions(), before);
    EXPECT_EQ(um.Get("Other", "alice"), 11); // no repair
    EXPECT_THAT(NewMessages(), IsEmpty());
}

TEST_F(UserDb, ZzNoSecretReachedTheLog)
{
    const std::string log = LogText();
    ASSERT_FALSE(log.empty());
    for (const char* secret : {"app-pw", "with@signs", "wonderland", "spaced", "616263", "YWJj", "xxxxxxxxxxxx",
                               "snail"})
        EXPECT_THAT(log, Not(HasSubstr(secret)));
}

} // namespace
