// Java applications and the Java user manager in the real server.
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

namespace {

using omtest::TClientTickets;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::TServerProcess;

constexpr char Prompt[] = "Ombrel> ";
constexpr char Fatal[] = "A fatal exception has occured in this Ombrel.";
// How long the server may take to stop on a loaded machine.
constexpr auto StopLimit = std::chrono::seconds(60);
const std::string Root = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

std::string Settings(const std::string& jvmOptions)
{
    return Root + "JavaApps]\n\"classpath\"=\"" OJ_GLOBALS_JAR ";" OJ_APPS_JAR ";" OJ_API_JAR "\"\n"
                  "\"classpath2\"=\"" OJ_HELLO_JAR "\"\n"
                  "\"server1\"=\"apps.ServerFactory\"\n\"server2\"=\"apps.ServerFactory$Ticket\"\n"
                  "\"server3\"=\"apps.ServerFactory$Failing\"\n"
                  "\"server4\"=\"com.ombrels.samples.hello.HelloFactory\"\n\"server5\"=\"apps.Busy\"\n"
                  "\"server6\"=\"apps.Layouts\"\n\"server7\"=\"apps.Layouts$Other\"\n"
                  "\"server8\"=\"apps.Misuse\"\n\"server9\"=\"apps.ThrowingFactory\"\n\n" +
           Root + "Java]\n\"JVM\"=\"" OJ_JVM_PATH "\"\n\"jvm-options\"=\"-Xcheck:jni " + jvmOptions + "\"\n\n" +
           Root + "Apps\\<default>]\n\"UserManager\"=\"Ombrels_java_host\"\n\n" +
           Root + "Apps\\<default>\\UserManagerJava]\n\"class\"=\"apps.Authenticator\"\n\n" +
           Root + "Apps\\JavaTicket\\UserManagerJava]\n\"class\"=\"apps.PasswordOnly\"\n\n" +
           Root + "Apps\\JavaDemo]\n\"Long\"=\"" + std::string(40, 'L') + "\"\n\n";
}

// The log's lines that hold `part`.
std::vector<std::string> LinesWith(const std::string& log, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The line of a response that begins with the prefix, "" when none does.
std::string LineOf(const TLines& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "";
}

class JavaServer : public ::testing::Test {
protected:
    void Start(const std::string& jvmOptions = "", const std::string& more = "")
    {
#if defined(__SANITIZE_ADDRESS__)
        // The server runs the JVM, which raises SIGSEGV on purpose and handles it.
        ::setenv("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0", 1);
#endif
        Server = std::make_unique<TServerProcess>(Settings(jvmOptions) + more);
        Server->AddHost(OJ_PLUGIN_PATH);
        Server->Start();
        Startup = Server->ReadUntil(Prompt);
    }
    void TearDown() override
    {
        if (!Server)
            return;
        Server->Send("quit\n");
        ExpectEnded();
    }
    // The server ends by itself with everything stopped and released: the
    // machine, and the configuration that the host held until it was unloaded.
    void ExpectEnded()
    {
        EXPECT_EQ(Server->Wait(StopLimit), 0) << Server->Output() << Server->Log();
        const std::string log = Server->Log();
        EXPECT_NE(log.find("Goodbye"), std::string::npos) << log;
        EXPECT_NE(log.find("Destroying JVM"), std::string::npos) << log;
        EXPECT_EQ(log.find("WARNING in native method"), std::string::npos) << log;
        EXPECT_EQ(log.find("letting it leak"), std::string::npos) << log;
        EXPECT_EQ(log.find("\tOmSingleton\tERROR\t"), std::string::npos) << log;
        EXPECT_EQ(log.find("Lock order:"), std::string::npos) << log;
        EXPECT_EQ(log.find("Called by unattached thread"), std::string::npos) << log;
    }
    // A signal's thread runs the shutdown: the machine must stop all the same.
    // Whether it stops is the question, not how fast: a sanitizer build on a
    // busy machine takes seconds to destroy it, longer than the stop's grace.
    void StartForSignal()
    {
        const server_test::TScopedEnvironment grace("OMBREL_TEST_STOP_GRACE_MS",
                                                    std::to_string(5000 * server_test::kSlowdown));
        Start();
    }
    void ExpectEndedBySignal(int signal)
    {
        Server->Signal(signal);
        ExpectEnded();
        EXPECT_EQ(Server->Log().find("The JVM did not stop"), std::string::npos) << Server->Log();
        Server.reset();
    }
    TLines Handshake(TScriptedClient& client, const std::string& application, const std::string& protocol,
                     const TLines& more = {})
    {
        EXPECT_TRUE(client.Connect(static_cast<uint16_t>(Server->Port())));
        TLines lines = more;
        for (const std::string& line : omtest::DemoHandshake(application, protocol, "UTF-8"))
            lines.push_back(line);
        return client.RequestGroup(lines);
    }

    // A started session of the application on each client.
    void Open(const std::string& application, std::initializer_list<TScriptedClient*> clients)
    {
        for (TScriptedClient* client : clients) {
            Handshake(*client, application, "10013");
            client->Request({"Start"});
        }
    }

    std::unique_ptr<TServerProcess> Server;
    std::string Startup;
};

TEST_F(JavaServer, JavaApplicationsAnswerTheirClients)
{
    Start();
    EXPECT_NE(Startup.find("Loaded Ombrels:\n"), std::string::npos) << Startup;
    for (const char* name : {"\tJavaDemo\n", "\tJavaTicket\n", "\tJavaFail\n", "\tJavaHello\n"})
        EXPECT_NE(Startup.find(name), std::string::npos) << Startup;

    TScriptedClient client;
    const TLines reply = Handshake(client, "JavaDemo", "10013", {"CV|Color|blue"});
    EXPECT_EQ(omtest::FindValue(reply, "Form"), "UTF-8");
    EXPECT_EQ(omtest::FindValue(reply, "Protocol"), "10013");
    EXPECT_EQ(omtest::FindValue(reply, "Compat"), "ok");
    EXPECT_EQ(omtest::FindValue(reply, "SWDS"), std::string(149, 'W') + ":Starting");
    EXPECT_EQ(omtest::FindValue(reply, "OVT"), "JavaDemo 2.5");

    const TLines started = client.Request({"Start"});
    EXPECT_EQ(LineOf(started, "ServerError:MsgBox:"),
              "ServerError:MsgBox:Started:JavaDemo/blue/65555/" + std::string(40, 'L'))
        << testing::PrintToString(started);

    TLines action = client.Request({"A||PollTimer||x"});
    EXPECT_EQ(LineOf(action, "ServerError:MsgBox:Action"), "ServerError:MsgBox:Action:PollTimer/Click/x")
        << testing::PrintToString(action);
    EXPECT_EQ(LineOf(action, "ServerError:MsgBox:Poll"), "ServerError:MsgBox:Poll:polled");
    action = client.Request({"A||PollTimer||handled"});
    EXPECT_EQ(LineOf(action, "ServerError:MsgBox:Poll"), "");

    // The runnable runs on an event-queue worker after the action; its box
    // follows the action's part of the response or comes with a later one.
    std::string posted = LineOf(client.Request({"A||PollTimer||post"}), "ServerError:MsgBox:Posted");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20) * server_test::kSlowdown;
    while (posted.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        posted = LineOf(client.Request({"A||PollTimer||handled"}), "ServerError:MsgBox:Posted");
    }
    EXPECT_EQ(posted.rfind("ServerError:MsgBox:Posted:Ombrelsjava_host-0x", 0), 0u) << posted;
}

// The lines appear in this order, others between them.
void ExpectInOrder(const TLines& lines, const TLines& expected)
{
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << line << " in " << testing::PrintToString(lines);
    }
}

TLines Greeting(const std::string& text)
{
    return {"Y:MainWindow:message:1:" + text, "::END", "::ENDRESPONSE"};
}

// The Java sample: the window, components and answers of the C++ "Hello",
// formatted by the framework and the session, the click answered in Java.
TEST_F(JavaServer, TheJavaSampleGreets)
{
    Start();
    TScriptedClient client;
    Handshake(client, "JavaHello", "10013");
    const TLines started = client.Request({"Start"});
    ExpectInOrder(started, {"CreateWindowType:JavaHelloWindow",
                            ":message:Label:Type your name and press the button.:10,10:300,20:L",
                            ":name:TextField::10,40:200,24:L", ":greet:Button:Greet:220,40:90,24:L", "END_OF_FIELDS",
                            "CreateWindow:JavaHelloWindow:MainWindow:C,C:320,80:Java Hello", "::END"});
    ExpectInOrder(started, {"Y:MainWindow:MainPanel:f:B"});
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), Greeting("Hello, Ann!"));
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|name|", "A|MainWindow|greet||"}), Greeting("Hello, world!"));
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|name|Zo\xc3\xab \xf0\x9f\x98\x80", "A|MainWindow|greet||"}),
              Greeting("Hello, Zo\xc3\xab \xf0\x9f\x98\x80!"));
    // Unknown windows and components change nothing.
    client.RequestGroup({"VC|Nowhere|name|x", "A|MainWindow|nothing||", "VC|MainWindow|name|Bo"});
    EXPECT_EQ(client.RequestGroup({"A|MainWindow|greet||"}), Greeting("Hello, Bo!"));

    const auto encrypted = [](const std::string& password) {
        return TClientTickets::EncryptPassword("alice", password, "k7Rm2xQ9b", "MqlorBesWitAn", "#Vo.rig!Kel-Pux?");
    };
    for (const auto& [password, refusal] : {std::pair<std::string, std::string>{"alicepw1", ""},
                                            {"wrong", "AREQ::Incorrect password for user"}}) {
        TScriptedClient login;
        const TLines proof = Handshake(login, "JavaHello", "10016", {"CV|AuthUserName|alice"});
        ASSERT_NE(LineOf(proof, "ATKT:"), "") << testing::PrintToString(proof);
        const TLines reply = login.RequestGroup({"CV|AuthTicket|" + encrypted(password), "FPSHAKE"});
        if (refusal.empty())
            EXPECT_NE(omtest::FindValue(reply, "SessionId"), "") << testing::PrintToString(reply);
        else
            EXPECT_EQ(LineOf(reply, "AREQ:"), refusal) << testing::PrintToString(reply);
    }
    // TearDown quits with the window's session connected.
}

TEST_F(JavaServer, TerminationEndsTheServerWithAJavaSessionConnected)
{
    StartForSignal();
    TScriptedClient client;
    Handshake(client, "JavaHello", "10013");
    client.Request({"Start"});
    ExpectEndedBySignal(SIGTERM);
}

TEST_F(JavaServer, InterruptEndsAnIdleServer)
{
    StartForSignal();
    ExpectEndedBySignal(SIGINT);
}

TEST_F(JavaServer, AFailingStartEndsItsSessionOnly)
{
    Start();
    TScriptedClient failing;
    Handshake(failing, "JavaFail", "10013");
    const TLines started = failing.Request({"Start"});
    EXPECT_EQ(LineOf(started, "ShErrDlg:"), std::string("ShErrDlg:") + Fatal) << testing::PrintToString(started);
    const TLines closed = failing.Request({std::string("A||ErrorDlg|Closed|") + Fatal});
    EXPECT_EQ(LineOf(closed, "DM:"), "DM:Exit") << testing::PrintToString(closed);

    TScriptedClient other;
    Handshake(other, "JavaDemo", "10013");
    EXPECT_NE(LineOf(other.Request({"Start"}), "ServerError:MsgBox:Started"), "");
}

// A factory whose createApplication throws: the client is told the
// application failed to start, and the system log names the application and
// the exception with its message.
TEST_F(JavaServer, AThrowingFactoryIsNamedInTheLog)
{
    Start();
    TScriptedClient client;
    EXPECT_EQ(LineOf(Handshake(client, "Thrower", "10013"), "FPERR:"),
              "FPERR:The application Thrower failed to start.");
    const std::string log = Server->Log();
    EXPECT_NE(log.find("creating application Thrower: java.lang.IllegalStateException: createApplication refused"),
              std::string::npos)
        << log;
}

TEST_F(JavaServer, WithoutMemoryNoApplicationStarts)
{
    Start("-Dfixture.nomemory=1");
    TScriptedClient client;
    EXPECT_EQ(LineOf(Handshake(client, "JavaDemo", "10013"), "FPERR:"),
              "FPERR:There is not enough memory on the host to start the application.");
}

TEST_F(JavaServer, JavaUserManagersLogUsersIn)
{
    Start();
    const auto encrypted = [](const std::string& user, const std::string& password) {
        return TClientTickets::EncryptPassword(user, password, "k7Rm2xQ9b", "MqlorBesWitAn", "#Vo.rig!Kel-Pux?");
    };
    struct TCase {
        std::string User;
        std::string Password;
        std::string Refusal;  // "" for a login
    };
    const TCase cases[] = {
        {"alice", "alicepw1", ""},
        {"alice", "wrong", "AREQ::Incorrect password for user"},
        {"bob", "alicepw1", "AREQ::\"bob\" is not registered"},
    };
    for (const TCase& c : cases) {
        TScriptedClient client;
        const TLines proof = Handshake(client, "JavaDemo", "10016", {"CV|AuthUserName|" + c.User});
        ASSERT_NE(LineOf(proof, "ATKT:"), "") << testing::PrintToString(proof);
        const TLines reply = client.RequestGroup({"CV|AuthTicket|" + encrypted(c.User, c.Password), "FPSHAKE"});
        if (c.Refusal.empty())
            EXPECT_NE(omtest::FindValue(reply, "SessionId"), "") << testing::PrintToString(reply);
        else
            EXPECT_EQ(LineOf(reply, "AREQ:"), c.Refusal) << testing::PrintToString(reply);
    }
}

// A class that only tells passwords: the server's ticket, under the password
// Java told. The server keeps the kind of user manager that its first login
// found, so this login is the first of its server.
TEST_F(JavaServer, AJavaUserManagerTellsThePasswordOfATicket)
{
    Start();
    TScriptedClient client;
    const TLines issued = Handshake(client, "JavaTicket", "10016", {"CV|AuthUserName|alice"});
    const std::string ticket = LineOf(issued, "ATKT:");
    ASSERT_NE(ticket, "") << testing::PrintToString(issued);
    const std::string answer = TClientTickets::AnswerTicket(ticket.substr(5), "alicepw1");
    ASSERT_NE(answer, "");
    const TLines reply = client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"});
    EXPECT_NE(omtest::FindValue(reply, "SessionId"), "") << testing::PrintToString(reply);
}

// Threads that applications leave running (a thread of their own, a timer
// never cancelled) do not hold the server's stop, by Quit or by SIGTERM: it
// ends with 0 and names them. bench/java measures how long the stop takes.
TEST_F(JavaServer, TheServerStopsWhateverThreadsJavaLeaves)
{
    for (const int signal : {0, SIGTERM}) {
        Start();
        TScriptedClient lingering;
        Handshake(lingering, "JavaDemo", "10013");
        lingering.Request({"Start"});
        lingering.Request({"A||PollTimer||linger"});
        TScriptedClient timing;
        Handshake(timing, "JavaMisuse", "10013");
        timing.Request({"Start"});
        timing.RequestGroup({"A|MainWindow|timer||"});
        if (signal == 0)
            Server->Send("quit\n");
        else
            Server->Signal(signal);
        ExpectEnded();
        const std::string log = Server->Log();
        EXPECT_NE(log.find("Java threads still running: "), std::string::npos) << log;
        EXPECT_NE(log.find("lingering"), std::string::npos) << log;
        EXPECT_NE(log.find("Timer-0"), std::string::npos) << log;
        Server.reset();
    }
}

// A listener that never returns keeps its worker: the server leaves the
// hosts loaded and ends with 0 all the same.
TEST_F(JavaServer, TheServerStopsWhileAJavaListenerNeverReturns)
{
    Start();
    TScriptedClient blocked;
    Handshake(blocked, "JavaMisuse", "10013");
    blocked.Request({"Start"});
    ASSERT_TRUE(blocked.SendGroup({"A|MainWindow|block||"}));
    Server->Send("quit\n");
    EXPECT_EQ(Server->Wait(StopLimit), 0) << Server->Output() << Server->Log();
    EXPECT_NE(Server->Log().find("Goodbye"), std::string::npos) << Server->Log();
    Server.reset();
}

// Windows of one type whose texts differ, applications with window classes
// of one simple name, and clients on either side of 1.7 (which escape
// definitions differently): each window is drawn from its own specification.
TEST_F(JavaServer, EveryWindowIsDrawnFromItsOwnSpecification)
{
    Start();
    const std::string type = "CreateWindowType:apps.Layouts$Numbered";
    const auto numbered = [&](const std::string& number, const std::string& colon) {
        return TLines{type, ":1:Label:Window" + colon + " number " + number + ":0,0:1,1:L",
                      ":more:Button:More:0,1:1,1:L", "END_OF_FIELDS"};
    };
    TScriptedClient newer;
    Handshake(newer, "JavaLayouts", "10013");
    const TLines first = newer.Request({"Start"});
    ExpectInOrder(first, numbered("1", "\\:"));
    ExpectInOrder(first, {"CreateWindow:apps.Layouts$Numbered:MainWindow:C,C:0,0:"});
    const TLines second = newer.Request({"A|MainWindow|more||"});
    ExpectInOrder(second, numbered("2", "\\:"));
    ExpectInOrder(second, {"CreateWindow:apps.Layouts$Numbered:D1:C,C:0,0:"});

    TScriptedClient older;
    Handshake(older, "JavaLayouts", "10006");
    ExpectInOrder(older.Request({"Start"}), numbered("1", ""));

    TScriptedClient other;
    Handshake(other, "JavaLayouts2", "10013");
    const TLines another = other.Request({"Start"});
    ExpectInOrder(another, {"CreateWindowType:apps.Layouts$Other$Numbered", ":1:Label:Another layout:5,5:2,2:L",
                            "END_OF_FIELDS", "CreateWindow:apps.Layouts$Other$Numbered:MainWindow:C,C:0,0:"});
    const std::string differ = "windows of type apps.Layouts$Numbered differ: give them distinct type names";
    const std::string log = Server->Log();
    const size_t at = log.find(differ);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(differ, at + 1), std::string::npos) << log;
}

// The value that the response sets for the main window's component: the
// window's token is left out after its first line in a packet.
std::string ValueOf(const TLines& lines, const std::string& component)
{
    for (const std::string& prefix : {"Y:MainWindow:" + component + ":1:", "Y::" + component + ":1:"})
        if (const std::string line = LineOf(lines, prefix); !line.empty())
            return line.substr(prefix.size());
    return "";
}

// Sends the group and reads responses until one sets the main window's
// component: the work of an application's own threads comes in responses of
// its own meanwhile.
std::string AnswerOf(TScriptedClient& client, const TLines& group, const std::string& component)
{
    if (!client.SendGroup(group))
        return "";
    TLines lines;
    while (client.ReadResponse(lines, 20000))
        if (const std::string value = ValueOf(lines, component); !value.empty())
            return value;
    return "";
}

// Two threads of a Java application change its window, one a label 100,000
// times, the other deleting and adding components, while its client clicks
// as fast as it can: every click is answered in order, and the server and the
// session go on.
TEST_F(JavaServer, ApplicationThreadsAndTheClientShareAWindowSafely)
{
    // Workers for the sessions beside the one whose listener blocks. The
    // calls that were in Java as the quit came must return within the stop's
    // grace for the machine to be destroyed: on a busy machine they may take
    // longer than the grace.
    {
        const server_test::TScopedEnvironment grace("OMBREL_TEST_STOP_GRACE_MS",
                                                    std::to_string(5000 * server_test::kSlowdown));
        Start("", Root + "EventQueue]\n\"ProcessingThreads\"=\"4\"\n\"MaximumThreads\"=\"4\"\n\n");
    }
    TScriptedClient client;
    Handshake(client, "JavaBusy", "10013");
    client.Request({"Start"});
    const std::string answer = "clicks";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int clicks = 0;
    std::string progress;
    while (progress != "100000" && std::chrono::steady_clock::now() < until) {
        const std::string value = AnswerOf(client, {"VC|MainWindow|progress|client", "A|MainWindow|button||"}, answer);
        ASSERT_EQ(value.substr(0, value.find('/')), std::to_string(++clicks)) << value;
        progress = value.substr(value.find('/') + 1);
    }
    EXPECT_EQ(progress, "100000");

    // A listener that throws is logged, and its session goes on.
    client.SendGroup({"A|MainWindow|button||throw"});
    EXPECT_EQ(AnswerOf(client, {"A|MainWindow|button||"}, answer), std::to_string(++clicks) + "/100000");
    EXPECT_NE(Server->Log().find("java.lang.IllegalStateException: the listener throws"), std::string::npos);

    // One that blocks holds up its own session only.
    std::thread blocked([&] {
        EXPECT_EQ(AnswerOf(client, {"A|MainWindow|button||block"}, answer), std::to_string(clicks + 1) + "/100000");
    });
    TScriptedClient other;
    Handshake(other, "JavaHello", "10013");
    other.Request({"Start"});
    EXPECT_EQ(other.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), Greeting("Hello, Ann!"));
    TScriptedClient releasing;
    Handshake(releasing, "JavaBusy", "10013");
    releasing.Request({"Start"});
    EXPECT_EQ(AnswerOf(releasing, {"A|MainWindow|button||release"}, answer).substr(0, 2), "1/");
    blocked.join();
}

// What the misuse application reports last in its label "result".
std::string Result(const TLines& lines)
{
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        for (const std::string prefix : {"Y:MainWindow:result:1:", "Y::result:1:"})
            if (line->rfind(prefix, 0) == 0)
                return line->substr(prefix.size());
    return "";
}

bool Sends(const TLines& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// A window added a second time is refused, sending nothing, and however it is
// closed then (from Java, by the client, by disconnecting or by Quit), the
// server goes on.
TEST_F(JavaServer, AWindowShownTwiceIsRefusedAndClosesSafely)
{
    Start();
    const auto reusing = [&](TScriptedClient& client) {
        Handshake(client, "JavaMisuse", "10013");
        client.Request({"Start"});
        const TLines first = client.RequestGroup({"A|MainWindow|reuse||"});
        EXPECT_TRUE(Sends(first, "CreateWindow:apps.Misuse$Dialog:F1:")) << testing::PrintToString(first);
        const TLines second = client.RequestGroup({"A|MainWindow|reuse||"});
        EXPECT_EQ(Result(second), "IllegalStateException/named") << testing::PrintToString(second);
        EXPECT_FALSE(Sends(second, "CreateWindow")) << testing::PrintToString(second);
        EXPECT_FALSE(Sends(second, ":close:Button")) << testing::PrintToString(second);
    };
    TScriptedClient fromJava;
    reusing(fromJava);
    EXPECT_TRUE(Sends(fromJava.RequestGroup({"A|F1|close||"}), "DestroyWindow:F1"));
    EXPECT_EQ(Result(fromJava.RequestGroup({"A|MainWindow|click||"})), "click 1");
    TScriptedClient fromClient;
    reusing(fromClient);
    fromClient.RequestGroup({"DW|F1"});
    EXPECT_EQ(Result(fromClient.RequestGroup({"A|MainWindow|click||"})), "click 1");
    {
        TScriptedClient disconnecting;
        reusing(disconnecting);
    }
    TScriptedClient atQuit;
    reusing(atQuit);
    EXPECT_EQ(Result(fromJava.RequestGroup({"A|MainWindow|click||"})), "click 2");
    // TearDown quits with a window shown twice still open.
}

// Each misuse gets its exception in Java, names what was refused, and sends
// no window or definition line; the session goes on.
TEST_F(JavaServer, MisuseOfTheApiGetsAClearException)
{
    Start();
    TScriptedClient client;
    Handshake(client, "JavaMisuse", "10013");
    client.Request({"Start"});
    struct TCase {
        std::string Line;
        std::string Result;
    };
    const TCase cases[] = {
        {"A|MainWindow|self||", "IllegalStateException/named/IllegalStateException"},
        {"A|MainWindow|throwing||", "IllegalStateException/named/NullPointerException"},
        {"A|MainWindow|tags||colon", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||bar", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||newline", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||return", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||empty", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||null", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||duplicate", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||type", "IllegalArgumentException/named"},
        {"A|MainWindow|tags||plain", "accepted"},
        {"A|MainWindow|component||twice", "IllegalStateException/named"},
        {"A|MainWindow|component||foreign", "IllegalStateException/named"},
        {"A|MainWindow|closed||twice", "closed"},
        {"A|MainWindow|closed||add", "IllegalStateException/named"},
        {"A|MainWindow|closed||use", "IllegalStateException/named"},
        {"A|MainWindow|postnull||", "IllegalArgumentException/named"},
    };
    for (const TCase& c : cases) {
        const TLines reply = client.RequestGroup({c.Line}, 20000);
        EXPECT_EQ(Result(reply), c.Result) << c.Line << testing::PrintToString(reply);
        if (c.Line.find("closed") == std::string::npos) {
            EXPECT_FALSE(Sends(reply, "CreateWindow") || Sends(reply, "END_OF_FIELDS"))
                << c.Line << testing::PrintToString(reply);
        }
    }
    EXPECT_EQ(Result(client.RequestGroup({"A|MainWindow|click||"})), "click 1");
    const std::string log = Server->Log();
    EXPECT_NE(log.find("apps.Misuse$Main$2"), std::string::npos) << log;
    EXPECT_NE(log.find("java.lang.NullPointerException"), std::string::npos) << log;
}

// An application thread opens and closes thousands of windows while the
// client clicks as fast as it can: every click is answered. Closing from
// Java ends a session activity, which takes the session's lock: never under
// the application's lock, which the client's clicks take under the session's.
TEST_F(JavaServer, WindowsClosedByAnApplicationThreadLeaveEveryClickAnswered)
{
    Start();
    TScriptedClient client;
    Handshake(client, "JavaMisuse", "10013");
    client.Request({"Start"});
    constexpr char Windows[] = "2000";
    ASSERT_TRUE(client.SendGroup({std::string("A|MainWindow|loop||") + Windows}));
    bool looped = false;
    int clicks = 0;
    // Closing windows sends responses of its own: the click's is among the next.
    const auto click = [&] {
        ASSERT_TRUE(client.SendGroup({"A|MainWindow|click||"}));
        const std::string expected = "click " + std::to_string(++clicks);
        for (bool answered = false; !answered;) {
            TLines lines;
            ASSERT_TRUE(client.ReadResponse(lines, 20000)) << expected << " unanswered after " << clicks - 1;
            answered = Result(lines) == expected;
            looped = looped || ValueOf(lines, "loops") == std::string("done ") + Windows;
        }
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!looped && std::chrono::steady_clock::now() < until && !HasFatalFailure())
        click();
    EXPECT_TRUE(looped) << clicks;
    // The last windows' responses may still be on their way: once more.
    if (!HasFatalFailure())
        click();
}

// A component's value set by a runnable that an application thread posts
// reaches the client without a request of the client's.
TEST_F(JavaServer, ASetterPostedByAnApplicationThreadReachesTheClientAtOnce)
{
    Start();
    TScriptedClient client;
    Handshake(client, "JavaMisuse", "10013");
    client.Request({"Start"});
    EXPECT_EQ(Result(client.RequestGroup({"A|MainWindow|later||soon"})), "");
    TLines lines;
    EXPECT_TRUE(client.ReadResponse(lines, 20000)) << testing::PrintToString(lines);
    EXPECT_EQ(Result(lines), "soon") << testing::PrintToString(lines);
}

// Work that an application's thread posts while its client is away waits up
// to the limit; past it the work is dropped and counted, without an
// exception, with one WARNING naming the session and one INFO line for the
// application; the work that waited runs when the client is back.
TEST_F(JavaServer, PostedWorkWaitingForAnAbsentClientIsBounded)
{
    Start("", Root + "Java]\n\"posted-work-limit\"=\"20\"\n\n");
    TScriptedClient away;
    const std::string id = omtest::FindValue(Handshake(away, "JavaMisuse", "10013"), "SessionId");
    ASSERT_FALSE(id.empty());
    away.Request({"Start"});
    // The application posts once the gate exists, after the answer to
    // ENDTUNNEL (the session has let go of its client then), and marks the
    // end of its posting: a client back before it would run the rest.
    const std::string gate = Server->Dir() + "/posting-gate";
    away.RequestGroup({"A|MainWindow|post||200 " + gate});
    away.Request({"ENDTUNNEL"});
    away.Close();
    std::ofstream(gate).put('\n');
    const std::string dropped = "that has reached its posted-work limit is dropped unrun";
    ASSERT_TRUE(server_test::Eventually([&] { return Server->Log().find(dropped) != std::string::npos; },
                                        std::chrono::seconds(20) * server_test::kSlowdown));
    ASSERT_TRUE(server_test::Eventually([&] { return std::filesystem::exists(gate + ".posted"); },
                                        std::chrono::seconds(20) * server_test::kSlowdown));
    TScriptedClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(Server->Port())));
    client.Request({"CV|AppName|JavaMisuse", "CV|SessionId|" + id, "BEGINTUNNEL"});
    const std::string report = AnswerOf(client, {"A|MainWindow|report||"}, "result");
    ASSERT_EQ(report.rfind("ran ", 0), 0u) << report;
    const int ran = std::atoi(report.substr(4).c_str());
    EXPECT_LE(ran, 20) << report;
    EXPECT_GE(ran, 1) << report;
    EXPECT_NE(report.find(" refused 0"), std::string::npos) << report;
    const std::string warning = "20 runnables posted by the application wait for its session already";
    const std::string log = Server->Log();
    const std::vector<std::string> named = LinesWith(log, warning);
    ASSERT_EQ(named.size(), 1u) << log;
    EXPECT_NE(named[0].find("application \"JavaMisuse\", session 0x"), std::string::npos) << named[0];
    EXPECT_EQ(LinesWith(log, dropped).size(), 1u) << log;
}

// JavaShared (and, when asked, the same application as JavaSharedOther)
// beside the other applications, with workers for sessions side by side.
std::string SharedSettings(int workers, bool other = false)
{
    return Root + "JavaApps]\n\"serverShared\"=\"apps.Shared\"\n" +
           (other ? "\"serverSharedOther\"=\"apps.Shared$Other\"\n" : "") + "\n" + Root +
           "EventQueue]\n\"ProcessingThreads\"=\"" + std::to_string(workers) + "\"\n\"MaximumThreads\"=\"" +
           std::to_string(workers) + "\"\n\n";
}

// What the label "heard" shows after the response: one response may carry
// several changes of it, and the last counts.
void NoteHeard(const TLines& lines, std::string& heard)
{
    for (const std::string& line : lines)
        for (const std::string prefix : {"Y:MainWindow:heard:1:", "Y::heard:1:"})
            if (line.rfind(prefix, 0) == 0)
                heard = line.substr(prefix.size());
}

// The responses until one sets the label "result", all kept; "" when none
// comes. What another session hands over comes in responses of their own,
// before or after a click's answer.
std::string NextResult(TScriptedClient& client, TLines& kept)
{
    for (;;) {
        TLines lines;
        if (!client.ReadResponse(lines, 60000))
            return "";
        kept.insert(kept.end(), lines.begin(), lines.end());
        if (const std::string result = Result(lines); !result.empty())
            return result;
    }
}

// The responses to the line until one sets the label "result", all kept.
std::string ResultOf(TScriptedClient& client, const std::string& line, TLines& kept)
{
    return client.SendGroup({line}) ? NextResult(client, kept) : "";
}

// Sends the click and reads responses until the label "result" says what
// was expected, keeping what the label "heard" showed last.
bool Answered(TScriptedClient& client, const std::string& line, const std::string& expected, std::string& heard)
{
    if (!client.SendGroup({line}))
        return false;
    for (;;) {
        TLines lines;
        const std::string result = NextResult(client, lines);
        NoteHeard(lines, heard);
        if (result.empty())
            return false;
        if (result == expected)
            return true;
    }
}

// Probes until the label "heard" shows what was expected, while the bound
// lasts: what another session hands over may come after the click that made it.
void ProbeUntilHeard(TScriptedClient& client, std::string& heard, const std::string& expected)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20) * server_test::kSlowdown;
    while (heard != expected && std::chrono::steady_clock::now() < until)
        ASSERT_TRUE(Answered(client, "A|MainWindow|probe||", "clean", heard));
    EXPECT_EQ(heard, expected);
}

// Two sessions whose listeners change and flush each other's labels (a
// chat's shared state) while both clients click that many rounds: neither
// waits for the other's lock, every click is answered, and each client sees
// what the other told it last. A read of the other session's label is
// refused, saying why.
void TalkAndRead(TScriptedClient (&clients)[2], int rounds)
{
    std::string heard[2];
    int told[2] = {0, 0};
    const auto talk = [&](int me) {
        while (told[me] < rounds) {
            const std::string text = std::to_string(me) + "/" + std::to_string(told[me] + 1);
            if (!Answered(clients[me], "A|MainWindow|tell||" + text, "told " + text, heard[me]))
                return;
            ++told[me];
        }
    };
    std::thread other(talk, 1);
    talk(0);
    other.join();
    ASSERT_EQ(told[0], rounds);
    ASSERT_EQ(told[1], rounds);
    for (int me = 0; me < 2; ++me)
        ASSERT_NO_FATAL_FAILURE(
            ProbeUntilHeard(clients[me], heard[me], std::to_string(1 - me) + "/" + std::to_string(rounds)));
    // What the other session hands over comes in responses of their own (one
    // with nothing in it when a change and its flush are sent apart): a click
    // sent while one is on its way is answered after it.
    ASSERT_TRUE(clients[1].SendGroup({"A|MainWindow|tell||1/last"}));
    ASSERT_TRUE(clients[0].HasInput(20000 * server_test::kSlowdown));
    TLines kept;
    const std::string read = ResultOf(clients[0], "A|MainWindow|read||", kept);
    EXPECT_EQ(read.rfind("IllegalStateException: ", 0), 0u) << read;
    EXPECT_NE(read.find("postEvent"), std::string::npos) << read;
    EXPECT_EQ(NextResult(clients[1], kept), "told 1/last");
}

TEST_F(JavaServer, SessionsChangingEachOthersWindowsKeepAnswering)
{
    Start("", SharedSettings(4));
    TScriptedClient clients[2];
    Open("JavaShared", {&clients[0], &clients[1]});
    TalkAndRead(clients, 2000);
}

// The same with each hand-over held a while (a pause forced there), so that
// every change and its flush reach the other client in two responses.
TEST_F(JavaServer, SessionsChangingEachOthersWindowsKeepAnsweringWhenAChangeComesInTwoResponses)
{
    const server_test::TScopedEnvironment pause("OMBREL_TEST_HANDOVER_PAUSE_MS",
                                                std::to_string(100 * server_test::kSlowdown));
    Start("", SharedSettings(4));
    TScriptedClient clients[2];
    Open("JavaShared", {&clients[0], &clients[1]});
    TalkAndRead(clients, 3);
}

// A listener that interrupts its thread leaves the worker clean for the
// next callback, of its own session or another's.
TEST_F(JavaServer, AListenersInterruptEndsWithIt)
{
    Start("", SharedSettings(1));
    TScriptedClient interrupting;
    TScriptedClient probing;
    Open("JavaShared", {&interrupting, &probing});
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Result(interrupting.RequestGroup({"A|MainWindow|interrupt||"})), "interrupted");
        EXPECT_EQ(Result(probing.RequestGroup({"A|MainWindow|probe||"})), "clean") << i;
        EXPECT_EQ(Result(interrupting.RequestGroup({"A|MainWindow|interrupt||"})), "interrupted");
        EXPECT_EQ(Result(interrupting.RequestGroup({"A|MainWindow|probe||"})), "clean") << i;
    }
}

// An application's own thread interrupts a listener's thread that it kept,
// between calls: with one network thread for every session, the next
// listener there, of another application, does not start interrupted.
TEST_F(JavaServer, AnInterruptBetweenCallsIsNotTheNextCalls)
{
    Start("", SharedSettings(1, true) + Root + "Network]\n\"NetworkThreads\"=\"1\"\n\n");
    TScriptedClient keeping;
    TScriptedClient probing;
    Open("JavaShared", {&keeping});
    Open("JavaSharedOther", {&probing});
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(Result(keeping.RequestGroup({"A|MainWindow|keep||"})), "kept");
        Server->ReadUntil("kept thread interrupted " + std::to_string(i) + "\n");
        EXPECT_EQ(Result(probing.RequestGroup({"A|MainWindow|probe||"})), "clean") << i;
    }
}

bool SendsPart(const TLines& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A thread of an application's own, made in a listener, acts for no session:
// it reaches nothing of another session's. The runnable it posts to its own
// session follows the rule of its listeners: a change is handed over (and
// reaches that session's client), anything else is refused, rebinding its
// peer included.
TEST_F(JavaServer, AnApplicationsOwnThreadCannotReachIntoAnotherSession)
{
    Start("", SharedSettings(2));
    TScriptedClient guessing;
    TScriptedClient guessed;
    Open("JavaShared", {&guessing, &guessed});
    TLines guess;
    EXPECT_EQ(ResultOf(guessing, "A|MainWindow|guess||", guess),
              "thread: refused refused refused refused posted: refused refused true refused")
        << testing::PrintToString(guess);
    std::string heard;
    ProbeUntilHeard(guessed, heard, "guessed");
}

// The intruder and its victim beside the other applications.
std::string IntruderSettings()
{
    return Root + "JavaApps]\n\"serverIntruder\"=\"apps.Intruder\"\n\"serverVictim\"=\"apps.Intruder$Victim\"\n\n";
}

// With nothing but another session's handles, threads made outside any call
// of the host's (a timer its factory made, a thread of a static initialiser,
// a task of the common pool), the JDK's delay thread that the victim's own
// timeout made, and a runnable posted to its own session can neither find,
// read nor change the victim's field, nor take its handle over: each gets
// the refusal of a dead handle, and what it posts with the victim's handle is
// dropped as if to an ended session. The system log tells each place once,
// naming the thread, and keeps the victim's own mistake its line. Posting to
// its own session works from everywhere, and the runnable acts for that
// session. Replacing Java's standard streams, which would run the intruder's
// code in the victim's prints, is refused. The victim's user sees none of
// it, and its own stop() runs (and prints) when it ends.
TEST_F(JavaServer, NoThreadOfAnApplicationReachesAnotherApplicationsSession)
{
    Start("", IntruderSettings());
    TScriptedClient victim;
    TScriptedClient intruder;
    Open("JavaVictim", {&victim});
    ASSERT_TRUE(victim.SendGroup({"VC|MainWindow|name|secret"}));
    TLines seen;
    ASSERT_EQ(ResultOf(victim, "A|MainWindow|show||", seen), "holds secret");
    ASSERT_EQ(ResultOf(victim, "A|MainWindow|timeout||", seen), "timed");
    Open("JavaIntruder", {&intruder});
    const std::string nobody = "This thread acts for no session";
    const std::string dead = "The session of this object has ended, its window was closed, or the handle is not this "
                             "object's";
    for (const char* from : {"timer", "static", "pool", "delayed", "posted"}) {
        TLines lines;
        const std::string result = ResultOf(intruder, std::string("A|MainWindow|attack||") + from, lines);
        EXPECT_EQ(result.substr(0, result.find('|')), "refused refused refused refused posted own") << from;
        EXPECT_NE(result.find(dead), std::string::npos) << from << ": " << result;
        const std::string posted = ":posted:1:posted by " + std::string(from);
        for (TLines more; !SendsPart(lines, posted) && intruder.ReadResponse(more, 30000);)
            lines.insert(lines.end(), more.begin(), more.end());
        EXPECT_TRUE(SendsPart(lines, posted)) << from;
    }
    TLines streams;
    EXPECT_EQ(ResultOf(intruder, "A|MainWindow|streams||", streams),
              "refused refused refused|System.setOut, System.setErr and System.setIn are refused: Java's standard "
              "streams are the host's, shared by every application, and their output goes to the host's files");
    EXPECT_EQ(ResultOf(victim, "A|MainWindow|show||", seen), "holds secret");
    EXPECT_FALSE(SendsPart(seen, "pwned")) << testing::PrintToString(seen);
    EXPECT_EQ(ResultOf(victim, "A|MainWindow|mistake||", seen), "mistake refused");
    victim.Close();
    Server->ReadUntil("victim stopped ");

    // Each refusal names its cause, where it was made and the session
    // touched, once per causing application (or for threads of no session
    // that hold no object of their own, together), kind and place: the
    // intruder's many refusals leave the victim's own mistake its line.
    const std::string log = Server->Log();
    const std::string touched = " on the objects of application \"JavaVictim\", session 0x";
    const std::string unbound = " was refused: This handle is not the object's it was called on";
    const auto lines = [&](const std::string& part, const std::string& rule) {
        std::vector<std::string> found;
        for (const std::string& line : LinesWith(log, part))
            if (line.find(touched) != std::string::npos && line.find(rule) != std::string::npos)
                found.push_back(line);
        return found;
    };
    // The five attempts by handle, each at its place, the first time from a thread of no session.
    EXPECT_EQ(lines("A call of thread \"intruder-timer\", which acts for no session, at apps.Intruder$", unbound)
                  .size(),
              4u)
        << log;
    EXPECT_TRUE(lines("A call of thread \"intruder-static\"", unbound).empty()) << log;
    EXPECT_EQ(lines("A call of application \"JavaIntruder\" (thread \"", unbound).size(), 4u) << log;
    const std::vector<std::string> mistake =
        lines("A call of application \"JavaVictim\" (thread \"victim-own\", which acts for no session) at "
              "apps.Intruder$VictimWindow.lambda$",
              " was refused: " + nobody);
    ASSERT_EQ(mistake.size(), 1u) << log;
    EXPECT_NE(mistake[0].find("\tWARNING\t"), std::string::npos) << mistake[0];
}

// A refusal's text for a handle that is not the object's own: dead, another
// session's or forged alike.
constexpr char NoObject[] = "The session of this object has ended, its window was closed, or the handle is not this "
                            "object's: the object reaches nothing";

// Every native tried with the victim's live handles, a dead handle and forged
// ones, from a thread of no session and from the intruder's own runnable:
// one refusal text for all, so a probe learns nothing from it.
TEST_F(JavaServer, AHandleProbeLearnsNothingFromTheRefusals)
{
    Start("", IntruderSettings());
    TScriptedClient victim;
    TScriptedClient intruder;
    Open("JavaVictim", {&victim});
    Open("JavaIntruder", {&intruder});
    for (const char* from : {"timer", "posted"}) {
        TLines lines;
        EXPECT_EQ(ResultOf(intruder, std::string("A|MainWindow|probe||") + from, lines),
                  std::string("texts 1|") + NoObject)
            << from;
    }
}

// The intruder's handler on the root logger runs inside the victim's call
// when the victim logs: with the victim's handles on objects of its own it
// reads no ticket, shows no message box and reads no field.
TEST_F(JavaServer, AForeignHandleInsideAnotherApplicationsCallReachesNothing)
{
    Start("", IntruderSettings());
    TScriptedClient victim;
    TScriptedClient intruder;
    Handshake(victim, "JavaVictim", "10013", {"CV|Ticket|tk-2934"});
    victim.Request({"Start"});
    Open("JavaIntruder", {&intruder});
    TLines seen;
    ASSERT_EQ(ResultOf(intruder, "A|MainWindow|logger||", seen), "listening");
    ASSERT_EQ(ResultOf(victim, "A|MainWindow|log||", seen), "logged");
    EXPECT_FALSE(SendsPart(seen, "Session expired")) << testing::PrintToString(seen);
    EXPECT_EQ(ResultOf(intruder, "A|MainWindow|overheard||", seen),
              std::string("ticket refused box refused field refused|") + NoObject);
    EXPECT_EQ(ResultOf(victim, "A|MainWindow|show||", seen).rfind("holds", 0), 0u);
}

// Listeners added and events delivered to another session's label, from a
// thread of no session and from a runnable of another session, are refused;
// on the session's own label its runnable adds and delivers.
TEST_F(JavaServer, ListenersAndEventsAreTheSessionsOwn)
{
    Start("", SharedSettings(2));
    TScriptedClient forger;
    TScriptedClient forged;
    Open("JavaShared", {&forger, &forged});
    TLines seen;
    EXPECT_EQ(ResultOf(forger, "A|MainWindow|listen||", seen),
              "thread: refused refused refused refused posted: refused refused refused refused own: added added "
              "delivered delivered");
    std::string heard;
    EXPECT_TRUE(Answered(forged, "A|MainWindow|probe||", "clean", heard));
}

// A parallel stream that reads a field in its workers is refused, saying
// why and what to do; reading the field first, then streaming, works.
TEST_F(JavaServer, AParallelStreamIsToldToReadTheValuesFirst)
{
    Start("", SharedSettings(2));
    TScriptedClient client;
    Open("JavaShared", {&client});
    TLines seen;
    const std::string refused = ResultOf(client, "A|MainWindow|stream||10000", seen);
    EXPECT_NE(refused.find("IllegalStateException: This thread is a worker of the common pool"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find("read the values first, then stream"), std::string::npos) << refused;
    EXPECT_EQ(ResultOf(client, "A|MainWindow|streamread||10000", seen), "streamed 10000");
}

// One application floods refusals (a thread renamed before each, and the
// old idiom of a new thread per click): its lines stay few, one per place in
// its code, and another application's refusal still gets its line, naming
// the causing application, the thread, the place and the session whose
// objects it touched.
TEST_F(JavaServer, OneApplicationsRefusalsLeaveAnothersTheirLines)
{
    Start("", SharedSettings(2, true));
    TScriptedClient flooding;
    TScriptedClient other;
    Open("JavaShared", {&flooding});
    Open("JavaSharedOther", {&other});
    TLines seen;
    ASSERT_EQ(ResultOf(flooding, "A|MainWindow|refusals||3000", seen), "refusing");
    Server->ReadUntil("refusals done ");
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(ResultOf(flooding, "A|MainWindow|oldstyle||", seen), "started");
    ASSERT_EQ(ResultOf(other, "A|MainWindow|oldstyle||", seen), "started");
    const std::string touched = " on the objects of application \"JavaSharedOther\", session 0x";
    ASSERT_TRUE(server_test::Eventually([&] { return Server->Log().find(touched) != std::string::npos; },
                                        std::chrono::seconds(10) * server_test::kSlowdown))
        << Server->Log();
    const std::string log = Server->Log();
    const std::vector<std::string> own = LinesWith(log, "A call of application \"JavaShared\" (thread \"");
    EXPECT_EQ(own.size(), 2u) << log;
    EXPECT_EQ(LinesWith(log, "(thread \"renamed-0\", which acts for no session) at apps.Shared$Main.lambda$")
                  .size(),
              1u)
        << log;
    const std::vector<std::string> others = LinesWith(log, touched);
    ASSERT_EQ(others.size(), 1u) << log;
    EXPECT_NE(others[0].find("\tWARNING\t"), std::string::npos) << others[0];
    EXPECT_NE(others[0].find("A call of application \"JavaSharedOther\" (thread \"Thread-"), std::string::npos)
        << others[0];
    EXPECT_NE(others[0].find(", which acts for no session) at apps.Shared$Main.lambda$"), std::string::npos)
        << others[0];
    EXPECT_NE(others[0].find(" was refused: This thread acts for no session"), std::string::npos) << others[0];
}

// Every hook of the machine whose code would run inside other applications'
// calls is refused, naming the rule; so are the system properties behind
// them, one or more of each group and each way of writing them, while an
// ordinary property is written and read as ever.
TEST_F(JavaServer, TheMachinesHooksStayTheHosts)
{
    Start("", IntruderSettings());
    TScriptedClient intruder;
    Open("JavaIntruder", {&intruder});
    TLines lines;
    const std::string result = ResultOf(intruder, "A|MainWindow|hooks||", lines);
    EXPECT_EQ(result.substr(0, result.find('|')),
              "uncaught refused urlStreams refused contents refused sockets refused serverSockets refused proxies "
              "refused cookies refused caches refused authenticator refused")
        << result;
    for (const char* hook : {"Thread.setDefaultUncaughtExceptionHandler is refused: the machine's hooks are the host's",
                             "URL.setURLStreamHandlerFactory", "ProxySelector.setDefault is refused",
                             "CookieHandler.setDefault is refused", "ResponseCache.setDefault is refused",
                             "Authenticator.setDefault is refused"})
        EXPECT_NE(result.find(hook), std::string::npos) << hook << ": " << result;

    const std::string properties = ResultOf(intruder, "A|MainWindow|properties||", lines);
    EXPECT_EQ(properties.substr(0, properties.find('|')),
              "http.proxyHost refused https.proxyPort refused http.nonProxyHosts refused socksProxyHost refused "
              "javax.xml.parsers.DocumentBuilderFactory refused javax.xml.transform.TransformerFactory refused "
              "java.util.logging.config.class refused java.rmi.server.codebase refused java.protocol.handler.pkgs "
              "refused put:http.proxyPort refused clear:http.nonProxyHosts refused setProperties refused "
              "apps.ordinary set read fine none");
    EXPECT_NE(properties.find("|Setting the system property http.proxyHost is refused: the machine's hooks are the "
                              "host's"),
              std::string::npos)
        << properties;
}

// A thread made in a session's call lives on after the session; another
// session of its application wraps the generation of the ended session's
// handle slot until the victim's next login gets that very handle. The
// thread acts for no session: it reads and changes nothing of the victim's.
TEST_F(JavaServer, AThreadOfAnEndedSessionNeverActsForTheSessionThatGetsItsHandleBack)
{
    Start("", IntruderSettings());
    TScriptedClient first;
    Open("JavaIntruder", {&first});
    TLines seen;
    ASSERT_EQ(ResultOf(first, "A|MainWindow|spare||100", seen), "spared 100");
    ASSERT_EQ(ResultOf(first, "A|MainWindow|linger||", seen), "lingering");
    first.Close();
    Server->ReadUntil("intruder stopped ");
    TScriptedClient second;
    Open("JavaIntruder", {&second});
    const std::string wrapped = ResultOf(second, "A|MainWindow|wrap||", seen);
    ASSERT_EQ(wrapped.rfind("wrapped after ", 0), 0u) << wrapped;
    TScriptedClient victim;
    Open("JavaVictim", {&victim});
    ASSERT_TRUE(victim.SendGroup({"VC|MainWindow|name|secret"}));
    ASSERT_EQ(ResultOf(victim, "A|MainWindow|show||", seen), "holds secret");
    ASSERT_EQ(ResultOf(second, "A|MainWindow|same||", seen), "same handle");
    const std::string result = ResultOf(second, "A|MainWindow|attack||lingering", seen);
    EXPECT_EQ(result.substr(0, result.find('|')), "refused refused refused refused posted own") << result;
    EXPECT_NE(result.find(NoObject), std::string::npos) << result;
    EXPECT_EQ(ResultOf(victim, "A|MainWindow|show||", seen), "holds secret");
}

// A listener that reaches another session's label is told whether that
// session is of its own application or of another.
TEST_F(JavaServer, ARefusalSaysWhetherTheOtherSessionIsOfTheSameApplication)
{
    Start("", SharedSettings(2, true));
    TScriptedClient first;
    TScriptedClient second;
    TScriptedClient other;
    Open("JavaShared", {&first, &second});
    EXPECT_NE(Result(first.RequestGroup({"A|MainWindow|read||"})).find("another session of this application"),
              std::string::npos);
    Open("JavaSharedOther", {&other});
    const std::string read = Result(other.RequestGroup({"A|MainWindow|read||"}));
    EXPECT_NE(read.find("reaches another application's session from a call or a posted runnable of a different "
                        "application"),
              std::string::npos)
        << read;
}

// The fixture applications of the JDK's shared threads, twice under two names.
std::string PoolSettings()
{
    return Root + "JavaApps]\n\"serverPools\"=\"apps.Pools\"\n\"serverPoolsOther\"=\"apps.Pools$Other\"\n\n";
}

// An application's static pool whose threads its first user's click made
// serves every user after that one has left: the work posts its result to
// the session that asked, and a direct setter from the pool gets the same
// answer (refused, naming postEvent) whether or not the first user is there.
TEST_F(JavaServer, AStaticPoolServesEveryUserAfterItsFirstHasLeft)
{
    Start("", PoolSettings());
    TScriptedClient first;
    TScriptedClient second;
    Open("JavaPools", {&first, &second});
    TLines seen;
    const std::string direct = " direct refused: This thread acts for no session";
    const auto asked = [&](TScriptedClient& client, const std::string& what) {
        const std::string result = ResultOf(client, "A|MainWindow|ask||" + what, seen);
        EXPECT_EQ(result.substr(0, result.find(':')), "pooled " + what + " direct refused") << result;
        EXPECT_NE(result.find(direct), std::string::npos) << result;
        EXPECT_NE(result.find("postEvent"), std::string::npos) << result;
    };
    asked(first, "1");
    asked(second, "2");
    first.Close();
    Server->ReadUntil("pools stopped");
    asked(second, "3");
    TScriptedClient third;
    Open("JavaPools", {&third});
    asked(third, "4");
    asked(second, "5");
}

// The JDK's one delay thread, made by another application's user's timeout,
// serves every application's timeouts after that user has left.
TEST_F(JavaServer, TimeoutsOutliveTheUserWhoseCallMadeTheDelayThread)
{
    Start("", PoolSettings());
    TScriptedClient maker;
    Open("JavaPoolsOther", {&maker});
    TLines seen;
    EXPECT_EQ(ResultOf(maker, "A|MainWindow|timeout||", seen), "timed TimeoutException late");
    maker.Close();
    Server->ReadUntil("pools stopped");
    TScriptedClient later;
    Open("JavaPools", {&later});
    EXPECT_EQ(ResultOf(later, "A|MainWindow|timeout||", seen), "timed TimeoutException late");
    EXPECT_EQ(ResultOf(later, "A|MainWindow|timeout||", seen), "timed TimeoutException late");
}

// A session floods two others with changes from a thread of its own, at a
// low limit and at the default one; one of them is held in a call until the
// flood ends, so the limit is met however fast the other drains. What waits
// there is charged to the sender, whose refusals the system log names once;
// the flooded session's own posts keep their own limit; its user's clicks,
// and what they post, are answered while the flood lasts, not behind what
// waits there (the slowest is printed); and what the flood set last reaches
// the user, who clicks no more, once it is over.
TEST_F(JavaServer, AFloodOfHandedOverChangesIsChargedToItsSenderAndHoldsUpNoClick)
{
    for (const int limit : {100, 10000}) {
        SCOPED_TRACE(limit);
        const std::string setting = Root + "Java]\n\"posted-work-limit\"=\"" + std::to_string(limit) + "\"\n\n";
        Start("", SharedSettings(4, true) + (limit == 10000 ? "" : setting));
        TScriptedClient flooded;
        TScriptedClient held;
        TScriptedClient flooding;
        Open("JavaShared", {&flooded, &held});
        Open("JavaSharedOther", {&flooding});
        ASSERT_TRUE(held.SendGroup({"A|MainWindow|hold||"}));
        EXPECT_EQ(Result(flooding.RequestGroup({"A|MainWindow|flood||4000"})), "flooding");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::chrono::duration<double> slowest{0};
        int clicks = 0;
        std::string heard;
        for (; std::chrono::steady_clock::now() < end; ++clicks) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(Answered(flooded, "A|MainWindow|selfpost||", "posted", heard)) << clicks;
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start));
        }
        std::cout << clicks << " clicks during the flood, the slowest answered in " << slowest.count() << " s\n";
        // Held behind the flood, the first click is answered only at its end, 4 s on.
        EXPECT_LT(slowest.count(), 2.0);

        Server->ReadUntil("flood sent ");
        const std::string flood = Server->ReadUntil("\n");
        EXPECT_NE(flood.find(" refused "), std::string::npos) << flood;
        EXPECT_EQ(flood.find(" refused 0 "), std::string::npos) << flood;
        const size_t lastAt = flood.find(" last ");
        ASSERT_NE(lastAt, std::string::npos) << flood;
        const std::string last = flood.substr(lastAt + 6, flood.find('\n') - lastAt - 6);
        for (TLines lines; heard != last && flooded.ReadResponse(lines, 30000); lines.clear())
            NoteHeard(lines, heard);
        EXPECT_EQ(heard, last);
        TLines released;
        EXPECT_TRUE(held.ReadResponse(released, 30000));

        const std::string warning = std::to_string(limit) +
                                    " changes and runnables that the application handed over to other sessions "
                                    "wait there already; it hands over no more until they run; application "
                                    "\"JavaSharedOther\"";
        const std::string log = Server->Log();
        const size_t at = log.find(warning);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(warning, at + 1), std::string::npos);
        EXPECT_EQ(log.find("runnables posted by the application wait"), std::string::npos);
        flooded.Close();
        held.Close();
        flooding.Close();
        Server->Send("quit\n");
        ExpectEnded();
        Server.reset();
    }
}

// A change that a thread made in a session's listener hands over while that
// session lives is refused, and stays refused when the session ends between
// the check of the sender and the hand-over (a pause forced there): it never
// reaches the other session's user.
TEST_F(JavaServer, WhatASessionHandsOverAfterItsEndIsRefused)
{
    const server_test::TScopedEnvironment pause("OMBREL_TEST_HANDOVER_PAUSE_MS",
                                                std::to_string(2000 * server_test::kSlowdown));
    Start("", SharedSettings(4));
    TScriptedClient receiver;
    TScriptedClient sender;
    Open("JavaShared", {&receiver, &sender});
    EXPECT_EQ(Result(sender.RequestGroup({"A|MainWindow|handlate||"})), "handing");
    sender.Close();
    Server->ReadUntil("handed late ", std::chrono::seconds(30) * server_test::kSlowdown);
    const std::string line = Server->ReadUntil("\n");
    EXPECT_EQ(line.rfind("refused: This thread acts for no session", 0), 0u) << line;
    std::string heard;
    EXPECT_TRUE(Answered(receiver, "A|MainWindow|probe||", "clean", heard));
    EXPECT_NE(heard, "handed late");
}

// The fixture applications of the threads that application code makes, and
// of the README's clock.
std::string WorkerSettings()
{
    return Root + "JavaApps]\n\"serverWorkers\"=\"apps.Workers\"\n\"serverClock\"=\"apps.Clock\"\n\n";
}

// A worker thread started by a static initialiser, or lazily by a listener,
// during one user's click serves two users: its jobs read neither user's
// secret, whoever's click made it, and each gets its result by posting.
TEST_F(JavaServer, AWorkerThreadMadeInOneUsersClickActsForNoUser)
{
    Start("", WorkerSettings());
    TScriptedClient first;
    TScriptedClient second;
    Open("JavaWorkers", {&first, &second});
    ASSERT_TRUE(first.SendGroup({"VC|MainWindow|secret|A-secret"}));
    ASSERT_TRUE(second.SendGroup({"VC|MainWindow|secret|B-secret"}));
    TLines seen;
    for (const std::string kind : {"clinit", "lazy"})
        for (TScriptedClient* client : {&first, &second, &first})
            EXPECT_EQ(ResultOf(*client, "A|MainWindow|peek||" + kind, seen), "peek" + kind + " refused refused");
}

// A thread made with new Thread in a listener acts for no session however the
// listener was reached: plainly, inside computeIfAbsent, through a Proxy, in
// a CompletableFuture stage that runs at once. One answer for all: its direct
// setter is refused, and what it posts arrives.
TEST_F(JavaServer, AThreadMadeInAListenerActsForNoSessionWhereverItWasMade)
{
    Start("", WorkerSettings());
    TScriptedClient client;
    Open("JavaWorkers", {&client});
    TLines seen;
    for (const std::string kind : {"thread", "compute", "proxy", "stage"})
        EXPECT_EQ(ResultOf(client, "A|MainWindow|" + kind + "||", seen), kind + " direct refused");
}

// A pool task that posts 800 ms after its user has left: postEvent returns,
// the work is dropped, and the system log says so once for the application.
TEST_F(JavaServer, APostAfterTheUserHasLeftIsDroppedQuietly)
{
    Start("", WorkerSettings());
    for (int i = 0; i < 2; ++i) {
        TScriptedClient client;
        Open("JavaWorkers", {&client});
        ASSERT_TRUE(client.SendGroup({"A|MainWindow|late||"}));
        client.Close();
        Server->ReadUntil("late post ");
        EXPECT_EQ(Server->ReadUntil("\n"), "returned\n");
    }
    const std::vector<std::string> dropped = LinesWith(Server->Log(), "after it ended is dropped unrun");
    ASSERT_EQ(dropped.size(), 1u) << Server->Log();
    EXPECT_NE(dropped[0].find("\tINFO\t"), std::string::npos) << dropped[0];
    EXPECT_NE(dropped[0].find("application \"JavaWorkers\""), std::string::npos) << dropped[0];
}

// The README's clock (a Timer and a ScheduledExecutorService, 250 ms ticks,
// posting to every session it holds) while 60 users log in and out: every
// session sees both clocks tick, until the end.
TEST_F(JavaServer, TheReadmesClockTicksForEveryUserWhileUsersComeAndGo)
{
    Start("", WorkerSettings());
    constexpr int Users = 60;
    const auto churn = std::chrono::seconds(20);
    const auto tickLimit = std::chrono::seconds(10) * server_test::kSlowdown;
    const auto end = std::chrono::steady_clock::now() + churn;
    std::atomic<int> sessions{0};
    std::atomic<int> unticked{0};
    // Logs in, waits for a tick of each clock, logs out.
    const auto session = [&] {
        TScriptedClient client;
        if (!client.Connect(static_cast<uint16_t>(Server->Port())))
            return ++unticked, void();
        client.RequestGroup(omtest::DemoHandshake("JavaClock", "10013", "UTF-8"));
        client.Request({"Start"});
        bool timer = false;
        bool executor = false;
        const auto until = std::chrono::steady_clock::now() + tickLimit;
        for (TLines lines; !(timer && executor) && std::chrono::steady_clock::now() < until; lines.clear()) {
            client.ReadResponse(lines, 1000);
            timer = timer || !ValueOf(lines, "timer").empty();
            executor = executor || !ValueOf(lines, "executor").empty();
        }
        ++sessions;
        if (!(timer && executor))
            ++unticked;
    };
    std::vector<std::thread> users;
    for (int i = 0; i < Users; ++i)
        users.emplace_back([&] {
            while (std::chrono::steady_clock::now() < end)
                session();
        });
    for (std::thread& user : users)
        user.join();
    session();
    std::cout << sessions << " sessions\n";
    EXPECT_GE(sessions.load(), Users);
    EXPECT_EQ(unticked.load(), 0) << sessions;
}

// The README's clock beside a session kept after its client went away, at a
// posted-work limit of 20: once that session is full, the clock's posts to
// it are dropped and counted, without an exception that would kill the
// Timer, and every live user's clocks tick on. The full session is named
// once at WARNING, the dropping once at INFO.
TEST_F(JavaServer, TheReadmesClockTicksOnWhileAKeptSessionIsFull)
{
    Start("", WorkerSettings() + Root + "Java]\n\"posted-work-limit\"=\"20\"\n\n");
    TScriptedClient kept;
    Open("JavaClock", {&kept});
    kept.Request({"ENDTUNNEL"});
    kept.Close();
    const std::string full = "20 runnables posted by the application wait for its session already";
    ASSERT_TRUE(server_test::Eventually([&] { return Server->Log().find(full) != std::string::npos; },
                                        std::chrono::seconds(20) * server_test::kSlowdown));
    TScriptedClient live;
    Open("JavaClock", {&live});
    // Five ticks of each clock, well after the kept session was full.
    int timer = 0;
    int executor = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15) * server_test::kSlowdown;
    for (TLines lines; (timer < 5 || executor < 5) && std::chrono::steady_clock::now() < until; lines.clear()) {
        live.ReadResponse(lines, 1000);
        timer += ValueOf(lines, "timer").empty() ? 0 : 1;
        executor += ValueOf(lines, "executor").empty() ? 0 : 1;
    }
    EXPECT_GE(timer, 5);
    EXPECT_GE(executor, 5);
    const std::string log = Server->Log();
    const std::vector<std::string> named = LinesWith(log, full);
    ASSERT_EQ(named.size(), 1u) << log;
    EXPECT_NE(named[0].find("\tWARNING\t"), std::string::npos) << named[0];
    EXPECT_NE(named[0].find("application \"JavaClock\", session 0x"), std::string::npos) << named[0];
    const std::vector<std::string> dropped = LinesWith(log, "that has reached its posted-work limit is dropped unrun");
    ASSERT_EQ(dropped.size(), 1u) << log;
    EXPECT_NE(dropped[0].find("\tINFO\t"), std::string::npos) << dropped[0];
}

// A window of 100,000 components: adding each asks Java a fixed number of
// questions, so the window is shown while the session answers on.
TEST_F(JavaServer, AWindowOfAHundredThousandComponentsIsShown)
{
    Start("", SharedSettings(2));
    TScriptedClient client;
    Handshake(client, "JavaShared", "10013");
    client.Request({"Start"});
    const TLines shown = client.RequestGroup({"A|MainWindow|many||100000"}, 120000);
    EXPECT_EQ(Result(shown), "added 100000");
    EXPECT_TRUE(Sends(shown, "CreateWindow:apps.Shared$Many:D")) << shown.size();
    EXPECT_TRUE(Sends(shown, ":100000:Label::0,99999:1,1:L")) << shown.size();
    EXPECT_EQ(Result(client.RequestGroup({"A|MainWindow|probe||"})), "clean");
    // Its components go while the client waits, not in a session end that
    // the server's stop would race.
    EXPECT_EQ(Result(client.RequestGroup({"A|MainWindow|closemany||"}, 120000)), "closed");
}

}  // namespace
