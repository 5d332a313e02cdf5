/*
 * Flips one down flag under a mutex, so of several threads reporting the same change only one gets
 * true.
 */
#include "OmDbOutage.h"

bool TOmDbOutage::Lost(TTime since)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (FDown || since < FBackAt)
        return false;
    FDown = true;
    return true;
}

bool TOmDbOutage::Answered(TTime at)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (!FDown)
        return false;
    FDown = false;
    FBackAt = at;
    return true;
}
