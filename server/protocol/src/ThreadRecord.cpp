#include "om/ThreadRecord.h"

#include "om/Configuration.h"
#include "om/ProtocolTexts.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <cstdlib>

int32_t TOmThreadRecord::Release() noexcept
{
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

void TOmThreadRecord::Bind() noexcept
{
    FBoundThread.store(OmGetCurrentThreadId(), std::memory_order_relaxed);
}

void TOmThreadRecord::SetNames(const std::string& application, const std::string& user)
{
    std::lock_guard guard(FNamesLock);
    FApplicationName = application;
    FUserName = user;
}

std::string TOmThreadRecord::ApplicationName() const
{
    std::lock_guard guard(FNamesLock);
    return FApplicationName;
}

std::string TOmThreadRecord::UserName() const
{
    std::lock_guard guard(FNamesLock);
    return FUserName;
}

bool TOmThreadRecord::EnforceThreadingModel() const
{
    if (!OmIsThreadingModelEnforced() || OmGetCurrentThreadId() == BoundThread())
        return true;
    std::string application, user;
    {
        std::lock_guard guard(FNamesLock);
        application = FApplicationName;
        user = FUserName;
    }
    OmLogError(application, "Application " + application + " (user: " + user + ") violating threading model");
    return false;
}

TOmThreadRecordRef OmCreateThreadRecord()
{
    return TOmThreadRecordRef(new TOmThreadRecord);
}

bool OmIsThreadingModelEnforced()
{
    static const bool enforced =
        std::strtol(OmGetConfigValue(om::protocol::kThreadingSection, om::protocol::kThreadingKey, "0").c_str(), nullptr,
                    10) != 0;
    return enforced;
}
