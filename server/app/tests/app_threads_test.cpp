/*
 * Runs the application factory against fixture hosts and checks on which threads their per-thread
 * hooks run, which applications have such hooks, and that a rescan can go on while other threads
 * query. Each test builds a sandbox, copies hosts into its Apps folder and drives the factory
 * singleton; the hosts' calls come back through the sandbox's record. Tests that start the event
 * queue give it delegates to the factory, so they stop it before the sandbox's destructor destroys
 * the factory.
 */
#include "app_sandbox.h"

#include "om/AppFactory.h"
#include "om/EventQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using app_test::TAppSandbox;

namespace {

const std::string TwoWorkers = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
                               "\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"2\"\n\n";

// Waits for CanDestroy after asking for the stop, because callers go on to read the hooks' record
// or tear down the factory. A timeout fails the test but does not end it.
void StopQueue()
{
    OmStopEventQueue();
    EXPECT_TRUE(app_test::WaitUntil([] { return TOmEventQueue::Instance()->CanDestroy(); }));
}

// Threads of each host's calls of one hook.
std::map<std::string, std::set<long>> HookThreads(const TAppSandbox& sandbox, const std::string& hook)
{
    // A host that never made the call gets no key, so at() throws for it; repeated calls on one
    // thread count once.
    std::map<std::string, std::set<long>> threads;
    for (const app_test::TCall& call : sandbox.Calls())
        if (call.What == hook)
            threads[call.Fixture].insert(call.Thread);
    return threads;
}

TEST(AppFactoryWorkerHooks, EveryHostOnEveryWorker)
{
    TAppSandbox sandbox(TwoWorkers);
    sandbox.AddHosts({"full.so", "badhooks.so", "minimal.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    OmStartEventQueue(nullptr, OmMakeDelegate(factory, &TOmAppFactory::WorkerThreadInit),
                      OmMakeDelegate(factory, &TOmAppFactory::WorkerThreadFini));
    // Stopping earlier could miss a worker's init. The size is tested first to shield at(): with
    // only "full" recorded it is 1, and "badhooks" is not looked up. A record from minimal.so
    // would make it 3 and fail the wait.
    ASSERT_TRUE(app_test::WaitUntil([&] {
        const auto threads = HookThreads(sandbox, "OmAppWorkerThreadInit");
        return threads.size() == 2 && threads.at("full").size() == 2 && threads.at("badhooks").size() == 2;
    }));
    StopQueue();

    const auto init = HookThreads(sandbox, "OmAppWorkerThreadInit");
    EXPECT_EQ(init.at("full"), init.at("badhooks"));
    EXPECT_EQ(HookThreads(sandbox, "OmAppWorkerThreadFini"), init);
    EXPECT_EQ(init.at("full").count(app_test::CurrentThread()), 0u);
    // The throwing host is logged once per worker and hook; the workers lived on.
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|Unexpected error in OmAppWorkerThreadInit of application "
                                    "library \"badhooks.so\""),
              2);
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|Unexpected error in OmAppWorkerThreadFini of application "
                                    "library \"badhooks.so\""),
              2);
}

TEST(AppFactoryWorkerHooks, KnownPerApplicationOfALoadedHost)
{
    TAppSandbox sandbox(TwoWorkers);
    sandbox.AddHosts({"minimal.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    // An unknown name looks for new hosts; the question itself does not.
    factory->RequiresImmediateAuthentication("Unknown");
    EXPECT_FALSE(factory->HasWorkerThreadHooks("Minimal"));
    sandbox.AddHosts({"full.so"});
    // The file is already in Apps, but no lookup of an unknown name has run since the copy.
    EXPECT_FALSE(factory->HasWorkerThreadHooks("Alpha"));
    factory->RequiresImmediateAuthentication("Unknown");
    EXPECT_TRUE(factory->HasWorkerThreadHooks("Alpha"));
    EXPECT_FALSE(factory->HasWorkerThreadHooks("Minimal"));
    EXPECT_FALSE(factory->HasWorkerThreadHooks("Unknown"));
}

TEST(AppFactoryThreads, RescanWhileOthersQueryAndCreate)
{
    TAppSandbox sandbox(TwoWorkers);
    sandbox.AddHosts({"full.so", "bad.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    const int32_t before = factory->GetAppCount();

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            while (!done.load()) {
                TOmTextList forms;
                if (!factory->GetSupportedForms(i % 2 ? "Alpha" : "Beta", forms) || forms.empty())
                    ++failures;
                if (IOmHostApp* app = factory->CreateApp("V1", nullptr, nullptr, nullptr))
                    app->Release();
                else
                    ++failures;
                // Count and name are two separate calls, so this holds only while the list never
                // shrinks between them.
                const int32_t count = factory->GetAppCount();
                if (count < before || factory->GetAppName(count - 1).empty())
                    ++failures;
            }
        });
    }
    // Starts and stops the workers during the rescans, so their hooks overlap with hosts being
    // loaded.
    std::thread pool([&] {
        OmStartEventQueue(nullptr, OmMakeDelegate(factory, &TOmAppFactory::WorkerThreadInit),
                          OmMakeDelegate(factory, &TOmAppFactory::WorkerThreadFini));
        StopQueue();
    });
    std::thread scanner([&] {
        for (int i = 0; i < 20; ++i) {
            // Copying on the scanning thread keeps its own lookups from meeting a half-written
            // file; passes 0 to 9 find nothing new.
            if (i == 10)
                sandbox.AddHosts({"minimal.so"});
            factory->RequiresImmediateAuthentication("Unknown" + std::to_string(i));
        }
    });
    // The readers are released last, so they query throughout both other threads' work.
    scanner.join();
    pool.join();
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(factory->GetAppCount(), before + 1);
    // Indexes start at 0, so the old count is the index of the one application added.
    EXPECT_EQ(factory->GetAppName(before), "Minimal");
    EXPECT_TRUE(factory->RequiresImmediateAuthentication("Minimal"));
}

}  // namespace
