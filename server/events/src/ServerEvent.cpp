#include "om/ServerEvent.h"

namespace {

class TOmDefaultHandler final : public IOmServerEventHandler, public IOmServerEventHandlerProvider {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void GetHandler(TOmServerEventHandlerRef& handler) override
    {
        handler = TOmServerEventHandlerRef(static_cast<IOmServerEventHandler*>(this));
    }
    void Reserved1() override {}
    void Reserved2() override {}
};

TOmDefaultHandler GDefaultHandler;

}  // namespace

IOmServerEventHandlerProvider* OmDefaultEventHandler()
{
    return &GDefaultHandler;
}

int32_t TOmServerEvent::AddRef()
{
    return ++FRefCount;
}

int32_t TOmServerEvent::Release()
{
    const int32_t count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

void TOmServerEvent::SetTimeStamp(const ACE_Time_Value& stamp)
{
    std::lock_guard guard(FMutex);
    FTimeStamp = stamp;
}

ACE_Time_Value TOmServerEvent::GetTimeStamp() const
{
    std::lock_guard guard(FMutex);
    return FTimeStamp;
}

void TOmCompositeServerEvent::Create(TOmRefHolder<TOmCompositeServerEvent>& event,
                                     const TOmServerEventHandlerRef& handler)
{
    event = TOmRefHolder<TOmCompositeServerEvent>(new TOmCompositeServerEvent(handler));
}

void TOmCompositeServerEvent::Fire()
{
    TOmLockGuard guard(FLock);
    for (const TOmServerEventRef& child : FChildren)
        child->Fire();
}

int TOmCompositeServerEvent::GetEventCount()
{
    TOmLockGuard guard(FLock);
    int count = 0;
    for (const TOmServerEventRef& child : FChildren)
        count += child->GetEventCount();
    return count;
}

void TOmCompositeServerEvent::Add(TOmServerEventRef child)
{
    if (!child)
        return;
    TOmLockGuard guard(FLock);
    FChildren.push_back(child);
}

// No lock: with the last reference gone no other thread reaches the children,
// and releasing them may end their targets (a session and its connection),
// whose teardown takes locks that other threads hold while they add children.
TOmCompositeServerEvent::~TOmCompositeServerEvent() = default;
