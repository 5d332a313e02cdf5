// Logins of the real program to an application whose creations block: only a
// few of them run at once, the rest wait in line without a thread each and
// are told that the application is busy once their time is up, while the
// other applications' users log in and click as usual and the server still
// stops at once.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::DemoLabel;
using server_test::Eventually;
using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::kStopBound;
using server_test::OpenDemo;
using server_test::ThreadCount;
using server_test::TServerProcess;

// How soon another application's login must open meanwhile; sanitizer builds
// run the server many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto LoginBound = std::chrono::seconds(10);
#else
constexpr auto LoginBound = std::chrono::seconds(1);
#endif
constexpr int Turns = 2;
constexpr int WaitSeconds = 10;
const std::string Busy = "FPERR:The application SlowCreate is busy. Please try again later.";
// The limited line of a handshake naming no served application.
const std::string openSessionUnknown = "Handshake for an application that does not exist from 127.0.0.1";

// A user manager for every application: its one user is "alice", whose
// password is "wonderland"; looking up "failing" is its error.
const std::string kWithUsers = kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH + "\"\n\n";

// Two turns and a short wait for the slow application; the example's pool,
// and room for the logins' connections in the listener's queue.
std::string Settings()
{
    return kSettingsRoot + "Network]\n\"Backlog\"=\"1024\"\n\n" + kSettingsRoot +
           "EventQueue]\n\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"16\"\n\n" + kSettingsRoot +
           "Apps\\SlowCreate]\n\"MaxCreations\"=\"" + std::to_string(Turns) + "\"\n\"CreationWaitSeconds\"=\"" +
           std::to_string(WaitSeconds) + "\"\n\n";
}

// Creations the slow application has begun.
int CreationsBegun(const TServerProcess& server)
{
    std::ifstream waiting(server.Dir() + "/slowcreate.waiting");
    int count = 0;
    for (std::string line; std::getline(waiting, line);)
        ++count;
    return count;
}

class SlowLogins : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // What the blocked creations use is left to the process's end on purpose.
        const char* options = std::getenv("ASAN_OPTIONS");
        const server_test::TScopedEnvironment leaks("ASAN_OPTIONS",
                                                    std::string(options ? options : "") + ":detect_leaks=0");
#endif
        // Two descriptors a login, ours and the server's.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        FServer.AddHost(SLOW_CREATE_HOST_PATH);
        FServer.Start();
        FServer.ReadUntil(kPrompt);
    }
    // A server a test has not stopped quits, clean.
    void TearDown() override
    {
        if (FServer.Pid() > 0) {
            FServer.Send("quit\n");
            EXPECT_EQ(FServer.Wait(), 0) << FServer.Output() << FServer.Log();
        }
    }
    // Connects `count` more clients, from several threads, that each send
    // the slow application's handshake; the most threads the server had meanwhile.
    int Login(int count)
    {
        constexpr int Connecting = 8;
        const size_t first = FWaiting.size();
        FWaiting.resize(first + static_cast<size_t>(count));
        std::atomic<int> next{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Connecting; ++t)
            threads.emplace_back([&] {
                for (int i = next++; i < count; i = next++) {
                    auto client = std::make_unique<TScriptedClient>();
                    if (!client->Connect(static_cast<uint16_t>(FServer.Port())) ||
                        !client->SendGroup(omtest::DemoHandshake("SlowCreate")))
                        ++failed;
                    FWaiting[first + static_cast<size_t>(i)] = std::move(client);
                }
            });
        int most = 0;
        while (next.load() < count) {
            most = std::max(most, ThreadCount(FServer.Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failed.load(), 0);
        return std::max(most, ThreadCount(FServer.Pid()));
    }
    int Answered() const
    {
        int answered = 0;
        for (const auto& client : FWaiting)
            answered += client->HasInput(0) ? 1 : 0;
        return answered;
    }

    TServerProcess FServer{Settings()};
    std::vector<std::unique_ptr<TScriptedClient>> FWaiting;
};

TEST_F(SlowLogins, FourThousandWaitWithoutAThreadEachAndAreToldTheApplicationIsBusy)
{
    constexpr int Logins = 4000;
    constexpr int ThreadBound = 300;
    TScriptedClient hello;
    OpenDemo(hello, FServer.Port(), "Hello");

    const Clock::time_point first = Clock::now();
    int most = Login(Logins);
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(FServer) >= Turns; }));
    for (int i = 0; i < 10; ++i)
        most = std::max(most, ThreadCount(FServer.Pid()));
    EXPECT_LT(most, ThreadBound);
    EXPECT_EQ(CreationsBegun(FServer), Turns);

    // Another application's user logs in and clicks meanwhile.
    const Clock::time_point login = Clock::now();
    TScriptedClient other;
    OpenDemo(other, FServer.Port(), "Hello");
    EXPECT_LT(Clock::now() - login, LoginBound);
    EXPECT_EQ(other.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), DemoLabel("Hello, Ann!"));
    EXPECT_EQ(hello.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Hello, world!"));
    if (Clock::now() < first + std::chrono::seconds(WaitSeconds)) {
        EXPECT_EQ(Answered(), 0);
    }

    // Each waiting one is told that the application is busy, the two being
    // created nothing yet.
    EXPECT_TRUE(Eventually([&] { return Answered() == Logins - Turns; }, std::chrono::seconds(3 * WaitSeconds)))
        << Answered();
    EXPECT_EQ(CreationsBegun(FServer), Turns);
    int busy = 0;
    for (const auto& client : FWaiting) {
        if (!client->HasInput(0))
            continue;
        EXPECT_EQ(client->ReadResponse(), (TLines{Busy, "::END", "::ENDRESPONSE"}));
        ++busy;
        // Asked again on the same connection: in line again as the server stops.
        EXPECT_TRUE(client->SendLine("FPSHAKE"));
    }
    EXPECT_EQ(busy, Logins - Turns);
    EXPECT_LT(ThreadCount(FServer.Pid()), ThreadBound);

    // The server stops at once with them all waiting and two creations blocked.
    FServer.Send("quit\n");
    EXPECT_EQ(FServer.Wait(kStopBound), 0) << FServer.Output() << FServer.Log();
}

// A login that waits in line runs, with the lines sent after it, in order,
// once a turn is let go; its request is answered as a whole.
TEST_F(SlowLogins, AWaitingLoginRunsWithTheLinesAfterItWhenATurnIsFree)
{
    Login(Turns);
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(FServer) == Turns; }));
    TScriptedClient waiting;
    ASSERT_TRUE(waiting.Connect(static_cast<uint16_t>(FServer.Port())));
    TLines request = omtest::DemoHandshake("SlowCreate");
    request.push_back("Start");
    ASSERT_TRUE(waiting.SendGroup(request));
    EXPECT_FALSE(waiting.HasInput(200));
    EXPECT_EQ(CreationsBegun(FServer), Turns);

    std::ofstream{FServer.Dir() + "/slowcreate.release"};
    for (const auto& client : FWaiting)
        EXPECT_NE(omtest::FindValue(client->ReadResponse(), "SessionId"), "");
    const TLines reply = waiting.ReadResponse();
    EXPECT_EQ(omtest::FindValue(reply, "Compat"), "ok");
    EXPECT_NE(omtest::FindValue(reply, "SessionId"), "");
    EXPECT_EQ(CreationsBegun(FServer), Turns + 1);
    // Started: its window answers.
    EXPECT_EQ(waiting.RequestGroup({"A|MainWindow|greet||"}), DemoLabel("Waited 1"));
}

// A signal stops the server at once with logins waiting in line.
class SlowLoginsSignal : public SlowLogins, public ::testing::WithParamInterface<int> {};

TEST_P(SlowLoginsSignal, StopsTheServerWithLoginsWaiting)
{
    Login(500);
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(FServer) >= Turns; }));
    FServer.Signal(GetParam());
    EXPECT_EQ(FServer.Wait(kStopBound), 0) << FServer.Output() << FServer.Log();
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, SlowLoginsSignal, ::testing::Values(SIGTERM, SIGINT));

// One turn for the slow application, and a wait in line of `wait` seconds.
class OneTurn : public ::testing::Test {
protected:
    void Start(int wait, const std::vector<std::pair<const char*, std::string>>& environment = {},
               const std::string& settings = "")
    {
        std::vector<std::unique_ptr<server_test::TScopedEnvironment>> set;
        for (const auto& [name, value] : environment)
            set.push_back(std::make_unique<server_test::TScopedEnvironment>(name, value));
        FServer = std::make_unique<TServerProcess>(kSettingsRoot + "Apps\\SlowCreate]\n\"MaxCreations\"=\"1\"\n"
                                                   "\"CreationWaitSeconds\"=\"" + std::to_string(wait) + "\"\n\n" +
                                                   settings);
        FServer->AddHost(SLOW_CREATE_HOST_PATH);
        FServer->AddHost(SLOW_HOST_PATH);
        FServer->Start();
        FServer->ReadUntil(kPrompt);
    }
    void TearDown() override
    {
        if (!FServer)
            return;
        std::ofstream{FServer->Dir() + "/slowcreate.release"};
        FServer->Send("quit\n");
        EXPECT_EQ(FServer->Wait(), 0) << FServer->Output() << FServer->Log();
    }
    // A client that has sent the slow application's handshake.
    std::unique_ptr<TScriptedClient> Login()
    {
        auto client = std::make_unique<TScriptedClient>();
        EXPECT_TRUE(client->Connect(static_cast<uint16_t>(FServer->Port())));
        EXPECT_TRUE(client->SendGroup(omtest::DemoHandshake("SlowCreate")));
        return client;
    }
    void Release() { std::ofstream{FServer->Dir() + "/slowcreate.release"}; }

    std::unique_ptr<TServerProcess> FServer;
};

// The first login ever to wait on a server whose workers sleep is told that
// the application is busy on time; once no one waits, the server sleeps again.
TEST_F(OneTurn, TheFirstWaiterOnAnIdleServerIsToldOnTimeAndTheServerSleepsAgain)
{
    constexpr int Wait = 1;
    Start(Wait);
    // Every worker asleep: how often the idle server wakes anyway.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A sweep would wake the server once a second: longer under the
    // sanitizers, whose own threads wake it more often.
    constexpr auto Measured = std::chrono::seconds(4) * server_test::kSlowdown;
    constexpr int Spare = 2 * server_test::kSlowdown;
    const server_test::TWakes idle = server_test::CountWakes(FServer->Pid(), Measured);
    const auto creating = Login();
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(*FServer) == 1; }));
    const Clock::time_point sent = Clock::now();
    const auto waiting = Login();
    ASSERT_TRUE(waiting->HasInput((Wait + 2) * 1000 * server_test::kSlowdown))
        << "no answer after " << std::chrono::duration<double>(Clock::now() - sent).count() << " s";
    EXPECT_LT(Clock::now() - sent,
              std::chrono::seconds((Wait + 1) * server_test::kSlowdown) + std::chrono::milliseconds(300));
    EXPECT_EQ(waiting->ReadResponse(), (TLines{Busy, "::END", "::ENDRESPONSE"}));

    // With no one in line, nothing wakes every second any more: the server
    // wakes as seldom as before (a sweep would add one a second).
    Release();
    EXPECT_NE(omtest::FindValue(creating->ReadResponse(), "SessionId"), "");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const server_test::TWakes wakes = server_test::CountWakes(FServer->Pid(), Measured);
    EXPECT_LE(wakes.All, idle.All + Spare) << "idle before: " << idle.All << ", the busiest thread now " << wakes.Busiest
                                       << " woke " << wakes.Most << " times";
}

// A turn that reaches a login whose client has just left goes on to the next
// in line: no application is created for no one. The hand-over of each turn
// is held up long enough for the client to leave meanwhile.
TEST_F(OneTurn, ATurnHandedToALoginWhoseClientLeftGoesOnWithoutACreation)
{
    Start(30, {{"OMBREL_TEST_TURN_PAUSE_MS", "1500"}});
    const auto creating = Login();
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(*FServer) == 1; }));
    auto leaving = Login();
    const auto next = Login();
    // In line in this order: nothing shows it, their handshakes only need to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    Release();
    EXPECT_NE(omtest::FindValue(creating->ReadResponse(), "SessionId"), "");
    leaving->Close();  // while its turn is on its way to it
    const TLines reply = next->ReadResponse(10000 * server_test::kSlowdown);
    EXPECT_NE(omtest::FindValue(reply, "SessionId"), "") << testing::PrintToString(reply);
    EXPECT_EQ(CreationsBegun(*FServer), 2);
}

// With the only worker held by an application's posted wait, a login
// waiting in line is still told on time that the application is busy.
TEST_F(OneTurn, AWaitInLineTimesOutWhateverTheWorkersAreDoing)
{
    constexpr int Wait = 1;
    Start(Wait, {}, kSettingsRoot + "EventQueue]\n\"ProcessingThreads\"=\"1\"\n\"MaximumThreads\"=\"1\"\n\n");
    TScriptedClient slow;
    OpenDemo(slow, FServer->Port(), "Slow");
    const std::string held = FServer->Dir() + "/worker";
    ASSERT_TRUE(slow.SendGroup({"VC|MainWindow|name|post:" + held, "A|MainWindow|greet||"}));
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(held + ".waiting"); }));

    const auto creating = Login();
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(*FServer) == 1; }));
    const auto waiting = Login();
    EXPECT_TRUE(waiting->HasInput((Wait + 3) * 1000 * server_test::kSlowdown));
    std::ofstream{held};
    EXPECT_EQ(waiting->ReadResponse(), (TLines{Busy, "::END", "::ENDRESPONSE"}));
    Release();
    EXPECT_NE(omtest::FindValue(creating->ReadResponse(), "SessionId"), "");
    EXPECT_EQ(slow.ReadResponse(), DemoLabel("Waited 1"));
}

// A creation that never returns is named as the server stops.
TEST_F(OneTurn, ACreationStuckAtTheStopIsNamed)
{
    Start(30);
    const auto creating = Login();
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(*FServer) == 1; }));
    FServer->Send("quit\n");
    EXPECT_EQ(FServer->Wait(kStopBound), 0) << FServer->Output() << FServer->Log();
    EXPECT_NE(FServer->Log().find("The application SlowCreate did not return from its creation for the login from "
                                  "127.0.0.1 in time: it is left to the end of the process (session none, user none)."),
              std::string::npos)
        << FServer->Log();
    FServer.reset();
}

// A client that takes its ticket and never answers it is cut off once its
// time is up, and the warning of a ticket left unanswered follows.
TEST(Tickets, AClientThatNeverAnswersItsTicketIsCutOff)
{
    constexpr int AnswerSeconds = 1;
    TServerProcess server(kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + USER_MANAGER_PATH +
                          "\"\n\"TicketAnswerSeconds\"=\"" + std::to_string(AnswerSeconds) + "\"\n\n");
    server.Start();
    server.ReadUntil(kPrompt);
    TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
    TLines handshake = omtest::DemoHandshake("Hello");
    handshake.insert(handshake.end() - 1, "CV|AuthUserName|alice");
    ASSERT_NE(omtest::FindValue(client.RequestGroup(handshake), "ATKT"), "");
    EXPECT_TRUE(client.WaitClosed((AnswerSeconds + 3) * 1000 * server_test::kSlowdown));
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_NE(server.Log().find("The connection of user \"alice\" from 127.0.0.1 ended without answering its ticket."),
              std::string::npos)
        << server.Log();
}

// A login whose client leaves while its user manager is busy with it, be it
// looking its user up (a ticket would follow) or checking its password (the
// application would be created): once the user manager returns, nothing is
// created or sent for it, and no ticket is said to be left unanswered. A
// client that stays through the same login meanwhile gets its application.
struct TGoneLogin {
    const char* Name;
    const char* UserManager;
    // The login of user "held" up to the request that asks the user manager.
    void (*Begin)(TScriptedClient& client);
    // The rest of the login, up to the creation of its application.
    void (*Finish)(TScriptedClient& client);
};

void PrintTo(const TGoneLogin& login, std::ostream* out)
{
    *out << login.Name;
}

TLines HeldHandshake(const std::string& protocol)
{
    TLines handshake = omtest::DemoHandshake("SlowCreate", protocol);
    handshake.insert(handshake.end() - 1, "CV|AuthUserName|held");
    return handshake;
}

std::string HeldPassword()
{
    return omtest::TClientTickets::EncryptPassword("held", "wonderland", "k7Rm2xQ9b", "MqlorBesWitAn",
                                                   "#Vo.rig!Kel-Pux?");
}

class GoneLogin : public testing::TestWithParam<TGoneLogin> {};

TEST_P(GoneLogin, CreatesAndSendsNothing)
{
    TServerProcess server(kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"" + GetParam().UserManager + "\"\n\n");
    server.AddHost(SLOW_CREATE_HOST_PATH);
    const std::string held = server.Dir() + "/held";
    const server_test::TScopedEnvironment hold("E2E_UM_HOLD", held);
    server.Start();
    server.ReadUntil(kPrompt);

    TScriptedClient gone;
    ASSERT_TRUE(gone.Connect(static_cast<uint16_t>(server.Port())));
    GetParam().Begin(gone);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(held + ".waiting"); })) << server.Log();
    gone.Close();
    std::ofstream{held};

    TScriptedClient staying;
    ASSERT_TRUE(staying.Connect(static_cast<uint16_t>(server.Port())));
    GetParam().Begin(staying);
    GetParam().Finish(staying);
    ASSERT_TRUE(Eventually([&] { return CreationsBegun(server) >= 1; })) << server.Log();
    std::ofstream{server.Dir() + "/slowcreate.release"};
    EXPECT_NE(omtest::FindValue(staying.ReadResponse(), "SessionId"), "");

    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    EXPECT_EQ(CreationsBegun(server), 1);
    EXPECT_EQ(server.Log().find("ended without answering its ticket"), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(
    UserManagers, GoneLogin,
    testing::Values(
        TGoneLogin{"WhileItsUserIsLookedUp", USER_MANAGER_PATH,
                   [](TScriptedClient& client) { ASSERT_TRUE(client.SendGroup(HeldHandshake("10007"))); },
                   [](TScriptedClient& client) {
                       const TLines reply = client.ReadResponse();
                       const std::string answer = omtest::TClientTickets::AnswerTicket(
                           omtest::FindValue(reply, "ATKT"), "wonderland");
                       ASSERT_NE(answer, "") << testing::PrintToString(reply);
                       ASSERT_TRUE(client.SendGroup({"CV|AuthTicket|" + answer, "FPSHAKE"}));
                   }},
        TGoneLogin{"WhileItsPasswordIsChecked", CHECKING_USER_MANAGER_PATH,
                   [](TScriptedClient& client) {
                       const TLines proof = client.RequestGroup(HeldHandshake("10016"));
                       ASSERT_NE(omtest::FindValue(proof, "ATKT"), "") << testing::PrintToString(proof);
                       ASSERT_TRUE(client.SendGroup({"CV|AuthTicket|" + HeldPassword(), "FPSHAKE"}));
                   },
                   [](TScriptedClient&) {}}),
    [](const testing::TestParamInfo<TGoneLogin>& info) { return std::string(info.param.Name); });

// Logs alice in to Hello through the user manager; true when she is given a
// session.
bool LogInAlice(int port)
{
    TScriptedClient client;
    if (!client.Connect(static_cast<uint16_t>(port)))
        return false;
    TLines handshake = omtest::DemoHandshake("Hello", "10007");
    handshake.insert(handshake.end() - 1, "CV|AuthUserName|alice");
    const std::string answer =
        omtest::TClientTickets::AnswerTicket(omtest::FindValue(client.RequestGroup(handshake), "ATKT"), "wonderland");
    return !answer.empty() &&
           omtest::FindValue(client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"}), "SessionId") != "";
}

// The same build written over the user manager and the ticket library in
// place, as `cp` does, rewrites every page the loader mapped from them: the
// server runs on neither file, and its logins go on.
TEST(LoadedFiles, ABuildPutOverTheUserManagerOrTheTicketLibraryChangesNoLogin)
{
    TServerProcess server(kSettingsRoot + "Apps\\<default>]\n\"UserManager\"=\"user_db.so\"\n\n");
    std::filesystem::copy_file(USER_MANAGER_PATH, server.Dir() + "/user_db.so");
    server.Start();
    server.ReadUntil(kPrompt);
    ASSERT_TRUE(LogInAlice(server.Port())) << server.Log();
    for (const char* file : {"user_db.so", "libticket_crypto.so"}) {
        SCOPED_TRACE(file);
        const std::string path = server.Dir() + "/" + file;
        const std::string bytes = server_test::ReadFile(path);
        ASSERT_FALSE(bytes.empty());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(LogInAlice(server.Port())) << server.Log();
    }
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Log();
}

// What clients without a session can make the server log, each client a
// line of its own, writes a bounded number of lines, and a bounded number of
// bytes however long what the clients chose.
struct TFlood {
    const char* Name;
    int Clients;
    // What the log says of one client.
    std::string Told;
    // One client's try: it checks the server's answer.
    void (*Try)(TScriptedClient& client, int i);
    // Whether the lines of the log may carry what the client chose (cut).
    bool Quotes = false;
    // Settings beyond the defaults.
    std::string Settings;
};

void PrintTo(const TFlood& flood, std::ostream* out)
{
    *out << flood.Name;
}

void NameNoApplication(TScriptedClient& client, int i)
{
    const TLines reply = client.RequestGroup(omtest::DemoHandshake("NoSuchApp" + std::to_string(i)));
    ASSERT_FALSE(reply.empty()) << i;
    ASSERT_EQ(reply.front(), "FPERR:This Ombrel server does not support the requested application.") << i;
}

// Start after the refused handshake, as a client that does not read its
// answers does.
void StartNoApplication(TScriptedClient& client, int i)
{
    NameNoApplication(client, i);
    ASSERT_EQ(client.Request({"Start"}).back(), "::ENDRESPONSE") << i;
}

// One name filling a line: it must not reach the log in full, nor its bytes
// unescaped.
void StartLongApplication(TScriptedClient& client, int i)
{
    constexpr size_t NameBytes = 1024 * 1024 - 64;  // the rest of the server's longest line
    std::string name(NameBytes, 'N');
    name.replace(10, 4, "\x1b[2J");
    TLines handshake = omtest::DemoHandshake("Hello");
    for (std::string& line : handshake)
        if (line.find("Hello") != std::string::npos)
            line.replace(line.find("Hello"), 5, name);
    ASSERT_FALSE(client.RequestGroup(handshake).empty()) << i;
    ASSERT_EQ(client.Request({"Start"}).back(), "::ENDRESPONSE") << i;
}

void NameNoUser(TScriptedClient& client, int i)
{
    const std::string user = "nobody" + std::to_string(i);
    const TLines reply = client.RequestGroup(omtest::HandshakeLines(
        {{"ClientForms", "UTF-8,ASCII"}, {"ClientProtocol", "10007"}, {"AppName", "Hello"}, {"AuthUserName", user}}));
    ASSERT_EQ(omtest::FindValue(reply, "AREQ"), ":\"" + user + "\" is not registered") << i;
}

// The user database fails: each refusal is logged as a refused login.
void NameFailingUser(TScriptedClient& client, int i)
{
    const TLines reply = client.RequestGroup(omtest::HandshakeLines(
        {{"ClientForms", "UTF-8,ASCII"}, {"ClientProtocol", "10007"}, {"AppName", "Hello"}, {"AuthUserName", "failing"}}));
    ASSERT_NE(std::find(reply.begin(), reply.end(), "FPERR:The user database is not available; try again later."),
              reply.end())
        << i << testing::PrintToString(reply);
}

void SendALineTooLong(TScriptedClient& client, int i)
{
    constexpr size_t LongestLine = 1024 * 1024;  // the server's bound on a line
    ASSERT_TRUE(client.SendRaw(std::string(LongestLine + 1, 'x'))) << i;
    ASSERT_TRUE(client.WaitClosed()) << i;
}

class SessionlessFlood : public testing::TestWithParam<TFlood> {};

TEST_P(SessionlessFlood, WritesABoundedNumberOfLines)
{
    TServerProcess server(GetParam().Settings);
    server.Start();
    server.ReadUntil(kPrompt);
    const size_t quiet = server.Log().size();
    TScriptedClient client;
    for (int i = 0; i < GetParam().Clients; ++i) {
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
        GetParam().Try(client, i);
        if (HasFatalFailure())
            return;
        client.Close();
    }
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
    const std::string log = server.Log();
    // No line carries what the client chose, or only a short part of it.
    if (!GetParam().Quotes) {
        EXPECT_EQ(log.find("NoSuchApp"), std::string::npos) << log.substr(0, 2000);
    }
    EXPECT_EQ(log.find("NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"),
              std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    size_t told = 0;
    for (size_t at = log.find(GetParam().Told); at != std::string::npos; at = log.find(GetParam().Told, at + 1))
        ++told;
    EXPECT_GE(told, 1u);
    EXPECT_LE(told, 20u) << log.substr(0, 2000);
    EXPECT_LE(log.size() - quiet, 32u * 1024) << log.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, SessionlessFlood,
    testing::Values(
        TFlood{"UnknownApplications", 2000, openSessionUnknown, NameNoApplication, false, ""},
        TFlood{"UnknownApplicationsStarted", 2000, "EOmApplicationDoesNotExist while dispatching message \"Start\"",
               StartNoApplication, true, ""},
        TFlood{"LongApplicationName", 1, "EOmApplicationDoesNotExist while dispatching message \"Start\"",
               StartLongApplication, true, ""},
        TFlood{"UnknownUsers", 1000, "Login refused for user \"nobody", NameNoUser, true, kWithUsers},
        TFlood{"FailingUserDatabase", 200, "Login refused for user \"failing\" from 127.0.0.1: ", NameFailingUser, true,
               kWithUsers},
        TFlood{"LinesTooLong", 200, "Line longer than", SendALineTooLong, false, ""}),
    [](const testing::TestParamInfo<TFlood>& info) { return std::string(info.param.Name); });

}  // namespace
