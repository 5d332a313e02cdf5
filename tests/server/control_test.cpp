// The control command (ombrelctl) on the real program: the console's
// commands and the control socket's own through control.sock in the
// server's folder, which another user may not open, and Quit.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using server_test::TServerProcess;

struct TRun {
    int Status;
    std::string Output;
};

// ombrelctl's exit status and its output and errors, run as `prefix` says
// (such as "setpriv --reuid=nobody ...").
TRun Ctl(const TServerProcess& server, const std::string& command, const std::string& prefix = "")
{
    const std::string line = prefix + " " OMBRELCTL_PATH " -C " + server.Dir() + " " + command + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Sends the bytes to the control socket and reads its answer to the end.
std::string Raw(const std::string& socket, const std::string& bytes)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        char buffer[1024];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer;
}

TEST(ControlCommand, RunsTheCommandsOfAServerWithoutConsoleForItsUserAlone)
{
    TServerProcess server;
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    const std::string socket = server.Dir() + "/control.sock";
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0) << server.Output();
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    struct Case {
        const char* Command;
        int Status;
        const char* Holds;
    };
    for (const Case& c : {Case{"UserCount", 0, "0 users connected\n"},
                          Case{"Stats", 0, "Figures: 0 sessions open (Hello 0)"},
                          Case{"Stats", 0, "Not draining."},
                          Case{"Sessions", 0, "identifier\tuser\tapplication\tclient\tsince\tidle (s)\n0 sessions open\n"},
                          Case{"End", 1, "End takes one session identifier"},
                          Case{"End no-such-session", 1, "No session open has the identifier no-such-session."},
                          Case{"Frobnicate", 1, "Unknown command: Frobnicate"}}) {
        const TRun run = Ctl(server, c.Command);
        EXPECT_EQ(run.Status, c.Status) << c.Command << "\n" << run.Output;
        EXPECT_NE(run.Output.find(c.Holds), std::string::npos) << c.Command << "\n" << run.Output;
    }

    // A session open is listed and ended by its identifier, as if its
    // client had left.
    {
        omtest::TScriptedClient ann;
        server_test::OpenDemo(ann, server.Port(), "Hello");
        const std::string listed = Ctl(server, "Sessions").Output;
        EXPECT_NE(listed.find("\t-\tHello\t127.0.0.1\t"), std::string::npos) << listed;
        EXPECT_NE(listed.find("\n1 sessions open\n"), std::string::npos) << listed;
        const size_t line = listed.find('\n') + 1;
        const std::string id = listed.substr(line, listed.find('\t', line) - line);
        const TRun ended = Ctl(server, "End " + id);
        EXPECT_EQ(ended.Status, 0) << ended.Output;
        EXPECT_TRUE(ann.WaitClosed());
        EXPECT_TRUE(server_test::Eventually(
            [&] { return Ctl(server, "Sessions").Output.find("\n0 sessions open\n") != std::string::npos; }));
    }

    // Garbage is refused, counted in Stats and SNMP alike, and said through
    // the log's limit: ten lines, then one a period.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Raw(socket, "Stats\nStats\n"), "ERROR\nit sent more than one line\n");
    EXPECT_NE(Ctl(server, "Stats").Output.find("ombrel_control_refused_total: 12\n"), std::string::npos);
    EXPECT_EQ(server_test::SnmpGet(server.SnmpPort(), "1.3.6.1.4.1.32473.3.1.1.3.12.1.0"), "12");
    EXPECT_EQ(server_test::CountOf(server.Log(), "A control connection was closed: it sent more than one line."), 10u)
        << server.Log();

    // Another user is refused by the socket's rights, its folder open to it.
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0) {
        ::chmod(server.Dir().c_str(), 0755);
        const TRun refused = Ctl(server, "Stats", "setpriv --reuid=nobody --regid=nogroup --clear-groups");
        EXPECT_EQ(refused.Status, 2) << refused.Output;
        EXPECT_NE(refused.Output.find("Permission denied"), std::string::npos) << refused.Output;
    }

    const TRun quit = Ctl(server, "--wait Quit");
    EXPECT_EQ(quit.Status, 0) << quit.Output;
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    EXPECT_NE(server.Log().find("Control command: Quit"), std::string::npos) << server.Log();
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the socket stays after the stop";
}

// The identifier of the session listed last (the newest).
std::string NewestSessionId(const TServerProcess& server)
{
    const std::string listed = Ctl(server, "Sessions").Output;
    const size_t line = listed.rfind('\n', listed.rfind('\n') - 1);
    const size_t start = listed.rfind('\n', line - 1) + 1;
    return listed.substr(start, listed.find('\t', start) - start);
}

// Hello's answer to a click on its button, with the name typed.
omtest::TLines Greet(omtest::TScriptedClient& client, const std::string& name)
{
    return client.RequestGroup({"VC|MainWindow|name|" + name, "A|MainWindow|greet||"});
}

// The client's answer to the operator's message is the server's alone: the
// application never showed that box, and one that waits on a box of its own
// would take the answer for its own. The application's own boxes still reach
// it, as does a second answer to a message already closed.
TEST(ControlCommand, TheAnswerToAMessageNeverReachesTheApplication)
{
    const std::string record = ::testing::TempDir() + "control-message-record." + std::to_string(::getpid());
    std::remove(record.c_str());
    const server_test::TScopedEnvironment recording("OMBREL_HOST_RECORD", record);
    TServerProcess server;
    server.AddHost(FIXTURE_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    omtest::TScriptedClient client;
    server_test::OpenDemo(client, server.Port(), "Demo");
    const TRun told = Ctl(server, "Message " + NewestSessionId(server) + " Back soon");
    EXPECT_EQ(told.Status, 0) << told.Output << Ctl(server, "Sessions").Output;
    omtest::TLines box;
    EXPECT_TRUE(client.ReadUntil("::END", box)) << client.Pending();
    for (const char* answer : {"A||MsgDlg|Closed|MessageBack soon", "A||MsgDlg|Closed|OwnOwn text",
                               "A||MsgDlg|Closed|MessageBack soon"})
        EXPECT_EQ(client.RequestGroup({answer}).back(), "::ENDRESPONSE") << answer;
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    std::string calls;
    if (FILE* file = std::fopen(record.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            calls.append(buffer, got);
        std::fclose(file);
    }
    std::remove(record.c_str());
    const auto count = [&](const std::string& call) {
        size_t found = 0;
        for (size_t at = calls.find(call); at != std::string::npos; at = calls.find(call, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("Demo.ComponentAction(|MsgDlg|Closed|OwnOwn text)"), 1u) << calls;
    EXPECT_EQ(count("Demo.ComponentAction(|MsgDlg|Closed|MessageBack soon)"), 1u) << calls;
}

TEST(ControlCommand, AMessageReachesItsSessionsAsAMessageBoxAndTheyGoOn)
{
    TServerProcess server;
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    omtest::TScriptedClient ann;
    server_test::OpenDemo(ann, server.Port(), "Hello");
    const std::string annId = NewestSessionId(server);
    omtest::TScriptedClient bob;
    server_test::OpenDemo(bob, server.Port(), "Hello");
    const std::string bobId = NewestSessionId(server);
    ASSERT_NE(annId, bobId);

    // Between two clicks, outside any response: a packet of its own. The
    // text keeps its colons and is escaped as the protocol's errors are.
    const TRun toAnn = Ctl(server, "Message " + annId + " 'Back at 12:30 \\ save your work'");
    EXPECT_EQ(toAnn.Status, 0) << toAnn.Output;
    omtest::TLines told;
    EXPECT_TRUE(ann.ReadUntil("::END", told)) << ann.Pending();
    EXPECT_EQ(told, (omtest::TLines{"ServerError:MsgBox:Message:Back at 12:30 \\\\ save your work", "::END"}));
    EXPECT_EQ(Greet(ann, "Ann"), server_test::DemoLabel("Hello, Ann!"));
    EXPECT_EQ(Greet(bob, "Bob"), server_test::DemoLabel("Hello, Bob!")) << "only Ann was told";

    const TRun toAll = Ctl(server, "MessageAll The server restarts at noon.");
    EXPECT_EQ(toAll.Status, 0) << toAll.Output;
    EXPECT_EQ(toAll.Output, "2 sessions are shown the message.\n");
    for (omtest::TScriptedClient* client : {&ann, &bob}) {
        told.clear();
        EXPECT_TRUE(client->ReadUntil("::END", told)) << client->Pending();
        EXPECT_EQ(told, (omtest::TLines{"ServerError:MsgBox:Message:The server restarts at noon.", "::END"}));
    }
    // A client answers the box as it closes; the application knows no box of
    // that title and text, and the session goes on.
    EXPECT_EQ(ann.RequestGroup({"A||MsgDlg|Closed|MessageThe server restarts at noon."}),
              (omtest::TLines{"::ENDRESPONSE"}));
    // Both go on, each answered with its own response alone.
    EXPECT_EQ(Greet(ann, "Ann Lee"), server_test::DemoLabel("Hello, Ann Lee!"));
    EXPECT_EQ(Greet(bob, "Bob Ray"), server_test::DemoLabel("Hello, Bob Ray!"));
    EXPECT_FALSE(ann.HasInput(100) || bob.HasInput(100)) << ann.Pending() << bob.Pending();

    struct Case {
        std::string Command;
        const char* Says;
    };
    for (const Case& c : {Case{"Message", "Message takes a session identifier and a text"},
                          Case{"Message " + annId, "Message takes a session identifier and a text"},
                          Case{"Message no-such-session hello", "No session open has the identifier no-such-session."},
                          Case{"MessageAll", "MessageAll takes a text."}}) {
        const TRun refused = Ctl(server, c.Command);
        EXPECT_EQ(refused.Status, 1) << c.Command << "\n" << refused.Output;
        EXPECT_NE(refused.Output.find(c.Says), std::string::npos) << c.Command << "\n" << refused.Output;
    }
    EXPECT_FALSE(ann.HasInput(100) || bob.HasInput(100)) << ann.Pending() << bob.Pending();
    EXPECT_NE(Ctl(server, "Sessions").Output.find("\n2 sessions open\n"), std::string::npos);
}

// A message that comes while a click runs waits for the click's line: it
// goes with the response, or after it, and never splits it or adds one.
TEST(ControlCommand, AMessageDuringAClickLeavesItsResponseWhole)
{
    TServerProcess server;
    server.AddHost(SLOW_HOST_PATH);
    server.Start();
    server.ReadUntil(server_test::kPrompt);
    omtest::TScriptedClient slow;
    server_test::OpenDemo(slow, server.Port(), "Slow");
    const std::string gate = server.Dir() + "/gate";
    ASSERT_TRUE(slow.SendGroup({"VC|MainWindow|name|" + gate, "A|MainWindow|greet||"}));
    ASSERT_TRUE(server_test::Eventually([&] { return ::access((gate + ".waiting").c_str(), F_OK) == 0; }));

    const TRun told = Ctl(server, "MessageAll Back soon.");
    EXPECT_EQ(told.Output, "1 sessions are shown the message.\n");
    std::fclose(std::fopen(gate.c_str(), "w"));
    // Inside the response or after it, a packet of its own; without it, the
    // response is the click's alone.
    omtest::TLines got = slow.ReadResponse();
    const std::string message = "ServerError:MsgBox:Message:Back soon.";
    if (std::find(got.begin(), got.end(), message) == got.end()) {
        EXPECT_TRUE(slow.ReadUntil("::END", got)) << slow.Pending();
    }
    const auto at = std::find(got.begin(), got.end(), message);
    ASSERT_TRUE(at != got.end() && at + 1 != got.end() && at[1] == "::END") << ::testing::PrintToString(got);
    got.erase(at, at + 2);
    EXPECT_EQ(got, server_test::DemoLabel("Waited 1"));
    EXPECT_FALSE(slow.HasInput(100)) << slow.Pending();
    EXPECT_EQ(slow.RequestGroup({"VC|MainWindow|name|0", "A|MainWindow|greet||"}),
              server_test::DemoLabel("Waited 2"));
}

}  // namespace
