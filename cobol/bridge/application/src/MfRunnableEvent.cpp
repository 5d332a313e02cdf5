// A posted COBOL callback.
#include "cobol/MfRunnableEvent.h"

#include "cobol/MfObjectCounter.h"

#include <cobapi/cobapi.h>

namespace {
const char kClassName[] = "TMfRunnableEvent";
}

TMfRunnableEvent::TMfRunnableEvent(uint32_t callback) : FCallback(callback), FGroup(cobrt::current_group())
{
    OmMfCountCreate(kClassName);
}

TMfRunnableEvent::~TMfRunnableEvent() { OmMfCountDestroy(kClassName); }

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
}
