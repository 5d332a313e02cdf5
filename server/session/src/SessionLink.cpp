#include "om/SessionLink.h"

#include "om/EventQueue.h"
#include "om/TestPause.h"
#include "om/Thread.h"

#include <atomic>
#include <functional>
#include <vector>

namespace {

std::atomic<TOmSessionLink::TStartHook> GStartHook{nullptr};

}  // namespace

// Acquires the locks of two halves (one, when they are the same), the lower
// address first, and releases them in the opposite order.
class TOmSessionLink::TOrderedLocks {
public:
    TOrderedLocks(TOmSessionLink& a, TOmSessionLink& b) { Lock(a, b); }
    ~TOrderedLocks() { Unlock(); }
    TOrderedLocks(const TOrderedLocks&) = delete;
    TOrderedLocks& operator=(const TOrderedLocks&) = delete;

protected:
    TOrderedLocks() = default;

    void Lock(TOmSessionLink& a, TOmSessionLink& b)
    {
        const bool aFirst = std::less<TOmSessionLink*>()(&a, &b);
        FFirst = aFirst ? &a : &b;
        FSecond = aFirst ? &b : &a;
        FFirst->FLock.Acquire();
        if (FSecond != FFirst)
            FSecond->FLock.Acquire();
    }
    void Unlock()
    {
        if (FSecond != FFirst)
            FSecond->FLock.Release();
        FFirst->FLock.Release();
    }

private:
    TOmSessionLink* FFirst = nullptr;
    TOmSessionLink* FSecond = nullptr;
};

// Holds the locks of a half and of its partner; retries when the pairing
// changed while it waited.
class TOmSessionLink::TPairGuard : public TOrderedLocks {
public:
    explicit TPairGuard(TOmSessionLink& half)
    {
        for (;;) {
            TOmSessionLink* partner = half.FPartner.load();
            Lock(half, *partner);
            if (half.FPartner.load() == partner) {
                FPartner = partner;
                return;
            }
            Unlock();
        }
    }
    TOmSessionLink& Partner() const noexcept { return *FPartner; }

private:
    TOmSessionLink* FPartner = nullptr;
};

TOmSessionLink::TOmSessionLink(IOmSessionLinkOwner* owner) : FPartner(this), FOwner(owner) {}

TOmSessionLink::~TOmSessionLink()
{
    try {
        Separate(false);
    } catch (...) {
        // Nothing leaves a destructor; the former partner starts at its next post.
    }
    void* event;
    while (FQueue.Pop(event))
        static_cast<TOmServerEvent*>(event)->Release();
}

void TOmSessionLink::Link(TOmSessionLink& other)
{
    TOrderedLocks locks(*this, other);
    FPartner = &other;
    other.FPartner = this;
}

void TOmSessionLink::Unlink()
{
    Separate(true);
}

void TOmSessionLink::Separate(bool startThisHalf)
{
    TOmSessionLink* former = nullptr;
    TOmServerEventRef mine, theirs;
    uint64_t mineSerial = 0, theirSerial = 0;
    {
        TPairGuard pair(*this);
        former = &pair.Partner();
        if (former == this)
            return;
        former->FPartner = former;
        FPartner = this;
        if (startThisHalf)
            TakeNextLocked(mine, mineSerial);
        former->TakeNextLocked(theirs, theirSerial);
    }
    if (mine)
        Start(mine, mineSerial);
    if (theirs)
        former->Start(theirs, theirSerial);
}

void TOmSessionLink::Post(TOmServerEventRef event)
{
    if (!event)
        return;
    {
        TOmLockGuard guard(FLock);
        if (FClosed)
            return;  // the caller's reference goes back after the lock
        event->AddRef();
        try {
            FQueue.Push(event.Get());
        } catch (...) {
            event->Release();
            throw;
        }
    }
    RunNext();
}

bool TOmSessionLink::RunNext()
{
    TOmServerEventRef event;
    uint64_t serial = 0;
    {
        TPairGuard pair(*this);
        TakeNextLocked(event, serial);
    }
    if (!event)
        return false;
    Start(event, serial);
    return true;
}

void TOmSessionLink::OnEventDone()
{
    Complete(nullptr);
}

void TOmSessionLink::Close()
{
    ReleaseQueued(true);
}

void TOmSessionLink::Open()
{
    TOmLockGuard guard(FLock);
    FClosed = false;
}

void TOmSessionLink::DropQueued()
{
    ReleaseQueued(false);
}

bool TOmSessionLink::IsBusyLocked()
{
    return (FOwner != nullptr && !FOwner->IsReady()) || FBusy || FPartner.load()->FBusy;
}

void TOmSessionLink::TakeNextLocked(TOmServerEventRef& event, uint64_t& serial)
{
    if (IsBusyLocked())
        return;
    void* next;
    if (!FQueue.Pop(next))
        return;
    auto* popped = static_cast<TOmServerEvent*>(next);
    event = TOmServerEventRef(popped);
    popped->Release();  // the holder has the queue's reference now
    FBusy = true;
    serial = ++FSerial;
}

void TOmSessionLink::SetStartHookForTests(TStartHook hook) noexcept
{
    GStartHook.store(hook);
}

void TOmSessionLink::Start(const TOmServerEventRef& event, uint64_t serial)
{
    TOmSessionLink* half = this;
    TOmServerEventRef next = event;
    while (next) {
        if (const TStartHook hook = GStartHook.load(std::memory_order_relaxed))
            hook(*half);
        TOmServerEventHandlerRef handler;
        if (half->FOwner != nullptr)
            half->FOwner->GetHandler(handler);
        else
            OmDefaultEventHandler()->GetHandler(handler);
        if (handler) {
            // This thread keeps no reference: the owner's last one may be the
            // forwarding event's, and must go where the event runs, not here
            // (a host's thread posting work holds the host's locks).
            TOmServerEventRef forwarding(new TOmForwardingEvent(handler, *half, next, serial));
            handler.Reset();
            OmPostServerEvent(std::move(forwarding));
            // Tests only: holds a thread of a host's own here.
            static const TOmTestPause posted("OMBREL_TEST_LINK_POSTED_PAUSE_MS");
            if (posted.Milliseconds() != 0 && !OmIsThreadOwn())
                posted();
            return;
        }
        // The owner is going: the event is released unfired and its
        // completion step runs here, in a loop rather than a recursion, as
        // the owner may hold many.
        next.Reset();
        uint64_t started = 0;
        half = half->TakeAfter(&serial, next, started);
        serial = started;
    }
}

void TOmSessionLink::Complete(const uint64_t* serial)
{
    TOmServerEventRef next;
    uint64_t started = 0;
    TOmSessionLink* half = TakeAfter(serial, next, started);
    if (next)
        half->Start(next, started);
}

TOmSessionLink* TOmSessionLink::TakeAfter(const uint64_t* serial, TOmServerEventRef& next, uint64_t& started)
{
    TPairGuard pair(*this);
    if (serial != nullptr && (!FBusy || *serial != FSerial))
        return this;  // that event's completion step has run already
    FBusy = false;
    TOmSessionLink& partner = pair.Partner();
    if (&partner != this) {
        partner.TakeNextLocked(next, started);
        if (next)
            return &partner;
    }
    TakeNextLocked(next, started);
    return this;
}

void TOmSessionLink::ReleaseQueued(bool close)
{
    std::vector<TOmServerEvent*> dropped;
    {
        TOmLockGuard guard(FLock);
        if (close)
            FClosed = true;
        dropped.reserve(FQueue.GetCount());
        void* event;
        while (FQueue.Pop(event))
            dropped.push_back(static_cast<TOmServerEvent*>(event));
    }
    for (TOmServerEvent* event : dropped)
        event->Release();
}

TOmForwardingEvent::TOmForwardingEvent(const TOmServerEventHandlerRef& handler, TOmSessionLink& half,
                                       const TOmServerEventRef& event, uint64_t serial)
    : TOmServerEvent(handler), FEvent(event), FHalf(half), FSerial(serial)
{
}

void TOmForwardingEvent::Fire()
{
    try {
        FEvent->Fire();
    } catch (...) {
        FHalf.Complete(&FSerial);
        throw;
    }
}

int TOmForwardingEvent::GetEventCount()
{
    return FEvent->GetEventCount();
}
