// The real program's logs as an operator's tools read them, and what its
// signals leave behind: access log lines with a value for every field of
// their header and UTC times, both logs following their files through log
// rotation, the signal that stopped it named, SIGUSR1 and SIGUSR2 survived,
// and standard output left as the starting process gave it.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using server_test::kPrompt;
using server_test::TServerProcess;

// The only file of a folder ("" when there is not exactly one).
std::string OnlyFile(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path().string());
    return files.size() == 1 ? files.front() : "";
}

// Seconds since the epoch of a "%Y-%m-%d %H:%M:%S" text read as UTC.
std::time_t FromUtc(const std::string& text)
{
    std::tm tm{};
    if (::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr)
        return 0;
    return ::timegm(&tm);
}

// A session of the sample application, started and ended.
void OneSession(const TServerProcess& server)
{
    omtest::TScriptedClient client;
    server_test::OpenDemo(client, server.Port(), "Hello");
}

// A session without a login has no user name: its lines still have a value
// for every field of the header, and their times, like the header's date, are
// UTC whatever the server's time zone.
TEST(ServerAccessLog, EveryFieldHasItsValueAndTimesAreUtc)
{
    const server_test::TScopedEnvironment zone("TZ", "XST-5");
    TServerProcess server;
    server.Start();
    server.ReadUntil(kPrompt);
    const std::time_t before = std::time(nullptr);
    OneSession(server);
    const std::string file = OnlyFile(server.Dir() + "/logs/access");
    ASSERT_TRUE(server_test::Eventually([&] { return server_test::AccessLogEntries(file).size() == 2; })) << server_test::ReadFile(file);
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0);
    const std::time_t after = std::time(nullptr);

    const std::string text = server_test::ReadFile(file);
    const size_t date = text.find("#Date: ");
    ASSERT_NE(date, std::string::npos) << text;
    const std::time_t opened = FromUtc(text.substr(date + 7, 19));
    EXPECT_TRUE(opened >= before - 60 && opened <= after) << text;
    for (std::map<std::string, std::string>& columns : server_test::AccessLogEntries(file)) {
        EXPECT_EQ(columns.count("#columns"), 0u) << columns["#columns"] << "\n" << text;
        EXPECT_EQ(columns["cs-username"], "-") << text;
        const std::time_t at = FromUtc(columns["date"] + " " + columns["time"]);
        EXPECT_TRUE(at >= before && at <= after) << text;
    }
}

// A session's end entry says how many bytes the session sent to its client
// and received from it, and names the client as its handshake did.
TEST(ServerAccessLog, ASessionsEndCarriesItsBytesAndItsClientsName)
{
    TServerProcess server;
    server.Start();
    server.ReadUntil(kPrompt);
    omtest::TLines handshake = omtest::DemoHandshake("Hello");
    handshake.insert(handshake.end() - 1, {"CV|Browser|Script Client/1.0", "CV|OS|Debian 12"});
    size_t sent = 0;
    size_t received = 0;
    const auto count = [](size_t& bytes, const omtest::TLines& lines) {
        for (const std::string& line : lines)
            bytes += line.size() + 1;
    };
    {
        omtest::TScriptedClient client;
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
        const omtest::TLines accepted = client.RequestGroup(handshake);
        ASSERT_EQ(omtest::FindValue(accepted, "Compat"), "ok");
        const omtest::TLines window = client.Request({"Start"});
        ASSERT_EQ(window.back(), "::ENDRESPONSE");
        count(sent, handshake);
        count(sent, {"BG", "EG", "Start"});
        count(received, accepted);
        count(received, window);
    }
    const std::string file = OnlyFile(server.Dir() + "/logs/access");
    ASSERT_TRUE(server_test::Eventually([&] { return server_test::AccessLogEntries(file).size() == 2; }))
        << server_test::ReadFile(file);
    std::map<std::string, std::string> end = server_test::AccessLogEntries(file).back();
    EXPECT_EQ(end["cs-uri-stem"], "/Hello/End");
    EXPECT_EQ(end["sc-bytes"], std::to_string(received)) << server_test::ReadFile(file);
    EXPECT_EQ(end["cs-bytes"], std::to_string(sent)) << server_test::ReadFile(file);
    EXPECT_EQ(end["cs(User-Agent)"], "Script+Client/1.0+(Debian+12)");
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

// The logs name users, addresses and sessions: the server's user writes
// them, its group reads them, and nobody else, whatever the umask lets.
TEST(ServerLogs, FilesAreTheServersUserAndGroupsAlone)
{
    const mode_t before = ::umask(0);
    TServerProcess server;
    server.Start();
    ::umask(before);
    server.ReadUntil(kPrompt);
    OneSession(server);
    const std::string access = OnlyFile(server.Dir() + "/logs/access");
    ASSERT_TRUE(server_test::Eventually([&] { return !server_test::AccessLogEntries(access).empty(); }));
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0);
    for (const std::string& file : {access, OnlyFile(server.Dir() + "/logs/system")})
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << file;
}

// Log rotation renames a log's file, or copies it and removes it (as
// compression does): the next entry of each log goes to a new file at its
// path, the access log's beginning with the header.
TEST(ServerLogs, FollowTheirFilesThroughRotation)
{
    using TRotation = void (*)(const std::string&, const std::string&);
    const std::pair<const char*, TRotation> rotations[] = {
        {"rename", [](const std::string& from, const std::string& to) { fs::rename(from, to); }},
        {"copy and remove",
         [](const std::string& from, const std::string& to) {
             fs::copy_file(from, to);
             fs::remove(from);
         }},
    };
    TServerProcess server;
    server.Start();
    server.ReadUntil(kPrompt);
    OneSession(server);  // the access log is made at its first entry
    const std::string access = OnlyFile(server.Dir() + "/logs/access");
    const std::string system = OnlyFile(server.Dir() + "/logs/system");
    ASSERT_NE(access, "");
    ASSERT_TRUE(server_test::Eventually([&] { return server_test::AccessLogEntries(access).size() == 2; }));
    ASSERT_NE(system, "");
    for (const auto& [name, rotate] : rotations) {
        rotate(access, access + ".1");
        rotate(system, system + ".1");
        OneSession(server);
        server.Signal(SIGUSR1);  // something for the system log
        EXPECT_TRUE(server_test::Eventually([&] { return server_test::AccessLogEntries(access).size() == 2; }))
            << name << ": " << server_test::ReadFile(access);
        EXPECT_TRUE(server_test::ReadFile(access).starts_with("#Software: ")) << name;
        EXPECT_TRUE(server_test::Eventually([&] {
            return server_test::ReadFile(system).find("SIGUSR1 received and ignored.") != std::string::npos;
        })) << name << ": " << server_test::ReadFile(system);
        fs::remove(access + ".1");
        fs::remove(system + ".1");
    }
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

// The operator's guide's logrotate stanza, for the server's folder in place
// of /srv/ombrel: "" when the guide has none.
std::string ReadmeStanza(const std::string& dir)
{
    const std::string readme = server_test::ReadFile(GUIDE_PATH);
    const size_t start = readme.find("      /srv/ombrel/logs/system/*.log");
    const size_t end = readme.find("      }\n", start);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    std::string stanza = readme.substr(start, end + 8 - start);
    for (size_t at; (at = stanza.find("/srv/ombrel")) != std::string::npos;)
        stanza.replace(at, 11, dir);
    return stanza;
}

// logrotate, as the README sets it up with compression, rotates both logs of
// a running server, which goes on in new files at their paths.
TEST(ServerLogs, TheReadmesLogrotateStanzaRotatesThem)
{
    if (::access("/usr/sbin/logrotate", X_OK) != 0)
        GTEST_SKIP() << "logrotate is not installed";
    TServerProcess server;
    server.Start();
    server.ReadUntil(kPrompt);
    OneSession(server);
    const std::string access = OnlyFile(server.Dir() + "/logs/access");
    const std::string system = OnlyFile(server.Dir() + "/logs/system");
    ASSERT_NE(access, "");
    ASSERT_TRUE(server_test::Eventually([&] { return server_test::AccessLogEntries(access).size() == 2; }));

    const std::string stanza = ReadmeStanza(server.Dir());
    ASSERT_NE(stanza, "");
    {
        std::ofstream(server.Dir() + "/logrotate.conf") << stanza;
    }
    const std::string command = "/usr/sbin/logrotate -f -s " + server.Dir() + "/logrotate.state " + server.Dir() +
                                "/logrotate.conf 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << stanza;
    for (const std::string& file : {access, system}) {
        EXPECT_TRUE(fs::exists(file + ".1.gz")) << file;
        EXPECT_FALSE(fs::exists(file)) << file;
    }

    OneSession(server);
    server.Signal(SIGUSR1);
    EXPECT_TRUE(server_test::Eventually([&] { return server_test::AccessLogEntries(access).size() == 2; })) << server_test::ReadFile(access);
    EXPECT_TRUE(server_test::ReadFile(access).starts_with("#Software: ")) << server_test::ReadFile(access);
    EXPECT_TRUE(server_test::Eventually([&] {
        return server_test::ReadFile(system).find("SIGUSR1 received and ignored.") != std::string::npos;
    })) << server_test::ReadFile(system);
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

#ifdef COBOL_DEMOS_PATH
// A start with the COBOL class-library demos, and a session of one, is a
// normal start: no ERROR line in the system log, and the errors figure says so.
TEST(ServerLogs, ANormalStartWithTheCobolDemosLogsNoError)
{
    TServerProcess server;
    server.AddHost(COBOL_DEMOS_PATH);
    server.Start();
    server.ReadUntil(kPrompt);
    {
        omtest::TScriptedClient client;
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
        // The class library's factory asks for protocol 2.0 at least.
        ASSERT_EQ(omtest::FindValue(client.RequestGroup(omtest::DemoHandshake("W1", "22000")), "Compat"), "ok");
        EXPECT_EQ(client.Request({"Start"}).back(), "::ENDRESPONSE");
    }
    server.Send("Stats\n");
    const std::string stats = server.ReadUntil(kPrompt);
    EXPECT_NE(stats.find(", 0 errors logged, "), std::string::npos) << stats;
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0);
    EXPECT_EQ(server.Log().find("\tERROR\t"), std::string::npos) << server.Log();
}
#endif

// The system log says which signal stopped the server.
TEST(ServerSignals, TheStopNamesItsSignal)
{
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"},
                                        std::pair{SIGQUIT, "SIGQUIT"}, std::pair{SIGHUP, "SIGHUP"}}) {
        TServerProcess server;
        server.Start();
        server.ReadUntil(kPrompt);
        server.Signal(signal);
        EXPECT_EQ(server.Wait(), 0) << name;
        EXPECT_NE(server.Log().find(std::string("\tINFO\tStopping: ") + name + " received.\n"), std::string::npos)
            << server.Log();
    }
}

// SIGUSR1 and SIGUSR2 stop nothing: each is logged, and the server serves on.
TEST(ServerSignals, UserSignalsAreLoggedAndIgnored)
{
    TServerProcess server;
    server.Start();
    server.ReadUntil(kPrompt);
    for (const auto& [signal, name] : {std::pair{SIGUSR1, "SIGUSR1"}, std::pair{SIGUSR2, "SIGUSR2"}}) {
        server.Signal(signal);
        const std::string line = std::string("\tWARNING\t") + name + " received and ignored.\n";
        EXPECT_TRUE(server_test::Eventually([&] { return server.Log().find(line) != std::string::npos; }))
            << server.Log();
    }
    OneSession(server);
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Log();
}

// The description of standard output that the starting process shares (a
// journal's socket, a shell's pipe) has the flags it had once the server has
// ended, however it stopped.
TEST(ServerConsole, StandardOutputIsLeftAsItWas)
{
    struct TCase {
        const char* Name;
        bool Socket;
        int Signal;  // 0: the console's Quit
    };
    for (const TCase& test : {TCase{"socket, Quit", true, 0}, TCase{"socket, SIGTERM", true, SIGTERM},
                              TCase{"pipe, SIGTERM", false, SIGTERM}}) {
        TServerProcess server;
        if (test.Socket)
            server.OutputToSocket();
        server.KeepProgramOutput();
        server.Start();
        server.ReadUntil(kPrompt);
        const int flags = server.ProgramOutputFlags();
        ASSERT_GE(flags, 0);
        if (test.Signal == 0)
            server.Send("quit\n");
        else
            server.Signal(test.Signal);
        EXPECT_EQ(server.Wait(), 0) << test.Name;
        EXPECT_EQ(server.ProgramOutputFlags(), flags) << test.Name;
        if (test.Signal != 0) {
            EXPECT_NE(server.Output().find("Ctrl-C pressed\n"), std::string::npos) << test.Name << ": " << server.Output();
        }
    }
}

}  // namespace
