#include "om/CreationGate.h"

#include "om/Configuration.h"
#include "om/EventQueue.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The leading number of an application's setting; the default below 1.
int ReadPositive(const std::string& application, const char* key, int defaultValue)
{
    const int value = std::atoi(OmGetAppConfigValue(application, key, std::to_string(defaultValue)).c_str());
    return value < 1 ? defaultValue : value;
}

}  // namespace

// --- Slot -------------------------------------------------------------------

TOmCreationSlot::TOmCreationSlot(TOmCreationSlot&& other) noexcept
    : FGate(std::exchange(other.FGate, nullptr)), FApplication(std::move(other.FApplication))
{
}

TOmCreationSlot& TOmCreationSlot::operator=(TOmCreationSlot&& other) noexcept
{
    if (this != &other) {
        Reset();
        FGate = std::exchange(other.FGate, nullptr);
        FApplication = std::move(other.FApplication);
    }
    return *this;
}

void TOmCreationSlot::Reset()
{
    if (TOmCreationGate* gate = std::exchange(FGate, nullptr))
        gate->Leave(FApplication);
}

// --- Gate -------------------------------------------------------------------

TOmCreationGate& TOmCreationGate::Instance()
{
    // Never destroyed: turns and the sweep may outlive every other object.
    static TOmCreationGate* const gate = new TOmCreationGate;
    return *gate;
}

TOmCreationGate::TLine& TOmCreationGate::LineOf(const std::string& application)
{
    const auto found = FLines.find(application);
    if (found != FLines.end())
        return found->second;
    TLine& line = FLines[application];
    line.Limit = ReadPositive(application, "MaxCreations", DefaultMaxCreations);
    line.Wait = std::chrono::seconds(ReadPositive(application, "CreationWaitSeconds", DefaultWaitSeconds));
    return line;
}

void TOmCreationGate::ForgetIfIdle(const std::string& application)
{
    const auto found = FLines.find(application);
    if (found != FLines.end() && found->second.Holding == 0 && found->second.Waits.empty())
        FLines.erase(found);
}

bool TOmCreationGate::Enter(const std::string& application, TOmCreationSlot& slot, TWaiter waiter, uint64_t& waitId)
{
    std::lock_guard guard(FLock);
    TLine& line = LineOf(application);
    if (line.Holding < line.Limit && line.Waits.empty()) {
        ++line.Holding;
        slot = TOmCreationSlot(this, application);
        return true;
    }
    waitId = ++FNextId;
    line.Waits.emplace(waitId, TWait{TClock::now() + line.Wait, std::move(waiter)});
    FWaitApplication.emplace(waitId, application);
    ScheduleSweep();
    return false;
}

void TOmCreationGate::Leave(const std::string& application)
{
    TWaiter next;
    {
        std::lock_guard guard(FLock);
        const auto found = FLines.find(application);
        if (found == FLines.end())
            return;
        TLine& line = found->second;
        --line.Holding;
        if (line.Waits.empty()) {
            ForgetIfIdle(application);
            return;
        }
        // The turn passes to the first in line.
        ++line.Holding;
        const auto first = line.Waits.begin();
        next = std::move(first->second.Waiter);
        FWaitApplication.erase(first->first);
        line.Waits.erase(first);
    }
    next(TOmCreationTurn::Granted, TOmCreationSlot(this, application));
}

void TOmCreationGate::Cancel(uint64_t waitId)
{
    TWaiter waiter;
    {
        std::lock_guard guard(FLock);
        const auto application = FWaitApplication.find(waitId);
        if (application == FWaitApplication.end())
            return;
        const std::string name = std::move(application->second);
        FWaitApplication.erase(application);
        TLine& line = FLines[name];
        const auto wait = line.Waits.find(waitId);
        waiter = std::move(wait->second.Waiter);
        line.Waits.erase(wait);
        ForgetIfIdle(name);
    }
    waiter(TOmCreationTurn::Cancelled, TOmCreationSlot());
}

void TOmCreationGate::Expire(std::chrono::steady_clock::time_point now)
{
    std::vector<TWaiter> expired;
    {
        std::lock_guard guard(FLock);
        for (auto line = FLines.begin(); line != FLines.end();) {
            auto& waits = line->second.Waits;
            // One waiting time per application: the line is in deadline order.
            while (!waits.empty() && waits.begin()->second.Deadline <= now) {
                expired.push_back(std::move(waits.begin()->second.Waiter));
                FWaitApplication.erase(waits.begin()->first);
                waits.erase(waits.begin());
            }
            if (line->second.Holding == 0 && waits.empty())
                line = FLines.erase(line);
            else
                ++line;
        }
        // No one waits: the sweep stops, so that an idle server sleeps; the
        // next wait schedules it again.
        if (FWaitApplication.empty())
            StopSweep();
    }
    for (TWaiter& waiter : expired)
        waiter(TOmCreationTurn::TimedOut, TOmCreationSlot());
}

void TOmCreationGate::StopSweep()
{
    if (!FSweep)
        return;
    OmCancelServerEvent(FSweep.Get());
    FSweep.Reset();
}

void TOmCreationGate::ScheduleSweep()
{
    // Once while anyone waits.
    if (FSweep)
        return;
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    OmMakeMemberEvent(FSweep, handler, this, &TOmCreationGate::Sweep);
    OmScheduleServerEvent(FSweep.Get(), 1);
}

int TOmCreationGate::Holding(const std::string& application)
{
    std::lock_guard guard(FLock);
    const auto found = FLines.find(application);
    return found == FLines.end() ? 0 : found->second.Holding;
}

size_t TOmCreationGate::Waiting(const std::string& application)
{
    std::lock_guard guard(FLock);
    const auto found = FLines.find(application);
    return found == FLines.end() ? 0 : found->second.Waits.size();
}
