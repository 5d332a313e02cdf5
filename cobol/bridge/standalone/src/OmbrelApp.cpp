// The stand-alone event loop: one event thread, a run queue of events and a
// queue of client lines let through one at a time. A unit of work ends when
// its completion group (a session helper) has no pending unit left.
#include "cobol/StandaloneSession.h"

#include <om/SessionHelper.h>

#include <cstdio>

namespace {

void PrintEventFailure()
{
    std::fputs(OhOmbrelApp::kEventFailure, stdout);
    std::fflush(stdout);
}

} // namespace

// ---- Events ----

int32_t OmStandaloneEvent::Release()
{
    const int32_t count = FRefs.Decrement();
    if (count == 0)
        delete this;
    return count;
}

void OmStandaloneEvent::Describe(std::string& text) const
{
    char base[64];
    std::snprintf(base, sizeof base, "this=%p, FNumRefs=%d", static_cast<const void*>(this),
                  static_cast<int>(FRefs.Value()));
    text = base;
}

OmStandaloneRunnableEvent::OmStandaloneRunnableEvent(TOmServerEventHandlerRef group, IOmRunnable* runnable)
    : OmStandaloneEvent(std::move(group)), FRunnable(runnable)
{
    FRunnable->AddRef();
}

void OmStandaloneRunnableEvent::Describe(std::string& text) const
{
    OmStandaloneEvent::Describe(text);
    char event[40];
    std::snprintf(event, sizeof event, ", event=%p", static_cast<const void*>(FRunnable));
    text += event;
}

void OmStandaloneLineEvent::Run() { FSession->ProcessClientLine(FLine); }

void OmStandaloneLineEvent::Describe(std::string& text) const
{
    OmStandaloneEvent::Describe(text);
    char app[40];
    std::snprintf(app, sizeof app, ", app=%p", static_cast<const void*>(FSession));
    text += app;
    text += ", message=\"" + FLine + "\"";
}

// ---- The loop ----

OhOmbrelApp::~OhOmbrelApp()
{
    for (OmStandaloneEvent* event : FRunQueue)
        event->Release();
    for (OmStandaloneEvent* event : FLineQueue)
        event->Release();
}

void OhOmbrelApp::ThreadMain(void* argument)
{
    auto* loop = static_cast<OhOmbrelApp*>(argument);
    while (!loop->FStopping.load()) {
        loop->FWakeUp.Acquire();
        if (loop->FStopping.load())
            break;
        loop->RunOneEvent();
    }
}

void OhOmbrelApp::RunOneEvent()
{
    OmStandaloneEvent* event;
    {
        TOmLockGuard guard(FRunLock);
        if (FRunQueue.empty())
            return;
        event = FRunQueue.front();
        FRunQueue.pop_front();
        FCurrent = event;
    }
    try {
        event->Run();
    } catch (...) {
        PrintEventFailure();
    }
    {
        TOmLockGuard guard(FRunLock);
        FCurrent = nullptr;
    }
    // The last reference ends the event's unit of its group, which may end
    // the group here, on the event thread.
    event->Release();
}

void OhOmbrelApp::Enqueue(OmStandaloneEvent* event)
{
    TOmLockGuard guard(FRunLock);
    event->AddRef();
    FRunQueue.push_back(event);
    FWakeUp.Release();
}

void OhOmbrelApp::PostEvent(IOmRunnable* runnable)
{
    if (FStopping.load() || runnable == nullptr)
        return;
    OmStandaloneEvent* event = nullptr;
    {
        TOmLockGuard guard(FRunLock);
        // Work posted while an event runs belongs to that event's unit.
        if (FCurrent) {
            event = new OmStandaloneRunnableEvent(FCurrent->Group(), runnable);
            Enqueue(event);
        }
    }
    // Other work gets a group of its own, made outside the run lock: a
    // group's completion holds its listener list's lock while it takes the
    // line lock, which is taken before the run lock.
    if (!event) {
        event = new OmStandaloneRunnableEvent(NewGroup(&OhOmbrelApp::OnGroupComplete), runnable);
        Enqueue(event);
    }
    event->Release();
}

void OhOmbrelApp::RunNow(IOmRunnable* runnable)
{
    struct TRelease {
        IOmRunnable* Runnable;
        ~TRelease() { Runnable->Release(); }
    } release{runnable};
    runnable->Run();
}

void OhOmbrelApp::PostLine(std::string line)
{
    auto* event = new OmStandaloneLineEvent(NewGroup(&OhOmbrelApp::OnLineGroupComplete), std::move(line), FSession);
    {
        TOmLockGuard guard(FLineLock);
        event->AddRef();
        FLineQueue.push_back(event);
        if (FInFlight == nullptr)
            MoveNextLine();
    }
    event->Release();
}

void OhOmbrelApp::MoveNextLine()
{
    TOmLockGuard guard(FLineLock);
    // Dropping a line ends its unit, whose completion asks for the next line:
    // that request is taken up by this loop, not by a nested one.
    if (FMoving) {
        FMoveAgain = true;
        return;
    }
    FMoving = true;
    try {
        do {
            FMoveAgain = false;
            FInFlight = nullptr;
            if (FLineQueue.empty())
                break;
            OmStandaloneEvent* line = FLineQueue.front();
            FLineQueue.pop_front();
            FInFlight = line;
            const bool run = !FStopping.load();
            if (run)
                Enqueue(line);
            // When stopping, this drops the line: its group ends and its
            // response goes out.
            line->Release();
            if (run)
                break;
        } while (FMoveAgain);
    } catch (...) {
        FInFlight = nullptr;
        FMoving = false;
        throw;
    }
    FMoving = false;
}

void OhOmbrelApp::Stop()
{
    FStopping.store(true);
    FWakeUp.Release();
}

TOmServerEventHandlerRef OhOmbrelApp::NewGroup(void (OhOmbrelApp::*listener)())
{
    TOmSessionHelperRef group = OmCreateSessionHelper();
    group->IdleEvent()->AddListener(OmMakeDelegate(this, listener));
    TOmServerEventHandlerRef handle;
    group->GetHandler(handle);
    return handle;
}

void OhOmbrelApp::FinishResponse()
{
    // A response that cannot be finished leaves a silent session: end the
    // connection so that the host sees the end.
    try {
        FSession->FinishResponse();
    } catch (...) {
        PrintEventFailure();
        FSession->Abort();
    }
}

void OhOmbrelApp::OnGroupComplete()
{
    FinishResponse();
    TOmLockGuard guard(FLineLock);
    if (FInFlight == nullptr)
        MoveNextLine();
}

void OhOmbrelApp::OnLineGroupComplete()
{
    FinishResponse();
    MoveNextLine();
}
