// An open loop of clicks over scripted clients: offered at a fixed rate
// whatever the server answers, each timed from when it was due to the end of
// its response.
#pragma once

#include <omtest/ScriptedClient.h>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The sample Hello's clicks: two names in turn, so that each answer carries
// the label's new value.
inline const std::vector<std::string> HelloClicks = {"BG\nVC|MainWindow|name|Load\nA|MainWindow|greet||\nEG\n",
                                                     "BG\nVC|MainWindow|name|Load2\nA|MainWindow|greet||\nEG\n"};

// Counts the responses in a session's input: each ends with a closing line.
// Keeps only what may start a closing line still to come.
class TResponseScanner {
public:
    int Feed(const char* data, size_t size)
    {
        static constexpr char Closing[] = "::ENDRESPONSE\n";
        static constexpr size_t ClosingSize = sizeof Closing - 1;
        FText.append(data, size);
        int responses = 0;
        size_t at = 0;
        for (size_t found; (found = FText.find(Closing, at)) != std::string::npos;) {
            at = found + ClosingSize;
            if (found == 0 ? FAtLineStart : FText[found - 1] == '\n')
                ++responses;
        }
        const size_t keep = std::min(FText.size() - at, ClosingSize);
        if (FText.size() > keep)
            FAtLineStart = FText[FText.size() - keep - 1] == '\n';
        FText.erase(0, FText.size() - keep);
        return responses;
    }

private:
    std::string FText;
    bool FAtLineStart = true;
};

// The value at fraction `p` (0.99: the 99th percentile) of sorted values.
inline double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// Clicks offered at a fixed rate over the sessions, one every sessions/rate
// seconds on each at staggered times, whatever the server answers. A session
// has one click in flight at a time (the server answers what comes together
// with one response): a click that falls due before the previous answer waits
// and goes out with that answer. Each click's time runs from when it was
// due, so waiting counts against the server rather than hiding its delay.
struct TOpenResult {
    long Offered = 0;
    long Answered = 0;
    double Seconds = 0;
    std::vector<double> LatenciesMs;
};

inline TOpenResult OpenLoop(const std::vector<omtest::TScriptedClient*>& clients,
                            const std::vector<std::string>& requests, double rate, double seconds,
                            int clientThreads = 8)
{
    TOpenResult result;
    const size_t count = clients.size();
    if (count == 0 || rate <= 0)
        return result;
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clientThreads));
    std::atomic<long> offered{0};
    std::atomic<long> answered{0};
    const auto start = Clock::now() + std::chrono::milliseconds(100);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Clicks still unanswered at the end get this long to come.
    const auto drain = end + std::chrono::seconds(2);
    auto dueTime = [&](size_t session, long period) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           (static_cast<double>(session) + static_cast<double>(period) * static_cast<double>(count)) /
                           rate));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < clientThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<size_t> owned;
            for (size_t i = static_cast<size_t>(t); i < count; i += static_cast<size_t>(clientThreads))
                owned.push_back(i);
            if (owned.empty())
                return;
            const int poll = epoll_create1(EPOLL_CLOEXEC);
            // Per session: the due times of its unanswered clicks; the first is in flight.
            std::vector<std::deque<Clock::time_point>> inFlight(owned.size());
            std::vector<TResponseScanner> input(owned.size());
            for (size_t j = 0; j < owned.size(); ++j) {
                epoll_event event{EPOLLIN, {.u64 = j}};
                epoll_ctl(poll, EPOLL_CTL_ADD, clients[owned[j]]->Handle(), &event);
            }
            size_t next = 0;
            long period = 0;
            long pending = 0;
            epoll_event ready[256];
            char buffer[65536];
            for (;;) {
                auto now = Clock::now();
                while (now < end && dueTime(owned[next], period) <= now) {
                    const size_t session = owned[next];
                    inFlight[next].push_back(dueTime(session, period));
                    if (inFlight[next].size() == 1)
                        clients[session]->SendRaw(requests[static_cast<size_t>(period) % requests.size()]);
                    ++offered;
                    ++pending;
                    if (++next == owned.size()) {
                        next = 0;
                        ++period;
                    }
                    now = Clock::now();
                }
                if (now >= drain || (now >= end && pending == 0))
                    break;
                const auto until = now < end ? std::min(dueTime(owned[next], period), end) : drain;
                const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
                timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
                const int n = epoll_pwait2(poll, ready, 256, &timeout, nullptr);
                for (int r = 0; r < n; ++r) {
                    const size_t j = ready[r].data.u64;
                    const ssize_t got = ::recv(clients[owned[j]]->Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got <= 0) {
                        epoll_ctl(poll, EPOLL_CTL_DEL, clients[owned[j]]->Handle(), nullptr);
                        pending -= static_cast<long>(inFlight[j].size());
                        inFlight[j].clear();
                        continue;
                    }
                    const auto arrived = Clock::now();
                    for (int k = input[j].Feed(buffer, static_cast<size_t>(got)); k > 0 && !inFlight[j].empty(); --k) {
                        latencies[t].push_back(
                            std::chrono::duration<double, std::milli>(arrived - inFlight[j].front()).count());
                        inFlight[j].pop_front();
                        ++answered;
                        --pending;
                        if (!inFlight[j].empty())
                            clients[owned[j]]->SendRaw(requests[static_cast<size_t>(answered) % requests.size()]);
                    }
                }
            }
            ::close(poll);
        });
    for (std::thread& thread : threads)
        thread.join();
    result.Seconds = seconds;
    result.Offered = offered.load();
    result.Answered = answered.load();
    for (auto& part : latencies)
        result.LatenciesMs.insert(result.LatenciesMs.end(), part.begin(), part.end());
    std::sort(result.LatenciesMs.begin(), result.LatenciesMs.end());
    return result;
}

}  // namespace bench
