// Logins of the real program whose users the database user manager looks up
// in the binary's private PostgreSQL cluster: its settings are checked at the
// start without holding it up, a database that answers nothing holds up only
// the logins that wait for it, each for its time limit, one that restarts
// refuses none, a ticket that is never answered leaves a line, and a stop
// leaves the user manager to the lookups still in it.
#include "PgCluster.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>
#include <omtest/WebClient.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TLines;
using omtest::TScriptedClient;
using omtest::TWebClient;
using server_test::CountOf;
using server_test::Eventually;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::kSlowdown;
using server_test::OpenDemo;
using server_test::TServerProcess;

constexpr int TimeoutSeconds = 2;
// Logins that may wait on the user manager at once (the server's bound).
constexpr int Lookups = 64;
const std::string Unavailable = "FPERR:The user database is not available; try again later.";
const std::string RightConnection = "ombrel_app/app-pw/with@signs@ombrel_test";
const std::string Procedure = "\"PWlookup_StoredProcName\"=\"pw_lookup\"\n";
// How the user manager's lines on its settings, checked at the start, begin.
const std::string CheckedLine = "UM\tINFO\tUser manager user_db.so, application ";
const std::string CheckFailedLine = "UM\tERROR\tUser manager user_db.so, application ";

// The defaults' user_db settings: `connection` and `more` lines (the
// procedure's name unless told otherwise); `apps` further sections.
std::string Settings(int timeoutSeconds, const std::string& connection = RightConnection,
                     const std::string& more = Procedure, const std::string& apps = "")
{
    return kSettingsRoot + "Network]\n\"Backlog\"=\"1024\"\n\n" + kSettingsRoot +
           "Apps\\<default>]\n\"UserManager\"=\"user_db.so\"\n\n" + kSettingsRoot +
           "Apps\\<default>\\user_db]\n\"ConnectionString\"=\"" + connection + "\"\n" + more +
           "\"TimeoutSeconds\"=\"" + std::to_string(timeoutSeconds) + "\"\n\n" + apps;
}

// A server whose user manager is user_db.so, started with `settings`.
void StartWithUserDb(TServerProcess& server)
{
    std::filesystem::copy_file(USER_DB_PATH, server.Dir() + "/user_db.so");
    server.Start();
    server.ReadUntil(kPrompt);
}

TLines NamingAlice()
{
    return omtest::HandshakeLines(
        {{"ClientForms", "UTF-8,ASCII"}, {"ClientProtocol", "10007"}, {"AppName", "Hello"}, {"AuthUserName", "alice"}});
}

// The ticket of a reply, "" when it holds none.
std::string TicketOf(const TLines& reply)
{
    for (const std::string& line : reply)
        if (line.rfind("ATKT:", 0) == 0)
            return line.substr(5);
    return "";
}

class DatabaseLogins : public ::testing::Test {
protected:
    explicit DatabaseLogins(int timeoutSeconds = TimeoutSeconds) : FServer{Settings(timeoutSeconds)} {}

    // Alice's login to the end: true when it has a session.
    bool LogsIn()
    {
        TScriptedClient client;
        if (!client.Connect(static_cast<uint16_t>(FServer.Port())))
            return false;
        const std::string answer =
            omtest::TClientTickets::AnswerTicket(TicketOf(client.RequestGroup(NamingAlice())), "wonderland");
        return !answer.empty() &&
               omtest::FindValue(client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"}), "SessionId") != "";
    }

    void SetUp() override
    {
        FCluster = &TestCluster();
        // Two descriptors a login, ours and the server's.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        FServer.MergeErrorIntoOutput();  // for a sanitizer's report
        StartWithUserDb(FServer);
        // Alice has logged in once: the database's settings are read and a
        // connection is open, as on a server in service.
        ASSERT_TRUE(LogsIn()) << FServer.Log();
        // The check of the settings at the start is over.
        ASSERT_TRUE(Eventually([&] { return FServer.Log().find(CheckedLine) != std::string::npos; }))
            << FServer.Log();
    }
    void TearDown() override
    {
        FCluster->Thaw();
        if (FServer.Pid() < 0)
            return;  // stopped by the test
        FServer.Send("quit\n");
        EXPECT_EQ(FServer.Wait(), 0) << "signal " << FServer.EndSignal() << "\n" << FServer.Output() << FServer.Log();
    }

    PgCluster* FCluster = nullptr;
    TServerProcess FServer;
};

// Settings that work are said once at INFO as the server starts, and
// nothing at ERROR.
TEST_F(DatabaseLogins, SettingsThatWorkAreOneInfoLineAtStart)
{
    const std::string log = FServer.Log();
    EXPECT_EQ(CountOf(log, CheckedLine + "<default>: logged on to \"ombrel_app/***@ombrel_test\" at start."), 1u) << log;
    EXPECT_EQ(CountOf(log, "User manager user_db.so, application "), 1u) << log;
    EXPECT_EQ(CountOf(log, "\tERROR\t"), 0u) << log;
}

// The operator's guide's time limit of 5 s, which a restart of the database fits in.
class DatabaseRestart : public DatabaseLogins {
protected:
    DatabaseRestart() : DatabaseLogins(5) {}
};

// Logins that arrive, one every 50 ms, while the database restarts: each
// waits for it and logs in; the outage is told once at WARNING, its end once
// at INFO, and nothing at ERROR.
TEST_F(DatabaseRestart, ARestartRefusesNoLoginItsTimeLimitCovers)
{
    std::atomic<bool> restarted{false};
    std::thread restart([&] {
        FCluster->Restart();
        restarted = true;
    });
    std::vector<std::future<bool>> logins;
    while (!restarted) {
        logins.push_back(std::async(std::launch::async, [this] { return LogsIn(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    restart.join();
    logins.push_back(std::async(std::launch::async, [this] { return LogsIn(); }));
    size_t refused = 0;
    for (std::future<bool>& login : logins)
        refused += !login.get();
    EXPECT_EQ(refused, 0u) << "of " << logins.size() << " logins\n" << FServer.Log();
    const std::string log = FServer.Log();
    EXPECT_EQ(CountOf(log, "\tWARNING\tKxOtlConnectionWrapper: Lost the connection to \"ombrel_app/***@ombrel_test\" ("),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "\tINFO\tKxOtlConnectionWrapper: Attempt to reconnect to \"ombrel_app/***@ombrel_test\" was "
                         "successful."),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "\tERROR\t"), 0u) << log;
}

// With the database frozen, more logins than may ask it at once arrive: each
// is told that the database is not available within its time limit and a
// second, those beyond the bound after their wait in line for a lookup, while
// a login that names no user opens at once.
TEST_F(DatabaseLogins, AFrozenDatabaseHoldsUpOnlyTheLoginsThatNeedIt)
{
    FCluster->Freeze();
    constexpr int Logins = Lookups + 16;
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    std::vector<Clock::time_point> sent;
    for (int i = 0; i < Logins; ++i) {
        clients.push_back(std::make_unique<TScriptedClient>());
        ASSERT_TRUE(clients.back()->Connect(static_cast<uint16_t>(FServer.Port())));
        ASSERT_TRUE(clients.back()->SendGroup(NamingAlice()));
        sent.push_back(Clock::now());
    }

    const auto bound = std::chrono::seconds((TimeoutSeconds + 1) * kSlowdown);
    const Clock::time_point opening = Clock::now();
    TScriptedClient hello;
    OpenDemo(hello, FServer.Port(), "Hello");
    EXPECT_LT(Clock::now() - opening, std::chrono::seconds(kSlowdown)) << FServer.Log();

    std::vector<Clock::duration> took(Logins, Clock::duration::max());
    const Clock::time_point until = Clock::now() + 3 * bound;
    for (int left = Logins; left > 0 && Clock::now() < until;) {
        for (int i = 0; i < Logins; ++i)
            if (took[i] == Clock::duration::max() && clients[i]->HasInput(0)) {
                took[i] = Clock::now() - sent[i];
                --left;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int waitedInLine = 0;
    for (int i = 0; i < Logins; ++i) {
        EXPECT_LT(took[i], 2 * bound) << "login " << i;
        waitedInLine += took[i] >= bound;
        if (took[i] != Clock::duration::max()) {
            const TLines reply = clients[i]->ReadResponse();
            EXPECT_NE(std::find(reply.begin(), reply.end(), Unavailable), reply.end())
                << "login " << i << ": " << testing::PrintToString(reply);
        }
    }
    EXPECT_LE(waitedInLine, Logins - Lookups);
}

// A time limit longer than a login may wait in line for a lookup (10 s).
class DatabaseLongLimit : public DatabaseLogins {
protected:
    static constexpr int LimitSeconds = 30;
    DatabaseLongLimit() : DatabaseLogins(LimitSeconds) {}
};

// With every lookup held by the frozen database for longer than a login may
// wait in line, those beyond the bound are refused as their wait ends, not
// when a lookup frees a place.
TEST_F(DatabaseLongLimit, LoginsBeyondTheBoundAreRefusedWhenTheirWaitInLineEnds)
{
    FCluster->Freeze();
    constexpr int Beyond = 4;
    constexpr int Logins = Lookups + Beyond;
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    for (int i = 0; i < Logins; ++i) {
        clients.push_back(std::make_unique<TScriptedClient>());
        ASSERT_TRUE(clients.back()->Connect(static_cast<uint16_t>(FServer.Port())));
        ASSERT_TRUE(clients.back()->SendGroup(NamingAlice()));
    }
    // Past the wait in line with room for a loaded machine, well before the
    // database's time limit.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(LimitSeconds - 8);
    std::vector<bool> answered(Logins, false);
    int count = 0;
    while (count < Beyond && Clock::now() < until) {
        for (int i = 0; i < Logins; ++i)
            if (!answered[i] && clients[i]->HasInput(0)) {
                answered[i] = true;
                ++count;
                const TLines reply = clients[i]->ReadResponse();
                EXPECT_NE(std::find(reply.begin(), reply.end(), Unavailable), reply.end())
                    << "login " << i << ": " << testing::PrintToString(reply);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(count, Beyond) << FServer.Log();
    EXPECT_GE(CountOf(FServer.Log(), "no turn to ask the user manager came within 10 s"), 1u) << FServer.Log();
}

// A stop while logins wait on the frozen database counts them in one line
// naming the user manager, rather than a line for each of their threads.
TEST_F(DatabaseLogins, AStopWithLoginsWaitingOnTheDatabaseCountsThemInOneLine)
{
    FCluster->Freeze();
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    // Those beyond the lookups at once wait in line for a place: counted too.
    constexpr int Logins = Lookups + 16;
    for (int i = 0; i < Logins; ++i) {
        clients.push_back(std::make_unique<TScriptedClient>());
        ASSERT_TRUE(clients.back()->Connect(static_cast<uint16_t>(FServer.Port())));
        ASSERT_TRUE(clients.back()->SendGroup(NamingAlice()));
    }
    // Every one of them waits, in a lookup or in line for one: the figure
    // counts them all.
    EXPECT_TRUE(Eventually([&] {
        return server_test::SnmpGet(FServer.SnmpPort(), "1.3.6.1.4.1.32473.3.1.1.3.8.0") == std::to_string(Logins);
    })) << server_test::SnmpGet(FServer.SnmpPort(), "1.3.6.1.4.1.32473.3.1.1.3.8.0");
    FServer.Send("quit\n");
    EXPECT_EQ(FServer.Wait(), 0) << FServer.Output();
    const std::string log = FServer.Log();
    const auto count = [&](const std::string& text) {
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
        return found;
    };
    // As many as still wait when the line is written: those in line that the
    // stop has refused by then wait no more.
    EXPECT_EQ(count(" logins still wait on the user manager user_db.so as the server stops: left to the end of the "
                    "process."),
              1u)
        << log;
    EXPECT_LE(count("A network thread is still in a call as the server stops"), 1u) << log;
    EXPECT_EQ(count(" sessions: their ends did not return in time."), 0u) << log;
    EXPECT_EQ(count("an application's call"), 0u) << log;
}

// A client that takes its ticket and leaves without answering it leaves a
// warning naming the user and its address; the one that answered (SetUp) none.
TEST_F(DatabaseLogins, ATicketNeverAnsweredIsLogged)
{
    const std::string line = "TOmOpenSession\tWARNING\tThe connection of user \"alice\" from 127.0.0.1 ended "
                             "without answering its ticket.";
    TScriptedClient guessing;
    ASSERT_TRUE(guessing.Connect(static_cast<uint16_t>(FServer.Port())));
    ASSERT_NE(TicketOf(guessing.RequestGroup(NamingAlice())), "");
    guessing.Close();
    EXPECT_TRUE(Eventually([&] { return FServer.Log().find(line) != std::string::npos; })) << FServer.Log();
    const std::string log = FServer.Log();
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

// Settings that cannot work are one ERROR line as the server starts, naming
// the user manager, the application and the connection string (its password
// hidden), with the cause; the server starts all the same, serves an
// application that needs no login, and refuses logins as before. A database
// mended later serves them without a restart.
TEST(DatabaseSettingsAtStart, SettingsThatCannotWorkAreOneErrorLine)
{
    PgCluster& cluster = TestCluster();
    const std::string wrongRole = kSettingsRoot + "Apps\\Hello\\user_db]\n\"ConnectionString\"=\"nobody/x@ombrel_test\"\n\n";
    const struct {
        const char* Case;
        std::string Settings;
        std::string Line;   // the line up to the cause
        std::string Cause;  // in the rest of the line
        const char* Mend;   // SQL that makes the settings work, and its undoing
        const char* Undo;
    } rows[] = {
        {"a wrong password", Settings(2, "ombrel_app/wrong-pw@ombrel_test"),
         "<default>: cannot log on to \"ombrel_app/***@ombrel_test\" within TimeoutSeconds 2: >>>08001: ",
         "password authentication failed for user \"ombrel_app\"", "ALTER ROLE ombrel_app PASSWORD 'wrong-pw'",
         "ALTER ROLE ombrel_app PASSWORD 'app-pw/with@signs'"},
        {"an address out of reach", Settings(2, RightConnection + "_down"),
         "<default>: cannot log on to \"ombrel_app/***@ombrel_test_down\" within TimeoutSeconds 2: >>>08001: ",
         "/.s.PGSQL.5433\" failed: No such file or directory", nullptr, nullptr},
        {"an application's own unknown role", Settings(2, RightConnection, Procedure, wrongRole),
         "Hello: cannot log on to \"nobody/***@ombrel_test\" within TimeoutSeconds 2: >>>08001: ",
         "password authentication failed for user \"nobody\"", nullptr, nullptr},
        {"a missing setting", Settings(2, RightConnection, ""),
         "<default>: the required setting PWlookup_StoredProcName is missing (Apps\\<default>\\user_db)", "", nullptr,
         nullptr},
        {"a value not allowed", Settings(0),
         "<default>: Invalid setting TimeoutSeconds \"0\" for appname \"<default>\"", "", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        TServerProcess server(row.Settings);
        StartWithUserDb(server);
        ASSERT_TRUE(Eventually([&] { return server.Log().find(CheckFailedLine) != std::string::npos; }))
            << server.Log();
        TScriptedClient hello;
        OpenDemo(hello, server.Port(), "Hello");

        TScriptedClient alice;
        ASSERT_TRUE(alice.Connect(static_cast<uint16_t>(server.Port())));
        const TLines reply = alice.RequestGroup(NamingAlice());
        EXPECT_NE(std::find(reply.begin(), reply.end(), Unavailable), reply.end()) << testing::PrintToString(reply);
        if (row.Mend) {
            cluster.Psql(row.Mend, "postgres");
            TScriptedClient mended;
            ASSERT_TRUE(mended.Connect(static_cast<uint16_t>(server.Port())));
            EXPECT_NE(TicketOf(mended.RequestGroup(NamingAlice())), "") << server.Log();
            cluster.Psql(row.Undo, "postgres");
        }
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0) << server.Output();

        const std::string log = server.Log();
        const size_t at = log.find(CheckFailedLine + row.Line);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(row.Cause), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong-pw"), std::string::npos) << line;
        EXPECT_EQ(CountOf(log, "\tERROR\tUser manager "), 1u) << log;
    }
}

// A database that answers nothing holds up neither the start nor a stop
// during the check: the server serves an application that needs no login and
// stops at once, the check still waiting for the database.
TEST(DatabaseSettingsAtStart, AFrozenDatabaseHoldsUpNeitherTheStartNorAStop)
{
    PgCluster& cluster = TestCluster();
    TServerProcess server(Settings(600));
    cluster.Freeze();
    StartWithUserDb(server);
    TScriptedClient hello;
    OpenDemo(hello, server.Port(), "Hello");
    server.Send("quit\n");
    // Within the wait's 30 s, far below the check's 600.
    const int status = server.Wait();
    cluster.Thaw();
    EXPECT_EQ(status, 0) << server.Output();
    EXPECT_EQ(CountOf(server.Log(), "User manager user_db.so, application "), 0u) << server.Log();
}

// Starts the server with its lookups held by the test's hook: as they begin,
// until the stop has dealt with the user manager, or, `toStop`, as they
// return, until the stop begins. Then `logins` logins, until each is held.
std::vector<std::unique_ptr<TScriptedClient>> HoldLogins(TServerProcess& server, int logins, bool toStop)
{
    const std::string held = server.Dir() + "/held";
    {
        const server_test::TScopedEnvironment hold("OMBREL_TEST_UM_HOLD_CALLS", held);
        std::optional<server_test::TScopedEnvironment> holdToStop;
        if (toStop)
            holdToStop.emplace("OMBREL_TEST_UM_HOLD_TO_STOP", "1");
        StartWithUserDb(server);
    }
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    for (int i = 0; i < logins; ++i) {
        clients.push_back(std::make_unique<TScriptedClient>());
        EXPECT_TRUE(clients.back()->Connect(static_cast<uint16_t>(server.Port())));
        EXPECT_TRUE(clients.back()->SendGroup(NamingAlice()));
    }
    EXPECT_TRUE(Eventually([&] { return CountOf(server_test::ReadFile(held), "held\n") == std::size_t(logins); },
                           std::chrono::seconds(10) * kSlowdown))
        << server_test::ReadFile(held);
    return clients;
}

// A server whose logins' lookups the test's hook holds (HoldLogins), then
// stopped: it ends with status 0 and no sanitizer's report.
class DatabaseLoginsAtStop : public testing::Test {
protected:
    // Answers how long the stop took.
    Clock::duration HoldLoginsAndStop(bool toStop)
    {
        TestCluster();
        FServer.MergeErrorIntoOutput();  // for a sanitizer's report
        const auto clients = HoldLogins(FServer, 8, toStop);
        const Clock::time_point quit = Clock::now();
        FServer.Send("quit\n");
        EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
        const Clock::duration took = Clock::now() - quit;
        EXPECT_EQ(FServer.Output().find("Sanitizer"), std::string::npos) << FServer.Output();
        return took;
    }

    TServerProcess FServer{Settings(TimeoutSeconds)};
};

// Logins whose lookups are in the user manager as the server stops, held
// there until the stop has dealt with the user manager: the stop leaves it
// to them, they go on into the database, and the server ends within its
// bound, holding no network thread.
TEST_F(DatabaseLoginsAtStop, LookupsInFlightKeepTheUserManagerToTheEnd)
{
    EXPECT_LT(HoldLoginsAndStop(false), server_test::kStopBound) << FServer.Log();
    // They were in the user manager as the stop came to it, on the lookups'
    // own threads: no network thread was held. They are counted as the stop
    // leaves the user manager to them, though they return before its end.
    EXPECT_NE(FServer.Log().find(" on the user manager user_db.so as the server stops: left to the end of the process."),
              std::string::npos)
        << FServer.Log();
    // (A network thread that a loaded machine finds in a short call of its
    // own is given the stop's grace, and returns.)
    EXPECT_EQ(CountOf(FServer.Log(), "in a call as the server stops: it is left to the end of the process.") +
                  CountOf(FServer.Log(), "in a call as the server stops: they are left to the end of the process."),
              0u)
        << FServer.Log();
}

// Lookups that have their answers, held as they return until the stop
// begins: the stop ends their sessions, and what the lookups still hold is
// kept to the end of the process, where the address sanitizer's leak check
// finds it reachable.
TEST_F(DatabaseLoginsAtStop, LookupsReturningDuringTheStopLeaveNoLeakAtTheExit)
{
    HoldLoginsAndStop(true);
    // They had all returned when the stop came to the user manager.
    EXPECT_EQ(CountOf(FServer.Log(), "as the server stops: left to the end of the process."), 0u) << FServer.Log();
}

// Logins over the web port whose lookups return just as the stop begins,
// each held there by the test's hook: the stop ends their sessions, and no
// login runs again meanwhile, so no ticket goes to a client the stop is
// ending. (The stop closes the web port's sessions a moment after it begins,
// and a login run again could answer first: a few rounds make that sure.)
TEST(DatabaseLoginAtStop, ALookupReturningAsTheStopBeginsRunsNoLoginDuringIt)
{
    TestCluster();
    for (int round = 0; round < 5; ++round) {
        const uint16_t webPort = om_test::TestPort();
        std::string settings = Settings(TimeoutSeconds);
        const std::string network = "Network]\n";
        settings.insert(settings.find(network) + network.size(),
                        "\"WebPort\"=\"" + std::to_string(webPort) + "\"\n");
        TServerProcess server(settings);
        server.MergeErrorIntoOutput();  // for a sanitizer's report
        std::filesystem::create_directories(server.Dir() + "/Web");
        std::ofstream(server.Dir() + "/Web/index.html") << "<!doctype html><title>Ombrel</title>\n";
        const std::string held = server.Dir() + "/held";
        {
            const server_test::TScopedEnvironment hold("OMBREL_TEST_LOOKED_UP_HOLD", held);
            StartWithUserDb(server);
        }
        TWebClient client;
        ASSERT_TRUE(client.Connect(webPort));
        ASSERT_TRUE(client.SendGroup(NamingAlice()));
        ASSERT_TRUE(Eventually([&] { return CountOf(server_test::ReadFile(held), "held\n") == 1u; },
                               std::chrono::seconds(10) * kSlowdown))
            << server.Log();
        server.Send("quit\n");
        EXPECT_TRUE(client.WaitClosed(10000 * kSlowdown));
        ASSERT_EQ(server.Wait(), 0) << server.Output() << server.Log();
        ASSERT_EQ(server.Output().find("Sanitizer"), std::string::npos) << server.Output();
        for (const std::string& message : client.Messages())
            ASSERT_EQ(message.find("ATKT:"), std::string::npos) << "round " << round << ": " << message;
    }
}

}  // namespace
