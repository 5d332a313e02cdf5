// The clients the web benchmarks drive: one of either kind opened on Hello,
// its clicks, and the 99th percentile of clicks paced at a fixed rate.
#pragma once

#include "bench_server.h"

#include <omtest/ScriptedClient.h>
#include <omtest/WebClient.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using omtest::TLines;

constexpr auto RoundTime = std::chrono::seconds(3);
constexpr double PacedRate = 10000;

// Each of these clicks answers with the label, which holds the name typed
// before it: 15 of 100 kB, what a vanishing browser leaves queued.
constexpr std::size_t NameBytes = 100 * 1000;
constexpr int ClicksEach = 15;

inline TLines BigAnswerClicks(int who)
{
    // The label changes with every click, so every click is answered.
    TLines lines;
    const std::string name(NameBytes - 16, 'n');
    for (int i = 0; i < ClicksEach; ++i) {
        lines.push_back("VC|MainWindow|name|" + name + std::to_string(who) + "." + std::to_string(i));
        lines.push_back("A|MainWindow|greet||");
    }
    return lines;
}

// One client of either kind, opened on Hello.
struct TClient {
    virtual ~TClient() = default;
    virtual TLines RequestGroup(const TLines& lines) = 0;
};

struct TTcpClient : TClient {
    omtest::TScriptedClient Client;
    TLines RequestGroup(const TLines& lines) override { return Client.RequestGroup(lines); }
};

struct TWebSocketClient : TClient {
    omtest::TWebClient Client;
    TLines RequestGroup(const TLines& lines) override { return Client.RequestGroup(lines); }
};

std::unique_ptr<TClient> Open(TBenchServer& server, bool web)
{
    std::unique_ptr<TClient> client;
    if (web) {
        auto browser = std::make_unique<TWebSocketClient>();
        if (!browser->Client.Connect(server.WebPort()))
            return nullptr;
        client = std::move(browser);
    } else {
        auto tcp = std::make_unique<TTcpClient>();
        if (!tcp->Client.Connect(server.TcpPort()))
            return nullptr;
        client = std::move(tcp);
    }
    if (omtest::FindValue(client->RequestGroup(omtest::DemoHandshake("Hello")), "Compat") != "ok")
        return nullptr;
    if (client->RequestGroup({"Start"}).size() < 2)
        return nullptr;
    return client;
}

// A click that changes the label, so the server always answers with a line.
bool Click(TClient& client, int who, long n)
{
    const std::string name = "c" + std::to_string(who) + "." + std::to_string(n);
    const TLines response = client.RequestGroup({"VC|MainWindow|name|" + name, "A|MainWindow|greet||"});
    return response.size() == 3 && response.back() == omtest::EndResponse;
}

// `made`, when given, takes the number of clicks answered.
double ClicksPerSecond(std::vector<std::unique_ptr<TClient>>& clients, long* made = nullptr)
{
    std::atomic<long> clicks{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < static_cast<int>(clients.size()); ++i)
        threads.emplace_back([&, i] {
            for (long n = 0; !stop.load(); ++n)
                if (Click(*clients[i], i, n))
                    ++clicks;
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(RoundTime);
    stop = true;
    for (auto& thread : threads)
        thread.join();
    if (made)
        *made = clicks.load();
    return static_cast<double>(clicks.load()) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Clicks sent at the rate by the clients together; each round trip is timed
// from when it was due, so a late answer counts its wait too. `made`, when
// given, takes the number of clicks sent.
double PacedP99(std::vector<std::unique_ptr<TClient>>& clients, long* made = nullptr)
{
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(clients.size()) / PacedRate));
    std::vector<std::vector<double>> times(clients.size());
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    for (int i = 0; i < static_cast<int>(clients.size()); ++i)
        threads.emplace_back([&, i] {
            auto due = start + interval * i / static_cast<long>(clients.size());
            for (long n = 0; due < start + RoundTime; ++n, due += interval) {
                std::this_thread::sleep_until(due);
                Click(*clients[i], i, n);
                times[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - due).count());
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<double> all;
    for (auto& each : times)
        all.insert(all.end(), each.begin(), each.end());
    if (made)
        *made = static_cast<long>(all.size());
    std::sort(all.begin(), all.end());
    return all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
}

std::vector<std::unique_ptr<TClient>> OpenMany(TBenchServer& server, bool web, int count)
{
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < count; ++i) {
        auto client = Open(server, web);
        if (!client) {
            std::printf("%s session %d could not be opened\n", web ? "web" : "tcp", i);
            break;
        }
        clients.push_back(std::move(client));
    }
    return clients;
}

}  // namespace bench
