#include "OmDbOutage.h"

void TOmDbOutage::Lost(TTime since)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (since >= FBackAt)
        FDown = true;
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
