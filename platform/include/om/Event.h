// Listener lists: a set of delegates called one after another when the event is
// notified. A listener may remove itself while it is called, may release the last
// other reference to the event and may notify other events; adding listeners,
// removing other listeners or notifying the same event from inside a notification
// raise EExLogic and change nothing.
#pragma once

#include "om/Binders.h"
#include "om/Delegate.h"
#include "om/Exceptions.h"
#include "om/Holders.h"
#include "om/Locks.h"

#include <iterator>
#include <set>
#include <string>

inline constexpr const char* OmEventAddingText = "Event: Adding listener from notification";
inline constexpr const char* OmEventRemovingText = "Event: Removing other listener in notification";
inline constexpr const char* OmEventNestedText = "Event: Nested Notifications in the same thread";

// Listeners are delegates whose invoker takes the event's arguments (by value:
// every listener gets its own copy of each text). Counted: a new event has one
// reference; the release that reaches zero deletes it.
template <typename... Args>
class TOmEvent : public TOmCountedHandle<TOmEvent<Args...>, 1> {
public:
    TOmEvent() = default;
    virtual ~TOmEvent() = default;

    using TOmCountedHandle<TOmEvent<Args...>, 1>::AddRef;
    using TOmCountedHandle<TOmEvent<Args...>, 1>::Release;

    // A listener already in the set is not added twice.
    void AddListener(const TOmDelegate& listener)
    {
        TOmLockGuard guard(FLock);
        if (FNotifying)
            throw EExLogic(OmEventAddingText);
        FListeners.insert(listener);
    }

    // Removing a listener that is not in the set does nothing.
    void RemoveListener(const TOmDelegate& listener)
    {
        TOmLockGuard guard(FLock);
        if (FNotifying && !OmDelegateEquals(listener, FCurrent))
            throw EExLogic(OmEventRemovingText);
        FListeners.erase(listener);
    }

    // Calls every listener in delegate order, holding the event's lock: other
    // threads wait for the notification to end. A listener's exception skips the
    // rest and leaves the event idle.
    void Notify(Args... args)
    {
        AddRef();
        const TReleaseOnExit keepAlive{this};  // declared first: released last
        TOmLockGuard guard(FLock);
        if (FNotifying)
            throw EExLogic(OmEventNestedText);
        FNotifying = true;
        const TClearOnExit idle{FNotifying};
        for (auto it = FListeners.begin(); it != FListeners.end();) {
            // Only the listener being called may go away during its call.
            const auto next = std::next(it);
            FCurrent = *it;
            const TOmDelegate listener = *it;
            OmInvokeDelegate<void(Args...)>(listener, args...);
            it = next;
        }
    }

private:
    struct TLess {
        bool operator()(const TOmDelegate& a, const TOmDelegate& b) const noexcept { return OmDelegateLess(a, b); }
    };
    struct TReleaseOnExit {
        TOmEvent* Event;
        ~TReleaseOnExit() { Event->Release(); }
    };
    struct TClearOnExit {
        bool& Flag;
        ~TClearOnExit() { Flag = false; }
    };

    bool FNotifying = false;
    TOmDelegate FCurrent{};
    std::set<TOmDelegate, TLess> FListeners;
    TOmRecursiveLock FLock;
};

// Owns one reference to a new, empty event.
template <typename... Args>
class TOmEventRef {
public:
    TOmEventRef() : FEvent(new TOmEvent<Args...>) {}
    ~TOmEventRef() { FEvent->Release(); }
    TOmEventRef(const TOmEventRef&) = delete;
    TOmEventRef& operator=(const TOmEventRef&) = delete;

    TOmEvent<Args...>* Get() const noexcept { return FEvent; }
    TOmEvent<Args...>* operator->() const noexcept { return FEvent; }
    TOmEvent<Args...>& operator*() const noexcept { return *FEvent; }

private:
    TOmEvent<Args...>* FEvent;
};

// A listener calling target->method(arguments); a null target gives a delegate
// that is not set.
template <typename T, typename R, typename... Params>
TOmDelegate OmMakeSessionDelegate(T* target, R (T::*method)(Params...)) noexcept
{
    return OmMakeDelegate(target, method);
}

// A listener calling a plain function.
template <typename R, typename... Params>
TOmDelegate OmMakeSessionDelegate(R (*function)(Params...)) noexcept
{
    return OmMakeDelegate(function);
}

// A listener of an event with one C string argument that calls a method taking a
// text made from it.
template <typename T, typename R>
TOmDelegate OmMakeSessionTextDelegate(T* target, R (T::*method)(std::string)) noexcept
{
    TOmDelegate delegate;
    if (target != nullptr)
        OmBindMemberDelegate(delegate, target, method);
    return delegate;
}
