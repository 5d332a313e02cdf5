// One WebSocket session's transport on loopback, read by the test's own
// reader, its loop run by two threads (as a loop is while one of its calls
// holds): where the session's strand meets other threads and the system,
// each interleaving forced by a pause.
#include "WebTransport.h"
#include "web_test_support.h"

#include "om/SystemLog.h"

#include <omtest/HarnessProcess.h>

#include <test_sandbox.h>
#include <test_slowdown.h>

#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace om_web;
namespace http = boost::beast::http;
using om_test::kSlowdown;
using webtest::Frame;

// Bytes waiting to be received on a socket.
int Waiting(int socket)
{
    int count = 0;
    return ::ioctl(socket, FIONREAD, &count) == 0 ? count : -1;
}

// Until the condition holds, or 20 s (scaled) have gone: whether it held.
bool Until(const std::function<bool()>& condition)
{
    return omtest::WaitFor(condition, 20000 * kSlowdown);
}

// The session's reader: what it was given, in order, and the end. Asks for
// the next read as it takes the input, as a connection's line reader does,
// unless it holds; a reader that holds waits in its call until let go.
class TReader {
public:
    explicit TReader(TWebTransport* transport) : FTransport(transport) {}
    void Ask() { FTransport->Read(4096, OmMakeDelegate(this, &TReader::OnRead)); }

    void HoldNext()
    {
        std::lock_guard guard(FLock);
        FHoldNext = true;
    }
    void WaitHolding()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FHolding; });
    }
    // The held call learns it may end with no ordering to what this thread
    // does next, as a call does on another thread of the session's.
    void LetGo() { FMayGo.store(true, std::memory_order_relaxed); }
    bool WaitFor(const std::string& input)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(20 * kSlowdown), [&] { return FInput == input; });
    }
    bool WaitEnd(int32_t& error)
    {
        std::unique_lock lock(FLock);
        const bool ended = FChanged.wait_for(lock, std::chrono::seconds(20 * kSlowdown), [&] { return FEnded; });
        error = FError;
        return ended;
    }
    std::string Input()
    {
        std::lock_guard guard(FLock);
        return FInput;
    }

private:
    void OnRead(int32_t error, const char* data, int32_t count)
    {
        std::unique_lock lock(FLock);
        if (data == nullptr) {
            FEnded = true;
            FError = error;
            FChanged.notify_all();
            return;
        }
        FInput.append(data, static_cast<std::size_t>(count));
        FChanged.notify_all();
        if (FHoldNext) {
            FHoldNext = false;
            FHolding = true;
            FChanged.notify_all();
            lock.unlock();
            while (!FMayGo.load(std::memory_order_relaxed))
                std::this_thread::yield();
            return;
        }
        lock.unlock();
        Ask();
    }

    TWebTransport* FTransport;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::string FInput;
    bool FEnded = false;
    int32_t FError = 0;
    bool FHoldNext = false;
    bool FHolding = false;
    std::atomic<bool> FMayGo{false};
};

// The session, upgraded, and the browser's socket.
class TSession {
public:
    explicit TSession(std::function<void(int, bool)> receiving = {})
    {
        FState = std::make_shared<TOmWebPort::TState>();
        FState->Options.SessionReceiving = std::move(receiving);
        // The port that is given the session's connection, which the test
        // keeps: a connection let go cuts its session off.
        FState->Server.store(&FPort);
        FPort.GetConnectionEvent().AddListener(OmMakeDelegate(this, &TSession::Accept));
        FLoop = FState->Loops.emplace_back(std::make_unique<TWebLoop>()).get();
        FLoop->Work.emplace(FLoop->Io.get_executor());
        FLoop->Live = 1;

        tcp::acceptor acceptor(FLoop->Io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
        Browser = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(acceptor.local_endpoint().port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(Browser, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        tcp::socket accepted = acceptor.accept();
        TSessionSocket own(net::make_strand(FLoop->Io));
        own.assign(tcp::v4(), accepted.release());
        Transport = new TWebTransport(FState, *FLoop, std::move(own), "127.0.0.1", "127.0.0.1");

        http::request<http::empty_body> upgrade{http::verb::get, "/ws", 11};
        upgrade.set(http::field::host, "localhost");
        upgrade.set(http::field::upgrade, "websocket");
        upgrade.set(http::field::connection, "upgrade");
        upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
        upgrade.set(http::field::sec_websocket_version, "13");
        Transport->Accept(std::move(upgrade), "");
        for (int i = 0; i < 2; ++i)
            FThreads.emplace_back([this] { FLoop->Io.run(); });
        // The 101, whole.
        while (Received.find("\r\n\r\n") == std::string::npos && Receive())
            ;
        Received.erase(0, Received.find("\r\n\r\n") + 4);
        EXPECT_TRUE(Until([&] {
            std::lock_guard guard(FLock);
            return FConnection != nullptr;
        }));
    }
    ~TSession()
    {
        {
            std::lock_guard guard(FLock);
            if (FConnection != nullptr)
                FConnection->Release();
        }
        Transport->Kill();
        Transport->Release();
        ::close(Browser);
        FLoop->Work.reset();
        for (std::thread& thread : FThreads)
            thread.join();
        FState->Server.store(nullptr);
    }

    void Send(const std::string& bytes)
    {
        EXPECT_EQ(::send(Browser, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // What the server sent next, appended to Received: false at its end.
    bool Receive()
    {
        pollfd ready{Browser, POLLIN, 0};
        if (::poll(&ready, 1, 20000 * kSlowdown) != 1)
            return false;
        char buffer[4096];
        const ssize_t count = ::recv(Browser, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        Received.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    TWebTransport* Transport = nullptr;
    int Browser = -1;
    std::string Received;

private:
    void Accept(TOmNetworkConnection* connection)
    {
        std::lock_guard guard(FLock);
        connection->AddRef();
        FConnection = connection;
    }

    TOmWebPort FPort{TOmWebPortOptions{}};
    std::shared_ptr<TOmWebPort::TState> FState;
    TWebLoop* FLoop = nullptr;
    std::vector<std::thread> FThreads;
    std::mutex FLock;
    TOmNetworkConnection* FConnection = nullptr;
};

// The session asks for its next read from a thread of its own as its call
// for the input before ends on the strand: the read waits for the strand,
// and nothing of the strand's is looked at meanwhile (ThreadSanitizer sees
// the look, when there is one).
TEST(WebTransport, AReadAskedFromAnotherThreadAsACallEndsWaitsForTheStrand)
{
    TSession session;
    TReader reader(session.Transport);
    reader.HoldNext();
    reader.Ask();
    session.Send(Frame(1, "one\n"));
    reader.WaitHolding();
    // The read is asked as the call holds, and the call then ends: neither
    // waits for the other.
    reader.Ask();
    reader.LetGo();
    session.Send(Frame(1, "two\n"));
    EXPECT_TRUE(reader.WaitFor("one\ntwo\n")) << reader.Input();
}

// The browser reads the server's close frame and its end, and closes too.
void AnswerTheClose(TSession& session)
{
    while (session.Receive())
        ;
    EXPECT_EQ(session.Received, std::string("\x88\x02\x03\xe8", 4));
    ::shutdown(session.Browser, SHUT_WR);
}

// The server closes a session whose browser is between messages: the
// session's input ends once the browser has answered the close. The answer
// comes as the close waits for it (paused until then).
TEST(WebTransport, TheServersCloseEndsTheSessionsInput)
{
    std::atomic<TReader*> readerOf{nullptr};
    std::atomic<int> waits{0};
    TSession session([&](int, bool receiveWaits) {
        TReader* reader = readerOf.load();
        if (receiveWaits && reader != nullptr && reader->Input() == "one\n")
            ++waits;
    });
    TReader reader(session.Transport);
    readerOf = &reader;
    reader.Ask();
    session.Send(Frame(1, "one\n"));
    ASSERT_TRUE(reader.WaitFor("one\n"));
    // The session waits for the browser's next message, then for its answer
    // to the close.
    ASSERT_TRUE(Until([&] { return waits.load() == 1; }));
    session.Transport->Shutdown();
    ASSERT_TRUE(Until([&] { return waits.load() == 2; }));
    session.Send(Frame(8, "\x03\xe8"));
    AnswerTheClose(session);
    int32_t error = 0;
    EXPECT_TRUE(reader.WaitEnd(error));
    EXPECT_EQ(reader.Input(), "one\n");
}

// The same close, the browser's last bytes coming as it waits for them: a
// frame the browser sent before it saw the close, then its answer. The
// waiting receive takes the first of them; more come before the close's
// read turns to the socket (paused there until they have). The close takes
// them in the order they came: the frame's mask makes any other order no
// framing (a length of 2^63), which would be refused.
TEST(WebTransport, TheServersCloseTakesTheBrowsersLastBytesInOrder)
{
    om_test::TRegistrySandbox sandbox;
    sandbox.WriteRegistry(sandbox.LogSettings());
    OmStartLogging("OmbrelServer", true);
    const std::string last = Frame(1, "last\n", true, std::string("\x82\xff\x80\x00", 4));
    const std::string first = last.substr(0, 2);
    const std::string rest = last.substr(2) + Frame(8, "\x03\xe8");

    std::atomic<TReader*> readerOf{nullptr};
    std::atomic<bool> waiting{false}, paused{false};
    TSession* sessionOf = nullptr;
    TSession session([&](int socket, bool receiveWaits) {
        TReader* reader = readerOf.load();
        if (receiveWaits) {
            if (reader != nullptr && reader->Input() == "one\n")
                waiting = true;
            return;
        }
        if (!waiting.load() || paused.exchange(true))
            return;
        sessionOf->Send(first);
        EXPECT_TRUE(Until([&] { return Waiting(socket) == 0; })) << "the waiting receive took the first bytes";
        sessionOf->Send(rest);
        EXPECT_TRUE(Until([&] { return Waiting(socket) == static_cast<int>(rest.size()); }));
    });
    sessionOf = &session;
    TReader reader(session.Transport);
    readerOf = &reader;
    reader.Ask();
    session.Send(Frame(1, "one\n"));
    ASSERT_TRUE(reader.WaitFor("one\n"));
    ASSERT_TRUE(Until([&] { return waiting.load(); }));
    session.Transport->Shutdown();
    AnswerTheClose(session);
    int32_t error = 0;
    EXPECT_TRUE(reader.WaitEnd(error));
    EXPECT_TRUE(paused.load());
    EXPECT_EQ(reader.Input(), "one\n");
    OmStopLogging();
    EXPECT_EQ(sandbox.LogText().find("refused"), std::string::npos) << sandbox.LogText();
}

}  // namespace

