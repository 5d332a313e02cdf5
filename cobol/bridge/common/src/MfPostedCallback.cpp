// Callbacks made for one posted event.
#include "cobol/MfPostedCallback.h"

#include <utility>

namespace {
// The callback of the innermost scope on this thread, 0 once taken.
thread_local uint32_t tPending = 0;
} // namespace

TMfPostedCallback::TMfPostedCallback(cobrt::Ref callback)
    : FCallback(callback.id), FOuter(std::exchange(tPending, callback.id))
{
}

TMfPostedCallback::~TMfPostedCallback()
{
    const bool untaken = tPending == FCallback;
    tPending = FOuter;
    if (untaken)
        Finalize(FCallback);
}

bool TMfPostedCallback::Take(uint32_t callback)
{
    if (callback == 0 || tPending != callback)
        return false;
    tPending = 0;
    return true;
}

void TMfPostedCallback::Finalize(uint32_t callback)
{
    const cobrt::Ref ref(callback);
    if (cobrt::alive(ref))
        cobrt::invoke(ref, "finalize");
}
