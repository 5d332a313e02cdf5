#include "om/FreedMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <test_slowdown.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The arenas that the allocator has made so far, as it lists them.
int Arenas()
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    ::malloc_info(0, out);
    std::fclose(out);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    std::free(text);
    return arenas;
}

// In a fresh process that starts as a server does: the arenas that many
// threads allocating at once end up with, as its exit code. The server's
// own trimming thread allocates as it starts, and may still be making its
// arena when the test's threads have theirs: the allocator took that arena
// into its count before it lists it. The arenas are counted until they are
// `expected` or more (they are never fewer later), or for a long while.
[[noreturn]] void ExitWithArenasOfAStartedServer(int expected)
{
    OmTuneAllocator();
    constexpr int Threads = 32;
    std::vector<std::thread> threads;
    std::atomic<int> allocated{0};
    std::atomic<bool> counted{false};
    for (int k = 0; k < Threads; ++k)
        threads.emplace_back([&] {
            // Used, so that the compiler keeps the allocation.
            char* volatile block = static_cast<char*>(std::malloc(64));
            block[0] = 1;
            ++allocated;
            while (!counted)
                std::this_thread::yield();
            std::free(block);
        });
    while (allocated < Threads)
        std::this_thread::yield();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30 * om_test::kSlowdown);
    int arenas = Arenas();
    while (arenas < expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        arenas = Arenas();
    }
    counted = true;
    for (std::thread& thread : threads)
        thread.join();
    std::_Exit(arenas);
}

// The calling thread on its first `count` CPUs for its scope, and the
// processes it starts meanwhile too.
class TFirstCpus {
public:
    explicit TFirstCpus(int count)
    {
        ::sched_getaffinity(0, sizeof FSaved, &FSaved);
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&first) < count; ++cpu)
            if (CPU_ISSET(cpu, &FSaved))
                CPU_SET(cpu, &first);
        ::sched_setaffinity(0, sizeof first, &first);
    }
    ~TFirstCpus() { ::sched_setaffinity(0, sizeof FSaved, &FSaved); }

private:
    cpu_set_t FSaved;
};

}  // namespace

// A server held to 2 cores keeps enough arenas for its threads; an operator's
// MALLOC_ARENA_MAX decides instead, fewer or more.
TEST(FreedMemoryDeathTest, ArenasAreTheServersUnlessTheOperatorChooses)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocator has no arenas";
#else
    // The child is this program started again, with the environment and
    // the CPUs it has here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TFirstCpus two(2);
    const struct {
        const char* Environment;
        int Arenas;
    } cases[] = {{nullptr, OmLeastAllocatorArenas}, {"3", 3}, {"12", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Environment ? c.Environment : "none");
        if (c.Environment)
            ::setenv("MALLOC_ARENA_MAX", c.Environment, 1);
        else
            ::unsetenv("MALLOC_ARENA_MAX");
        EXPECT_EXIT(ExitWithArenasOfAStartedServer(c.Arenas), testing::ExitedWithCode(c.Arenas), "");
        ::unsetenv("MALLOC_ARENA_MAX");
    }
#endif
}
