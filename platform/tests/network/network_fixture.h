// Loopback fixtures for the socket servers: a blocking test client, a
// recording connection listener and a server opened on free ports.
#pragma once

#include "om/NetworkConnection.h"
#include "om/ProactorConnection.h"
#include "om/ObjectCounter.h"
#include "om/ReactorSocketServer.h"
#include "om/SocketServer.h"

#include <test_port.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace nettest {

// Upper bound for anything the tests wait for; only a hang guard.
inline constexpr auto Patience = std::chrono::seconds(20);

using om_test::TestPort;

class TClient {
public:
    explicit TClient(uint16_t port)
    {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Connected = connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TClient() { Close(); }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    void Write(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(FSocket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads until count bytes have come, the peer closes, or nothing has come
    // for as long as patience lasts (a long read on a slow machine still ends).
    std::string Read(std::size_t count)
    {
        std::string data;
        char buffer[65536];
        auto until = std::chrono::steady_clock::now() + Patience;
        while (data.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{FSocket, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = recv(FSocket, buffer, std::min(sizeof buffer, count - data.size()), 0);
            if (n <= 0)
                break;
            data.append(buffer, static_cast<std::size_t>(n));
            until = std::chrono::steady_clock::now() + Patience;
        }
        return data;
    }
    // True when the peer has closed (after discarding whatever still came).
    bool SeesEnd()
    {
        char buffer[65536];
        const auto until = std::chrono::steady_clock::now() + Patience;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{FSocket, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            if (recv(FSocket, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
        return false;
    }
    void Close()
    {
        if (FSocket >= 0)
            close(FSocket);
        FSocket = -1;
    }
    // Closes with a reset instead of an orderly end.
    void Reset()
    {
        const linger abort{1, 0};
        setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }
    uint16_t LocalPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    // Bytes written that the server's end has not taken yet.
    int Unsent() const
    {
        int count = 0;
        return ioctl(FSocket, SIOCOUTQ, &count) == 0 ? count : 0;
    }

    bool Connected = false;

private:
    int FSocket = -1;
};

// Polls the predicate until it holds or the time has passed.
template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds within = std::chrono::duration_cast<std::chrono::milliseconds>(Patience))
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        OmSleep(1);
    }
    return true;
}

// Waits on a condition variable for a predicate over shared state.
class TWaiter {
public:
    template <typename Predicate>
    bool WaitFor(Predicate predicate)
    {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, Patience, predicate);
    }
    // The same while a client's bytes go on reaching the server: a big write
    // that a loaded machine reads slowly gives up only once it stops moving.
    template <typename Predicate>
    bool WaitWhileSending(const TClient& client, Predicate predicate)
    {
        std::unique_lock lock(Mutex);
        int unsent = client.Unsent();
        auto until = std::chrono::steady_clock::now() + Patience;
        while (!Changed.wait_for(lock, std::chrono::milliseconds(100), predicate)) {
            const int now = client.Unsent();
            if (now != unsent) {
                unsent = now;
                until = std::chrono::steady_clock::now() + Patience;
            } else if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
        }
        return true;
    }
    void Notify()
    {
        std::lock_guard lock(Mutex);
        Changed.notify_all();
    }
    std::mutex Mutex;
    std::condition_variable Changed;
};

// One accepted connection as the tests see it: its lines and its end.
class TSession {
public:
    TSession(TOmNetworkConnection* connection, TWaiter& waiter) : Connection(connection), FWaiter(waiter)
    {
        Connection->AddRef();
        Connection->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TSession::OnLine));
        Connection->GetInputDrainedEvent().AddListener(OmMakeDelegate(this, &TSession::OnDrained));
    }
    ~TSession() { Drop(); }

    void OnLine(const char* line)
    {
        if (OnLineHook)
            OnLineHook(this, line);
        std::lock_guard lock(FWaiter.Mutex);
        if (line == nullptr)
            ++Ends;
        else
            Lines.emplace_back(line);
        FWaiter.Changed.notify_all();
    }
    void OnDrained()
    {
        std::lock_guard lock(FWaiter.Mutex);
        Drains.push_back(Lines.size());
        FWaiter.Changed.notify_all();
    }
    // Lets the connection go (the client session's last reference).
    void Drop()
    {
        if (Connection == nullptr)
            return;
        Connection->GetConnectionEvent().RemoveListener(OmMakeDelegate(this, &TSession::OnLine));
        Connection->GetInputDrainedEvent().RemoveListener(OmMakeDelegate(this, &TSession::OnDrained));
        Connection->Release();
        Connection = nullptr;
    }

    TOmNetworkConnection* Connection;
    std::vector<std::string> Lines;  // guarded by the waiter's mutex
    int Ends = 0;
    // The number of lines received at each input-drained notification.
    std::vector<std::size_t> Drains;
    std::function<void(TSession*, const char*)> OnLineHook;

private:
    TWaiter& FWaiter;
};

// Echoes every line back with its line feed.
inline void Echo(TSession* session, const char* line)
{
    if (line != nullptr && session->Connection != nullptr)
        session->Connection->Send(std::string(line) + "\n");
}

// A gate that a listener's call waits at until the test opens it.
class TGate {
public:
    // Called by the listener: notes its arrival and waits (at most Patience).
    void Pass()
    {
        std::unique_lock lock(FMutex);
        ++FArrived;
        FChanged.notify_all();
        FChanged.wait_for(lock, Patience, [this] { return FOpen; });
    }
    bool WaitArrived(int count)
    {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, Patience, [&] { return FArrived >= count; });
    }
    void Open()
    {
        std::lock_guard lock(FMutex);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FArrived = 0;
    bool FOpen = false;
};

// OwnReactor: the reactor server on an ACE reactor of its own, bound to loopback.
// Spread: the reactor server with its connections over several threads.
enum class TBackend { Proactor, Reactor, OwnReactor, Spread };

inline constexpr unsigned SpreadThreads = 4;

inline std::string BackendName(const testing::TestParamInfo<TBackend>& info)
{
    switch (info.param) {
    case TBackend::Proactor:
        return "Proactor";
    case TBackend::Reactor:
        return "Reactor";
    case TBackend::OwnReactor:
        return "OwnReactor";
    case TBackend::Spread:
        return "Spread";
    }
    return "";
}

// Live objects of the connection classes, from the object counter's printout.
inline int LiveConnectionObjects()
{
    testing::internal::CaptureStdout();
    TOmObjectCounter::Instance().PrintLive();
    std::istringstream table(testing::internal::GetCapturedStdout());
    std::string line;
    std::getline(table, line);  // header
    int live = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        int current = 0, created = 0, destroyed = 0;
        std::string name;
        fields >> current >> created >> destroyed >> name;
        if (name == OmNetworkConnectionClassName || name == OmLineReaderClassName ||
            name == OmProactorConnectionClassName || name == OmReactorConnectionClassName)
            live += current;
    }
    return live;
}

// Waits until every connection object of the process has been destroyed.
inline bool AllConnectionObjectsGone()
{
    const auto until = std::chrono::steady_clock::now() + Patience;
    while (LiveConnectionObjects() != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            TOmObjectCounter::Instance().PrintLive();
            return false;
        }
        OmSleep(10);
    }
    return true;
}

// A server of either back-end, opened on free ports, that turns every new
// connection into a TSession which starts reading at once.
class TServerFixture {
public:
    explicit TServerFixture(TBackend backend) : FBackend(backend)
    {
        if (backend == TBackend::Reactor) {
            FReactor = std::make_unique<TOmAceSocketServerReactor>();
            Server = FReactor.get();
        } else if (backend == TBackend::OwnReactor) {
            FReactor = std::make_unique<TOmAceSocketServerReactor>(TOmReactorServerOptions{"127.0.0.1", true});
            Server = FReactor.get();
        } else if (backend == TBackend::Spread) {
            FReactor = std::make_unique<TOmAceSocketServerReactor>(TOmReactorServerOptions{"", false, SpreadThreads});
            Server = FReactor.get();
        } else {
            Server = TOmSocketServer::Instance();
        }
        Server->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TServerFixture::OnConnection));
    }
    ~TServerFixture()
    {
        DropSessions();
        EXPECT_TRUE(AllConnectionObjectsGone());
        Stop();
        if (FReactor)
            FReactor.reset();
        else
            TOmSocketServer::Destroy();
    }

    // Opens on two free ports (tried again should another process take one).
    bool Open(bool plain = true, bool secure = true)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            Port = plain ? TestPort() : 0;
            SecurePort = secure ? TestPort() : 0;
            if (Server->Open(Port, SecurePort, 4096))
                return true;
            if (FBackend == TBackend::Proactor) {
                TOmSocketServer::Destroy();
                Server = TOmSocketServer::Instance();
                Server->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TServerFixture::OnConnection));
            }
        }
        return false;
    }

    // The sessions let their connections go (outside the waiter's lock: a
    // listener may be running and waiting for it).
    void DropSessions()
    {
        std::vector<std::unique_ptr<TSession>> sessions;
        {
            std::lock_guard lock(Waiter.Mutex);
            sessions.swap(Sessions);
        }
        sessions.clear();
    }

    void Stop()
    {
        if (FStopped)
            return;
        FStopped = true;
        Server->Stop();
        const auto until = std::chrono::steady_clock::now() + Patience;
        while (Server->IsStarted() && std::chrono::steady_clock::now() < until)
            OmSleep(10);
    }

    void OnConnection(TOmNetworkConnection* connection)
    {
        if (ConnectionHook)
            ConnectionHook(connection);
        auto session = std::make_unique<TSession>(connection, Waiter);
        session->OnLineHook = LineHook;
        {
            // Listed before its first line can come, so that a test done with
            // it at once still finds it to drop.
            std::lock_guard lock(Waiter.Mutex);
            Sessions.push_back(std::move(session));
            Waiter.Changed.notify_all();
        }
        connection->StartReading();
    }

    std::size_t SessionCount()
    {
        std::lock_guard lock(Waiter.Mutex);
        return Sessions.size();
    }
    // The n-th accepted session (0-based), once it is there.
    TSession* WaitSession(std::size_t index)
    {
        std::unique_lock lock(Waiter.Mutex);
        if (!Waiter.Changed.wait_for(lock, Patience, [&] { return Sessions.size() > index; }))
            return nullptr;
        return Sessions[index].get();
    }
    bool WaitLines(TSession* session, std::size_t count)
    {
        return Waiter.WaitFor([&] { return session->Lines.size() >= count; });
    }
    bool WaitEnd(TSession* session)
    {
        return Waiter.WaitFor([&] { return session->Ends > 0; });
    }
    // The same while the client's bytes go on reaching the server.
    bool WaitLines(TSession* session, std::size_t count, const TClient& sender)
    {
        return Waiter.WaitWhileSending(sender, [&] { return session->Lines.size() >= count; });
    }
    bool WaitEnd(TSession* session, const TClient& sender)
    {
        return Waiter.WaitWhileSending(sender, [&] { return session->Ends > 0; });
    }
    std::vector<std::string> LinesOf(TSession* session)
    {
        std::lock_guard lock(Waiter.Mutex);
        return session->Lines;
    }

    TOmSocketServerBase* Server = nullptr;
    uint16_t Port = 0;
    uint16_t SecurePort = 0;
    TWaiter Waiter;
    std::vector<std::unique_ptr<TSession>> Sessions;  // guarded by the waiter's mutex
    std::function<void(TOmNetworkConnection*)> ConnectionHook;
    std::function<void(TSession*, const char*)> LineHook;

private:
    TBackend FBackend;
    std::unique_ptr<TOmAceSocketServerReactor> FReactor;
    bool FStopped = false;
};

}  // namespace nettest
