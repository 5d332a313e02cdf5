// What the web port's parts share: the event loops and the threads that run
// them, the state that the port, its page requests and its sessions hold
// alike (the last of them to go takes it, and with it the loops), and the
// refusal line each of them logs.
#pragma once

#include "om/LogLimit.h"
#include "om/WebFiles.h"
#include "om/WebPort.h"

#include "WebHostCheck.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace om_web {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

class THttpConnection;
class TWebTransport;

// A session's work runs on its strand, named by its type: no handler pays
// for an executor of any type (a copy of one that holds a strand allocates).
using TStrand = net::strand<net::io_context::executor_type>;
using TSessionSocket = net::basic_stream_socket<tcp, TStrand>;

inline void Refused(const std::string& address, const std::string& reason)
{
    OmLogLimitedAs("WARNING", webPort::Category, std::string("web port refusal from ") + address,
                   webPort::RefusedLog + address + reason);
}

inline std::string Text(boost::beast::string_view text)
{
    return std::string(text.data(), text.size());
}

// One event loop with the connections it was given: run by one thread, and
// by one more for each of its calls that has not returned (TState).
struct TWebLoop {
    net::io_context Io;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> Work;
    std::atomic<std::size_t> Threads{0};
    std::atomic<std::size_t> InCalls{0};
    std::atomic<uint64_t> CallsDone{0};
    // The monitor's: the calls it last saw done.
    uint64_t Seen = 0;
    // Guarded by Lock: the threads that still run the loop. Once the stop has
    // let the last one go, none ever runs it again, and the work brought to
    // its connections runs on the threads that bring it (Late), one piece at
    // a time in order, as the loop ran it.
    std::mutex Lock;
    std::size_t Live = 0;
    std::vector<std::function<void()>> Late;
    bool RunningLate = false;
    // Work posted and not yet done: the last thread to leave does it first.
    std::atomic<std::size_t> Posted{0};
};

}  // namespace om_web

struct TOmWebPort::TState : std::enable_shared_from_this<TOmWebPort::TState> {
    using TWebLoop = om_web::TWebLoop;

    TOmWebPortOptions Options;
    std::filesystem::path Root;
    // One loop per thread, as the client ports keep one poll set per
    // thread: a connection's work never waits for another thread's wake-up.
    std::vector<std::unique_ptr<TWebLoop>> Loops;
    std::atomic<std::size_t> NextLoop{0};
    std::optional<om_web::tcp::acceptor> Acceptor;
    std::optional<om_web::net::steady_timer> AcceptTimer;
    std::atomic<TOmWebPort*> Server{nullptr};
    // What every answer carries.
    TOmWebSecurityHeaders Security;
    // The names a Host may give.
    om_web::TWebHostNames Hosts;
    // No new connection or operation once stopped.
    std::atomic<bool> Stopped{false};
    // Guarded by ThreadsLock: the threads, the added one that left last (not
    // yet joined), and those not yet returned.
    std::vector<std::thread> Threads;
    std::thread Left;
    std::mutex ThreadsLock;
    std::condition_variable ThreadsDone;
    std::size_t Running = 0;

    // A session's lines run the application's code in place, which may not
    // return for long: once a loop's every thread has been in such a call
    // for a while with none returning, the monitor gives the loop a thread
    // more, so that a call holds up only its own session (as on the client
    // ports). The monitor sleeps while no loop is so busy.
    std::thread Monitor;
    std::mutex MonitorLock;
    std::condition_variable MonitorWake;
    bool MonitorStop = false;  // guarded by MonitorLock
    std::atomic<bool> MonitorAsleep{false};

    void StartThread(TWebLoop& loop, bool extra);
    void WatchCalls();
    bool AnyLoopBusy() const
    {
        return std::any_of(Loops.begin(), Loops.end(),
                           [](const auto& loop) { return loop->InCalls.load() >= loop->Threads.load(); });
    }
    void CallBegins(TWebLoop& loop)
    {
        if (loop.InCalls.fetch_add(1) + 1 >= loop.Threads.load() && MonitorAsleep.load()) {
            std::lock_guard guard(MonitorLock);
            MonitorWake.notify_one();
        }
    }
    void WakeMonitor()
    {
        std::lock_guard guard(MonitorLock);
        MonitorWake.notify_one();
    }
    static void CallEnds(TWebLoop& loop)
    {
        loop.CallsDone.fetch_add(1);
        loop.InCalls.fetch_sub(1);
    }
    TWebLoop& PickLoop() { return *Loops[NextLoop.fetch_add(1) % Loops.size()]; }

    std::mutex LiveLock;
    std::unordered_map<om_web::THttpConnection*, std::weak_ptr<om_web::THttpConnection>> Requests;
    std::unordered_set<om_web::TWebTransport*> Sessions;

    void Accept();
    void Accepted(const om_web::error_code& error, TWebLoop& loop, om_web::tcp::socket socket);
    void Deliver(TOmNetworkConnection* connection)
    {
        if (TOmWebPort* server = Server.load())
            server->Deliver(connection);
    }
    // Runs a connection's work on its executor. Once no thread runs the
    // loop, the thread that brings the work runs it, unless another thread
    // is running the loop's late work already: it then waits its turn there,
    // so that it never runs beside another piece of the same connection, and
    // no thread waits for another's work.
    template <class TExecutor, class TWork>
    static void Run(TWebLoop& loop, const TExecutor& executor, TWork&& work)
    {
        std::unique_lock lock(loop.Lock);
        if (loop.Live > 0) {
            loop.Posted.fetch_add(1);
            om_web::net::post(executor, [&loop, work = std::forward<TWork>(work)]() mutable {
                struct TDone {
                    TWebLoop& Loop;
                    ~TDone() { Loop.Posted.fetch_sub(1); }
                } done{loop};
                work();
            });
            return;
        }
        loop.Late.emplace_back([held = std::make_shared<std::decay_t<TWork>>(std::forward<TWork>(work))] { (*held)(); });
        if (loop.RunningLate)
            return;
        RunLate(loop, lock);
    }
    // Under the loop's lock, once no thread runs it: the late work, in turn.
    static void RunLate(TWebLoop& loop, std::unique_lock<std::mutex>& lock);
    // A thread leaves its loop: the last one first does the work brought
    // since the loop ran out of it.
    static void Leave(TWebLoop& loop);
};
