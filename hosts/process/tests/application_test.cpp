// The application object as the server drives it, with a real child process
// and the real 2-second keep-alive period.
#include "process_host_harness.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>

namespace {

using testing::ElementsAre;
using zttest::TAppRef;
using zttest::TProcessHost;
using zttest::TRecordingSink;
using zttest::WaitFor;

constexpr char DeathReport[] = "ServerError|Process Failure.  The host process on the server has failed.  Please restart.";

std::vector<std::string> DeathCalls(const omtest::TRecordingSession& session)
{
    std::vector<std::string> calls;
    for (const std::string& call : session.Calls())
        if (call.rfind("ServerError", 0) == 0 || call == "Exit" || call == "SendPacket" || call == "SendResponse")
            calls.push_back(call);
    return calls;
}

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"echo", "silent", "silent2", "stubborn", "deadstart"})
            Host.AddProgram(std::string(name) + ".exe");
        Host.Start();
    }
    TProcessHost Host;
};

TEST_F(ApplicationTest, AnswersTheServersQuestions)
{
    omtest::TRecordingSession session;
    TAppRef app(Host.Create("echo", &session));
    ASSERT_NE(app.App, nullptr);
    for (int32_t version : {2, 3, 4, 1000})
        EXPECT_EQ(app->QueryVersion(version), app.App);
    EXPECT_TRUE(app->IsActive());
    EXPECT_EQ(app->GetModel(), 2);
    EXPECT_TRUE(app->Store(nullptr));
    EXPECT_TRUE(app->Retreive(nullptr));
    EXPECT_EQ(app->GetPollTime(), -1);
    EXPECT_STREQ(app->GetAttribute("AppName", "fallback"), "fallback");
    zttest::TAttributes attributes;
    attributes.Values["AppName"] = "echo";
    app->SetAttributes(&attributes);
    EXPECT_STREQ(app->GetAttribute("AppName", "fallback"), "echo");
    app->SetAttributes(nullptr);
    TOmServerEventHandlerRef handler;
    app->ForwardToHandler(&handler);
    EXPECT_EQ(handler.Get(), static_cast<IOmServerEventHandler*>(&Host.Context));
    EXPECT_EQ(app->GetSession(), &session);
    EXPECT_EQ(session.RefCount(), 2);
    EXPECT_EQ(Host.Context.Refs.load(), 2);
    app.Reset();
    EXPECT_EQ(session.RefCount(), 1);
    EXPECT_EQ(Host.Context.Refs.load(), 1);
}

TEST_F(ApplicationTest, ServerLinesReachTheChildAndChildLinesTheSinkWithThePollTime)
{
    TAppRef app(Host.Create("echo"));
    ASSERT_NE(app.App, nullptr);
    TRecordingSink sink;
    app->SetOutputSink(&sink);
    app->SendLine("CV|AppName|echo");
    const std::vector<std::pair<std::string, int32_t>> pollTimes = {
        {"PT:30", 30}, {"PT:abc", 0}, {"xPT:5", 0}, {"PT: -12x", -12}};
    for (const auto& [line, expected] : pollTimes) {
        app->SendLine(("say:" + line).c_str());
        ASSERT_TRUE(sink.WaitText(line + "\n")) << line;
        EXPECT_EQ(app->GetPollTime(), expected) << line;
    }
    // Tokens of the protocol are not passed on, whatever follows them.
    app->SendLine("say:ZEL:ALIVE and more");
    app->SendLine("say:after");
    ASSERT_TRUE(sink.WaitText("after\n"));
    EXPECT_FALSE(sink.WaitText("ZEL:ALIVE and more\n", std::chrono::milliseconds(0)));
    EXPECT_TRUE(Host.ChildGot(Host.ChildOf("echo"), "CV|AppName|echo"));

    // Without a sink the lines are dropped unread.
    app->SetOutputSink(nullptr);
    app->SendLine("say:PT:99");
    app->SendLine("say:dropped");
    EXPECT_TRUE(WaitFor([&] { return Host.ChildGot(Host.ChildOf("echo"), "say:dropped"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(app->GetPollTime(), -12);
    EXPECT_FALSE(sink.WaitText("dropped\n", std::chrono::milliseconds(0)));
}

// "silent" never answers: keep-alives at 2 and 4 s, death at the tick of 6 s.
// "silent2" sends one unasked answer first: it is taken for the oldest
// keep-alive unanswered, the one sent behind its own line, and so costs no
// tick.
TEST_F(ApplicationTest, ChildThatStopsAnsweringIsReportedDeadOnce)
{
    omtest::TRecordingSession session;
    omtest::TRecordingSession session2;
    testing::internal::CaptureStdout();
    TAppRef app(Host.Create("silent", &session));
    // Its keep-alives count from its start, which ends once it has connected:
    // a slow start on a loaded machine is not part of the time.
    const auto start = zttest::Clock::now();
    TAppRef app2(Host.Create("silent2", &session2));
    ASSERT_NE(app.App, nullptr);
    ASSERT_NE(app2.App, nullptr);
    app2->SendLine("alive");
    ASSERT_TRUE(WaitFor([&] { return !DeathCalls(session).empty(); }, std::chrono::seconds(10)));
    const auto died = zttest::Clock::now() - start;
    ASSERT_TRUE(WaitFor([&] { return !DeathCalls(session2).empty(); }, std::chrono::seconds(10)));
    const auto died2 = zttest::Clock::now() - start;
    EXPECT_GE(died, std::chrono::milliseconds(5500));
    EXPECT_LE(died, std::chrono::milliseconds(9500));
    EXPECT_GE(died2, std::chrono::milliseconds(5500));
    EXPECT_LE(died2, std::chrono::milliseconds(9500));
    EXPECT_EQ(Host.Context.HandlerRefs.load(), 0) << "a response still waits";
    // Later failures report nothing.
    app->SendLine("say:x");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string output = testing::internal::GetCapturedStdout();
    for (const auto* recorded : {&session, &session2})
        EXPECT_THAT(DeathCalls(*recorded), ElementsAre(DeathReport, "Exit", "SendPacket", "SendResponse"));
    EXPECT_EQ(output, "TZtApplication::Unexpected process death!\nTZtApplication::Unexpected process death!\n");
}

// The lines of the system log that tell of a child's death.
std::vector<std::string> DeathLog(const TProcessHost& host)
{
    std::vector<std::string> lines;
    for (const auto& entry : host.LogEntries())
        if (entry.Message.rfind("Process of application ", 0) == 0)
            lines.push_back(entry.Level + "|" + entry.Category + "|" + entry.Message);
    return lines;
}

// How soon a child's death reaches its session and the system log, with no
// line or keep-alive to find it out: the host waits on its children. A
// sanitizer build at load takes longer (twelve at once took 1.6 s under
// ThreadSanitizer at load 90).
constexpr auto DeathNoticeLimit = std::chrono::milliseconds(1000) * server_test::kSlowdown;

// The death's report once its `count` calls have been made: the host makes
// them one after another, and the first is seen before the last is made.
std::vector<std::string> DeathReportOf(const omtest::TRecordingSession& session, size_t count)
{
    WaitFor([&] { return DeathCalls(session).size() >= count; });
    return DeathCalls(session);
}

// The child that the host started since `before` was taken.
int NewChild(const TProcessHost& host, const std::set<int>& before)
{
    for (int pid : host.ChildPids())
        if (before.count(pid) == 0)
            return pid;
    return -1;
}

// Whether the child's death was told to the session and logged within
// `limit` of `since`; prints the times.
testing::AssertionResult ToldAndLoggedWithin(const TProcessHost& host, const omtest::TRecordingSession& session,
                                             int pid, zttest::Clock::time_point since,
                                             std::chrono::milliseconds limit, const std::string& what)
{
    using std::chrono::milliseconds;
    milliseconds told{-1};
    milliseconds logged{-1};
    const std::string line = "(pid " + std::to_string(pid) + ") died: ";
    const auto elapsed = [since] { return std::chrono::duration_cast<milliseconds>(zttest::Clock::now() - since); };
    // Looked at every 2 ms for a close figure.
    while ((told.count() < 0 || logged.count() < 0) && elapsed() < limit * 3) {
        if (told.count() < 0 && !DeathCalls(session).empty())
            told = elapsed();
        if (logged.count() < 0)
            for (const std::string& entry : DeathLog(host))
                if (entry.find(line) != std::string::npos)
                    logged = elapsed();
        std::this_thread::sleep_for(milliseconds(2));
    }
    std::printf("%s: told after %lld ms, logged after %lld ms\n", what.c_str(), static_cast<long long>(told.count()),
                static_cast<long long>(logged.count()));
    const auto late = [limit](milliseconds time) { return time.count() < 0 || time > limit; };
    if (late(told) || late(logged))
        return testing::AssertionFailure() << what << ": told after " << told.count() << " ms, logged after "
                                           << logged.count() << " ms; the limit is " << limit.count() << " ms";
    return testing::AssertionSuccess();
}

// However the child ends, and whichever of its end and its connection's end
// comes first, its session is told once, and the log has one line with the
// application's name, the pid and the exit status or signal, at once.
TEST_F(ApplicationTest, ChildThatDiesIsToldAndLoggedAtOnceWithHowItEnded)
{
    struct TCase {
        std::string Name;
        std::string Command;  // "": SIGKILL
        // When both the child and its connection have ended, after the command.
        std::chrono::milliseconds Ended;
        std::string How;
    };
    const std::vector<TCase> cases = {
        {"stubborn", "", std::chrono::milliseconds(0), "signal 9 (SIGKILL)"},
        {"echo", "die:3", std::chrono::milliseconds(0), "exit status 3"},
        {"echo", "close", std::chrono::milliseconds(0), "exit status 0"},
        // The connection ends first, the child later.
        {"echo", "shut:500", std::chrono::milliseconds(500), "exit status 0"},
        // The child ends first, its connection later.
        {"echo", "orphan:500", std::chrono::milliseconds(500), "exit status 0"},
    };
    for (const TCase& test : cases) {
        const std::string what = test.Command.empty() ? "SIGKILL" : test.Command;
        const std::set<int> before = Host.ChildPids();
        omtest::TRecordingSession session;
        TAppRef app(Host.Create(test.Name, &session));
        ASSERT_NE(app.App, nullptr);
        const int pid = NewChild(Host, before);
        ASSERT_GT(pid, 0);
        const auto start = zttest::Clock::now();
        if (test.Command.empty())
            kill(pid, SIGKILL);
        else
            app->SendLine(test.Command.c_str());
        EXPECT_TRUE(ToldAndLoggedWithin(Host, session, pid, start, test.Ended + DeathNoticeLimit, what));
        if (test.Command.empty()) {
            EXPECT_THAT(DeathReportOf(session, 4), ElementsAre(DeathReport, "Exit", "SendPacket", "SendResponse"));
        } else {
            // The response of the line that ended it waited for the program:
            // the report goes in it, and it ends as the wait does.
            EXPECT_THAT(DeathReportOf(session, 3), ElementsAre(DeathReport, "Exit", "SendPacket")) << what;
            EXPECT_TRUE(WaitFor([&] { return Host.Context.HandlerRefs.load() == 0; })) << what;
        }
        EXPECT_THAT(DeathLog(Host), testing::Contains("ERROR|process_host|Process of application " + test.Name +
                                                      " (pid " + std::to_string(pid) + ") died: " + test.How));
    }
}

// A child that ends before it connects back: the creation returns at once
// with the report written for the response of the request that creates it
// (the server ends that response), the child is started once, and the log
// names the program, how it ended and its last line. Before, the creation
// failed after 10 s with "Process did not start".
TEST_F(ApplicationTest, ChildThatEndsBeforeItConnectsIsToldWithinItsCreation)
{
    const std::set<int> before = Host.ChildPids();
    omtest::TRecordingSession session;
    const auto start = zttest::Clock::now();
    TAppRef app(Host.Create("deadstart", &session));
    const auto created = zttest::Clock::now() - start;
    ASSERT_NE(app.App, nullptr);
    EXPECT_LT(created, std::chrono::seconds(2));
    EXPECT_THAT(DeathCalls(session), ElementsAre(DeathReport, "Exit"));
    const int pid = NewChild(Host, before);
    EXPECT_EQ(Host.ChildPids().size(), before.size() + 1);
    EXPECT_THAT(DeathLog(Host),
                testing::Contains("ERROR|process_host|Process of application deadstart (ProcessAppsDebug/deadstart.exe, "
                                  "pid " + std::to_string(pid) +
                                  ") died before it connected back: exit status 4; its last error line: zel_child "
                                  "cannot start"));
    // Attached again, it is not told twice.
    app->SetSession(&session);
    EXPECT_THAT(DeathCalls(session), ElementsAre(DeathReport, "Exit"));
}

// Each is told at once, and a child that the host did not start is left to
// its own parent.
TEST_F(ApplicationTest, ManyChildrenKilledAtOnceAreEachToldAtOnce)
{
    constexpr int Count = 12;
    std::vector<std::unique_ptr<omtest::TRecordingSession>> sessions;
    std::vector<std::unique_ptr<TAppRef>> apps;
    std::vector<int> pids;
    for (int i = 0; i < Count; ++i) {
        const std::set<int> before = Host.ChildPids();
        sessions.push_back(std::make_unique<omtest::TRecordingSession>());
        apps.push_back(std::make_unique<TAppRef>(Host.Create("echo", sessions.back().get())));
        ASSERT_NE(apps.back()->App, nullptr);
        pids.push_back(NewChild(Host, before));
        ASSERT_GT(pids.back(), 0);
    }
    // The first session's report is held half made for a moment, as a busy
    // machine may hold it: the test looks at it while it is.
    sessions[0]->SetAfterRecord([](const std::string& call) {
        if (call == "Exit")
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    const pid_t stranger = fork();
    if (stranger == 0)
        _exit(7);
    const auto start = zttest::Clock::now();
    for (int pid : pids)
        kill(pid, SIGKILL);
    for (int i = 0; i < Count; ++i) {
        EXPECT_TRUE(ToldAndLoggedWithin(Host, *sessions[i], pids[i], start, DeathNoticeLimit,
                                        "child " + std::to_string(i + 1) + " of " + std::to_string(Count)));
        EXPECT_THAT(DeathReportOf(*sessions[i], 4), ElementsAre(DeathReport, "Exit", "SendPacket", "SendResponse"));
    }
    int status = 0;
    EXPECT_EQ(waitpid(stranger, &status, 0), stranger);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

TEST_F(ApplicationTest, KilledChildIsReportedOnceByALaterLine)
{
    omtest::TRecordingSession session;
    TAppRef app(Host.Create("echo", &session));
    ASSERT_NE(app.App, nullptr);
    const int pid = Host.ChildOf("echo");
    testing::internal::CaptureStdout();
    // The line reaches a program that no longer takes it, as one sent after
    // the program's end and before the host has found the end out does: the
    // program is stopped before the line and killed after it. (Killed first,
    // the host may find the end before the line comes, on a loaded machine,
    // and tell it in a response of its own.)
    kill(pid, SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return zttest::StateOf(pid) == 'T'; }));
    app->SendLine("line");
    kill(pid, SIGKILL);
    // Read once the report is whole: the line's wait has ended with it.
    EXPECT_TRUE(WaitFor([&] { return DeathCalls(session).size() >= 3 && Host.Context.HandlerRefs.load() == 0; },
                        DeathNoticeLimit));
    app->SendLine("after the report");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TZtApplication::Unexpected process death!\n");
    // In the response of the line that found it, which waited for the program.
    EXPECT_THAT(DeathCalls(session), ElementsAre(DeathReport, "Exit", "SendPacket"));
    EXPECT_EQ(Host.Context.HandlerRefs.load(), 0);
}

// Detached (the tunnel ended), the death is kept for the session that comes
// back; a line that cannot be delivered is not taken as delivered.
TEST_F(ApplicationTest, AChildKilledWhileDetachedIsReportedToTheSessionAttachedNext)
{
    omtest::TRecordingSession first;
    omtest::TRecordingSession resumed;
    TAppRef app(Host.Create("echo", &first));
    ASSERT_NE(app.App, nullptr);
    const int pid = Host.ChildOf("echo");
    app->SetSession(nullptr);
    testing::internal::CaptureStdout();
    kill(pid, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return !app->SendLine("line"); }, std::chrono::seconds(10)));
    EXPECT_FALSE(app->SendLine("after the death"));
    EXPECT_TRUE(DeathCalls(first).empty());
    // The response that waited for the undelivered line has ended: the death
    // has been handled while detached.
    EXPECT_TRUE(WaitFor([&] { return Host.Context.HandlerRefs.load() == 0; }, std::chrono::seconds(10)));
    app->SetSession(&resumed);
    app->SetSession(nullptr);
    app->SetSession(&resumed);
    // The failed send may come before the host has found the death out: the
    // report reaches the session attached then, whole, once it has.
    EXPECT_TRUE(WaitFor([&] { return DeathCalls(resumed).size() >= 4; }, std::chrono::seconds(10)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TZtApplication::Unexpected process death!\n");
    EXPECT_THAT(DeathCalls(resumed), ElementsAre(DeathReport, "Exit", "SendPacket", "SendResponse"));
    app->SetSession(nullptr);
}

// The host answers "ZEL:EXIT" before it marks the exit; no report follows,
// not even for later lines. So too when the child ends right after its
// "ZEL:EXIT" and the host hands that line on only well after the end, as a
// loaded machine may.
TEST_F(ApplicationTest, ChildThatEndsInOrderIsNeverReported)
{
    setenv("OMBREL_TEST_PROCESS_LINE_PAUSE_MS", "300", 1);
    for (const std::string command : {"exit", "quit"}) {
        omtest::TRecordingSession session;
        const std::set<int> before = Host.ChildPids();
        TAppRef app(Host.Create("echo", &session));
        ASSERT_NE(app.App, nullptr);
        const int pid = NewChild(Host, before);
        app->SendLine(command.c_str());
        EXPECT_TRUE(WaitFor([&] { return zttest::IsGone(pid); })) << command;
        if (command == "exit") {
            EXPECT_TRUE(Host.ChildGot(pid, "ZEL:EXIT"));
        }
        app->SendLine("after the end");
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        EXPECT_TRUE(DeathCalls(session).empty()) << command;
    }
    EXPECT_TRUE(DeathLog(Host).empty());
    unsetenv("OMBREL_TEST_PROCESS_LINE_PAUSE_MS");
}

TEST_F(ApplicationTest, TeardownEndsTheChildButNotASessionThatHoldsIt)
{
    TAppRef app(Host.Create("echo"));
    ASSERT_NE(app.App, nullptr);
    const int pid = Host.ChildOf("echo");
    app->AddRef();  // a second holder: the application lives on
    app->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(zttest::IsGone(pid));
    app.Reset();
    EXPECT_TRUE(WaitFor([&] { return zttest::IsGone(pid); }, std::chrono::seconds(5)));
}

// A child is given time to end on its own once its connection has closed;
// one that does not is ended by the host.
TEST_F(ApplicationTest, TeardownGivesTheChildTimeToEndAndThenEndsIt)
{
    TAppRef app(Host.Create("stubborn"));
    ASSERT_NE(app.App, nullptr);
    const int pid = Host.ChildOf("stubborn");
    app.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(zttest::IsGone(pid));
    EXPECT_TRUE(WaitFor([&] { return zttest::IsGone(pid); }, std::chrono::seconds(30)));
}

}  // namespace
