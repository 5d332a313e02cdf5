// A posted COBOL callback.
#include "cobol/MfRunnableEvent.h"

#include "cobol/MfObjectCounter.h"
#include "cobol/MfPostedCallback.h"

#include <cobapi/cobapi.h>

#include <utility>

namespace {
// Runs a COBOL callback in the group that was current when the event was made, and finalizes a
// callback it owns once, after the run or else in the destructor.
const char kClassName[] = "TMfRunnableEvent";
}

TMfRunnableEvent::TMfRunnableEvent(uint32_t callback)
    : FCallback(callback), FGroup(cobrt::current_group()), FOwnsCallback(TMfPostedCallback::Take(callback))
{
    OmMfCountCreate(kClassName);
}

TMfRunnableEvent::~TMfRunnableEvent()
{
    if (FOwnsCallback)
        TMfPostedCallback::Finalize(FCallback);
    OmMfCountDestroy(kClassName);
}

int32_t TMfRunnableEvent::Release()
{
    const int32_t count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

void TMfRunnableEvent::Run()
{
    const cobrt::GroupScope scope(FGroup);
    CobRunnableRun(FCallback);
    // Ownership is given up before Finalize(), so the destructor does not finalize a second time.
    if (std::exchange(FOwnsCallback, false))
        TMfPostedCallback::Finalize(FCallback);
}
