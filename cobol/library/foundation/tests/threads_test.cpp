// The foundation's classes on several threads at once.
#include <cobol/foundation/OmbBase.h>

#include <latch>
#include <set>
#include <thread>

#include "support.hpp"

using namespace foundation_test;

namespace {

using FoundationThreads = TLibraryTest;

constexpr int kThreads = 8;

TEST_F(FoundationThreads, KeyGroupsGetDistinctNumbers)
{
    constexpr int kGroups = 50;
    // Sized up front so that each thread writes only its own slots, t * kGroups + i, without a
    // lock. Thread 2 fills 100 to 149.
    std::vector<std::string> texts(kThreads * kGroups);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes it while the threads run; the rest
    // is shared by reference and stays alive until the joins.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds every thread until all eight have arrived, so the calls really overlap.
            start.arrive_and_wait();
            for (int i = 0; i < kGroups; ++i) {
                const Ref group = cobrt::invoke(cls("ombrels-key-group"), "create").ref();
                cobrt::invoke(group, "add-key", "F1");
                cobrt::PicX<32> text;
                cobrt::invoke(group, "get-protocol-string", text);
                texts[t * kGroups + i] = text.z();
                release({group});
            }
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> distinct(texts.begin(), texts.end());
    EXPECT_EQ(distinct.size(), texts.size());
    // The 400 groups must carry exactly the numbers 0 to 399, in any order. This expects numbering
    // to start at 0, so a group made earlier from the same counter would break it.
    for (int n = 0; n < kThreads * kGroups; ++n)
        EXPECT_EQ(distinct.count("*kg" + std::to_string(n) + "\t\tF1"), 1u) << n;
}

TEST_F(FoundationThreads, RaisesParsesAndDebugLinesOnEveryThread)
{
    constexpr int kRounds = 20;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Parser and buffer belong to one thread; only the classes, the log and the exception
            // handling are shared.
            const Ref parser = cobrt::invoke(cls("omb-protocol-parser"), "create").ref();
            const Ref buffer = cobrt::invoke(cls("ombrels-protocol-buffer"), "create").ref();
            for (int i = 0; i < kRounds; ++i) {
                cobrt::invoke(parser, "set-protocol-str", std::to_string(t) + "," + std::to_string(i), ",");
                EXPECT_EQ(cobrt::invoke(parser, "get-int-at", 2).int32(), i);
                cobrt::invoke(buffer, "append-integer", t);
                cobrt::invoke(buffer, "display");
                cobrt::invoke(parser, "raise-illegal-state", "thread " + std::to_string(t));
            }
            release({parser, buffer});
        });
    for (auto& t : threads)
        t.join();
    const auto all = entries();
    // Three entries for each of 8 * 20 raises make 480.
    ASSERT_EQ(all.size(), 3u * kThreads * kRounds);
    // Each raise's three lines may interleave with other threads' lines, but all arrive whole.
    int fixed = 0, classes = 0;
    for (const auto& e : all) {
        EXPECT_EQ(e.Level, "ERROR");
        // A comparison adds 1 when true, so both sums count matching messages and must reach 160.
        fixed += e.Message == "Exception raised in Ombrels Cobol API class:";
        classes += e.Message == "omb-protocol-parser";
    }
    EXPECT_EQ(fixed, kThreads * kRounds);
    EXPECT_EQ(classes, kThreads * kRounds);
    std::string log = debug_log();
    std::size_t lines = 0;
    // The newline is part of the search text, so a line broken up by another thread's output isn't
    // counted.
    for (std::size_t at = 0; (at = log.find("protocol-buffer:  m-protocol\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kRounds));
}

} // namespace
