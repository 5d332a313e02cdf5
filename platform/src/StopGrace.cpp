#include "om/StopGrace.h"

#include "om/Locks.h"
#include "om/SystemLog.h"

#include <atomic>
#include <cstdlib>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> GDeadline{0};  // 0: not begun

// Tests only: OMBREL_TEST_STOP_GRACE_MS stretches the grace for a test that
// must see a call return within it on a busy machine.
Clock::duration Grace()
{
    static const Clock::duration grace = [] {
        const char* text = std::getenv("OMBREL_TEST_STOP_GRACE_MS");
        const unsigned long ms = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
        return ms != 0 ? Clock::duration(std::chrono::milliseconds(ms)) : Clock::duration(OmStopGrace);
    }();
    return grace;
}

struct TStopCalls {
    TOmMutex Lock;
    std::map<unsigned long, std::string> Running;
    unsigned long Next = 0;
};

// Never destroyed: a stop call left running ends it after the process's exit began.
TStopCalls& StopCalls()
{
    static auto* calls = new TStopCalls;
    return *calls;
}

}  // namespace

void OmBeginStopGrace()
{
    Clock::rep none = 0;
    GDeadline.compare_exchange_strong(none, (Clock::now() + Grace()).time_since_epoch().count());
}

Clock::time_point OmStopGraceDeadline()
{
    const Clock::rep deadline = GDeadline.load();
    return deadline != 0 ? Clock::time_point(Clock::duration(deadline)) : Clock::now() + Grace();
}

TOmStopCallScope::TOmStopCallScope(const std::string& application)
{
    TStopCalls& calls = StopCalls();
    TOmMutexGuard guard(calls.Lock);
    FId = calls.Next++;
    calls.Running.emplace(FId, application);
}

TOmStopCallScope::~TOmStopCallScope()
{
    TStopCalls& calls = StopCalls();
    TOmMutexGuard guard(calls.Lock);
    calls.Running.erase(FId);
}

void OmLogStopCallsStillRunning(const char* category)
{
    TStopCalls& calls = StopCalls();
    TOmMutexGuard guard(calls.Lock);
    for (const auto& [id, application] : calls.Running)
        OmLogWarning(category, "The application " + application +
                                   " did not return from its stop in time: it is left to the end of the process.");
}
