// Server events: reference-counted units of work that the event queue's
// workers fire, once or on a schedule, with the handler every event names.
#pragma once

#include "om/Holders.h"
#include "om/Locks.h"

#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The object an event names as its handler; the event only counts on it.
class IOmServerEventHandler {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~IOmServerEventHandler() = default;
};

using TOmServerEventHandlerRef = TOmRefHolder<IOmServerEventHandler>;

// Hands out handler references (the default handler's, a session's).
class IOmServerEventHandlerProvider {
public:
    // Stores a counted reference to the handler into the holder.
    virtual void GetHandler(TOmServerEventHandlerRef& handler) = 0;
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;

protected:
    ~IOmServerEventHandlerProvider() = default;
};

// The handler of every event that belongs to no session: a static object
// whose AddRef and Release change nothing. Never null.
IOmServerEventHandlerProvider* OmDefaultEventHandler();

class TOmServerEvent {
public:
    explicit TOmServerEvent(const TOmServerEventHandlerRef& handler) : FHandler(handler) {}
    TOmServerEvent(const TOmServerEvent&) = delete;
    TOmServerEvent& operator=(const TOmServerEvent&) = delete;

    // The work; the base does nothing.
    virtual void Fire() {}
    // How many elementary events this one stands for.
    virtual int GetEventCount() { return 1; }
    // Drops the handler reference.
    virtual ~TOmServerEvent() = default;

    // A new event has count 0: its maker takes the first reference.
    int32_t AddRef();
    // The release that reaches 0 deletes the event.
    int32_t Release();

    // Set by the event queue when it samples a post; zero otherwise.
    void SetTimeStamp(const ACE_Time_Value& stamp);
    ACE_Time_Value GetTimeStamp() const;

private:
    std::atomic<int32_t> FRefCount{0};
    mutable std::mutex FMutex;  // over the time stamp
    ACE_Time_Value FTimeStamp = ACE_Time_Value::zero;
    TOmServerEventHandlerRef FHandler;
};

using TOmServerEventRef = TOmRefHolder<TOmServerEvent>;

// Fires its children in insertion order under its lock; a child that throws
// ends the pass.
class TOmCompositeServerEvent : public TOmServerEvent {
public:
    // Stores a new empty composite with one reference for the caller into `event`.
    static void Create(TOmRefHolder<TOmCompositeServerEvent>& event, const TOmServerEventHandlerRef& handler);

    void Fire() override;
    // The sum of the children's counts.
    int GetEventCount() override;
    void Add(TOmServerEventRef child);
    ~TOmCompositeServerEvent() override;

private:
    using TOmServerEvent::TOmServerEvent;

    TOmRecursiveLock FLock;
    std::vector<TOmServerEventRef> FChildren;
};

using TOmCompositeServerEventRef = TOmRefHolder<TOmCompositeServerEvent>;

// Calls a member function of a counted target; the event keeps the target alive.
template <class T>
class TOmMemberEvent : public TOmServerEvent {
public:
    using TMember = void (T::*)();

    TOmMemberEvent(const TOmServerEventHandlerRef& handler, T* target, TMember member)
        : TOmServerEvent(handler), FTarget(target), FMember(member)
    {
    }

    void Fire() override
    {
        TOmRefHolder<T> target(FTarget);
        if (target)
            (target.Get()->*FMember)();
    }

private:
    TOmRefHolder<T> FTarget;
    TMember FMember;
};

// As TOmMemberEvent for a member taking a text: each firing passes a fresh copy.
template <class T>
class TOmMemberTextEvent : public TOmServerEvent {
public:
    using TMember = void (T::*)(std::string);

    TOmMemberTextEvent(const TOmServerEventHandlerRef& handler, T* target, TMember member, std::string text)
        : TOmServerEvent(handler), FTarget(target), FMember(member), FText(std::move(text))
    {
    }

    void Fire() override
    {
        TOmRefHolder<T> target(FTarget);
        if (target)
            (target.Get()->*FMember)(std::string(FText));
    }

private:
    TOmRefHolder<T> FTarget;
    TMember FMember;
    const std::string FText;
};

// Store a new member event with one reference for the caller into `event`.
// A null target is allowed (the event then calls nothing).
template <class T>
void OmMakeMemberEvent(TOmServerEventRef& event, const TOmServerEventHandlerRef& handler, T* target,
                       typename TOmMemberEvent<T>::TMember member)
{
    event = TOmServerEventRef(new TOmMemberEvent<T>(handler, target, member));
}

template <class T>
void OmMakeMemberTextEvent(TOmServerEventRef& event, const TOmServerEventHandlerRef& handler, T* target,
                           typename TOmMemberTextEvent<T>::TMember member, std::string text)
{
    event = TOmServerEventRef(new TOmMemberTextEvent<T>(handler, target, member, std::move(text)));
}
