// The time from a function key delivered on the session thread to the served
// program's thread returning from its accept, through the real bridge
// application, rendezvous and run-time threads; the session is one thread
// that runs posted callbacks in order.
//   adis_bridge_bench [rounds]
#include "AdisLink.h"

#include <cobrt/cobrt.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        gRounds = std::max(1, std::atoi(argv[1]));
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
    std::printf("function key to accept return, %zu rounds: median %.1f us, p99 %.1f us\n", gMicros.size(),
                Percentile(gMicros, 0.5), Percentile(gMicros, 0.99));
    return 0;
}
