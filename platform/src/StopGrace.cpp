#include "om/StopGrace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> GBegin{0};  // 0: not begun
std::atomic<Clock::rep> GProgress{0};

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

}  // namespace

void OmBeginStopGrace()
{
    Clock::rep none = 0;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (GBegin.compare_exchange_strong(none, now))
        GProgress.store(now);
}

void OmStopProgress() noexcept
{
    if (GBegin.load(std::memory_order_relaxed) == 0)
        return;
    // A grace that has run out stays so: what returns after it revives nothing.
    const Clock::time_point now = Clock::now();
    if (now < OmStopGraceDeadline())
        GProgress.store(now.time_since_epoch().count(), std::memory_order_relaxed);
}

Clock::time_point OmStopGraceDeadline()
{
    const Clock::rep begin = GBegin.load();
    if (begin == 0)
        return Clock::now() + Grace();
    const Clock::time_point bound =
        Clock::time_point(Clock::duration(begin)) + std::max<Clock::duration>(OmStopBound, Grace());
    return std::min(bound, Clock::time_point(Clock::duration(GProgress.load())) + Grace());
}

bool OmStopBegun()
{
    return GBegin.load() != 0;
}

bool OmStopGraceOver()
{
    return Clock::now() >= OmStopGraceDeadline();
}
