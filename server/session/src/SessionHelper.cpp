#include "om/SessionHelper.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <string>
#include <utility>

namespace {

constexpr char GLogCategory[] = "TOmSessionHelper";

// The helper whose idle event this thread is notifying, if any.
thread_local const TOmSessionHelper* GNotifyingIdle = nullptr;

void LogIdleFailure(const char* message) noexcept
{
    try {
        OmLogError(GLogCategory, std::string("EExException in TOmSessionHelper::EndActivity (") + message + ")");
    } catch (...) {
    }
}

}  // namespace

int32_t TOmSessionHelper::THandler::AddRef()
{
    FHelper.BeginActivity();
    return 1;
}

int32_t TOmSessionHelper::THandler::Release()
{
    FHelper.EndActivity();
    return 1;
}

void TOmSessionHelper::GetHandler(TOmServerEventHandlerRef& handler)
{
    handler = TOmServerEventHandlerRef(&FHandler);
}

void TOmSessionHelper::BeginActivity()
{
    AddRef();
    ++FActivities;
}

void TOmSessionHelper::EndActivity() noexcept
{
    // A listener of the idle event that takes and drops a handler reaches
    // zero again on this thread: the notification in progress covers it.
    const bool idle = --FActivities == 0 && GNotifyingIdle != this;
    // Notified under no lock of the helper's: idle listeners call into the
    // application session and take its locks, while applications take
    // handlers under those locks. Taking a handler therefore never waits.
    if (idle) {
        const TOmSessionHelper* const outer = std::exchange(GNotifyingIdle, this);
        try {
            FIdleEvent->Notify();
        } catch (const EExException& e) {
            LogIdleFailure(e.Message());
        } catch (...) {
            OmLogError(GLogCategory, "Unexpected exception in TOmSessionHelper::EndActivity");
        }
        GNotifyingIdle = outer;
    }
    Release();
}

int32_t TOmSessionHelper::ActivityCount()
{
    return FActivities.load();
}

TOmSessionHelperRef OmCreateSessionHelper()
{
    return TOmSessionHelperRef(new TOmSessionHelper);
}

void TOmAppSessionContext::GetHandler(TOmServerEventHandlerRef& handler)
{
    const TOmSessionHelperRef helper = SessionHelper();
    if (helper)
        helper->GetHandler(handler);
    else
        OmDefaultEventHandler()->GetHandler(handler);
}

void TOmAppSessionContext::SetSessionHelper(TOmSessionHelper* helper)
{
    TOmSessionHelperRef previous;
    {
        std::lock_guard guard(FLock);
        if (FHelper.Get() == helper)
            return;
        previous = TOmSessionHelperRef(helper);
        FHelper.Swap(previous);
    }
    // The old helper's reference goes back outside the lock.
}

TOmSessionHelperRef TOmAppSessionContext::SessionHelper()
{
    std::lock_guard guard(FLock);
    return FHelper;
}

TOmAppSessionContextRef OmCreateAppSessionContext()
{
    return TOmAppSessionContextRef(new TOmAppSessionContext);
}
