// The keep-alive ticks of the process host: one thread for the whole plug-in
// posts each application's periodic entry and runs it, and on every pass
// ends the children that were let go and closes connections that never
// identified themselves.
#pragma once

#include "om/EventSchedule.h"
#include "om/Semaphore.h"
#include "om/ServerEvent.h"

#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class TZtApplication;

// The periodic entry of one application; holds a reference to it.
class TZtKeepAliveEvent : public TOmServerEvent {
public:
    explicit TZtKeepAliveEvent(TZtApplication* application);
    ~TZtKeepAliveEvent() override;
    void Fire() override;

private:
    TZtApplication* const FApplication;
};

class TZtKeepAliveScheduler {
public:
    using TClock = ACE_Time_Value (*)();
    static constexpr int32_t Period = 2;  // seconds between keep-alives

    // The plug-in's scheduler, created on first use.
    static TZtKeepAliveScheduler& Instance();
    // Stops the plug-in's scheduler, if there is one; the next use makes a new one.
    static void Shutdown();
    // Takes the event out of the plug-in's scheduler, if there is one.
    static void RemoveEntry(TOmServerEvent* event);

    // Starts the thread; entries come due every `period` seconds of `clock`.
    explicit TZtKeepAliveScheduler(int32_t period = Period, TClock clock = nullptr);
    ~TZtKeepAliveScheduler();
    TZtKeepAliveScheduler(const TZtKeepAliveScheduler&) = delete;
    TZtKeepAliveScheduler& operator=(const TZtKeepAliveScheduler&) = delete;

    // Queues the event (with a reference) for the thread.
    virtual void Post(TOmServerEvent* event);
    // Schedules the event, first due one period from now.
    void Add(TOmServerEvent* event);
    void Remove(TOmServerEvent* event);
    // Ends and joins the thread and releases every entry.
    void Stop();

private:
    void Loop();
    ACE_Time_Value Now() const;

    const int32_t FPeriod;
    const TClock FClock;
    std::mutex FLock;
    std::deque<TOmServerEvent*> FPosted;
    TOmSemaphore FWakeUp{0};
    std::atomic<bool> FStop{false};
    TOmEventSchedule FSchedule;
    std::thread FThread;
};
