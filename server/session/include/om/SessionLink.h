// Pairs the work of a client session with that of its application session:
// each session owns one half; the events posted to a half run in the order
// they were posted, of two paired halves at most one event runs at a time, and
// after each one the partner's next event goes first.
#pragma once

#include "om/Locks.h"
#include "om/PointerQueue.h"
#include "om/ServerEvent.h"

#include <atomic>
#include <cstdint>

// The session that owns a half.
class IOmSessionLinkOwner {
public:
    // A half whose owner is not ready starts nothing; its events wait. Asked
    // under the link's locks: it must not wait for a lock that is held while
    // calling into the link.
    virtual bool IsReady() = 0;
    // The handler that the half's forwarding events are made with; left
    // empty when the owner is going, and the half then releases the event
    // unfired and runs its completion step in its place.
    virtual void GetHandler(TOmServerEventHandlerRef& handler) = 0;

protected:
    ~IOmSessionLinkOwner() = default;
};

// The events posted to a half end with the posting side's completion step,
// which calls OnEventDone (a composite's last child, say). Events hold their
// owner's session (and so this half) alive until they are destroyed.
class TOmSessionLink {
public:
    static constexpr uint32_t InitialQueueCapacity = 1024;

    // A null owner is always ready; its events are forwarded with the
    // default handler.
    explicit TOmSessionLink(IOmSessionLinkOwner* owner);
    // Unpairs the half and releases its queued events unfired.
    ~TOmSessionLink();
    TOmSessionLink(const TOmSessionLink&) = delete;
    TOmSessionLink& operator=(const TOmSessionLink&) = delete;

    // Pairs the two halves; nothing is started.
    void Link(TOmSessionLink& other);
    // Separates this half from its partner, then starts what waits on both.
    void Unlink();
    // Takes over the caller's reference: queued and started when allowed;
    // released unfired when the half is closed.
    void Post(TOmServerEventRef event);
    // Starts this half's next event when allowed; true when one was started.
    bool RunNext();
    // The completion step of an event of this half: the partner's next event
    // goes first, else this half's.
    void OnEventDone();
    // Refuses further events and releases the queued ones unfired.
    void Close();
    void Open();
    // Releases the queued events unfired; the half stays open.
    void DropQueued();

    TOmSessionLink* Partner() const noexcept { return FPartner.load(); }

    // For tests: runs on the starting thread after a half has taken its next
    // event and before it asks its owner for the handler, where a start
    // meets its owner's end. Null for none.
    using TStartHook = void (*)(TOmSessionLink& half);
    static void SetStartHookForTests(TStartHook hook) noexcept;

private:
    friend class TOmForwardingEvent;

    class TOrderedLocks;
    class TPairGuard;

    // Under both locks: when the half may start, marks it busy and pops its
    // next event into `event` (stays empty otherwise).
    void TakeNextLocked(TOmServerEventRef& event, uint64_t& serial);
    bool IsBusyLocked();
    // Ends the pairing, then starts what waits on the former partner and,
    // when asked, on this half.
    void Separate(bool startThisHalf);
    // Wraps the popped event and hands it to the event queue; no lock held.
    // An owner that is going gets nothing: its event is released unfired,
    // and the completion step runs in its place.
    void Start(const TOmServerEventRef& event, uint64_t serial);
    // The completion of the event started as `serial` (of any, when null).
    void Complete(const uint64_t* serial);
    // Complete's step under both locks: clears the busy mark and takes the
    // next event (the partner's first) into `next`; answers its half.
    TOmSessionLink* TakeAfter(const uint64_t* serial, TOmServerEventRef& next, uint64_t& started);
    // Pops the queued events under the lock (closing the half first when
    // asked) and releases them after it.
    void ReleaseQueued(bool close);

    TOmRecursiveLock FLock;
    bool FBusy = false;
    std::atomic<TOmSessionLink*> FPartner;
    bool FClosed = false;
    TOmPointerQueue FQueue{InitialQueueCapacity};
    IOmSessionLinkOwner* const FOwner;
    // Counts the events this half started; names the one running.
    uint64_t FSerial = 0;
};

// Fires one queued event for its half. When that event throws, the half's
// completion step runs in its place (the pair never stalls) and the exception
// passes on to the event queue.
class TOmForwardingEvent final : public TOmServerEvent {
public:
    TOmForwardingEvent(const TOmServerEventHandlerRef& handler, TOmSessionLink& half, const TOmServerEventRef& event,
                       uint64_t serial);

    void Fire() override;
    int GetEventCount() override;

private:
    TOmServerEventRef FEvent;
    TOmSessionLink& FHalf;
    const uint64_t FSerial;
};
