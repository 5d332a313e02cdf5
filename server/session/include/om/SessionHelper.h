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
// to its destruction. The session's own activities (its lines, and the work
// that threads running them post) make up its batches; work that reaches it
// from outside them (another session's hand-overs, the application's own
// threads) is counted apart, so that it never holds a batch open. The idle
// event is notified each time the own count returns to zero, and each time
// the outside count does while the own count is zero; under no lock of the
// helper's, so that taking a handler never waits for an idle listener.
// Activities that begin while the idle event is notified count for the next
// batch; a listener that needs the batch over asks ActivityCount.
class TOmSessionHelper final : public IOmServerEventHandlerProvider, public TOmCountedHandle<TOmSessionHelper> {
public:
    using TOmCountedHandle<TOmSessionHelper>::AddRef;
    using TOmCountedHandle<TOmSessionHelper>::Release;

    // Marks the calling thread, for the scope's life, as running the own
    // work of `helper`'s session (none, when null).
    class TActing {
    public:
        explicit TActing(const TOmSessionHelper* helper) noexcept;
        ~TActing();
        TActing(const TActing&) = delete;
        TActing& operator=(const TActing&) = delete;

    private:
        const TOmSessionHelper* const FOuter;
    };

    // Stores the counting handler into `handler`: one more own activity.
    void GetHandler(TOmServerEventHandlerRef& handler) override;
    // One more activity from outside the session's own work.
    void GetOutsideHandler(TOmServerEventHandlerRef& handler);
    // The provider's reference operations (AddRef and Release of the helper).
    void Reserved1() override { AddRef(); }
    void Reserved2() override { Release(); }

    // One more live event of the session's own; the event's handler
    // reference keeps the helper.
    void BeginActivity() { Begin(FActivities); }
    // One own live event less; at zero the idle event is notified. Never
    // throws: a listener's exception is logged. A zero reached again by a
    // listener of the idle event on its own thread does not notify again.
    void EndActivity() noexcept { End(FActivities); }

    TOmEventRef<>& IdleEvent() noexcept { return FIdleEvent; }
    // The live own events, and those from outside.
    int32_t ActivityCount();
    int32_t OutsideActivityCount();
    // Whether the calling thread runs this session's own work (TActing).
    bool ActsOnThisThread() const noexcept;

private:
    friend TOmCountedHandle<TOmSessionHelper>;
    friend TOmRefHolder<TOmSessionHelper> OmCreateSessionHelper();

    class THandler final : public IOmServerEventHandler {
    public:
        THandler(TOmSessionHelper& helper, std::atomic<int32_t>& count) : FHelper(helper), FCount(count) {}
        int32_t AddRef() override;
        int32_t Release() override;

    private:
        TOmSessionHelper& FHelper;
        std::atomic<int32_t>& FCount;
    };

    TOmSessionHelper() = default;
    ~TOmSessionHelper() = default;

    void Begin(std::atomic<int32_t>& count);
    void End(std::atomic<int32_t>& count) noexcept;

    std::atomic<int32_t> FActivities{0};
    std::atomic<int32_t> FOutside{0};
    THandler FHandler{*this, FActivities};
    THandler FOutsideHandler{*this, FOutside};
    TOmEventRef<> FIdleEvent;
};

using TOmSessionHelperRef = TOmRefHolder<TOmSessionHelper>;

// A new helper; the holder has its one reference.
TOmSessionHelperRef OmCreateSessionHelper();

// The handler provider that an application host receives: events made with
// its handlers count for the client session attached at that moment, as its
// own work on a thread that runs the session's own work and as outside work
// on any other; with no client session attached they take the default
// handler and count for none.
class TOmAppSessionContext final : public IOmServerEventHandlerProvider,
                                   public TOmCountedHandle<TOmAppSessionContext> {
public:
    using TOmCountedHandle<TOmAppSessionContext>::AddRef;
    using TOmCountedHandle<TOmAppSessionContext>::Release;

    void GetHandler(TOmServerEventHandlerRef& handler) override { TakeHandler(handler); }
    // As GetHandler; true when the handler counts as the client's own work.
    bool TakeHandler(TOmServerEventHandlerRef& handler);
    // A handler that counts as outside work of the attached client session.
    void GetOutsideHandler(TOmServerEventHandlerRef& handler);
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
