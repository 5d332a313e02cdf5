/*
 * Empties the server before a stop: one thread polls the probes until the sessions have ended and
 * new clients stay away, or until the deadline, and then calls the Stop probe. OmServerDrain reads
 * the settings and starts that thread through Begin; the probes given in OmTheServerDrain tie it
 * to the server's counts, the parking hook and SIGTERM. FLock guards the settings, the start time
 * and the two flags. FRunning is never cleared, so a drain once begun can't be called off or begun
 * again.
 */
#include "om/ServerDrain.h"

#include "om/Figures.h"
#include "om/OpenSession.h"
#include "om/StartSettings.h"
#include "om/ServerHealth.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <signal.h>
#include <unistd.h>

namespace {

// How often the drain looks at the sessions.
constexpr auto Look = std::chrono::milliseconds(100);
// How long the stop waits for the sessions that the deadline ended.
constexpr auto EndsBound = std::chrono::seconds(5);

std::string Seconds(std::chrono::steady_clock::duration duration)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

}  // namespace

TOmDrain::TOmDrain(TOmDrainProbes probes) : FProbes(std::move(probes)) {}

// FQuit is set under FLock, so the thread can't miss it between testing the flag and going to
// sleep. A thread still in its loop returns without parking or stopping anything; one past the
// loop is waited for.
TOmDrain::~TOmDrain()
{
    {
        std::lock_guard guard(FLock);
        FQuit = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

bool TOmDrain::Begin(const TOmDrainSettings& settings)
{
    std::lock_guard guard(FLock);
    if (FRunning || FQuit)
        return false;
    FRunning = true;
    FSettings = settings;
    FBegun = std::chrono::steady_clock::now();
    OmHealthNoteDraining(true);
    // The thread first waits for FLock, which Begin holds until it returns, so it finds the
    // settings and FBegun complete.
    FThread = std::thread([this] { Run(); });
    return true;
}

bool TOmDrain::Draining() const
{
    std::lock_guard guard(FLock);
    return FRunning;
}

std::string TOmDrain::State() const
{
    std::lock_guard guard(FLock);
    if (!FRunning)
        return "Not draining.";
    const auto since = std::chrono::steady_clock::now() - FBegun;
    // The time left is held at zero, for the deadline may have passed while the sessions are being
    // parked.
    return "Draining for " + Seconds(since) + ": " + std::to_string(FProbes.SessionsOpen()) +
           " sessions open; it ends after " + Seconds(FSettings.Quiet) +
           " without a new client and no session open, or in " +
           Seconds(std::max(std::chrono::steady_clock::duration::zero(), FSettings.Deadline - since)) + ".";
}

void TOmDrain::Run()
{
    OmMarkThreadOwn();
    std::unique_lock lock(FLock);
    uint64_t arrived = FProbes.ClientsArrived();
    // Quiet time counts from the start at the earliest. With Quiet at 30 s and the last client at
    // 50 s, the drain can end at 80 s, if no session is open then.
    auto lastArrival = FBegun;
    const auto deadline = FBegun + FSettings.Deadline;
    bool parkAll = false;
    for (;;) {
        // The wait gives up FLock while it sleeps, so State can answer. The probes in this loop
        // are called with it held and must not call back into this TOmDrain.
        if (FChanged.wait_for(lock, Look, [this] { return FQuit; }))
            return;
        const auto now = std::chrono::steady_clock::now();
        if (const uint64_t count = FProbes.ClientsArrived(); count != arrived) {
            arrived = count;
            lastArrival = now;
        }
        if (now >= deadline) {
            parkAll = true;
            break;
        }
        if (now - lastArrival >= FSettings.Quiet && FProbes.SessionsOpen() == 0)
            break;
    }
    FQuit = true;
    lock.unlock();
    if (parkAll) {
        const int64_t open = FProbes.SessionsOpen();
        const size_t parked = FProbes.ParkAll ? FProbes.ParkAll(OmDrainParkedMessage) : 0;
        // The ends run on the event queue's workers: the stop, which cuts
        // every connection left, waits for them to have told their users and
        // parked, a while at most.
        const auto bound = std::chrono::steady_clock::now() + EndsBound;
        // With 10 sessions open and 7 parked, this waits until at most 3 are open. A client
        // arriving meanwhile raises the count, and then EndsBound ends the wait.
        while (FProbes.SessionsOpen() > open - static_cast<int64_t>(parked) &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(Look / 10);
        OmFigure(TOmFigure::SessionsParkedAtDrain).Add(parked);
        OmLogInfo(OmDrainCategory,
                  parked > 0 ? "The drain's deadline has come: " + std::to_string(parked) +
                                   " sessions parked, their users told; the server stops."
                             : std::string("The drain's deadline has come: the server stops, and keeps each session "
                                           "that can park as every stop does."));
    } else {
        OmLogInfo(OmDrainCategory, "The drain is over: no session is open, and no client came for " +
                                       Seconds(FSettings.Quiet) + "; the server stops.");
    }
    FProbes.Stop();
}

namespace {

struct TServerDrain {
    std::mutex Lock;
    std::function<size_t(const std::string&)> Park;
};
TServerDrain& ServerDrainHooks()
{
    // Never destroyed: the drain's destructor at exit may wait for a thread that still takes this
    // lock.
    static auto* hooks = new TServerDrain;
    return *hooks;
}

}  // namespace

void OmSetDrainParking(std::function<size_t(const std::string& told)> park)
{
    TServerDrain& hooks = ServerDrainHooks();
    std::lock_guard guard(hooks.Lock);
    hooks.Park = std::move(park);
}

std::string OmServerDrain()
{
    if (OmServerHealth() == TOmHealth::Stopping)
        return "Error: The server stops already.";
    TOmDrainSettings settings;
    try {
        settings.Deadline = std::chrono::seconds(OmReadNumberSetting(OmDrainSetting));
        settings.Quiet = std::chrono::seconds(OmReadNumberSetting(OmDrainQuietSetting));
    } catch (const std::exception& e) {
        // The console's OmRunCommand takes an answer that starts with "Error: " as a failure, so
        // the exception's text needs this prefix.
        return std::string("Error: ") + e.what();
    }
    if (!OmTheServerDrain().Begin(settings))
        return "Error: The server drains already. " + OmTheServerDrain().State();
    const std::string line = "The server drains: health checks are answered \"draining\", so that balancers send new "
                             "clients elsewhere; it stops once no session is open and no client has come for " +
                             Seconds(settings.Quiet) + ", or in " + Seconds(settings.Deadline) +
                             " (Network\\DrainSeconds), when every session that can park is parked.";
    OmLogInfo(OmDrainCategory, line);
    return line;
}

std::string OmServerDrainState()
{
    return OmTheServerDrain().State();
}

TOmDrain& OmTheServerDrain()
{
    static TOmDrain drain(TOmDrainProbes{
        [] { return static_cast<int64_t>(OmLiveOpenSessions()); },
        [] { return OmClientsArrived(); },
        [](const std::string& told) {
            // Copied under the lock and called outside it, so a long parking doesn't hold up
            // OmSetDrainParking. With no hook set, 0 sessions count as parked.
            std::function<size_t(const std::string&)> park;
            {
                TServerDrain& hooks = ServerDrainHooks();
                std::lock_guard guard(hooks.Lock);
                park = hooks.Park;
            }
            return park ? park(told) : size_t{0};
        },
        // As a service manager's SIGTERM: the stop runs on the signal
        // thread, which also wakes the console's read.
        [] { ::kill(::getpid(), SIGTERM); }});
    return drain;
}
