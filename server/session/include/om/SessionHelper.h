// Counting a client session's live server events, and the application
// session's access to the counter of whatever client session it is attached to.
#pragma once

#include "om/Event.h"
#include "om/Holders.h"
#include "om/Locks.h"
#include "om/ServerEvent.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// A handler provider whose events count as the live events of one client
// session: each event holds the handler (one activity) from its construction
// to its destruction; the idle event is notified each time the count returns
// to zero, under no lock of the helper's, so that taking a handler never
// waits for an idle listener. Activities that begin while the idle event is
// notified count for the next batch; a listener that needs the batch over asks
// ActivityCount.
class TOmSessionHelper final : public IOmServerEventHandlerProvider, public TOmCountedHandle<TOmSessionHelper> {
public:
    using TOmCountedHandle<TOmSessionHelper>::AddRef;
    using TOmCountedHandle<TOmSessionHelper>::Release;

    // Stores the counting handler into `handler`: one more activity.
    void GetHandler(TOmServerEventHandlerRef& handler) override;
    // The provider's reference operations (AddRef and Release of the helper).
    void Reserved1() override { AddRef(); }
    void Reserved2() override { Release(); }

    // One more live event; the event's handler reference keeps the helper.
    void BeginActivity();
    // One live event less; at zero the idle event is notified. Never throws:
    // a listener's exception is logged. A zero reached again by a listener of
    // the idle event on its own thread does not notify again.
    void EndActivity() noexcept;

    TOmEventRef<>& IdleEvent() noexcept { return FIdleEvent; }
    int32_t ActivityCount();

private:
    friend TOmCountedHandle<TOmSessionHelper>;
    friend TOmRefHolder<TOmSessionHelper> OmCreateSessionHelper();

    class THandler final : public IOmServerEventHandler {
    public:
        explicit THandler(TOmSessionHelper& helper) : FHelper(helper) {}
        int32_t AddRef() override;
        int32_t Release() override;

    private:
        TOmSessionHelper& FHelper;
    };

    TOmSessionHelper() = default;
    ~TOmSessionHelper() = default;

    THandler FHandler{*this};
    std::atomic<int32_t> FActivities{0};
    TOmEventRef<> FIdleEvent;
};

using TOmSessionHelperRef = TOmRefHolder<TOmSessionHelper>;

// A new helper; the holder has its one reference.
TOmSessionHelperRef OmCreateSessionHelper();

// The handler provider that an application host receives: events made with
// its handlers count for the client session attached at that moment; with no
// client session attached they take the default handler and count for none.
class TOmAppSessionContext final : public IOmServerEventHandlerProvider,
                                   public TOmCountedHandle<TOmAppSessionContext> {
public:
    using TOmCountedHandle<TOmAppSessionContext>::AddRef;
    using TOmCountedHandle<TOmAppSessionContext>::Release;

    void GetHandler(TOmServerEventHandlerRef& handler) override;
    void Reserved1() override { AddRef(); }
    void Reserved2() override { Release(); }

    // Holds `helper` (may be null) in place of the current one; giving the
    // current one again changes nothing.
    void SetSessionHelper(TOmSessionHelper* helper);
    TOmSessionHelperRef SessionHelper();

private:
    friend TOmCountedHandle<TOmAppSessionContext>;
    friend TOmRefHolder<TOmAppSessionContext> OmCreateAppSessionContext();

    TOmAppSessionContext() = default;
    ~TOmAppSessionContext() = default;

    std::mutex FLock;
    TOmSessionHelperRef FHelper;
};

using TOmAppSessionContextRef = TOmRefHolder<TOmAppSessionContext>;

// A new context without helper; the holder has its one reference.
TOmAppSessionContextRef OmCreateAppSessionContext();
