// The event queue and the SNMP agent wired as the server wires them, in a
// child process, checked with net-snmp's own tools over UDP.
#include "queue_platform.h"
#include "snmp_support.h"

#include <gtest/gtest.h>
#include <test_sandbox.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace snmp_support;

namespace {

// The event queue's leaves lie under this OID with the suffixes 1 to 7; number 6 is text, the
// others are integers.
constexpr char kGroup[] = ".1.3.6.1.4.1.32473.3.1.1.2";

// Leaf(3) is the group's OID followed by ".3.0", the closing 0 marking the single instance of a
// scalar.
std::string Leaf(int suffix)
{
    return std::string(kGroup) + "." + std::to_string(suffix) + ".0";
}

// With the error code overloads a folder that is missing gives an empty set instead of an
// exception, so the comparison of /var/lib/snmp also works on a machine without it.
std::set<std::string> ListTree(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        names.insert(it->path().string());
    return names;
}

size_t Count(const std::string& text, const std::string& part)
{
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The probe program in a private folder, talked to over its standard input and output.
class TProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(FSandbox.Dir() + "/home");
        // The probe's home and working folders start empty, which lets a test show afterwards that
        // nothing was written to them.
        std::filesystem::create_directories(FSandbox.Dir() + "/work");
        SetToolStateDir(FSandbox.Dir() + "/tool");
        FSnmpPort = om_test::TestPort();
    }
    void TearDown() override
    {
        // Still positive only if Quit did not reap the probe, for instance after a failed
        // assertion; the probe is then killed so that it does not outlive the test.
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FIn >= 0)
            ::close(FIn);
        if (FOut >= 0)
            ::close(FOut);
    }

    // Writes the registry file, forks the probe with its standard streams redirected and waits for
    // "ready". The argument is added as further lines of the Network section.
    void Start(const std::string& networkValues = "")
    {
        const std::string reg = FSandbox.RegFile();
        queue_platform::WriteRegistry(reg, FSandbox.Dir() + "/logs",
                                      queue_platform::Section("Network", "\"SnmpPort\"=\"" + std::to_string(FSnmpPort) +
                                                                             "\"\n\"Port\"=\"9123\"\n" + networkValues));
        int in[2];
        int out[2];
        // Close-on-exec keeps the probe from inheriting the test's ends of the pipes; with a copy
        // of the write end it would never see the end of its own input. The copies made by dup2
        // lack the flag and so survive the exec.
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const std::string errors = FSandbox.Dir() + "/stderr";
        FPid = ::fork();
        ASSERT_GE(FPid, 0);
        if (FPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            // A child that cannot get as far as the probe leaves through _exit, so it does not run
            // the test program's own exit handlers. The parent then reads "<eof>" instead of
            // "ready".
            if (::chdir((FSandbox.Dir() + "/work").c_str()) != 0)
                ::_exit(126);
            ::setenv("OMBREL_REGISTRY", reg.c_str(), 1);
            ::setenv("HOME", (FSandbox.Dir() + "/home").c_str(), 1);
            ::execl(QUEUE_AGENT_PROBE, QUEUE_AGENT_PROBE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        FIn = in[1];
        FOut = out[0];
        EXPECT_EQ(ReadLine(), "ready");
    }

    // Returns the next line without its newline and adds it to FConsole. Bytes read beyond the
    // newline stay in FBuffer for the next call. A silent or ended probe yields "<timeout>" or
    // "<eof>", which fails the caller's comparison instead of hanging the test.
    std::string ReadLine()
    {
        std::string line;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const size_t end = FBuffer.find('\n');
            if (end != std::string::npos) {
                line = FBuffer.substr(0, end);
                FBuffer.erase(0, end + 1);
                FConsole += line + "\n";
                return line;
            }
            // poll returns at least once a second, so the 30-second limit is checked even when the
            // probe prints nothing.
            pollfd wait{FOut, POLLIN, 0};
            if (std::chrono::steady_clock::now() > limit || ::poll(&wait, 1, 1000) < 0)
                return "<timeout>";
            if (wait.revents == 0)
                continue;
            char chunk[256];
            const ssize_t got = ::read(FOut, chunk, sizeof chunk);
            if (got <= 0)
                return "<eof>";
            FBuffer.append(chunk, got);
        }
    }

    // Relies on the probe answering each command with exactly one line; a second line would be
    // taken for the answer to the next command.
    std::string Command(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(FIn, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return ReadLine();
    }

    // "quit": "bye" and exit code 0.
    void Quit()
    {
        EXPECT_EQ(Command("quit"), "bye");
        int status = -1;
        ASSERT_EQ(::waitpid(FPid, &status, 0), FPid);
        // The process has been reaped, so TearDown must not signal this number, which the system
        // may give to another process.
        FPid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::string Get(const std::string& oids, const std::string& community = "public")
    {
        return Snmp("snmpget", FSnmpPort, oids, community);
    }
    std::string GetValue(const std::string& oid) { return ValueOf(Get(oid), oid); }

    // Values are updated just after an event fires: give them a moment.
    bool ValueBecomes(const std::string& oid, const std::string& value)
    {
        return queue_platform::WaitUntil([&] { return GetValue(oid) == value; }, std::chrono::milliseconds(25));
    }

    std::string Log() const
    {
        // Joins the log files in the order of their paths, as ListTree returns a sorted set.
        std::string text;
        for (const std::string& file : ListTree(FSandbox.Dir() + "/logs"))
            if (std::filesystem::is_regular_file(file))
                text += om_test::ReadFile(file);
        return text;
    }

    om_test::TRegistrySandbox FSandbox{"", "queue-agent-probe"};
    int FSnmpPort = 0;
    // Above zero only while there is a probe that still has to be waited for.
    pid_t FPid = -1;
    // The test's ends of the pipes: FIn writes to the probe's standard input, FOut reads its
    // standard output.
    int FIn = -1;
    int FOut = -1;
    // Output received but not yet returned as a line.
    std::string FBuffer;
    // All lines returned so far, for checking the whole conversation at the end.
    std::string FConsole;
};

}  // namespace

TEST_F(TProbeTest, ServesTheServerTreeReadOnly)
{
    // Taken before the probe starts and compared at the end, to show that the machine's own
    // net-snmp state was left alone.
    const std::set<std::string> machineState = ListTree("/var/lib/snmp");
    Start();
    EXPECT_EQ(GetValue(".1.3.6.1.2.1.1.1.0"), "STRING: \"Ombrel Server\"");
    EXPECT_EQ(GetValue(".1.3.6.1.2.1.1.2.0"), "OID: .1.3.6.1.4.1.32473.3.1.1");
    EXPECT_EQ(GetValue(".1.3.6.1.2.1.1.7.0"), "INTEGER: 0");
    EXPECT_NE(GetValue(".1.3.6.1.2.1.11.1.0").find("Counter32: "), std::string::npos);
    EXPECT_EQ(GetValue(".1.3.6.1.4.1.32473.3.1.1.1.1.0"), "INTEGER: 9123");

    std::string walk = Snmp("snmpwalk", FSnmpPort, kGroup);
    // The group ends the server's tree: the walk may close with net-snmp's end-of-view line.
    if (const size_t end = walk.find(Leaf(7) + " = No more variables"); end != std::string::npos)
        walk.erase(end);
    EXPECT_EQ(walk, Leaf(1) + " = INTEGER: 1\n" + Leaf(2) + " = INTEGER: 0\n" + Leaf(3) + " = INTEGER: 0\n" +
                        Leaf(4) + " = INTEGER: 0\n" + Leaf(5) + " = INTEGER: 0\n" + Leaf(6) +
                        " = STRING: \"No Error\"\n" + Leaf(7) + " = INTEGER: 0\n");

    EXPECT_EQ(Command("post 250"), "ok");
    // The command returns when the events have fired, which can be just before the counters
    // change, so the first check polls. The reads after it need no wait.
    EXPECT_TRUE(ValueBecomes(Leaf(3), "INTEGER: 250"));
    EXPECT_EQ(GetValue(Leaf(2)), "INTEGER: 250");
    EXPECT_EQ(GetValue(Leaf(4)), "INTEGER: 0");

    EXPECT_EQ(Command("throw 3"), "ok");
    EXPECT_TRUE(ValueBecomes(Leaf(5), "INTEGER: 3"));
    // Leaf 6 said "No Error" at the start; after the throwing events its text is empty.
    EXPECT_EQ(GetValue(Leaf(6)), "\"\"");
    EXPECT_EQ(Command("network 2"), "ok");
    // Failed events count here as well: 250 posted, 3 throwing and 2 with a network error make
    // 255. Leaf 5 stays at 3, so network errors are not counted there.
    EXPECT_TRUE(ValueBecomes(Leaf(3), "INTEGER: 255"));
    EXPECT_EQ(GetValue(Leaf(5)), "INTEGER: 3");

    // Writes are refused everywhere and change nothing.
    for (int suffix = 1; suffix <= 7; ++suffix) {
        const std::string before = GetValue(Leaf(suffix));
        // The type has to suit the leaf, a string for number 6 and an integer for the rest, so
        // that a wrong type cannot be the reason for the refusal.
        const std::string type = suffix == 6 ? " s changed" : " i 99";
        EXPECT_NE(Snmp("snmpset", FSnmpPort, Leaf(suffix) + type).find("Error in packet"), std::string::npos);
        EXPECT_EQ(GetValue(Leaf(suffix)), before);
    }
    EXPECT_NE(Snmp("snmpset", FSnmpPort, ".1.3.6.1.2.1.1.5.0 s renamed").find("Error in packet"), std::string::npos);
    // A request with an unknown community is not answered at all, so the tool reports a timeout
    // and not an error.
    EXPECT_NE(Get(".1.3.6.1.2.1.1.1.0", "private").find("Timeout"), std::string::npos);

    // Other shapes of request get net-snmp's standard answers.
    EXPECT_NE(GetValue(".1.3.6.1.4.1.32473.3.1.1.3.0").find("No Such Object"), std::string::npos);
    // Three repetitions from the group's OID return leaves 1, 2 and 3, so leaf 3 is the last one
    // in the answer.
    const std::string bulk = Snmp("snmpbulkget", FSnmpPort, "-Cr3 " + std::string(kGroup));
    EXPECT_EQ(ValueOf(bulk, Leaf(3)), "INTEGER: 255") << bulk;
    const std::string past = Snmp("snmpgetnext", FSnmpPort, ".1.3.6.1.4.1.32473.3.1.1.9");
    EXPECT_NE(past.find("No more variables"), std::string::npos) << past;
    const std::string v1 = Snmp("snmpget", FSnmpPort, "-v1 .1.3.6.1.2.1.1.7.0");
    EXPECT_EQ(ValueOf(v1, ".1.3.6.1.2.1.1.7.0"), "INTEGER: 0") << v1;

    Quit();
    // One "ok" for each of post, throw and network.
    EXPECT_EQ(FConsole, "ready\nok\nok\nok\nbye\n");
    EXPECT_EQ(om_test::ReadFile(FSandbox.Dir() + "/stderr"), "");
    const std::string log = Log();
    EXPECT_EQ(Count(log, "\tSNMP\tINFO\tAttempting to start SNMP on port " + std::to_string(FSnmpPort) + "\n"), 1u)
        << log;
    EXPECT_EQ(Count(log, "\t<none>\tERROR\tEExException in TOmEventQueue::ProcessEvent (probe failure)\n"), 3u)
        << log;
    // The three throwing events account for all the errors in the log, so the two network failures
    // added none.
    EXPECT_EQ(Count(log, "\tERROR\t"), 3u) << log;
    // Nothing written: no state of its own, none of the machine's.
    EXPECT_TRUE(ListTree(FSandbox.Dir() + "/home").empty());
    EXPECT_TRUE(ListTree(FSandbox.Dir() + "/work").empty());
    EXPECT_EQ(ListTree("/var/lib/snmp"), machineState);
}

TEST_F(TProbeTest, ConfiguredCommunityReplacesPublic)
{
    Start("\"SnmpCommunity\"=\"m0nitor\"");
    EXPECT_EQ(ValueOf(Get(".1.3.6.1.2.1.1.1.0", "m0nitor"), ".1.3.6.1.2.1.1.1.0"), "STRING: \"Ombrel Server\"");
    // The configured name takes the place of the default; it is not accepted beside it.
    EXPECT_NE(Get(".1.3.6.1.2.1.1.1.0", "public").find("Timeout"), std::string::npos);
    Quit();
}

TEST_F(TProbeTest, TakenPortDisablesSnmpOnly)
{
    // The socket holds the UDP port until after Quit, so the agent cannot open it. The agent's
    // thread logs the error and ends, while the event queue goes on working and the probe still
    // stops normally.
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(FSnmpPort));
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Start();
    EXPECT_EQ(Command("post 5"), "ok");
    Quit();
    ::close(taken);
    EXPECT_EQ(FConsole, "ready\nok\nbye\n");
    EXPECT_EQ(om_test::ReadFile(FSandbox.Dir() + "/stderr"), "");
    EXPECT_EQ(Count(Log(), "\tSNMP\tERROR\tError in the SNMP thread. SNMP disabled.\n"), 1u) << Log();
}

// The event is scheduled once and must fire repeatedly while other events pass through the queue.
// Six posts with a second's sleep after each leave it at least six seconds, in which two ticks are
// enough to pass.
TEST_F(TProbeTest, ScheduledEventTicksWhileClientsPost)
{
    Start();
    EXPECT_EQ(Command("schedule 2"), "ok");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Command("post 1"), "ok");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const std::string ticks = Command("ticks");
    // An assertion, because the number is cut out after the six characters of "ticks " and
    // std::stoi would throw on an answer such as "<timeout>".
    ASSERT_EQ(ticks.rfind("ticks ", 0), 0u) << ticks;
    EXPECT_GE(std::stoi(ticks.substr(6)), 2);
    Quit();
}
