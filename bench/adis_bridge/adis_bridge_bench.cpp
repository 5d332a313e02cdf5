// Figures of the screen bridge (a tool, never a test):
//  1. the time from a function key delivered on the session thread to the
//     served program's thread returning from its accept, through the real
//     bridge application, rendezvous and run-time threads; the session is one
//     thread that runs posted callbacks in order;
//  2. the time from a DISPLAY that the program hands the engine to its page's
//     lines leaving the session: the real engine, pages and stand-alone
//     session ("ombrels-main" in this process) against a host played here
//     over loopback. Each DISPLAY changes one line of the same screen; the
//     first one also builds the page.
// Each figure gives the median and the 99th percentile over its rounds.
//   adis_bridge_bench [rounds of 1, default 3000] [rounds of 2, default 300]
#include "AdisLink.h"
#include "OmbrelsGuiLink.h"
#include "scripted_host.h"

#include "adis/AdisApi.h"

#include <cobrt/cobrt.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using cobrt::Ref;
using Clock = std::chrono::steady_clock;

namespace {

std::mutex gLock;
std::condition_variable gChanged;
std::deque<std::function<void()>> gQueue;
int gShown = 0;
Clock::time_point gKeySent;
std::vector<double> gMicros;
int gRounds = 3000;

void Post(std::function<void()> work)
{
    {
        std::lock_guard lock(gLock);
        gQueue.push_back(std::move(work));
    }
    gChanged.notify_all();
}

class BenchSession final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "adis-bench-session";
    void post_event(Ref callback)
    {
        Post([callback] { cobrt::invoke(callback, "invoke"); });
    }
    Ref get_application() { return self(); }
    void request_exit() {}
    void nothing() {}
    // The page is shown: the accept waits for its key.
    void do_accept()
    {
        std::lock_guard lock(gLock);
        ++gShown;
        gChanged.notify_all();
    }
    static void define(cobrt::ClassDef<BenchSession>& c)
    {
        using T = BenchSession;
        c.method("post-event", &T::post_event)
            .method("get-application", &T::get_application)
            .method("request-exit", &T::request_exit)
            .method("do-accept", &T::do_accept)
            .method("store-values", &T::nothing)
            .method("done-accept", &T::nothing);
    }
};

const cobrt::Registrar<BenchSession> gClass;

int32_t Program()
{
    uint32_t app = 0;
    CobAdisGetApplication(&app);
    const Ref screen = cobrt::new_object(gClass.cls());
    for (int i = 0; i < gRounds; ++i) {
        char key[100];
        int32_t timeOut = 0;
        CobAdisScreenAccept(screen.id, &timeOut, key);
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - gKeySent).count();
        std::lock_guard lock(gLock);
        gMicros.push_back(micros);
    }
    return 0;
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void FunctionKeyFigure()
{
    const Ref session = cobrt::new_object(gClass.cls());
    const Ref app = cobrt::invoke(cobrt::find_class("ombrels-adis-application"), "create", session, Ref()).ref();
    void* entry = reinterpret_cast<void*>(&Program);
    CobSetAdisAppEntrypoint(&entry);
    Post([app] { cobrt::invoke(app, "start-app-thread"); });
    std::thread sessionThread([&] {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(gLock);
                gChanged.wait(lock, [] { return !gQueue.empty(); });
                work = std::move(gQueue.front());
                gQueue.pop_front();
            }
            if (!work)
                return;
            work();
        }
    });
    for (int i = 1; i <= gRounds; ++i) {
        {
            std::unique_lock lock(gLock);
            gChanged.wait(lock, [i] { return gShown >= i; });
        }
        Post([app] {
            gKeySent = Clock::now();
            cobrt::invoke(app, "on-function-key-named", std::string_view("Enter"));
        });
    }
    cobrt::wait_for_threads(std::chrono::seconds(60));
    Post({});
    sessionThread.join();
    cobrt::invoke(app, "finalize");
    std::printf("function key to accept return, %zu rounds: median %.1f us, p99 %.1f us\n", gMicros.size(),
                Percentile(gMicros, 0.5), Percentile(gMicros, 0.99));
}

// The served program of figure 2: one DISPLAY a round, of a 30-character
// field at line 5, column 0, each time with the round's text; between rounds
// it waits here, as a program that computes, not in the bridge.
int gDisplayRounds = 300;
std::atomic<int> gRequested{0};
std::atomic<int64_t> gDisplayedAt{0};

std::string RoundText(int round)
{
    char text[31];
    std::snprintf(text, sizeof text, "Round %06d", round);
    return text;
}

int32_t DisplayProgram()
{
    uint8_t code[4] = {0x10, 0x00, 0x00, 0x1D};
    char control[40] = {};
    control[5] = 0x04;
    std::memcpy(control + 14, "005001", 6);
    // One more request ends the program, once the last display has been seen.
    for (int i = 0; i < gDisplayRounds; ++i) {
        while (gRequested.load() <= i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        char data[30];
        std::memset(data, ' ', sizeof data);
        const std::string text = RoundText(i);
        std::memcpy(data, text.data(), text.size());
        gDisplayedAt = Clock::now().time_since_epoch().count();
        OmbrelsAdis(code, data, nullptr, control);
    }
    while (gRequested.load() <= gDisplayRounds)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return 0;
}

void DisplayFigure()
{
    namespace fs = std::filesystem;
    // The engine's and the session's logs go to a folder of their own.
    const fs::path dir = fs::temp_directory_path() / ("adis_bridge_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);

    bridge_test::TScriptedHost host;
    cobrt::set_command_line({"-", "Adis", std::to_string(host.Port()), "1"});
    // The served program's start-up: the bridge's factory, the character map,
    // the engine, the program's entry, then "ombrels-main" until the end.
    std::thread process([] {
        void* entry = reinterpret_cast<void*>(&DisplayProgram);
        int32_t count = 0;
        CobGuiStart(&entry, &count);
    });
    if (!host.Accept() || host.ReadLine() != "ZELID:1") {
        std::fprintf(stderr, "the session did not connect\n");
        std::exit(1);
    }
    host.Send("Start");
    std::vector<double> micros;
    bool exited = false;
    std::string line;
    for (int i = 0; i < gDisplayRounds; ++i) {
        const std::string text = RoundText(i);
        gRequested = i + 1;
        bool seen = false;
        while (!seen && host.ReadLine(line))
            seen = line.find(text) != std::string::npos;
        const auto now = Clock::now().time_since_epoch().count();
        if (!seen) {
            std::fprintf(stderr, "no line with \"%s\"\n", text.c_str());
            std::exit(1);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::duration(now - gDisplayedAt.load())).count());
    }
    // The program's end asks the client to exit.
    gRequested = gDisplayRounds + 1;
    while (!exited && host.ReadLine(line))
        exited = line.find("DM:Exit") != std::string::npos;
    if (!exited)
        std::fprintf(stderr, "the session did not ask to exit\n");
    host.Close();
    process.join();
    fs::current_path(previous);
    fs::remove_all(dir);
    std::printf("DISPLAY to its lines leaving the session, %zu rounds: first (page built) %.0f us, "
                "median %.0f us, p99 %.0f us\n",
                micros.size(), micros.front(), Percentile(micros, 0.5), Percentile(micros, 0.99));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        gRounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        gDisplayRounds = std::max(1, std::atoi(argv[2]));
    FunctionKeyFigure();
    DisplayFigure();
    return 0;
}
