/*
 * Runs real threads and checks how they start, end, live on without a handle, get their stack size
 * and are listed. Thread functions take one untyped pointer, mostly to data on the test's own
 * stack, so a test waits for the thread before it reads the results. Events order the steps where
 * finishing alone is not enough. The default stack size is shared by the whole process: the test
 * that changes it expects 0 at the start and sets 0 again. What would harm the test process itself
 * runs in a child process.
 */
#include "om/Thread.h"

#include "om/Exceptions.h"
#include "om/SyncEvent.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits for a thread to finish; bounded so a broken thread fails the test.
bool WaitFinished(const TOmThreadRef& thread)
{
    // Up to 10000 sleeps of a millisecond each, so at least ten seconds pass before it gives up.
    for (int i = 0; i < 10000 && !thread->IsFinished(); ++i)
        OmSleep(1);
    // Asked once more, as the thread may have ended during the last sleep.
    return thread->IsFinished();
}

TEST(Thread, RunsFunctionWithArgumentOnAnotherThread)
{
    struct TData {
        uint32_t CallerId;
        // Starts at 0 so that a function that never ran is noticed.
        uint32_t ThreadId = 0;
    } data{OmGetCurrentThreadId()};
    TOmThreadRef thread = OmCreateThread([](void* argument) {
        static_cast<TData*>(argument)->ThreadId = OmGetCurrentThreadId();
    }, &data);
    ASSERT_TRUE(WaitFinished(thread));
    EXPECT_NE(data.ThreadId, 0u);
    EXPECT_NE(data.ThreadId, data.CallerId);
}

TEST(Thread, ThrowingFunctionFinishesQuietly)
{
    // A standard exception, one of the project's own and a plain int: each has to be caught on the
    // thread itself, since an exception that leaves a thread function ends the whole process.
    TOmThreadRef first = OmCreateThread([](void*) { throw std::runtime_error("boom"); }, nullptr);
    TOmThreadRef second = OmCreateThread([](void*) { throw EExException("boom"); }, nullptr);
    TOmThreadRef third = OmCreateThread([](void*) { throw 42; }, nullptr);
    EXPECT_TRUE(WaitFinished(first));
    EXPECT_TRUE(WaitFinished(second));
    EXPECT_TRUE(WaitFinished(third));
}

TEST(Thread, HandleReleasedWhileRunningKeepsObjectAlive)
{
    struct TData {
        TOmSyncEventRef Go = OmCreateSyncEvent(true);
        TOmSyncEventRef Done = OmCreateSyncEvent(true);
        // A plain pointer on purpose: a counted reference here would itself keep the object alive
        // and the test would prove nothing.
        TOmThread* Self = nullptr;
        bool SawUnfinished = false;
    } data;
    TOmThreadRef thread = OmCreateThread([](void* argument) {
        auto* d = static_cast<TData*>(argument);
        d->Go->Wait();
        // The caller has released its handle by now; the object must still be alive.
        d->SawUnfinished = !d->Self->IsFinished();
        d->Done->Signal();
    }, &data);
    data.Self = thread.Get();
    thread.Reset();
    // Resetting an empty handle must do nothing, in particular not release the object a second
    // time.
    thread.Reset();
    // Signalled only after Self is set and the handle is gone, so the thread sees both.
    data.Go->Signal();
    ASSERT_TRUE(data.Done->WaitFor(10000));
    EXPECT_TRUE(data.SawUnfinished);
}

// Asks the running thread for its real size instead of trusting what was requested; 0 means that
// it could not be found out.
size_t OwnStackSize()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

// A thread that reports its stack size on demand. Run blocks on Go until Measure signals it, so
// several threads created under different defaults can exist together and be measured after the
// default has changed again.
struct TStackProbe {
    TOmSyncEventRef Go = OmCreateSyncEvent(false);
    TOmSyncEventRef Done = OmCreateSyncEvent(true);
    size_t StackSize = 0;

    static void Run(void* argument)
    {
        auto* probe = static_cast<TStackProbe*>(argument);
        probe->Go->Wait();
        probe->StackSize = OwnStackSize();
        probe->Done->Signal();
    }
    size_t Measure()
    {
        Go->Signal();
        // StackSize is read only after Done was signalled; on a timeout the result is 0, which
        // matches no expected size.
        return Done->WaitFor(10000) ? StackSize : 0;
    }
};

TEST(Thread, DefaultStackSizeAppliesToLaterThreads)
{
    ASSERT_EQ(OmGetDefaultStackSize(), 0u);
    pthread_attr_t defaults;
    size_t systemDefault = 0;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    pthread_attr_getstacksize(&defaults, &systemDefault);
    pthread_attr_destroy(&defaults);

    TStackProbe older;
    TOmThreadRef olderThread = OmCreateThread(&TStackProbe::Run, &older);
    // The older thread exists already and has to keep the system's size.
    OmSetDefaultStackSize(1048576);
    TStackProbe newer;
    TOmThreadRef newerThread = OmCreateThread(&TStackProbe::Run, &newer);
    // Less than the system allows for a stack; the size is raised to the minimum instead of
    // failing the creation.
    OmSetDefaultStackSize(1000);
    TStackProbe tiny;
    TOmThreadRef tinyThread = OmCreateThread(&TStackProbe::Run, &tiny);
    OmSetDefaultStackSize(0);

    EXPECT_EQ(newer.Measure(), 1048576u);
    EXPECT_EQ(older.Measure(), systemDefault);
    // If the system's default were 1048576 too, the checks above could not tell the two settings
    // apart.
    EXPECT_NE(systemDefault, 1048576u);
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
#if defined(__SANITIZE_THREAD__)
    EXPECT_GE(tiny.Measure(), minimum);  // the sanitizer enlarges small stacks
#else
    EXPECT_EQ(tiny.Measure(), minimum);
#endif
}

TEST(ThreadDeathTest, SpawnFailureThrowsAndLeavesNothing)
{
    // This style starts the test program anew for the child, which is sound even when threads
    // exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is set in the child only. It allows what is mapped now plus 512 MiB, while the
    // stack asks for 0xF0000000 bytes, 3.75 GiB, so the mapping must fail. Exit codes 3 and 4 mean
    // that the preparation failed, 5 that no exception or another message came.
    EXPECT_EXIT(
        {
            // A stack that cannot be mapped under a small address-space limit.
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            const rlimit saved = limit;
            std::FILE* status = std::fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (!status || std::fscanf(status, "%lu", &pages) != 1)
                std::exit(3);
            std::fclose(status);
            limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (512ul << 20);
            OmSetDefaultStackSize(0xF0000000u);
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                std::exit(4);
            bool thrown = false;
            try {
                OmCreateThread([](void*) {}, nullptr, "probe");
            } catch (const EExException& e) {
                // Named, with the size and the setting that gave it.
                thrown = std::string(e.Message()).starts_with(
                    "Failed to create thread \"probe\" with a stack of 4026531840 bytes (EventQueue\\StackSize): ");
            }
            setrlimit(RLIMIT_AS, &saved);
            std::exit(thrown ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Thread, SleepSleepsAtLeastThatLong)
{
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    OmSleep(20);
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond part may be negative: from 1.995 s to 2.015 s it is 1000 - 980 = 20.
    const long elapsed = (end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000;
    EXPECT_GE(elapsed, 20);
}

}  // namespace

TEST(Thread, CurrentThreadIdIsTheKernelIdAlsoAfterFork)
{
    EXPECT_EQ(static_cast<uint32_t>(::gettid()), OmGetCurrentThreadId());
    // The child's thread has a new kernel id, so an id remembered from before the fork would be
    // wrong there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(OmGetCurrentThreadId() == static_cast<uint32_t>(::gettid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A thread that was joined is not one left running, also in the moment after
// the join while the kernel still lists it as it ends. The thread widens that
// moment: it ends with a table of files of its own to close, which the kernel
// does after it has woken the joiner. Before, such a thread was told as left
// running, and the server's end warned of it.
TEST(Thread, AJoinedThreadIsNotLeftRunningWhileItStillEnds)
{
    OmMarkRunningThreadsOwn();
    int listed = 0;
    // Whether the kernel still lists the thread is a matter of timing, so it is tried up to 100
    // times and stops at the first hit.
    for (int round = 0; round < 100 && listed == 0; ++round) {
        std::thread ending([] {
            pthread_setname_np(pthread_self(), "ending");
            // Gives the thread its own copy of the file table; otherwise the descriptors below
            // would stay open in the whole process.
            if (::unshare(CLONE_FILES) != 0)
                return;
            const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // Stops early when no more descriptors are to be had. They are left open, as closing
            // them is what has to slow the thread's end.
            for (int i = 0; i < 500 && ::dup(file) >= 0; ++i) {
            }
        });
        ending.join();
        for (const std::string& thread : OmOtherThreads())
            listed += thread.rfind("ending", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(listed, 0);
}
