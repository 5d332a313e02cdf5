// The web port on loopback with a session of the test's own that echoes each
// line: how lines map onto messages, and every kind of bad input bounded,
// refused and without effect on the other sessions.
#include "om/WebPort.h"
#include "om/WebRequest.h"

#include "web_test_support.h"

#include <omtest/HarnessProcess.h>
#include <omtest/WebClient.h>

#include <test_sandbox.h>
#include <test_slowdown.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using omtest::TWebClient;

using om_test::kSlowdown;
using webtest::ExpectProtected;
using webtest::Frame;
using webtest::RawSend;
using webtest::ServerFrameSize;
using webtest::TEchoSession;

class WebPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        om_test::WriteFile(FSandbox.Dir() + "/index.html", "<p>page</p>\n");
        TOmWebPortOptions options;
        options.Root = FSandbox.Dir();
        options.BindAddress = "127.0.0.1";
        options.Threads = 2;
        options.Hosts = {"apps.example"};
        FPort = std::make_unique<TOmWebPort>(options);
        FPort->GetConnectionEvent().AddListener(OmMakeDelegate(&WebPortTest::Accept));
        ASSERT_TRUE(FPort->Open(0, 0, 1024));
    }
    void TearDown() override
    {
        FPort->Stop();
        std::lock_guard guard(SessionsLock);
        Sessions.clear();
    }
    static void Accept(TOmNetworkConnection* connection)
    {
        std::lock_guard guard(SessionsLock);
        Sessions.push_back(std::make_unique<TEchoSession>(connection));
    }
    static TEchoSession* Session(size_t index)
    {
        std::lock_guard guard(SessionsLock);
        return index < Sessions.size() ? Sessions[index].get() : nullptr;
    }
    // A new session still answers as it should.
    void ExpectServing()
    {
        TWebClient browser;
        ASSERT_TRUE(browser.Connect(FPort->GetPort()));
        std::string text;
        ASSERT_TRUE(browser.SendText("still here\n"));
        ASSERT_TRUE(browser.ReadMessage(text));
        EXPECT_EQ(text, "still here\n");
    }

    static inline std::mutex SessionsLock;
    static inline std::vector<std::unique_ptr<TEchoSession>> Sessions;
    om_test::TRegistrySandbox FSandbox;
    std::unique_ptr<TOmWebPort> FPort;
};

TEST_F(WebPortTest, LinesGoInAndOutAsWholeLinesInTextMessages)
{
    TWebClient browser;
    ASSERT_TRUE(browser.Connect(FPort->GetPort()));
    ASSERT_TRUE(browser.SendText("first\nsecond\n"));
    std::string text;
    std::string received;
    while (received != "first\nsecond\n" && browser.ReadMessage(text))
        received += text;
    EXPECT_EQ(received, "first\nsecond\n");
    // A line the session sends in two parts goes out in one message.
    ASSERT_TRUE(browser.SendText("split\n"));
    ASSERT_TRUE(browser.ReadMessage(text));
    EXPECT_EQ(text, "one half, the other\n");
    // A line the browser sends in two messages is one line.
    ASSERT_TRUE(browser.SendText("jo"));
    ASSERT_TRUE(browser.SendText("ined\n"));
    ASSERT_TRUE(browser.ReadMessage(text));
    EXPECT_EQ(text, "joined\n");
    // Text beyond ASCII, in every length form.
    for (const std::string& line : {std::string("caf\xc3\xa9 \xe2\x82\xac"), "\xc3\xa9" + std::string(200, 'e'),
                                   std::string(70000, 'e') + "\xc3\xa9"}) {
        ASSERT_TRUE(browser.SendText(line + "\n"));
        ASSERT_TRUE(browser.ReadMessage(text));
        EXPECT_EQ(text, line + "\n");
    }
    // An empty message holds no line, and ends nothing.
    ASSERT_TRUE(browser.SendText(""));
    ASSERT_TRUE(browser.SendText("after\n"));
    ASSERT_TRUE(browser.ReadMessage(text));
    EXPECT_EQ(text, "after\n");
    EXPECT_EQ(Session(0)->Address(), "127.0.0.1");
    // The browser closes: the session's input ends.
    browser.Drop();
    EXPECT_TRUE(omtest::WaitFor([] { return Session(0)->Ended.load(); }));
}

// The session reads its socket a frame at a time and waits between
// messages: frames that arrive together, or cut anywhere, of every length
// form and with control frames among them, all reach the session, and a
// message that comes while the session waits ends the wait.
TEST_F(WebPortTest, FramesArrivingTogetherOrCutAnywhereAreAllRead)
{
    const std::string medium(300, 'm');
    const std::string large(70000, 'l');
    // Short enough for one receive, and long enough for many.
    const std::string few = Frame(1, "one\n") + Frame(9, "ping") + Frame(1, "thr", false) + Frame(0, "ee\n") +
                            Frame(1, medium + "\n") + Frame(1, "") + Frame(1, "last\n");
    const std::string fewText = "one\nthree\n" + medium + "\nlast\n";
    const std::string many = few + Frame(1, large + "\n") + Frame(1, "end\n");
    const std::string manyText = fewText + large + "\nend\n";
    const std::size_t mediumLength = Frame(1, "one\n").size() + Frame(9, "ping").size() + Frame(1, "thr").size() +
                                     Frame(0, "ee\n").size() + 3;
    struct TCut {
        const char* Name;
        const std::string& Bytes;
        const std::string& Text;
        std::vector<std::size_t> At;
    };
    const TCut cuts[] = {
        {"a few in one write", few, fewText, {}},
        {"within the first header", few, fewText, {1}},
        {"within a length's bytes", few, fewText, {mediumLength}},
        {"many in one write", many, manyText, {}},
        {"within the long frame's payload", many, manyText, {many.size() - 5000}},
        {"between every frame and within each", many, manyText, {3, 9, 20, 30, 40, 60, 400, 500, 20000, many.size() - 3}},
    };
    for (const TCut& cut : cuts) {
        TWebClient browser;
        ASSERT_TRUE(browser.Connect(FPort->GetPort())) << cut.Name;
        // The session is waiting for input before the first byte comes.
        ASSERT_TRUE(browser.SendText("ready\n"));
        std::string text;
        ASSERT_TRUE(browser.ReadMessage(text)) << cut.Name;
        std::size_t from = 0;
        std::vector<std::size_t> at = cut.At;
        at.push_back(cut.Bytes.size());
        for (const std::size_t to : at) {
            ASSERT_TRUE(RawSend(browser, cut.Bytes.substr(from, to - from))) << cut.Name;
            from = to;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string received;
        while (received.size() < cut.Text.size() && browser.ReadMessage(text, 5000 * kSlowdown))
            received += text;
        EXPECT_EQ(received, cut.Text) << cut.Name;
    }
    ExpectServing();
}

TEST_F(WebPortTest, BadRequestsAreAnsweredAndClosed)
{
    const std::string tooLong = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const std::string longHeader = "GET / HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n";
    // A TLS record holding the start of a ClientHello.
    const std::string tlsHello = std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(64, '\x17');
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Answer;  // the status line's start
    } cases[] = {
        {"request line past 8 KB", tooLong, "HTTP/1.1 431"},
        {"header past 8 KB", longHeader, "HTTP/1.1 431"},
        {"garbage", std::string("\x01\x02 garbage\r\n\r\n", 14), "HTTP/1.1 400"},
        {"TLS to the plain port", tlsHello, "HTTP/1.1 400"},
        {"upgrade without its key", "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         "HTTP/1.1 4"},
        {"WebSocket path without upgrade", "GET /ws HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 400"},
        {"request with a body", "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400"},
    };
    // The client goes on sending after what is refused: the answer is sent
    // whole and the connection ends with the server's close, which a reset
    // (the server closing with input unread) could destroy on its way.
    const std::string more(256 * 1024, 'z');
    for (const auto& c : cases) {
        bool closed = false, reset = false;
        const std::string answer = omtest::RawExchange(FPort->GetPort(), c.Bytes + more, 10000 * kSlowdown, closed, &reset);
        EXPECT_EQ(answer.substr(0, std::strlen(c.Answer)), c.Answer) << c.Name << ": " << answer;
        EXPECT_TRUE(closed) << c.Name;
        EXPECT_FALSE(reset) << c.Name;
    }
    ExpectServing();
}

TEST_F(WebPortTest, ARequestNeverFinishedIsClosedAfterAFewSeconds)
{
    bool closed = false;
    const auto start = std::chrono::steady_clock::now();
    const std::string answer =
        omtest::RawExchange(FPort->GetPort(), "GET / HTTP/1.1\r\nHost: localhost\r\n", 20000 * kSlowdown, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer, "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, webPort::RequestTime - std::chrono::milliseconds(100));
}

TEST_F(WebPortTest, RefusedMessagesCloseTheirSessionWithTheirCode)
{
    const struct {
        const char* Name;
        std::function<bool(TWebClient&)> Send;
        int Code;
    } cases[] = {
        {"binary", [](TWebClient& b) { return b.SendBinary("line\n"); }, 1003},
        // Lines a session takes, more of them in one message than the limit.
        {"past the size limit",
         [](TWebClient& b) {
             std::string lines;
             while (lines.size() <= webPort::MaxMessageBytes)
                 lines += std::string(1023, 'a') + "\n";
             return b.SendText(lines);
         },
         1009},
        {"not UTF-8", [](TWebClient& b) { return b.SendText("caf\xe9\n"); }, 1007},
        // A browser's frames are masked, and use no reserved bit.
        {"unmasked", [](TWebClient& b) { return RawSend(b, std::string("\x81\x05line\n", 7)); }, 1002},
        {"reserved bit",
         [](TWebClient& b) { return RawSend(b, std::string("\xc1\x85\0\0\0\0line\n", 11)); }, 1002},
        {"length in more bytes than it needs",
         [](TWebClient& b) { return RawSend(b, std::string("\x81\xfe\0\x05\0\0\0\0line\n", 13)); }, 1002},
        // A length's most significant bit is never set: 2^63 is not framing,
        // rather than a message too big.
        {"length of 2^63",
         [](TWebClient& b) { return RawSend(b, std::string("\x81\xff\x80\0\0\0\0\0\0\0\0\0\0\0", 14)); }, 1002},
        {"close reason not UTF-8",
         [](TWebClient& b) { return RawSend(b, Frame(8, std::string("\x03\xe8" "caf\xe9", 6))); }, 1007},
    };
    // As a session's first message, and between messages, where the port
    // looks at what arrived before the stream reads it.
    for (const bool between : {false, true}) {
        for (const auto& c : cases) {
            TWebClient browser;
            ASSERT_TRUE(browser.Connect(FPort->GetPort()));
            if (between) {
                std::string text;
                ASSERT_TRUE(browser.SendText("first\n"));
                ASSERT_TRUE(browser.ReadMessage(text)) << c.Name;
            }
            c.Send(browser);
            EXPECT_TRUE(browser.WaitClosed(10000 * kSlowdown)) << c.Name << (between ? ", between messages" : "");
            EXPECT_EQ(browser.CloseCode(), c.Code) << c.Name << (between ? ", between messages" : "");
        }
    }
    ExpectServing();
}

// A message is checked whole before any of its lines reaches the session:
// one that ends in bytes that are not UTF-8 is refused, none of it taken,
// in one frame or in several.
TEST_F(WebPortTest, AMessageEndingInBadUtf8IsRefusedWithNoneOfItsLinesTaken)
{
    std::string lines;
    while (lines.size() < 40000)
        lines += "line " + std::to_string(lines.size()) + " caf\xc3\xa9\n";
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"one frame", Frame(1, lines + "\xc3")},
        {"fragments", Frame(1, lines.substr(0, 20000), false) + Frame(0, lines.substr(20000) + "\xc3")},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TWebClient browser;
        ASSERT_TRUE(browser.Connect(FPort->GetPort()));
        ASSERT_TRUE(RawSend(browser, cases[i].Bytes));
        EXPECT_TRUE(browser.WaitClosed(10000 * kSlowdown)) << cases[i].Name;
        EXPECT_EQ(browser.CloseCode(), 1007) << cases[i].Name;
        EXPECT_TRUE(browser.Messages().empty()) << cases[i].Name << ": " << browser.Messages().size();
        ASSERT_TRUE(omtest::WaitFor([&] { return Session(i) != nullptr && Session(i)->Ended.load(); }))
            << cases[i].Name;
        EXPECT_TRUE(Session(i)->Lines().empty()) << cases[i].Name << ": " << Session(i)->Lines().size() << " lines";
    }
    ExpectServing();
}

// A client that sends its first frames in the same packet as the upgrade
// (one that does not wait for the 101, or a proxy that joins them) has them
// read as the session's first, whole or cut anywhere.
TEST_F(WebPortTest, FramesSentWithTheUpgradeAreTheSessionsFirst)
{
    const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const std::string long_(3000, 'b');
    const std::string frames = Frame(1, "one\n") + Frame(1, long_ + "\n") + Frame(1, "three\n");
    const std::string text = "one\n" + long_ + "\nthree\n";
    for (const std::size_t with : {frames.size(), std::size_t{1}, std::size_t{20}}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(FPort->GetPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string first = upgrade + frames.substr(0, with);
        ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string rest = frames.substr(with);
        ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
        std::string bytes;
        std::string received;
        std::size_t at = std::string::npos;
        char piece[8192];
        for (pollfd ready{fd, POLLIN, 0};
             received.size() < text.size() && ::poll(&ready, 1, 10000 * kSlowdown) == 1;) {
            const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
            if (got <= 0)
                break;
            bytes.append(piece, static_cast<std::size_t>(got));
            if (at == std::string::npos && (at = bytes.find("\r\n\r\n")) != std::string::npos) {
                EXPECT_EQ(bytes.substr(0, 12), "HTTP/1.1 101") << with;
                at += 4;
            }
            for (std::size_t size; at != std::string::npos && (size = ServerFrameSize(bytes, at)) > 0; at += size) {
                const unsigned short7 = static_cast<unsigned char>(bytes[at + 1]) & 0x7fu;
                const std::size_t head = short7 == 126 ? 4 : short7 == 127 ? 10 : 2;
                received += bytes.substr(at + head, size - head);
            }
        }
        ::close(fd);
        EXPECT_TRUE(received == text) << "bytes sent with the upgrade: " << with << "; received " << received.size()
                                      << " bytes of " << text.size();
    }
    ExpectServing();
}

TEST_F(WebPortTest, AFloodOfPingsCostsNoMoreThanItsAnswers)
{
    TWebClient browser;
    ASSERT_TRUE(browser.Connect(FPort->GetPort()));
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(browser.Ping()) << i;
    ASSERT_TRUE(browser.SendText("after the pings\n"));
    std::string text;
    ASSERT_TRUE(browser.ReadMessage(text, 20000 * kSlowdown));
    EXPECT_EQ(text, "after the pings\n");
    ExpectServing();
}

// Pings that come while a long answer is partly written are answered
// between its messages, never within one.
TEST_F(WebPortTest, PongsWaitForTheMessageBeingWritten)
{
    TWebClient browser;
    ASSERT_TRUE(browser.Connect(FPort->GetPort()));
    ASSERT_TRUE(browser.SendText("lots\n"));
    // The answer fills the socket while nothing is read: the pings come
    // as a message waits half written.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(browser.Ping()) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string received;
    std::string text;
    const std::size_t size = 4 * 1024 * 1024;
    while (received.size() < size && browser.ReadMessage(text, 10000 * kSlowdown))
        received += text;
    ASSERT_EQ(received.size(), size);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(received[static_cast<std::size_t>(i) * 1024 * 1024], '0' + i) << i;
    // The pings were all read and answered: the session reads on.
    ASSERT_TRUE(browser.SendText("after\n"));
    ASSERT_TRUE(browser.ReadMessage(text, 10000 * kSlowdown));
    EXPECT_EQ(text, "after\n");
}

// A browser that closes while a long answer is on its way gets the rest of
// the message being written and the close's answer, and nothing after it.
TEST_F(WebPortTest, NothingFollowsTheAnswerToABrowsersClose)
{
    TWebClient browser;
    ASSERT_TRUE(browser.Connect(FPort->GetPort()));
    ASSERT_TRUE(browser.SendText("lots\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(RawSend(browser, Frame(8, std::string("\x03\xe8", 2))));
    // The server's frames by their opcodes, up to the end of the connection,
    // which the browser ends once the close is answered.
    std::string bytes;
    std::size_t at = 0;
    std::vector<int> opcodes;
    char piece[65536];
    for (pollfd ready{browser.Handle(), POLLIN, 0}; ::poll(&ready, 1, 10000 * kSlowdown) == 1;) {
        const ssize_t got = ::recv(browser.Handle(), piece, sizeof piece, 0);
        if (got <= 0)
            break;
        bytes.append(piece, static_cast<std::size_t>(got));
        for (std::size_t size; (size = ServerFrameSize(bytes, at)) > 0; at += size) {
            opcodes.push_back(bytes[at] & 0x0f);
            if (opcodes.back() == 8)
                ::shutdown(browser.Handle(), SHUT_WR);
        }
    }
    EXPECT_EQ(at, bytes.size()) << "a frame cut short";
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.back(), 8);
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 8), 1);
    EXPECT_TRUE(omtest::WaitFor([] { return Session(0)->Ended.load(); }));
}

TEST_F(WebPortTest, ABrowserThatNeverReadsIsCutOffAtTheOutputLimit)
{
    TWebClient browser;
    ASSERT_TRUE(browser.Connect(FPort->GetPort()));
    ASSERT_TRUE(browser.SendText("flood\n"));
    // 64 MB and more are framed and queued first: minutes in a sanitizer
    // build on a busy machine.
    EXPECT_TRUE(
        omtest::WaitFor([] { return Session(0) != nullptr && Session(0)->Ended.load(); }, 30000 * kSlowdown));
    EXPECT_TRUE(Session(0)->SendRefused.load());
    ExpectServing();
}

TEST_F(WebPortTest, TenThousandIdleConnectionsAreHeldAndClosed)
{
    constexpr int Idle = 10000;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max < Idle + 1000)
        GTEST_SKIP() << "open-file limit " << files.rlim_max;
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(FPort->GetPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The idle clients are a process of their own, as they would be: in this
    // one, both ends of every connection would take descriptors until the
    // first are closed, and the browser's could find none left.
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t clients = ::fork();
    ASSERT_GE(clients, 0);
    if (clients == 0) {
        // Tells how many connected, then how many of them were closed once
        // their time to send a request had passed.
        static int sockets[Idle];
        static bool done[Idle];
        int connected = 0;
        while (connected < Idle) {
            sockets[connected] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (sockets[connected] < 0 ||
                ::connect(sockets[connected], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                break;
            ++connected;
        }
        (void)!::write(report[1], &connected, sizeof connected);
        int closed = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20 * kSlowdown);
        while (closed < connected && std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < connected; ++i) {
                if (done[i])
                    continue;
                pollfd ready{sockets[i], POLLIN, 0};
                char byte;
                if (::poll(&ready, 1, 0) == 1 && ::recv(sockets[i], &byte, 1, MSG_DONTWAIT) <= 0) {
                    done[i] = true;
                    ++closed;
                }
            }
            ::poll(nullptr, 0, 200);
        }
        (void)!::write(report[1], &closed, sizeof closed);
        ::_exit(0);
    }
    ::close(report[1]);
    int connected = 0, closed = 0;
    EXPECT_EQ(::read(report[0], &connected, sizeof connected), static_cast<ssize_t>(sizeof connected));
    EXPECT_EQ(connected, Idle);
    // Meanwhile a browser is served.
    ExpectServing();
    // Each is closed once its time to send a request has passed.
    EXPECT_EQ(::read(report[0], &closed, sizeof closed), static_cast<ssize_t>(sizeof closed));
    EXPECT_EQ(closed, Idle);
    ::close(report[0]);
    ::waitpid(clients, nullptr, 0);
}

TEST_F(WebPortTest, EveryAnswerCarriesTheHeadersABrowserReliesOn)
{
    const struct {
        const char* Name;
        std::string Target;
        std::string Method;
        std::vector<std::pair<std::string, std::string>> Headers;
        int Status;
    } cases[] = {
        {"page", "/", "GET", {}, 200},
        {"head", "/", "HEAD", {}, 200},
        {"missing", "/missing.js", "GET", {}, 404},
        {"method", "/", "POST", {}, 405},
        {"foreign host", "/", "GET", {{"Host", "rebind.example"}}, 403},
        {"refused upgrade", "/ws", "GET",
         {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}},
         400},
        {"settings", "/settings.json", "GET", {}, 200},
        {"health", "/health", "GET", {}, 0},
        {"files without a folder", "/files", "GET", {}, 503},
        {"upload without a folder", "/files", "POST", {{"Content-Length", "0"}}, 503},
        {"image", "/images/Hello/logo.png", "GET", {}, 404},
        {"bad request", "/%zz", "GET", {}, 404},
    };
    for (const auto& c : cases) {
        omtest::THttpReply reply = omtest::HttpRequest(FPort->GetPort(), c.Target, c.Method, c.Headers);
        if (c.Status != 0) {
            EXPECT_EQ(reply.Status, c.Status) << c.Name;
        }
        ExpectProtected(reply.Headers, c.Name);
    }
    // The upgrade's answer too (a close sent with it ends the session).
    bool closed = false;
    const std::string answer = omtest::RawExchange(
        FPort->GetPort(),
        "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" +
            Frame(8, std::string("\x03\xe8", 2)),
        10000 * kSlowdown, closed);
    ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 101") << answer;
    std::map<std::string, std::string> headers;
    std::istringstream head(answer.substr(0, answer.find("\r\n\r\n")));
    for (std::string line; std::getline(head, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        headers[name] = line.substr(colon + 2, line.size() - colon - 3);
    }
    ExpectProtected(headers, "upgrade");
}

TEST_F(WebPortTest, OnlyTheServersOwnNamesReachThePageAndTheSessions)
{
    const std::string port = ":" + std::to_string(FPort->GetPort());
    const struct {
        std::string Host;
        int Status;
    } cases[] = {
        {"127.0.0.1" + port, 200}, {"localhost" + port, 200},     {"LOCALHOST.", 200},
        {"apps.example" + port, 200},  // the operator's list
        {"rebind.example" + port, 403}, {"127.0.0.1.rebind.example", 403}, {"[::2]" + port, 403},
        {"", 200},  // no Host: no browser
    };
    for (const auto& c : cases) {
        EXPECT_EQ(omtest::HttpRequest(FPort->GetPort(), "/", "GET", {{"Host", c.Host}}).Status, c.Status) << c.Host;
        TWebClient browser;
        omtest::TWebUpgrade upgrade;
        upgrade.Host = c.Host;
        if (!c.Host.empty()) {
            EXPECT_EQ(browser.Connect(FPort->GetPort(), upgrade), c.Status == 200) << c.Host;
            EXPECT_EQ(browser.UpgradeStatus(), c.Status == 200 ? 101 : 403) << c.Host;
        }
    }
    EXPECT_EQ(Session(0) != nullptr, true);
}

// A port of one loop thread, its sessions the test's own.
struct TOneThreadPort {
    explicit TOneThreadPort(std::function<void()> extraThreadLeaving = {})
    {
        TOmWebPortOptions options;
        options.Root = Sandbox.Dir();
        options.BindAddress = "127.0.0.1";
        options.Threads = 1;
        options.ExtraThreadLeaving = std::move(extraThreadLeaving);
        Port = std::make_unique<TOmWebPort>(options);
        Port->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TOneThreadPort::Accept));
        EXPECT_TRUE(Port->Open(0, 0, 64));
    }
    ~TOneThreadPort()
    {
        Port.reset();
        std::lock_guard guard(Lock);
        Sessions.clear();
    }
    void Accept(TOmNetworkConnection* connection)
    {
        std::lock_guard guard(Lock);
        Sessions.push_back(std::make_unique<TEchoSession>(connection));
    }
    om_test::TRegistrySandbox Sandbox;
    std::unique_ptr<TOmWebPort> Port;
    std::mutex Lock;
    std::vector<std::unique_ptr<TEchoSession>> Sessions;
};

// A thread added for a call that did not return leaves as another call
// begins on the same loop: the loop, every thread of it in a call again,
// still gets a thread more, and the other browsers on it are served.
TEST(WebPortThreads, AThreadLeavingAsACallBeginsLeavesNoLoopStuck)
{
    // Once armed, a thread added for a call stops at its leaving until the
    // test lets it go.
    struct TLeaveGate {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Armed = false, Leaving = false, MayLeave = false;
    };
    const auto gate = std::make_shared<TLeaveGate>();
    TOneThreadPort web([gate] {
        std::unique_lock lock(gate->Lock);
        if (!gate->Armed)
            return;
        gate->Leaving = true;
        gate->Changed.notify_all();
        gate->Changed.wait(lock, [&] { return gate->MayLeave; });
    });
    TOmWebPort& port = *web.Port;

    TWebClient first, second, third;
    ASSERT_TRUE(first.Connect(port.GetPort()));
    ASSERT_TRUE(second.Connect(port.GetPort()));
    ASSERT_TRUE(third.Connect(port.GetPort()));
    // The first call holds the loop's thread: the monitor adds one, which
    // serves the others meanwhile.
    ASSERT_TRUE(first.SendText("hold\n"));
    TEchoSession::WaitHolding(1);
    std::string text;
    ASSERT_TRUE(second.SendText("served\n"));
    ASSERT_TRUE(second.ReadMessage(text, 20000 * kSlowdown));
    EXPECT_EQ(text, "served\n");

    // The added thread, free again, stops at its leaving until the second
    // call has begun on the loop's own thread.
    {
        std::lock_guard guard(gate->Lock);
        gate->Armed = true;
    }
    TEchoSession::Open();
    ASSERT_TRUE(first.ReadMessage(text, 20000 * kSlowdown));
    {
        std::unique_lock lock(gate->Lock);
        ASSERT_TRUE(gate->Changed.wait_for(lock, std::chrono::seconds(20 * kSlowdown), [&] { return gate->Leaving; }));
    }
    // Long enough for the monitor, with no loop busy, to go to sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(second.SendText("hold\n"));
    TEchoSession::WaitHolding(1);
    {
        std::lock_guard guard(gate->Lock);
        gate->MayLeave = true;
        gate->Changed.notify_all();
    }
    // The third browser is served while the second call still holds.
    ASSERT_TRUE(third.SendText("still served\n"));
    EXPECT_TRUE(third.ReadMessage(text, 20000 * kSlowdown));
    EXPECT_EQ(text, "still served\n");
    TEchoSession::Open();
    EXPECT_TRUE(second.ReadMessage(text, 20000 * kSlowdown));
    port.Stop();
}

// A figure of /proc/self/status in kB ("VmSize", "Threads").
long StatusFigure(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::atol(line.c_str() + name.size() + 1);
    return -1;
}

// Threads added for calls that did not return come and go for as long as the
// server runs: each one that left is gone with its stack (8 MB of address
// space and the pages it touched), not kept until the port stops.
TEST(WebPortThreads, AThreadAddedForACallLeavesNothingBehind)
{
    TOneThreadPort web;
    TOmWebPort& port = *web.Port;
    TWebClient holder, other;
    ASSERT_TRUE(holder.Connect(port.GetPort()));
    ASSERT_TRUE(other.Connect(port.GetPort()));
    const long threads = StatusFigure("Threads");
    long before = 0;
    constexpr int Rounds = 16;
    for (int round = 0; round < Rounds; ++round) {
        // The first round's thread may take a stack the library keeps for
        // the next: what a round costs is counted from the second on.
        if (round == 1)
            before = StatusFigure("VmSize");
        ASSERT_TRUE(holder.SendText("hold\n"));
        TEchoSession::WaitHolding(1);
        // Served meanwhile: by a thread added for the held call.
        std::string text;
        ASSERT_TRUE(other.SendText("served\n"));
        ASSERT_TRUE(other.ReadMessage(text, 20000 * kSlowdown));
        TEchoSession::Open();
        ASSERT_TRUE(holder.ReadMessage(text, 20000 * kSlowdown));
        ASSERT_TRUE(omtest::WaitFor([&] { return StatusFigure("Threads") <= threads; }, 20000 * kSlowdown))
            << "round " << round;
    }
    const long grown = StatusFigure("VmSize") - before;
    EXPECT_LT(grown, (Rounds - 1) * 8 * 1024 / 2) << grown << " kB more address space after " << Rounds - 1
                                                  << " threads came and went";
}

// The stop gives up waiting for a thread held in a session's call; work the
// session brings meanwhile from another thread (here its connection's end)
// waits for that call as it did before the stop: it never runs beside it, and
// the session sees its input end once, after the call.
TEST(WebPortThreads, WorkBroughtAfterTheStopWaitsForTheSessionsCall)
{
    TOneThreadPort web;
    TOmWebPort& port = *web.Port;

    TWebClient browser;
    ASSERT_TRUE(browser.Connect(port.GetPort()));
    ASSERT_TRUE(browser.SendText("hold\n"));
    TEchoSession::WaitHolding(1);
    TEchoSession& session = *web.Sessions.front();
    port.StopBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    std::thread([&] { session.Connection().Shutdown(); }).join();
    // Nothing of it has run while the call holds: nothing came to the
    // browser, not even the connection's end.
    pollfd ready{browser.Handle(), POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 300), 0);
    EXPECT_EQ(session.Ends.load(), 0);

    TEchoSession::Open();
    EXPECT_TRUE(browser.WaitClosed(20000 * kSlowdown));
    EXPECT_TRUE(omtest::WaitFor([&] { return session.Ended.load(); }, 20000 * kSlowdown));
    EXPECT_EQ(session.Ends.load(), 1);
    EXPECT_FALSE(session.EndedInACall.load());
}

}  // namespace
