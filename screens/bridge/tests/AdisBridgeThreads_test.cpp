// The bridge application when the run time fails to create, resume or wait for
// one of its threads: the failing routine is swapped in the bridge's table of
// thread routines, everything else is the real run time.
#include "AdisBridgeDoubles.h"
#include "AdisBridgeSupport.h"

using namespace adis_test;

namespace {

// Which call of the run time fails.
enum class EFail { CreateProgram, CreateMonitor, CreateQueue, Resume, Wait };

std::atomic<int> gCreates{0};
std::atomic<int> gFailingCreate{0};
std::atomic<uint32_t> gNotResumed{0};

int32_t FailingCreate(const char* program, void* parameter, int32_t size, int32_t flags, int32_t priority,
                      int32_t stack, uint32_t* thread)
{
    if (++gCreates == gFailingCreate.load())
        return 8;
    return CBL_THREAD_CREATE(program, parameter, size, flags, priority, stack, thread);
}

// Leaves the thread suspended.
int32_t FailingResume(uint32_t thread)
{
    gNotResumed = thread;
    return 1;
}

int32_t FailingWait(uint32_t, int32_t*) { return 1; }

struct TCase {
    const char* Name;
    EFail Fail;
    const char* Line;
    // Thread creations asked for.
    int Creates;
    // The program runs, and the session ends when it returns.
    bool Runs;
    // The session ends without a close.
    bool Ends;
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

class AdisBridgeThreadFailure : public AdisBridge, public ::testing::WithParamInterface<TCase> {
protected:
    void SetUp() override
    {
        AdisBridge::SetUp();
        gCreates = 0;
        gFailingCreate = 0;
        gNotResumed = 0;
        switch (GetParam().Fail) {
        case EFail::CreateProgram: gFailingCreate = 1; break;
        case EFail::CreateMonitor: gFailingCreate = 2; break;
        case EFail::CreateQueue: gFailingCreate = 3; break;
        case EFail::Resume: gAdisThreadRoutines.Resume = &FailingResume; break;
        case EFail::Wait: gAdisThreadRoutines.Wait = &FailingWait; break;
        }
        gAdisThreadRoutines.Create = &FailingCreate;
    }
    void TearDown() override
    {
        AdisBridge::TearDown();
        gAdisThreadRoutines = TAdisThreadRoutines();
    }
};

TEST_P(AdisBridgeThreadFailure, IsLoggedStartsNothingFurtherAndNeverHangs)
{
    const TCase& c = GetParam();
    std::atomic<bool> ran{false};
    TGate go;
    uint32_t found = 99;
    gScript = [&] {
        ran = true;
        gJournal.Add("ran");
        go.Wait();
        CobAdisGetApplication(&found);
        return 0;
    };
    Start();
    if (c.Runs) {
        ASSERT_TRUE(gJournal.WaitFor("ran"));
        EXPECT_EQ(gJournal.CountOf("request-exit"), 0);
        go.Open();
        ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    } else if (c.Ends) {
        // The session ends while a program that did start is still held.
        ASSERT_TRUE(gJournal.WaitFor("request-exit"));
        go.Open();
    } else {
        // The close returns: no companion is waited for that never started.
        Close();
        go.Open();
    }
    // A thread left suspended runs now and ends without the program.
    if (const uint32_t thread = gNotResumed.load()) {
        EXPECT_EQ(CBL_THREAD_RESUME(thread), 0);
    }
    EXPECT_TRUE(cobrt::wait_for_threads(kBound));

    EXPECT_EQ(gCreates.load(), c.Creates);
    const std::string log = ReadLog();
    EXPECT_NE(log.find(std::string(c.Line) + "\n"), std::string::npos) << log;
    if (c.Fail != EFail::Wait) {
        EXPECT_EQ(log.find("Couldn't wait on thread"), std::string::npos) << log;
    }
    if (c.Runs) {
        EXPECT_EQ(found, FApplication.id);
    } else if (c.Fail == EFail::Wait) {
        EXPECT_NE(found, FApplication.id);
    } else {
        EXPECT_FALSE(ran.load());
    }
    if (!c.Ends) {
        EXPECT_EQ(gJournal.CountOf("request-exit"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, AdisBridgeThreadFailure,
    ::testing::Values(
        TCase{"CreateProgram", EFail::CreateProgram, "ADIS ERROR: Couldn't create thread.  Throw error", 1, false,
              false},
        TCase{"CreateMonitor", EFail::CreateMonitor, "ADIS ERROR: Couldn't create monitor thread. Throw", 2, false,
              false},
        TCase{"CreateQueue", EFail::CreateQueue, "ADIS ERROR: Couldn't create display queue thread. Throw", 3, true,
              true},
        TCase{"Resume", EFail::Resume, "ADIS ERROR: Couldn't resume thread.  Throw", 3, false, true},
        TCase{"Wait", EFail::Wait, "ADIS ERROR: Couldn't wait on thread.  Throw", 3, false, true}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

} // namespace
