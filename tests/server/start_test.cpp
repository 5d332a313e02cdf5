// The real program as an operator runs it: settings that are refused by name,
// a settings file that cannot be read,
// start failures that end the process, SIGHUP, a console whose input is
// closed, service options and logs that cannot be written.
#include "process_app_server.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace {

using server_test::kPrompt;
using server_test::kSettingsRoot;
using server_test::TServerProcess;

constexpr char Goodbye[] = "\tSHUTDOWN\tINFO\tShutting down Ombrels Server.  Goodbye.";
constexpr char Closed[] = "Console input closed";

// Sanitizer builds run several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto EndLimit = std::chrono::seconds(40);
#else
constexpr auto EndLimit = std::chrono::seconds(10);
#endif

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A registry section with its values, each value written as it stands.
std::string Section(const std::string& name, const std::map<std::string, std::string>& values)
{
    std::string text = kSettingsRoot + name + "]\n";
    for (const auto& [key, value] : values)
        text += "\"" + key + "\"=" + value + "\n";
    return text + "\n";
}

// Network values with test ports for the clients and the SNMP agent.
std::map<std::string, std::string> NetworkPorts()
{
    return {{"Port", "\"" + std::to_string(om_test::TestPort()) + "\""},
            {"SnmpPort", "\"" + std::to_string(om_test::TestPort()) + "\""}};
}

// A listening socket on any interface, held while the object lives.
class TBusyPort {
public:
    TBusyPort()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t size = sizeof address;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FSocket, 1) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no port to hold");
        FPort = ntohs(address.sin_port);
    }
    ~TBusyPort() { ::close(FSocket); }
    TBusyPort(const TBusyPort&) = delete;
    TBusyPort& operator=(const TBusyPort&) = delete;
    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

// Every number read at start is a whole number in its range, or the start
// ends with status 1 and a line that names the setting, the value and the
// range: never a wrapped, cut or defaulted number.
TEST(ServerStart, NumbersThatAreNotWholeNumbersInRangeEndTheStart)
{
    const std::string huge(10000, '9');
    const struct {
        const char* Section;
        const char* Key;
        std::string Value;  // as written in the file
        std::string Shown;  // how the message quotes it
        const char* Range;
    } cases[] = {
        {"Network", "Port", "\"99999\"", "\"99999\"", "from 1 to 65535"},
        {"Network", "Port", "\"abc\"", "\"abc\"", "from 1 to 65535"},
        {"Network", "Port", "\"18494x\"", "\"18494x\"", "from 1 to 65535"},
        {"Network", "Port", "\"-1\"", "\"-1\"", "from 1 to 65535"},
        {"Network", "Port", "\"\"", "\"\"", "from 1 to 65535"},
        {"Network", "Port", "\"8194.5\"", "\"8194.5\"", "from 1 to 65535"},
        {"Network", "Port", "\" 8194\"", "\" 8194\"", "from 1 to 65535"},
        {"Network", "Port", "dword:00010000", "\"65536\"", "from 1 to 65535"},
        {"Network", "SecurePort", "\"" + huge + "\"", "\"" + std::string(40, '9') + "...\" (10000 characters)",
         "from 0 to 65535"},
        {"Network", "Backlog", "\"0\"", "\"0\"", "from 1 to 65535"},
        {"Network", "NetworkThreads", "\"4294967297\"", "\"4294967297\"", "from 0 to 256"},
        {"Network", "SnmpPort", "\"\xEF\xBC\x97\xEF\xBC\x97\"", "\"\xEF\xBC\x97\xEF\xBC\x97\"", "from 1 to 65535"},
        {"EventQueue", "StackSize", "\"-5\"", "\"-5\"", "from 0 to 1073741824"},
        {"EventQueue", "ProcessingThreads", "\"1e3\"", "\"1e3\"", "from 1 to 1024"},
        {"EventQueue", "MaximumThreads", "\"0x10\"", "\"0x10\"", "from 1 to 1024"},
        {"EventQueue", "QueueThreshold", "\"-2\"", "\"-2\"", "from -1 to 1000000"},
        {"SessionManager", "MaxTimeToSerialize", "\"10 minutes\"", "\"10 minutes\"", "from 0 to 1000000"},
        {"SessionManager", "MaxPollSeconds", "\"1.5\"", "\"1.5\"", "from 0 to 21474836"},
    };
    for (const auto& c : cases) {
        const std::string setting = std::string(c.Section) + "\\" + c.Key;
        SCOPED_TRACE(setting + "=" + c.Value.substr(0, 60));
        std::map<std::string, std::string> network = NetworkPorts();
        std::string settings;
        if (std::string(c.Section) == "Network")
            network[c.Key] = c.Value;
        else
            settings = Section(c.Section, {{c.Key, c.Value}});
        TServerProcess server(Section("Network", network) + settings, false);
        server.Start();
        EXPECT_EQ(server.Wait(EndLimit), 1);
        // Then what the setting is for, from the settings table.
        const std::string message = "The setting " + setting + " is " + c.Shown + ", which is not a whole number " +
                                    c.Range + ". " + setting + ": ";
        EXPECT_NE(server.Output().find("Initialization Error: " + message), std::string::npos)
            << server.Output().substr(0, 2000);
        EXPECT_NE(server.Log().find("\tINIT\tERROR\tInitialization Error: " + message), std::string::npos);
        if (setting == "Network\\Port") {
            EXPECT_NE(server.Output().find(message + "The TCP port on which thin clients connect.\n"), std::string::npos);
        }
        // Nothing was served.
        EXPECT_EQ(server.Output().find("Loaded Ombrels:"), std::string::npos);
        EXPECT_EQ(server.Output().find(kPrompt), std::string::npos);
    }
}

// The numbers of the hosts' and the applications' sections are checked at
// start too, in every application's key: as the checked sections are, or,
// where the table says their default stands, named once at WARNING while the
// server starts and serves.
TEST(ServerStart, NumbersOfTheOpenSectionsAreCheckedToo)
{
    const struct {
        const char* Section;  // as written in the file
        const char* Key;
        const char* Value;
        const char* Table;    // the table's name of the section
        const char* Stands;   // the default that stands; null: the start ends
    } cases[] = {
        {"Java", "session-handle-share", "0", "Java", "40"},
        {"Java", "session-handle-share", "101", "Java", "40"},
        {"Java", "session-handle-share", "abc", "Java", "40"},
        {"Java", "session-handle-share", "1.5", "Java", "40"},
        {"Apps\\<default>", "TicketAnswerSeconds", "0", "Apps\\<application>", "60"},
        {"Apps\\<default>", "TicketAnswerSeconds", "abc", "Apps\\<application>", "60"},
        {"Apps\\Hello", "MaxCreations", "-3", "Apps\\<application>", "4"},
        {"Apps\\process_host", "Port", "port", "Apps\\process_host", nullptr},
    };
    for (const auto& c : cases) {
        const std::string setting = std::string(c.Section) + "\\" + c.Key;
        SCOPED_TRACE(setting + "=" + c.Value);
        TServerProcess server(Section(c.Section, {{c.Key, "\"" + std::string(c.Value) + "\""}}));
        server.Start();
        const std::string bad = "The setting " + setting + " is \"" + c.Value + "\", which is not a whole number from ";
        const std::string does = std::string(c.Table) + "\\" + c.Key + ": ";
        if (c.Stands == nullptr) {
            EXPECT_EQ(server.Wait(EndLimit), 1);
            EXPECT_NE(server.Output().find("Initialization Error: " + bad), std::string::npos) << server.Output();
            EXPECT_NE(server.Output().find(". " + does), std::string::npos) << server.Output();
            continue;
        }
        const std::string startup = server.ReadUntil(kPrompt);
        const std::string stands = ": its default " + std::string(c.Stands) + " stands. " + does;
        EXPECT_EQ(Count(startup, bad), 1u) << startup;
        EXPECT_NE(startup.find(stands), std::string::npos) << startup;
        server.Send("Quit\n");
        EXPECT_EQ(server.Wait(), 0);
        EXPECT_EQ(Count(server.Log(), "\tStartup\tWARNING\t" + bad), 1u) << server.Log();
    }
}

// %NAME% in Logs\LogDir is the environment's NAME for both logs.
TEST(ServerStart, BothLogsTakeTheEnvironmentInLogDir)
{
    TServerProcess server;
    const std::string dir = std::filesystem::canonical(server.Dir()).string();
    const server_test::TScopedEnvironment logs("OMBREL_TEST_LOGS", dir + "/named");
    std::string registry = server_test::ReadFile(dir + "/ombrel.reg");
    registry.replace(registry.find("\"LogDir\"=\"logs\""), 15, "\"LogDir\"=\"%OMBREL_TEST_LOGS%/logs\"");
    std::ofstream(dir + "/ombrel.reg", std::ios::trunc) << registry;
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    EXPECT_NE(startup.find("System log: " + dir + "/named/logs/system/system"), std::string::npos) << startup;
    EXPECT_NE(startup.find("Access log: " + dir + "/named/logs/access/access"), std::string::npos) << startup;
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/named/logs/system"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/%OMBREL_TEST_LOGS%"));
}

// The first lines say which settings file was read and where the logs go.
TEST(ServerStart, SaysWhereTheSettingsAndTheLogsAre)
{
    TServerProcess server;
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    const std::string dir = std::filesystem::canonical(server.Dir()).string();
    EXPECT_NE(startup.find("Settings: " + dir + "/ombrel.reg\n"), std::string::npos) << startup;
    EXPECT_NE(startup.find("System log: " + dir + "/logs/system/system"), std::string::npos) << startup;
    EXPECT_NE(startup.find("Access log: " + dir + "/logs/access/access"), std::string::npos) << startup;
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

// Moves the program, its library and host into a folder of the server's
// folder, so that the default LogDir "../logs" is the server's own "logs";
// the settings file is removed. Answers the inner folder.
std::string IntoInnerFolder(const TServerProcess& server)
{
    const std::string dir = std::filesystem::canonical(server.Dir()).string();
    const std::string inner = dir + "/server";
    std::filesystem::create_directories(inner + "/Apps");
    for (const char* file : {"ombrel_server", "libticket_crypto.so", "Apps/hello.so"})
        std::filesystem::rename(dir + "/" + file, inner + "/" + file);
    std::filesystem::remove(dir + "/ombrel.reg");
    std::filesystem::create_symlink(inner + "/ombrel_server", dir + "/ombrel_server");
    return inner;
}

// Without LogDir the logs go to the parent of the server's folder, and the
// console says so.
TEST(ServerStart, WithoutLogDirSaysTheLogsGoBesideTheServersFolder)
{
    TServerProcess server;
    const std::string dir = std::filesystem::canonical(server.Dir()).string();
    std::string registry = server_test::ReadFile(dir + "/ombrel.reg");
    registry.replace(registry.find("\"LogDir\"=\"logs\""), 15, "\"Other\"=\"x\"");
    {
        std::ofstream(IntoInnerFolder(server) + "/ombrel.reg") << registry;
    }
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    EXPECT_NE(startup.find("System log: " + dir + "/logs/system/system"), std::string::npos) << startup;
    EXPECT_NE(startup.find("Logs\\LogDir is not set: the logs go to its default \"../logs\", in the parent of the "
                           "server's folder.\n"),
              std::string::npos)
        << startup;
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_NE(server.Log().find(Goodbye), std::string::npos);
}

// A settings file that exists but cannot be read (a dangling link among them)
// ends the start with status 1
// and a line that names it and the reason, on the console and at ERROR: its
// defaults would serve without the logs, users and ports it names.
TEST(ServerStart, SettingsFileThatCannotBeReadEndsTheStart)
{
    const struct {
        const char* Name;
        void (*Make)(const std::string& path);
        std::string Reason;
    } cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "not a regular file"},
        {"a link to itself", [](const std::string& path) { std::filesystem::create_symlink("ombrel.reg", path); },
         std::strerror(ELOOP)},
        // A copy that went, or a mount that is missing: not a file truly absent.
        {"a dangling link", [](const std::string& path) { std::filesystem::create_symlink("gone/ombrel.reg", path); },
         "a link to \"gone/ombrel.reg\", which leads to no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TServerProcess server;
        const std::string file = IntoInnerFolder(server) + "/ombrel.reg";
        c.Make(file);
        server.Start();
        EXPECT_EQ(server.Wait(EndLimit), 1) << server.Output();
        const std::string line = "Initialization Error: The settings file " + file + " cannot be read (" + c.Reason +
                                 "): let the server's user read it, or remove it to start with every setting at "
                                 "its default.\n";
        EXPECT_EQ(Count(server.Output(), line), 1u) << server.Output();
        EXPECT_NE(server.Log().find("\tINIT\tERROR\t" + line), std::string::npos) << server.Log();
        EXPECT_EQ(server.Output().find("Loaded Ombrels:"), std::string::npos);
        EXPECT_EQ(server.Output().find(kPrompt), std::string::npos);
    }
}

// A port that cannot be opened ends the start with status 1 and one line that
// names the port, its setting and the system's reason; a console line sent
// after is refused, not a SIGPIPE.
TEST(ServerStart, PortThatCannotBeOpenedEndsTheProcess)
{
    for (const char* key : {"Port", "SecurePort"}) {
        SCOPED_TRACE(key);
        TBusyPort busy;
        std::map<std::string, std::string> network = NetworkPorts();
        network[key] = "\"" + std::to_string(busy.Port()) + "\"";
        TServerProcess server(Section("Network", network), false);
        server.Start();
        EXPECT_EQ(server.Wait(EndLimit), 1);
        const std::string line = "Initialization Error: Network error initializing sockets. Port " +
                                 std::to_string(busy.Port()) + " (Network\\" + key +
                                 ") cannot be opened: " + std::strerror(EADDRINUSE) + "\n";
        EXPECT_EQ(Count(server.Output(), line), 1u) << server.Output();
        EXPECT_NE(server.Log().find("\tINIT\tERROR\t" + line), std::string::npos) << server.Log();
        EXPECT_EQ(server.Output().find("Loaded Ombrels:"), std::string::npos);
        EXPECT_EQ(server.Output().find(kPrompt), std::string::npos);
        EXPECT_EQ(Count(server.Log(), Goodbye), 1u);
        // Its console takes no more lines, and the test that writes one lives on.
        EXPECT_FALSE(server.Send("quit\n"));
    }
}

// The test support's own start: a program that takes the client port after
// the test chose it costs the test nothing, as the start chooses again.
TEST(ServerStart, AClientPortTakenAfterItWasChosenIsChosenAgain)
{
    TServerProcess server;
    const int chosen = server.Port();
    const int taker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(chosen));
    ASSERT_EQ(::bind(taker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taker, 1), 0);
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    EXPECT_NE(startup.find("Clients connect to port " + std::to_string(server.Port())), std::string::npos) << startup;
    EXPECT_NE(server.Port(), chosen);
    omtest::TScriptedClient client;
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(server.Port())));
    client.Close();
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
    ::close(taker);
}

// SIGHUP stops the server as SIGTERM does.
TEST(ServerStart, HangUpStopsTheServer)
{
    TServerProcess server;
    server.Start();
    server.ReadUntil(kPrompt);
    server.Signal(SIGHUP);
    EXPECT_EQ(server.Wait(EndLimit), 0);
    const std::string log = server.Log();
    EXPECT_EQ(Count(log, Goodbye), 1u) << log;
    EXPECT_EQ(Count(log, "Received SERVICE_CONTROL_STOP"), 1u) << log;
}

// At the end of its input the console says once that it is closed and reads
// no more; the server serves on until a signal.
TEST(ServerStart, ClosedConsoleSaysSoOnceAndTheServerServesOn)
{
    TServerProcess server;
    server.Start();
    server.CloseInput();
    server.ReadUntil(Closed);
    // Long enough for a console that polls once a second to prompt again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    omtest::TScriptedClient client;
    server_test::OpenDemo(client, server.Port(), "Hello");
    client.Close();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(EndLimit), 0);
    EXPECT_EQ(Count(server.Output(), Closed), 1u) << server.Output();
    EXPECT_EQ(Count(server.Output(), kPrompt), 1u) << server.Output();
    EXPECT_EQ(Count(server.Log(), Goodbye), 1u);
}

// The service options cannot work here: status 1 and a line that says so.
TEST(ServerStart, ServiceOptionFailsWithStatusOne)
{
    TServerProcess server;
    server.CaptureErrors();
    server.Start({"-start"});
    EXPECT_EQ(server.Wait(EndLimit), 1);
    EXPECT_EQ(server.Output(), "Attempting start\nStart unsuccessful\n");
    EXPECT_NE(server.Errors().find("no service control manager"), std::string::npos) << server.Errors();
}

// Under a file size limit both logs keep whole lines, and each says once on
// standard error that it could not write, with the system's reason.
TEST(ServerStart, LogsThatCannotBeWrittenKeepWholeLinesAndSaySoOnce)
{
    constexpr size_t Limit = 700;
    TServerProcess server;
    server.CaptureErrors();
    server.LimitFileSize(Limit);
    server.Start();
    server.ReadUntil(kPrompt);
    // Each session writes a start and an end line to the access log.
    for (int i = 0; i < 8; ++i) {
        omtest::TScriptedClient client;
        server_test::OpenDemo(client, server.Port(), "Hello");
        client.Close();
    }
    EXPECT_TRUE(server_test::Eventually([&] { return server.Errors().find("Access log") != std::string::npos; }));
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(EndLimit), 0);

    const std::string errors = server.Errors();
    EXPECT_EQ(Count(errors, "!! OmbrelPlatform logging error: Unable to log entry:  "), 1u) << errors;
    EXPECT_EQ(Count(errors, "!! Access log error: "), 1u) << errors;
    EXPECT_EQ(Count(errors, std::strerror(EFBIG)), 2u) << errors;
    for (const char* folder : {"/logs/system", "/logs/access"}) {
        for (const auto& entry : std::filesystem::directory_iterator(server.Dir() + folder)) {
            const std::string text = server_test::ReadFile(entry.path());
            EXPECT_LE(text.size(), Limit) << entry.path();
            ASSERT_FALSE(text.empty()) << entry.path();
            EXPECT_EQ(text.back(), '\n') << entry.path();
        }
    }
}

// A log folder that cannot be made (a file in the way, a name too long): said
// once, and the server still serves.
TEST(ServerStart, LogFolderThatCannotBeMadeIsSaidOnce)
{
    const struct {
        std::string LogDir;
        int Error;
    } cases[] = {{"ombrel.reg/logs", ENOTDIR}, {std::string(10000, 'a'), ENAMETOOLONG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Error);
        TServerProcess server(Section("Logs", {{"LogDir", "\"" + c.LogDir + "\""}}));
        server.CaptureErrors();
        server.Start();
        EXPECT_NE(server.ReadUntil(kPrompt).find("System log: not written (the reason is on standard error)\n"),
                  std::string::npos);
        omtest::TScriptedClient client;
        server_test::OpenDemo(client, server.Port(), "Hello");
        client.Close();
        server.Send("Quit\n");
        EXPECT_EQ(server.Wait(EndLimit), 0);
        const std::string errors = server.Errors();
        EXPECT_EQ(Count(errors, "!! OmbrelPlatform logging error: "), 1u) << errors.substr(0, 1000);
        EXPECT_EQ(Count(errors, "!! Access log error: "), 1u) << errors.substr(0, 1000);
        EXPECT_EQ(Count(errors, std::strerror(c.Error)), 2u) << errors.substr(0, 1000);
    }
}

// A thread of the start that the system cannot give its stack of
// EventQueue\StackSize, whichever of them it is (the start's probe makes one
// thread alone), ends the start with status 1 and a line that names the
// thread, the size and the setting, on the console and at ERROR.
TEST(ServerStart, AThreadThatCannotBeMadeWithTheStackSizeIsNamed)
{
    constexpr uint32_t StackSize = 2 << 20;
    // The threads made with the size, in order: the probe, the two network
    // threads, the network's event loop, the SNMP agent's.
    const char* const threads[] = {"network thread 1 of 2", "network thread 2 of 2", "network event loop",
                                   "SNMP agent"};
    server_test::TScopedEnvironment preload("LD_PRELOAD", THREAD_SHIM_PATH);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's run time then no longer comes first.
    const char* options = std::getenv("ASAN_OPTIONS");
    server_test::TScopedEnvironment order("ASAN_OPTIONS",
                                          std::string(options ? options : "") + ":verify_asan_link_order=0");
#endif
    for (size_t i = 0; i < std::size(threads); ++i) {
        SCOPED_TRACE(threads[i]);
        server_test::TScopedEnvironment failing("OMBREL_SHIM_FAIL_THREAD",
                                                std::to_string(StackSize) + ":" + std::to_string(i + 2));
        std::map<std::string, std::string> network = NetworkPorts();
        network["NetworkThreads"] = "\"2\"";
        TServerProcess server(Section("EventQueue", {{"StackSize", "\"" + std::to_string(StackSize) + "\""}}) +
                                  Section("Network", network),
                              false);
        server.Start();
        EXPECT_EQ(server.Wait(EndLimit), 1) << server.Output();
        const std::string line = std::string("Initialization Error: Failed to create thread \"") + threads[i] +
                                 "\" with a stack of " + std::to_string(StackSize) +
                                 " bytes (EventQueue\\StackSize): " + std::strerror(EAGAIN) + "\n";
        EXPECT_EQ(Count(server.Output(), line), 1u) << server.Output();
        EXPECT_NE(server.Log().find("\tINIT\tERROR\t" + line), std::string::npos) << server.Log();
        EXPECT_EQ(server.Output().find(kPrompt), std::string::npos);
    }
}

// A LogDir that would put the logs at the root of the file system ends the
// start by name; nothing is written there.
TEST(ServerStart, LogDirAtTheRootEndsTheStart)
{
    for (const char* logDir : {"", "  ", "/", "/.", "/tmp/..", "//"}) {
        SCOPED_TRACE(std::string("LogDir \"") + logDir + "\"");
        TServerProcess server(Section("Network", NetworkPorts()) + Section("Logs", {{"LogDir", std::string("\"") + logDir + "\""}}),
                              false);
        server.Start();
        EXPECT_EQ(server.Wait(EndLimit), 1);
        EXPECT_NE(server.Output().find(std::string("Initialization Error: The setting Logs\\LogDir is \"") + logDir +
                                       "\", which would put the logs at the root of the file system: name a folder, "
                                       "or remove the setting to take its default \"../logs\".\n"),
                  std::string::npos)
            << server.Output();
        EXPECT_EQ(server.Output().find(kPrompt), std::string::npos);
    }
}

// After the settings and the logs, the console and the system log say each
// port served: the clients', the secure one, the SNMP agent's and the process
// host's loopback port.
TEST(ServerStart, SaysThePortsItListensOn)
{
    const int securePort = om_test::TestPort();
    TServerProcess server(Section("Network", {{"SecurePort", "\"" + std::to_string(securePort) + "\""}}));
    server.AddHostPort("process_host");
    server.AddHost(PROCESS_HOST_PATH);
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    const int hostPort = server.HostPort();
    const std::string lines[] = {
        "Clients connect to port " + std::to_string(server.Port()) + " (Network\\Port).",
        "Secure clients connect to port " + std::to_string(securePort) + " (Network\\SecurePort).",
        "The SNMP agent starts on UDP port " + std::to_string(server.SnmpPort()) + " (Network\\SnmpPort).",
        "The process host listens for its programs on 127.0.0.1 port " + std::to_string(hostPort) +
            " (Apps\\process_host\\Port).",
    };
    const size_t logsSaid = startup.find("Access log: ");
    ASSERT_NE(logsSaid, std::string::npos) << startup;
    for (const std::string& line : lines) {
        EXPECT_GT(startup.find(line + "\n"), logsSaid) << line << "\n" << startup;
        EXPECT_NE(server.Log().find("\tINFO\t" + line + "\n"), std::string::npos) << line;
    }
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

// A process-host port in use: the server serves on without the host, and the
// console and the log at ERROR say the port, its setting, the reason and the
// host's applications that are not loaded.
TEST(ServerStart, ProcessHostPortInUseSaysWhyItsApplicationsAreNotLoaded)
{
    TBusyPort busy;
    TServerProcess server(Section("Apps\\process_host", {{"Port", "\"" + std::to_string(busy.Port()) + "\""}}));
    server.AddHost(PROCESS_HOST_PATH);
    server_test::LayOutProcessApp(server.Dir(), "/bin/true", "HelloProcess");
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    const std::string cause = "Network error initializing sockets. The process host cannot listen for its programs on "
                              "127.0.0.1 port " +
                              std::to_string(busy.Port()) + " (Apps\\process_host\\Port): " +
                              std::strerror(EADDRINUSE) + ". Its applications are not loaded: HelloProcess.";
    EXPECT_NE(startup.find(cause + "\n"), std::string::npos) << startup;
    EXPECT_NE(server.Log().find("\tERROR\tLoading application library \"" +
                                std::filesystem::path(PROCESS_HOST_PATH).filename().string() +
                                "\": in OmAppInitialize: " + cause + "\n"),
              std::string::npos)
        << server.Log();
    omtest::TScriptedClient client;
    server_test::OpenDemo(client, server.Port(), "Hello");
    client.Close();
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

// A line of the settings file that cannot be read is said on standard error
// and logged; a section or value that nothing reads is warned once by name.
// The sample's settings give no warning and no error.
TEST(ServerStart, WarnsOfSettingsThatAreNotRead)
{
    TServerProcess server(kSettingsRoot + "Network]\n\"Port\"=28194\n\"Prot\"=\"8194\"\n\n" +
                          Section("Netwrok", {{"Port", "\"8194\""}}) +
                          Section("EventQueue\\Threads", {{"ProcessingThreads", "\"2\""}}));
    server.CaptureErrors();
    server.Start();
    const std::string startup = server.ReadUntil(kPrompt);
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
    const std::string registry = server_test::ReadFile(server.Dir() + "/ombrel.reg");
    const auto line = std::count(registry.begin(), registry.begin() + static_cast<long>(registry.find("=28194")), '\n');
    const std::string unreadable = server.Dir() + "/ombrel.reg:" + std::to_string(line + 1) + ": ";
    // Each plug-in with a registry reader of its own says it too.
    EXPECT_GE(Count(server.Errors(), unreadable), 1u) << server.Errors();
    EXPECT_EQ(Count(server.Log(), "\tStartup\tWARNING\t" + unreadable), 1u) << server.Log();
    for (const char* warning : {"Unknown setting \"Network\\Prot\" under OmbrelServer: nothing reads it. The "
                                "nearest known setting is \"Network\\Port\".",
                                "Unknown settings section \"Netwrok\" under OmbrelServer: nothing reads it. The "
                                "nearest known section is \"Network\".",
                                "Unknown settings section \"EventQueue\\Threads\" under OmbrelServer: nothing reads "
                                "it."}) {
        EXPECT_EQ(Count(startup, std::string(warning) + "\n"), 1u) << warning << "\n" << startup;
        EXPECT_EQ(Count(server.Log(), std::string("\tStartup\tWARNING\t") + warning + "\n"), 1u) << warning;
    }
}

TEST(ServerStart, TheSampleSettingsStartWithoutAWarningOrAnError)
{
    std::string sample = server_test::ReadFile(OMBREL_SAMPLE_REGISTRY);
    ASSERT_FALSE(sample.empty());
    // Free ports in place of the sample's, and the logs in the test's folder.
    TServerProcess probe;
    const auto replace = [&sample](const std::string& from, const std::string& to) {
        const size_t at = sample.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        sample.replace(at, from.size(), to);
    };
    replace("\"Port\"=\"8194\"", "\"Port\"=\"" + std::to_string(probe.Port()) + "\"");
    replace("\"SnmpPort\"=\"7777\"", "\"SnmpPort\"=\"" + std::to_string(probe.SnmpPort()) + "\"");
    replace("\"Port\"=\"8195\"", "\"Port\"=\"" + std::to_string(om_test::TestPort()) + "\"");
    replace("\"WebPort\"=\"8080\"", "\"WebPort\"=\"" + std::to_string(om_test::TestPort()) + "\"");
    {
        std::ofstream(probe.Dir() + "/ombrel.reg") << sample;
    }
    // The host whose own section the sample holds (Apps\process_host).
    probe.AddHost(PROCESS_HOST_PATH);
    probe.Start();
    const std::string startup = probe.ReadUntil(kPrompt);
    probe.Send("Quit\n");
    EXPECT_EQ(probe.Wait(), 0);
    const std::string log = probe.Log();
    EXPECT_EQ(startup.find("Unknown"), std::string::npos) << startup;
    EXPECT_EQ(log.find("\tWARNING\t"), std::string::npos) << log;
    EXPECT_EQ(log.find("\tERROR\t"), std::string::npos) << log;
    // No user manager: said as what it is, not as an error.
    EXPECT_NE(log.find("\tINIT\tINFO\tUserManager unspecified in Registry: applications that ask for a login "
                       "refuse every login.\n"),
              std::string::npos)
        << log;
}

// The test support: a server waited for once is gone. Waiting again, or
// signalling it, touches no other process of the test's, such as a balancer
// it started (a pid of -1 would have waited for, then killed, all of them).
TEST(ServerProcess, AProgramWaitedForLeavesEveryOtherProcessAlone)
{
    const pid_t other = ::fork();
    if (other == 0) {
        ::pause();
        std::_Exit(0);
    }
    TServerProcess server;
    server.Start();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    EXPECT_EQ(server.Wait(std::chrono::milliseconds(100)), -1);
    server.Signal(SIGKILL);
    EXPECT_EQ(::kill(other, 0), 0) << "the other process is gone";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

}  // namespace
