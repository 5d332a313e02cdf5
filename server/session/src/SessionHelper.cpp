#include "om/SessionHelper.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <string>
#include <utility>

namespace {

constexpr char GLogCategory[] = "TOmSessionHelper";

// The helper whose idle event this thread is notifying, if any.
thread_local const TOmSessionHelper* GNotifyingIdle = nullptr;
// The helper whose session's own work this thread runs, if any.
thread_local const TOmSessionHelper* GActing = nullptr;

void LogIdleFailure(const char* message) noexcept
{
    try {
        OmLogError(GLogCategory, std::string("EExException in TOmSessionHelper::EndActivity (") + message + ")");
    } catch (...) {
    }
}

}  // namespace

TOmSessionHelper::TActing::TActing(const TOmSessionHelper* helper) noexcept
    : FOuter(std::exchange(GActing, helper))
{
}

TOmSessionHelper::TActing::~TActing()
{
    GActing = FOuter;
}

int32_t TOmSessionHelper::THandler::AddRef()
{
    FHelper.Begin(FCount);
    return 1;
}

int32_t TOmSessionHelper::THandler::Release()
{
    FHelper.End(FCount);
    return 1;
}

void TOmSessionHelper::GetHandler(TOmServerEventHandlerRef& handler)
{
    handler = TOmServerEventHandlerRef(&FHandler);
}

void TOmSessionHelper::GetOutsideHandler(TOmServerEventHandlerRef& handler)
{
    handler = TOmServerEventHandlerRef(&FOutsideHandler);
}

void TOmSessionHelper::Begin(std::atomic<int32_t>& count)
{
    AddRef();
    ++count;
}

void TOmSessionHelper::End(std::atomic<int32_t>& count) noexcept
{
    // Outside work ends a batch only when the session has none of its own.
    // A listener of the idle event that takes and drops a handler reaches
    // zero again on this thread: the notification in progress covers it.
    const bool idle = --count == 0 && (&count == &FActivities || FActivities.load() == 0) && GNotifyingIdle != this;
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

int32_t TOmSessionHelper::OutsideActivityCount()
{
    return FOutside.load();
}

bool TOmSessionHelper::ActsOnThisThread() const noexcept
{
    return GActing == this;
}

TOmSessionHelperRef OmCreateSessionHelper()
{
    return TOmSessionHelperRef(new TOmSessionHelper);
}

bool TOmAppSessionContext::TakeHandler(TOmServerEventHandlerRef& handler)
{
    const TOmSessionHelperRef helper = SessionHelper();
    if (!helper) {
        OmDefaultEventHandler()->GetHandler(handler);
        return false;
    }
    if (helper->ActsOnThisThread()) {
        helper->GetHandler(handler);
        return true;
    }
    helper->GetOutsideHandler(handler);
    return false;
}

void TOmAppSessionContext::GetOutsideHandler(TOmServerEventHandlerRef& handler)
{
    const TOmSessionHelperRef helper = SessionHelper();
    if (helper)
        helper->GetOutsideHandler(handler);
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
