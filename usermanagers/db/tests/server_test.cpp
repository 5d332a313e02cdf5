// user_db.so as the server uses it: bound by the user-manager loader in this
// process, and serving logins in a session_harness child process, against the
// binary's private PostgreSQL cluster.
#include "Eventually.h"
#include "PgCluster.h"
#include "PluginHarness.h"
#include "e2e_support.h"

#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"
#include "om/SharedLibrary.h"
#include "om/UserManagerLoader.h"

#include <test_sandbox.h>

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::Ask;
using e2e::Handshake;
using e2e::SuccessReply;
using e2e::TakeSessionId;
using omtest::TClientTickets;
using omtest::TLines;
using om_test::TLogEntry;
using ::testing::HasSubstr;
using ::testing::Not;

// The default registry's user_db keys, with `app` configured like Sales
// and the further values.
RegistryApps AppsWith(const std::string& app, const AppValues& more = {})
{
    RegistryApps apps = DefaultApps();
    const auto sales = std::find_if(apps.begin(), apps.end(), [](const auto& entry) { return entry.first == "Sales"; });
    apps.emplace_back(app, sales->second);
    apps.back().second.insert(apps.back().second.end(), more.begin(), more.end());
    return apps;
}

// The server's configuration, through which the loader reads UserManager.
void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

// The loader's error text for the call, or "no error".
std::string LoaderError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EOmUserManagerError& e) {
        return e.Message();
    }
    return "no error";
}

// A working directory holding a copy of the plug-in, named by the
// registry's UserManager, with the server's log and configuration started.
class UserDbThroughLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        pg = &TestCluster();
        sandbox.WriteRegistry(sandbox.LogSettings() +
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\<default>]\n"
                              "\"UserManager\"=\"user_db.so\"\n\n" +
                              UserDbKeys(DefaultApps()));
        // The plug-in reads the same file through its own copy of the registry.
        ::setenv("OMBREL_REGISTRY", sandbox.RegFile().c_str(), 1);
        fs::copy_file(PluginPath(), Copy());
        fs::current_path(sandbox.Dir());
        OmStartLogging("OmbrelServer", true);
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    void TearDown() override
    {
        TOmUserManagerLoader::Stop();
        OmPlatformStop();
        OmStopLogging();
        fs::current_path(saved);
    }
    std::string Copy() const { return sandbox.Dir() + "/user_db.so"; }

    PgCluster* pg = nullptr;
    om_test::TRegistrySandbox sandbox{"", "userdb-loader"};
    const fs::path saved = fs::current_path();
};

TEST_F(UserDbThroughLoader, BoundByNameItAnswersThePasswordsAndEndsItsSessionsAtStop)
{
    TOmUserManagerLoader::Start();
    TOmUserManagerLoader* loader = TOmUserManagerLoader::Instance();
    ASSERT_NE(loader, nullptr);
    // The loader maps a private copy of the working directory's file.
    const TOmSharedLibraryRef loaded = OmLoadSharedLibrary(Copy());
    EXPECT_NE(loaded.Get(), nullptr);
    if (loaded.Get() != nullptr) {
        EXPECT_NE(loaded->GetLoadedPath(), Copy()) << "the working directory's copy is not the library loaded";
    }

    EXPECT_EQ(loader->GetInterfaceKind("Sales"), 1);
    EXPECT_EQ(loader->GetPassword("Sales", "alice", "ctx", nullptr), "wonderland");
    EXPECT_EQ(loader->GetPassword("Sales", "carol", "ctx", nullptr), "");
    EXPECT_EQ(LoaderError([&] { loader->GetPassword("Sales", "boom", "ctx", nullptr); }),
              "Error inside user manager (app: Sales, user: boom, context: ctx )");
    EXPECT_EQ(sandbox.LogEntries(),
              (std::vector<TLogEntry>{
                  {"OmbrelServer", "UM", "INFO", "User manager for Sales implements the UserManager interface."},
                  {"user_db", "<none>", "ERROR",
                   "OTL error (appname: \"Sales\", username: \"boom\"): >>>P0001: lookup refused for boom<<<"},
              }));
    try {
        loader->GetPassword("Sales", "boom", "ctx", nullptr);
    } catch (const EOmUserManagerError& e) {
        EXPECT_STREQ(e.Cause(), "P0001: lookup refused for boom");
    }
    EXPECT_FALSE(pg->AppSessions().empty());

    TOmUserManagerLoader::Stop();
    EXPECT_TRUE(Eventually([&] { return pg->AppSessions().empty(); })) << pg->AppSessions().size() << " left";
}

// session_harness with the end-to-end host and user_db.so as its user manager.
class UserDbLogin : public e2e::SessionE2e {
protected:
    void SetUp() override
    {
        pg = &TestCluster();
        ASSERT_TRUE(Eventually([&] { return pg->AppSessions().empty(); }));
        StartHarness(e2e::Options(UserDbKeys(AppsWith("AuthDemo", AuthDemoValues())), "user_db.so"));
    }
    // AuthDemo's user_db values beyond those of Sales.
    virtual AppValues AuthDemoValues() const { return {}; }

    // Alice's handshake and the "ATKT" ticket it is answered with.
    std::string AskTicket(omtest::TScriptedClient& client)
    {
        const TLines issued = Handshake(client, "AuthDemo", "10007", {"CV|AuthUserName|alice"});
        EXPECT_EQ(issued.size(), 8u);
        if (issued.size() != 8u || issued[5].rfind("ATKT:", 0) != 0) {
            ADD_FAILURE() << "no ticket: " << ::testing::PrintToString(issued);
            return "";
        }
        return issued[5].substr(5);
    }
    // Alice logs in with the password the database holds.
    void LogIn(omtest::TScriptedClient& client)
    {
        const std::string answer = TClientTickets::AnswerTicket(AskTicket(client), "wonderland");
        ASSERT_NE(answer, "");
        TLines reply = Ask(client, {"CV|AuthTicket|" + answer, "FPSHAKE"});
        EXPECT_NE(TakeSessionId(reply), "");
        EXPECT_EQ(reply, SuccessReply());
    }

    PgCluster* pg = nullptr;
};

const TLines RefusalStart{"Ombrel:10000", "Form:ASCII", "Protocol:10007", "AURL::", "Compat:ok"};

TLines Refused(const std::string& line)
{
    TLines lines = RefusalStart;
    lines.insert(lines.end(), {line, "::END", "::ENDRESPONSE"});
    return lines;
}

const std::string Unavailable = "FPERR:The user database is not available; try again later.";

// The line of a login refused for the user database from this machine, with
// its cause (or its beginning).
std::string RefusedLine(const std::string& user, const std::string& cause)
{
    const std::string line = "WARNING|TOmOpenSession|Login refused for user \"" + user +
                             "\" from 127.0.0.1: The user database is not available; try again later. (" + cause;
    return cause.empty() ? line : line + ")";
}

TEST_F(UserDbLogin, FailedLoginsAreLoggedWithUserAndAddressIdenticalOnesLimited)
{
    omtest::TScriptedClient& wrong = Connect();
    EXPECT_EQ(TClientTickets::AnswerTicket(AskTicket(wrong), "not the password"), "");
    const std::string guessed = TClientTickets::Base64Encode("not the ticket of this session");
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Ask(wrong, {"CV|AuthTicket|" + guessed, "FPSHAKE"}), Refused("AREQ:alice:Incorrect password for user"))
            << i;
    EXPECT_EQ(Handshake(Connect(), "AuthDemo", "10007", {"CV|AuthUserName|nobody"}),
              Refused("AREQ::\"nobody\" is not registered"));
    const std::string refused = "WARNING|TOmOpenSession|Login refused for user \"alice\" from 127.0.0.1: Incorrect "
                                "password for user";
    // Refusals from one address are counted together, whatever user each names.
    EXPECT_TRUE(WaitLog(refused + " (further lines of this kind: one a minute, with the count of those held back)"));
    EXPECT_EQ(CountLog(refused), 9);
    EXPECT_EQ(CountLog("WARNING|TOmOpenSession|Login refused for user \"nobody\" from 127.0.0.1: \"nobody\" is not "
                       "registered"),
              0);
    // A login that succeeds is no failure.
    LogIn(Connect());
    for (const std::string& line : Harness.LogLines()) {
        EXPECT_THAT(line, Not(HasSubstr("wonderland")));
        EXPECT_THAT(line, Not(HasSubstr(guessed)));
    }
}

// session_harness whose AuthDemo looks passwords up with the default time
// limit, beside Demo, which asks for no login.
class UserDbOutage : public UserDbLogin {
protected:
    // Alice's handshake, refused as the user database is not available,
    // within the time limit of 5 s (with room for a loaded machine).
    void RefusedWithinTheLimit(omtest::TScriptedClient& client)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Handshake(client, "AuthDemo", "10007", {"CV|AuthUserName|alice"}), Refused(Unavailable));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5) + LoadSlack);
    }
};

TEST_F(UserDbOutage, ALockedTableHoldsUpOnlyTheLoginsThatNeedItEachWithinTheLimit)
{
    LogIn(Connect());
    std::future<void> held;
    {
        const auto lock = pg->LockTable("app_users");
        omtest::TScriptedClient& waiting = Connect();
        held = std::async(std::launch::async, [&] { RefusedWithinTheLimit(waiting); });
        ASSERT_TRUE(Eventually([&] {
            return !pg->Psql("SELECT pid FROM pg_stat_activity WHERE usename = 'ombrel_app' AND wait_event_type = "
                             "'Lock'",
                             "postgres")
                        .empty();
        }));
        // A session that needs no login is served meanwhile.
        TLines reply = Handshake(Connect(), "Demo");
        EXPECT_NE(TakeSessionId(reply), "");
        EXPECT_EQ(reply, SuccessReply());
        EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the Demo session waited for the locked login";
        held.get();
    }
    // The database's trouble, not a fault: the refusal's line tells it.
    EXPECT_TRUE(WaitLog(RefusedLine("alice", "55P03: canceling statement due to lock timeout")));
    LogIn(Connect());
}

const std::string Back = "INFO|<none>|KxOtlConnectionWrapper: Attempt to reconnect to \"ombrel_app/***@ombrel_test\" "
                         "was successful.  Connection has been reestablished.  Have a nice database.";

TEST_F(UserDbOutage, AStoppedDatabaseIsToldAndItsReturnLoggedAtInfoOnce)
{
    LogIn(Connect());
    pg->Stop();
    RefusedWithinTheLimit(Connect());
    RefusedWithinTheLimit(Connect());
    const std::vector<std::string> lines = Harness.LogLines();
    const auto told = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
    };
    // The broken session is opened anew at once: its logon tells the cause.
    const std::string refused = RefusedLine("alice", "");
    EXPECT_EQ(told(refused + "08006: "), 0);
    EXPECT_EQ(told(refused + "08001: connection to server on socket"), 2);
    EXPECT_EQ(told("ERROR|"), 0);
    pg->Start();
    for (int i = 0; i < 3; ++i)
        LogIn(Connect());
    EXPECT_TRUE(WaitLog(Back));
    EXPECT_EQ(CountLog(Back), 1);
}

TEST_F(UserDbOutage, ARestartedDatabaseRefusesNoLogin)
{
    LogIn(Connect());
    pg->Restart();
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        LogIn(Connect());
    }
    EXPECT_TRUE(WaitLog(Back));
    EXPECT_EQ(CountLog(Back), 1);
}

// AuthDemo gives the database 60 s per login: a start of PostgreSQL on a
// loaded machine takes seconds of its own, and only the number of logins that
// wait at once is in question here.
class UserDbRestart : public UserDbOutage {
protected:
    AppValues AuthDemoValues() const override { return {{"TimeoutSeconds", "\"60\""}}; }
};

// A login every 20 ms through a restart of the database: the logins that wait
// for it count against their time limit, not against the number that may ask
// the user manager at once, and none is refused.
TEST_F(UserDbRestart, ARestartUnderALoginEvery20MsRefusesNone)
{
    LogIn(Connect());
    // Alice's whole login on a client of its own: "" when she is in, else
    // what the server answered.
    const auto logIn = [port = Harness.Port()]() -> std::string {
        omtest::TScriptedClient client;
        if (!client.Connect(static_cast<uint16_t>(port)))
            return "no connection";
        // Each answer may wait for the database's return.
        constexpr int WaitMs = 90'000;
        const TLines issued =
            client.RequestGroup({"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10007", "CV|AppName|AuthDemo",
                                 "CV|AuthUserName|alice", "FPSHAKE"},
                                WaitMs);
        if (issued.size() != 8u || issued[5].rfind("ATKT:", 0) != 0)
            return ::testing::PrintToString(issued);
        const std::string answer = TClientTickets::AnswerTicket(issued[5].substr(5), "wonderland");
        TLines reply = client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"}, WaitMs);
        return TakeSessionId(reply).empty() ? ::testing::PrintToString(reply) : "";
    };
    constexpr int Logins = 200;
    constexpr auto Every = std::chrono::milliseconds(20);
    std::vector<std::future<std::string>> logins;
    const auto begun = std::chrono::steady_clock::now();
    // The restart begins after a second of logins; held down for 1.5 s, it
    // takes as long as a slow `pg_ctl restart -m fast`, however fast this one.
    std::future<void> restart = std::async(std::launch::async, [&] {
        std::this_thread::sleep_until(begun + std::chrono::seconds(1));
        pg->Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        pg->Start();
    });
    for (int i = 0; i < Logins; ++i) {
        std::this_thread::sleep_until(begun + i * Every);
        logins.push_back(std::async(std::launch::async, logIn));
    }
    restart.get();
    int refused = 0;
    for (auto& login : logins) {
        const std::string failure = login.get();
        if (!failure.empty() && ++refused <= 3)
            ADD_FAILURE() << failure;
    }
    EXPECT_EQ(refused, 0) << "of " << Logins;
    if (refused != 0)
        for (const std::string& line : Harness.LogLines())
            if (line.find("Login refused") != std::string::npos || line.find("ERROR|") != std::string::npos)
                ADD_FAILURE() << line;
    EXPECT_TRUE(WaitLog(Back));
}

// AuthDemo gives the database 2 s per login.
class UserDbFrozen : public UserDbLogin {
protected:
    AppValues AuthDemoValues() const override { return {{"TimeoutSeconds", "\"2\""}}; }
    void SetUp() override
    {
        UserDbLogin::SetUp();
        // Alice has logged in and left, so that the pool's connection is open
        // before the test: a loaded machine may take more than the 2 s to log
        // on, and that refusal is not the one these tests look at.
        for (int i = 0; i < 5; ++i) {
            omtest::TScriptedClient& client = Connect();
            const TLines issued = Handshake(client, "AuthDemo", "10007", {"CV|AuthUserName|alice"});
            if (issued.size() == 8 && issued[5].rfind("ATKT:", 0) == 0) {
                const std::string answer = TClientTickets::AnswerTicket(issued[5].substr(5), "wonderland");
                TLines reply = Ask(client, {"CV|AuthTicket|" + answer, "FPSHAKE"});
                ASSERT_NE(TakeSessionId(reply), "");
                client.Close();
                return;
            }
            client.Close();
        }
        FAIL() << "no login within five tries";
    }
};

// The threads of a process now.
int ThreadsOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

// The handshake's reply and how long it took, or no reply at all within `limit`.
struct TTimedReply {
    TLines Reply;
    std::chrono::steady_clock::duration Took{};
};

TTimedReply TimedHandshake(uint16_t port, const TLines& extra, const std::string& application,
                           std::chrono::milliseconds limit)
{
    TTimedReply answer;
    omtest::TScriptedClient client;
    if (!client.Connect(port))
        return answer;
    TLines lines{"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10007", "CV|AppName|" + application};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back("FPSHAKE");
    const auto start = std::chrono::steady_clock::now();
    answer.Reply = client.RequestGroup(lines, static_cast<int>(limit.count()));
    answer.Took = std::chrono::steady_clock::now() - start;
    return answer;
}

// 200 logins at once to a database that answers nothing: each is refused
// within its 2 s plus its time in line (at most 10 s), whatever the number of
// the server's workers; logins that need no database are answered at once
// meanwhile, and the server stops as fast as with the database up.
TEST_F(UserDbFrozen, TwoHundredLoginsAreRefusedWithinTheirLimitAndTimeInLine)
{
    {
        // Logged in and gone: a session left open would be parked at the stop.
        omtest::TScriptedClient& first = Connect();
        LogIn(first);
        first.Close();
    }
    const uint16_t port = static_cast<uint16_t>(Harness.Port());
    const auto bound = std::chrono::seconds(2 + 10) + LoadSlack;
    // Sooner than the database's own time limit would let them be answered.
    const auto quick = std::chrono::seconds(2) + LoadSlack;
    constexpr int Logins = 200;
    std::vector<std::future<TTimedReply>> logins;
    const int idleThreads = ThreadsOf(Harness.Pid());
    {
        PgFrozen frozen(*pg);
        for (int i = 0; i < Logins; ++i)
            logins.push_back(std::async(std::launch::async, [&] {
                return TimedHandshake(port, {"CV|AuthUserName|alice"}, "AuthDemo",
                                      std::chrono::duration_cast<std::chrono::milliseconds>(bound * 2));
            }));
        // The logins hold no thread of the server's while they wait for the
        // database: only the lookups' own threads wait, at most 64 of them,
        // whatever the machine's load makes of the times.
        int most = 0;
        for (int i = 0; i < 20; ++i) {
            most = std::max(most, ThreadsOf(Harness.Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_LE(most, idleThreads + 64 + 8);
        // Meanwhile a session that names no user, and one of an application
        // that asks for no login, never wait for the database.
        const TTimedReply unnamed =
            TimedHandshake(port, {}, "AuthDemo", std::chrono::duration_cast<std::chrono::milliseconds>(bound * 2));
        EXPECT_EQ(unnamed.Reply, Refused("AREQ::"));
        EXPECT_LT(unnamed.Took, quick);
        TTimedReply demo = TimedHandshake(port, {}, "Demo", std::chrono::duration_cast<std::chrono::milliseconds>(bound * 2));
        EXPECT_NE(TakeSessionId(demo.Reply), "");
        EXPECT_EQ(demo.Reply, SuccessReply());
        EXPECT_LT(demo.Took, quick);

        int late = 0;
        for (auto& login : logins) {
            const TTimedReply answer = login.get();
            EXPECT_EQ(answer.Reply, Refused(Unavailable));
            if (answer.Took > bound && ++late <= 3)
                ADD_FAILURE() << "answered after "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(answer.Took).count() << " ms";
        }
        EXPECT_EQ(late, 0) << "of " << Logins;

        const auto stopping = std::chrono::steady_clock::now();
        EXPECT_EQ(Harness.Stop(), 0) << Harness.ErrorOutput();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, quick + std::chrono::seconds(1));
        EXPECT_FALSE(Harness.HasSanitizerReport()) << Harness.ErrorOutput();
    }
}

// The access log's refusals, each without its date and time.
std::vector<std::string> AccessRefusals(const omtest::THarnessProcess& harness)
{
    std::vector<std::string> refusals;
    for (const std::string& line : harness.AccessLines()) {
        if (line.find("/LoginRefused/") == std::string::npos)
            continue;
        const size_t time = line.find(' ');
        refusals.push_back(line.substr(line.find(' ', time + 1) + 1));
    }
    return refusals;
}

// Logins refused while the database is stopped: each is one WARNING line
// with the database's cause and the client's address, limited as the other
// refusals are, and no ERROR line, which would count as a fault of the
// server; the access log has them too.
TEST_F(UserDbFrozen, ALoginRefusedDuringDatabaseTroubleIsOneWarningWithItsCauseAndAddress)
{
    {
        omtest::TScriptedClient& first = Connect();
        LogIn(first);
        first.Close();
    }
    const size_t before = Harness.LogLines().size();
    pg->Stop();
    const uint16_t port = static_cast<uint16_t>(Harness.Port());
    std::vector<std::future<TTimedReply>> logins;
    for (int i = 0; i < 12; ++i)
        logins.push_back(std::async(std::launch::async, [&] {
            return TimedHandshake(port, {"CV|AuthUserName|alice"}, "AuthDemo", std::chrono::seconds(30));
        }));
    for (auto& login : logins)
        EXPECT_EQ(login.get().Reply, Refused(Unavailable));
    pg->Start();

    const std::vector<std::string> lines = Harness.LogLines();
    const std::vector<std::string> since(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    const std::string refused = "WARNING|TOmOpenSession|Login refused for user \"alice\" from 127.0.0.1: The user "
                                "database is not available; try again later. (08001: connection to server on socket \"" +
                                pg->SocketPath() + "\" failed: ";
    // Ten lines of the kind a minute: a refusal of the set-up's login on a
    // loaded machine is one of them.
    const auto earlier = std::count_if(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before),
                                       [](const std::string& line) { return line.starts_with(RefusedLine("alice", "")); });
    EXPECT_EQ(std::count_if(since.begin(), since.end(), [&](const std::string& line) { return line.starts_with(refused); }),
              10 - earlier)
        << ::testing::PrintToString(since);
    for (const std::string& line : since)
        EXPECT_THAT(line, Not(::testing::StartsWith("ERROR|")));
    EXPECT_EQ(AccessRefusals(Harness),
              std::vector<std::string>(10, "127.0.0.1 127.0.0.1 GET /AuthDemo/LoginRefused/UserDatabaseUnavailable 503 0 0 "
                                           "unknown+(unknown) alice"));
}

// A user who logs in again inside a running session while the database is
// stopped is refused as a login is: one WARNING line with the cause and the
// address, no ERROR line; the client is asked again with the reason.
TEST_F(UserDbFrozen, ALoginAgainInsideASessionDuringDatabaseTroubleIsOneWarning)
{
    omtest::TScriptedClient& client = Connect();
    LogIn(client);
    Ask(client, {"Start"});
    const size_t before = Harness.LogLines().size();
    pg->Stop();
    const TLines asked = Ask(client, {"ANAM|alice"});
    pg->Start();
    EXPECT_EQ(asked, (TLines{"AREQ::The user database is not available; try again later.", "::END", "PT:700", "::ENDRESPONSE"}));
    const std::vector<std::string> lines = Harness.LogLines();
    const std::vector<std::string> since(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    EXPECT_EQ(std::count_if(since.begin(), since.end(),
                            [&](const std::string& line) { return line.starts_with(RefusedLine("alice", "") + "08001: "); }),
              1)
        << ::testing::PrintToString(since);
    for (const std::string& line : since)
        EXPECT_THAT(line, Not(::testing::StartsWith("ERROR|")));
}

// Every kind of refusal reaches the access log, with the client's address,
// ten from one address and then none until the limit lets them again.
TEST_F(UserDbLogin, RefusedLoginsReachTheAccessLogLimitedPerAddress)
{
    EXPECT_EQ(Handshake(Connect(), "AuthDemo", "10007", {"CV|AuthUserName|nobody"}),
              Refused("AREQ::\"nobody\" is not registered"));
    omtest::TScriptedClient& wrong = Connect();
    EXPECT_EQ(TClientTickets::AnswerTicket(AskTicket(wrong), "not the password"), "");
    const std::string guessed = TClientTickets::Base64Encode("not the ticket of this session");
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(Ask(wrong, {"CV|AuthTicket|" + guessed, "FPSHAKE"}), Refused("AREQ:alice:Incorrect password for user"));
    std::vector<std::string> expected{"127.0.0.1 127.0.0.1 GET /AuthDemo/LoginRefused/NotRegistered 404 0 0 "
                                      "unknown+(unknown) nobody"};
    expected.insert(expected.end(), 9,
                    "127.0.0.1 127.0.0.1 GET /AuthDemo/LoginRefused/IncorrectPassword 401 0 0 unknown+(unknown) alice");
    EXPECT_EQ(AccessRefusals(Harness), expected);
}

TEST_F(UserDbLogin, UsersLogInWithTheirDatabasePasswords)
{
    LogIn(Connect());
    EXPECT_TRUE(WaitCall("AuthDemo.Create(alice)"));

    omtest::TScriptedClient& wrong = Connect();
    EXPECT_EQ(TClientTickets::AnswerTicket(AskTicket(wrong), "not the password"), "");
    const std::string guessed = TClientTickets::Base64Encode("not the ticket of this session");
    EXPECT_EQ(Ask(wrong, {"CV|AuthTicket|" + guessed, "FPSHAKE"}), Refused("AREQ:alice:Incorrect password for user"));

    EXPECT_EQ(Handshake(Connect(), "AuthDemo", "10007", {"CV|AuthUserName|nobody"}),
              Refused("AREQ::\"nobody\" is not registered"));
}

TEST_F(UserDbLogin, AFailingLookupRefusesThatClientOnly)
{
    omtest::TScriptedClient& failed = Connect();
    EXPECT_EQ(Handshake(failed, "AuthDemo", "10007", {"CV|AuthUserName|boom"}), Refused(Unavailable));
    // A procedure that fails is a fault to mend: the plug-in's ERROR says
    // it, and the refusal's line tells the cause.
    EXPECT_TRUE(WaitLog("ERROR|<none>|OTL error (appname: \"AuthDemo\", username: \"boom\"): >>>P0001: lookup "
                        "refused for boom<<<"));
    EXPECT_TRUE(WaitLog(RefusedLine("boom", "P0001: lookup refused for boom")));
    omtest::TScriptedClient& other = Connect();
    LogIn(other);

    failed.Close();
    other.Close();
    // The server's stop destroys the user manager, which ends its sessions.
    EXPECT_FALSE(pg->AppSessions().empty());
    EXPECT_EQ(Harness.Stop(), 0) << Harness.ErrorOutput();
    EXPECT_FALSE(Harness.HasSanitizerReport()) << Harness.ErrorOutput();
    EXPECT_TRUE(Eventually([&] { return pg->AppSessions().empty(); }));
    for (const std::string& line : Harness.LogLines()) {
        EXPECT_THAT(line, Not(HasSubstr("wonderland")));
        EXPECT_THAT(line, Not(HasSubstr("app-pw")));
    }
}

}  // namespace
