// Starting application processes and the line protocol over their connection.
#include "process_host_harness.h"

#include "om/Exceptions.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <map>

namespace {

using testing::ElementsAre;
using zttest::TAppRef;
using zttest::TPeer;
using zttest::TProcessHost;
using zttest::TRecordingSink;
using zttest::WaitFor;

constexpr char HostileName[] = "a b \"quoted\" ; $(touch INJ)";

bool IsIdentifier(const std::string& text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long value = std::atoll(text.c_str());
    return value >= 1 && value <= INT_MAX;
}

// The child's ignored signals from its "SigIgn:" line, but for glibc's own
// two (32 and 33), which its process spawning leaves ignored in every child.
uint64_t IgnoredSignals(const std::vector<std::string>& status)
{
    const uint64_t glibcOwn = (1ull << 31) | (1ull << 32);
    return status.size() == 2 ? std::strtoull(status[1].c_str() + 7, nullptr, 16) & ~glibcOwn : ~0ull;
}

// The server blocks these in every thread and ignores SIGPIPE; none of it
// may reach a child.
class TServerSignals {
public:
    TServerSignals()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : {SIGINT, SIGTERM, SIGQUIT})
            sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &FMask);
        FPipe = std::signal(SIGPIPE, SIG_IGN);
    }
    ~TServerSignals()
    {
        pthread_sigmask(SIG_SETMASK, &FMask, nullptr);
        std::signal(SIGPIPE, FPipe);
    }

private:
    sigset_t FMask;
    void (*FPipe)(int);
};

TEST(ProcessStartTest, CommandLineIsAnArgumentListAndTheChildInheritsNothingElse)
{
    TProcessHost host;
    host.AddProgram("orders.exe");
    host.AddScript("REPORT.CMD");
    host.AddProgram(std::string(HostileName) + ".exe");
    host.AddLibrary("tools.so");
    host.Start();
    const std::string port = std::to_string(host.Port);
    // The double, beside the test program as beside the server program.
    const std::string dllHost = ZEL_DLL_HOST_PATH;
    // A descriptor of the server that a child must not get.
    const int leak = open("/dev/null", O_RDONLY);
    const TServerSignals signals;

    struct TCase {
        std::string Name;
        std::vector<std::string> Argv;  // without the identifier
    };
    const std::vector<TCase> cases = {
        {"orders", {"ProcessAppsDebug/orders.exe", "-", "orders", port}},
        // The shell runs the script, which hands on to the test program.
        {"REPORT", {ZEL_CHILD_PATH, "-", "REPORT", port}},
        {HostileName, {std::string("ProcessAppsDebug/") + HostileName + ".exe", "-", HostileName, port}},
        {"ToolA", {dllHost, "tools.so", "ToolA", port}},
        {"unlisted", {dllHost, "-", "unlisted", port}},
    };
    for (const TCase& test : cases) {
        TAppRef app(host.Create(test.Name));
        ASSERT_NE(app.App, nullptr) << test.Name;
        const int pid = host.ChildOf(test.Name);
        auto args = host.ChildRecord(pid, "args");
        ASSERT_EQ(args.size(), 5u) << test.Name;
        const std::string identifier = args.back();
        EXPECT_TRUE(IsIdentifier(identifier)) << identifier;
        args.pop_back();
        EXPECT_EQ(args, test.Argv);
        EXPECT_THAT(host.ChildRecord(pid, "fds"), testing::UnorderedElementsAre("0", "1", "2")) << test.Name;
        EXPECT_THAT(host.ChildRecord(pid, "status"), ElementsAre("SigBlk:\t0000000000000000", testing::_));
        EXPECT_EQ(IgnoredSignals(host.ChildRecord(pid, "status")), 0u) << test.Name;
        if (test.Name == "REPORT") {
            EXPECT_THAT(zttest::ReadLines(host.ChildLogDir() + "/script." + std::to_string(pid) + ".args"),
                        ElementsAre("ProcessAppsDebug/REPORT.CMD", "-", "REPORT", port, identifier));
        }
    }
    close(leak);
    EXPECT_FALSE(zttest::fs::exists(host.Dir() + "/INJ"));
    EXPECT_FALSE(zttest::fs::exists(host.AppsDir() + "/INJ"));
}

// Nothing a child reads or writes touches the server's console: its input is
// /dev/null, its output and error go to a file of its own in the log folder.
// The COBOL run time's stack trace is off unless the host's environment sets it.
TEST(ProcessStartTest, ChildReadsNothingAndWritesToAFileOfItsOwn)
{
    TProcessHost host;
    host.AddProgram("plain.exe");
    host.AddProgram("traced.exe");
    host.Start();
    const char* kept = std::getenv("COB_STACKTRACE");
    const std::string old = kept != nullptr ? kept : "";
    struct TCase {
        std::string Name;
        const char* Trace;  // in the host's environment; null: unset
        std::string Seen;
    };
    for (const TCase& test : {TCase{"plain", nullptr, "0"}, TCase{"traced", "1", "1"}}) {
        test.Trace != nullptr ? setenv("COB_STACKTRACE", test.Trace, 1) : unsetenv("COB_STACKTRACE");
        TAppRef app(host.Create(test.Name));
        ASSERT_NE(app.App, nullptr) << test.Name;
        const int pid = host.ChildOf(test.Name);
        const auto stdio = host.ChildRecord(pid, "stdio");
        ASSERT_EQ(stdio.size(), 4u) << test.Name;
        EXPECT_EQ(stdio[0], "/dev/null");
        EXPECT_EQ(stdio[1], stdio[2]);
        EXPECT_EQ(stdio[1].rfind(host.Dir() + "/process/" + test.Name + ".", 0), 0u) << stdio[1];
        EXPECT_EQ(stdio[3], test.Seen) << test.Name;
        // Named after the child once it runs; nothing else is left there.
        std::vector<std::string> files;
        for (const auto& entry : zttest::fs::directory_iterator(host.Dir() + "/process"))
            if (entry.path().filename().string().rfind(test.Name + ".", 0) == 0)
                files.push_back(entry.path().filename().string());
        ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
        EXPECT_THAT(files[0], testing::MatchesRegex(test.Name + "\\.[0-9]{8}-[0-9]{6}\\." + std::to_string(pid) +
                                                     "\\.log"));
        EXPECT_THAT(zttest::ReadLines(host.Dir() + "/process/" + files[0]),
                    testing::UnorderedElementsAre("zel_child " + std::to_string(pid) + " on standard output",
                                                  "zel_child " + std::to_string(pid) + " on standard error"));
    }
    kept != nullptr ? setenv("COB_STACKTRACE", old.c_str(), 1) : unsetenv("COB_STACKTRACE");
}

// A program's output file that stayed empty goes when its session has ended;
// one with output stays.
TEST(ProcessStartTest, AnEmptyOutputFileIsRemovedWhenItsSessionEnds)
{
    TProcessHost host;
    host.AddProgram("mute.exe");
    host.AddProgram("plain.exe");
    host.Start();
    std::map<std::string, std::string> files;
    std::vector<int> pids;
    {
        TAppRef mute(host.Create("mute"));
        TAppRef plain(host.Create("plain"));
        ASSERT_NE(mute.App, nullptr);
        ASSERT_NE(plain.App, nullptr);
        for (const char* name : {"mute", "plain"}) {
            pids.push_back(host.ChildOf(name));
            const auto stdio = host.ChildRecord(pids.back(), "stdio");
            ASSERT_EQ(stdio.size(), 4u) << name;
            // The host names the file by the program's pid once it has one:
            // the program may have looked at it before, under its first name.
            const std::string ending = "." + std::to_string(pids.back()) + ".log";
            const std::string& seen = stdio[1];
            const bool renamed = seen.size() > ending.size() && seen.compare(seen.size() - ending.size(), ending.size(), ending) == 0;
            const std::string named = renamed ? seen : seen.substr(0, seen.rfind('.')) + ending;
            ASSERT_TRUE(WaitFor([&] { return zttest::fs::exists(named); })) << named;
            files[name] = named;
        }
        // While the session runs, the empty file is there to be written.
        EXPECT_TRUE(WaitFor([&] { return zttest::fs::exists(files["mute"]); })) << files["mute"];
        EXPECT_EQ(zttest::fs::file_size(files["mute"]), 0u);
    }
    EXPECT_TRUE(WaitFor([&] { return !zttest::fs::exists(files["mute"]); })) << files["mute"];
    // Every entry of the host is gone once it is unloaded.
    host.Unload();
    EXPECT_TRUE(zttest::IsGone(pids[1]));
    EXPECT_TRUE(zttest::fs::exists(files["plain"]));
    EXPECT_GT(zttest::fs::file_size(files["plain"]), 0u);
}

TEST(ProcessStartTest, LinesFlowBothWaysFromTheFirstLineOn)
{
    TProcessHost host;
    host.AddProgram("early.exe");
    host.Start();
    TAppRef app(host.Create("early"));
    ASSERT_NE(app.App, nullptr);
    TRecordingSink sink;
    // Lines sent right after the identification wait for the first sink.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app->SetOutputSink(&sink);
    ASSERT_TRUE(sink.WaitText("PT:7\n"));
    EXPECT_EQ(app->GetPollTime(), 7);
    EXPECT_TRUE(app->SendLine("say:hello there"));
    ASSERT_TRUE(sink.WaitText("hello there\n"));
    EXPECT_THAT(sink.Texts(), ElementsAre("early one\n", "PT:7\n", "hello there\n"));
    EXPECT_TRUE(WaitFor([&] { return host.ChildGot(host.ChildOf("early"), "say:hello there"); }));
    app->SetOutputSink(nullptr);
    EXPECT_EQ(sink.Refs(), 1);
}

TEST(ProcessStartTest, TwoStartsAtOncePairWithTheirOwnProcesses)
{
    TProcessHost host;
    host.AddProgram("first.exe");
    host.AddProgram("second.exe");
    host.Start();
    // A failed start is a failure of the case, never an end of the program.
    const auto create = [&](const char* name) -> IOmHostApp* {
        try {
            return host.Create(name);
        } catch (const EExException& e) {
            ADD_FAILURE() << e.Message();
            return nullptr;
        }
    };
    for (int round = 0; round < 3; ++round) {
        IOmHostApp* apps[2] = {};
        std::thread other([&] { apps[1] = create("second"); });
        apps[0] = create("first");
        other.join();
        TAppRef first(apps[0]);
        TAppRef second(apps[1]);
        ASSERT_NE(first.App, nullptr);
        ASSERT_NE(second.App, nullptr);
        TRecordingSink sinks[2];
        first->SetOutputSink(&sinks[0]);
        second->SetOutputSink(&sinks[1]);
        first->SendLine("say:first");
        second->SendLine("say:second");
        EXPECT_TRUE(sinks[0].WaitText("first\n"));
        EXPECT_TRUE(sinks[1].WaitText("second\n"));
        EXPECT_THAT(sinks[0].Texts(), ElementsAre("first\n"));
        EXPECT_THAT(sinks[1].Texts(), ElementsAre("second\n"));
        first->SetOutputSink(nullptr);
        second->SetOutputSink(nullptr);
    }
}

// Unidentified connections, wrong guesses and a late identification are
// closed after the time limit; the start that was never answered fails after
// its own.
TEST(ProcessStartTest, ChildThatNeverConnectsAndPeersThatDoNotIdentify)
{
    TProcessHost host;
    host.AddProgram("never.exe");
    host.Start();
    TPeer idle(host.Port);
    TPeer guessing(host.Port);
    ASSERT_TRUE(idle.Connected && guessing.Connected);
    guessing.Write("hello\nZELID:5\nZELID:x\n");

    const auto started = zttest::Clock::now();
    testing::internal::CaptureStdout();
    std::string message;
    try {
        host.Create("never");
        ADD_FAILURE() << "created";
    } catch (const EExException& e) {
        message = e.Message();
    }
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_GE(zttest::Clock::now() - started, std::chrono::milliseconds(9900));
    EXPECT_EQ(message, "Process did not start: ProcessAppsDebug/never.exe");
    EXPECT_EQ(output, "TZtProcess::Throw: Process did not start: ProcessAppsDebug/never.exe\n");
    // Closed by the sweep after the limit, which runs every two seconds.
    EXPECT_TRUE(idle.IsClosed(10000));
    EXPECT_TRUE(guessing.IsClosed(10000));

    // The failed child is ended and reaped.
    const int pid = host.ChildOf("never");
    EXPECT_TRUE(WaitFor([&] { return zttest::IsGone(pid); }));
    // Its identifier is no longer waited for.
    TPeer late(host.Port);
    late.Write("ZELID:" + host.ChildRecord(pid, "args").back() + "\n");
    EXPECT_FALSE(late.IsClosed(9000));
    EXPECT_TRUE(late.IsClosed(10000));
}

// A program that cannot be run fails its start at once; the host's watch of
// its children goes on for the next one.
TEST(ProcessStartTest, AProgramThatCannotRunFailsAtOnce)
{
    TProcessHost host;
    host.AddFile("broken.exe", "not a program\n");
    zttest::fs::permissions(host.AppsDir() + "/broken.exe", zttest::fs::perms::owner_exec,
                            zttest::fs::perm_options::add);
    host.AddProgram("echo.exe");
    host.Start();
    const auto started = zttest::Clock::now();
    testing::internal::CaptureStdout();
    EXPECT_THROW(host.Create("broken"), EExException);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TZtProcess::Throw: Process did not start: ProcessAppsDebug/broken.exe\n");
    EXPECT_LT(zttest::Clock::now() - started, std::chrono::seconds(5));

    omtest::TRecordingSession session;
    TAppRef app(host.Create("echo", &session));
    ASSERT_NE(app.App, nullptr);
    kill(host.ChildOf("echo"), SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return !session.Calls("ServerError").empty(); }, std::chrono::seconds(1)));
}

TEST(ProcessStartTest, PortInUseFailsInitialisationAfterTheLogIsOpen)
{
    TProcessHost host;
    const int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(host.Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    testing::internal::CaptureStdout();
    std::string message;
    try {
        host.Start();
    } catch (const EExException& e) {
        message = e.Message();
    }
    // The port, its setting and the system's reason follow the text.
    const std::string expected = "Network error initializing sockets. The process host cannot listen for its programs "
                                 "on 127.0.0.1 port " + std::to_string(host.Port) +
                                 " (Apps\\process_host\\Port): Address already in use.";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TZtProcess::Throw: " + expected + "\n");
    EXPECT_EQ(message, expected);
    EXPECT_TRUE(zttest::fs::exists(host.Dir() + "/system"));
    close(busy);
}

TEST(ProcessStartTest, ListensOnLoopbackOnly)
{
    TProcessHost host;
    host.Start();
    // A socket on another loopback address may take the same port only when
    // the host is not bound to every interface.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(host.Port));
    address.sin_addr.s_addr = inet_addr("127.0.0.2");
    EXPECT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(other);
}

TEST(ProcessStartTest, WarnsOfAPortOutOfRange)
{
    const std::string zero = "0";
    TProcessHost host("", &zero);
    host.Start();
    EXPECT_THAT(host.LogEntries(),
                testing::Contains(om_test::TLogEntry{"process_host", "process_host", "WARNING",
                                                     "Port setting 0 is not a port from 1 to 65535: application "
                                                     "processes cannot connect back"}));
}

// Garbage, lines without identification and an overlong line end only the
// connection they came on.
TEST(ProcessStartTest, MisbehavingProcessesTouchNoOneElse)
{
    TProcessHost host;
    host.AddProgram("calm.exe");
    host.AddProgram("wild.exe");
    host.Start();
    TAppRef calm(host.Create("calm"));
    omtest::TRecordingSession session;
    TAppRef wild(host.Create("wild", &session));
    ASSERT_NE(calm.App, nullptr);
    ASSERT_NE(wild.App, nullptr);
    TRecordingSink calmSink;
    TRecordingSink wildSink;
    calm->SetOutputSink(&calmSink);
    wild->SetOutputSink(&wildSink);
    {
        TPeer garbage(host.Port);
        garbage.Write(std::string("\x01\xff\x00zz\nZELID:\n", 11));
    }
    wild->SendLine("say:\x01\x02 binary");
    EXPECT_TRUE(wildSink.WaitText("\x01\x02 binary\n"));
    wild->SendLine("big:2000000");
    // The line over the limit ends the connection: the next line finds it gone.
    EXPECT_TRUE(WaitFor([&] {
        wild->SendLine("ping");
        return !session.Calls("ServerError").empty();
    }));
    calm->SendLine("say:still here");
    EXPECT_TRUE(calmSink.WaitText("still here\n"));
    calm->SetOutputSink(nullptr);
    wild->SetOutputSink(nullptr);
}

}  // namespace
