// The object-counter hook.
#include "cobol/MfObjectCounter.h"

#include <om/ObjectCounter.h>

#include <atomic>

namespace {
std::atomic<IOmObjectCounter*> gCounter{nullptr};
}

void OmMfSetObjectCounter(IOmObjectCounter* counter) { gCounter.store(counter); }

void OmMfCountCreate(const char* className)
{
    // The pointer is loaded once for both the test and the call, so a counter reset to null by
    // another thread in between is not dereferenced.
    if (IOmObjectCounter* counter = gCounter.load())
        counter->CountCreate(className);
}

void OmMfCountDestroy(const char* className)
{
    if (IOmObjectCounter* counter = gCounter.load())
        counter->CountDestroy(className);
}
