// Link events as the sessions make them, for the link's tests and the probe:
// a composite made with a session helper's handler whose last child is the
// posting half's completion step.
#pragma once

#include "om/SessionHelper.h"
#include "om/SessionLink.h"

#include <atomic>
#include <functional>
#include <utility>

namespace session_test {

// An event that runs a function.
class TCallEvent : public TOmServerEvent {
public:
    TCallEvent(const TOmServerEventHandlerRef& handler, std::function<void()> call)
        : TOmServerEvent(handler), FCall(std::move(call))
    {
    }
    void Fire() override { FCall(); }

private:
    std::function<void()> FCall;
};

// Owns a half: ready when told, handlers from a session helper.
class TLinkOwner : public IOmSessionLinkOwner {
public:
    TLinkOwner(TOmSessionHelper& helper, bool ready) : Ready(ready), FHelper(helper) {}
    bool IsReady() override { return Ready.load(); }
    // Asked once for each event the half starts; no handler while going.
    void GetHandler(TOmServerEventHandlerRef& handler) override
    {
        ++Starts;
        if (!Going.load())
            FHelper.GetHandler(handler);
    }

    std::atomic<bool> Ready;
    std::atomic<bool> Going{false};
    std::atomic<int> Starts{0};

private:
    TOmSessionHelper& FHelper;
};

// One half with its owner.
struct THalf {
    THalf(TOmSessionHelper& helper, bool ready = true) : Owner(helper, ready), Link(&Owner) {}
    TLinkOwner Owner;
    TOmSessionLink Link;
};

// Posts body, then `beforeDone` and the half's completion step, as one
// composite made with the helper's handler.
inline void PostToHalf(TOmSessionHelper& helper, TOmSessionLink& half, std::function<void()> body,
                       std::function<void()> beforeDone = {})
{
    TOmServerEventHandlerRef handler;
    helper.GetHandler(handler);
    TOmCompositeServerEventRef composite;
    TOmCompositeServerEvent::Create(composite, handler);
    composite->Add(TOmServerEventRef(new TCallEvent(handler, std::move(body))));
    composite->Add(TOmServerEventRef(new TCallEvent(handler, [&half, beforeDone = std::move(beforeDone)] {
        if (beforeDone)
            beforeDone();
        half.OnEventDone();
    })));
    half.Post(TOmServerEventRef(composite.Get()));
}

}  // namespace session_test
