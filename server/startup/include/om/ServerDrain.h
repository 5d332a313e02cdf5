// The drain: a server that is to stop without refusing a login or cutting a
// session. From its start the health checks are answered "draining", so a
// balancer sends new clients to the other servers; the sessions open go on,
// and clients that still come are served. The server stops once no session
// is open and no client has come for the quiet time (which also gives the
// balancer's checks the time to take the server out), or at the deadline:
// then every session whose application parks is parked (its user told that
// a new login goes on with it; the session manager's parking is given to the
// drain at the start through OmSetDrainParking), and the stop ends the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct TOmDrainSettings {
    std::chrono::milliseconds Quiet{5000};
    std::chrono::milliseconds Deadline{300000};
};

// What the drain reads and does, given by the server (and by the tests).
struct TOmDrainProbes {
    // Client connections open now, health checks aside.
    std::function<int64_t()> SessionsOpen;
    // Client connections accepted so far, health checks aside.
    std::function<uint64_t()> ClientsArrived;
    // At the deadline: parks every open session that can park, each user
    // told `told`; answers how many.
    std::function<size_t(const std::string& told)> ParkAll;
    // Begins the server's stop.
    std::function<void()> Stop;
};

inline constexpr char OmDrainCategory[] = "DRAIN";
// What a user whose session the deadline parks is told.
inline constexpr char OmDrainParkedMessage[] =
    "This server is being restarted: your session has been kept. Log in again to go on where you left off.";

class TOmDrain {
public:
    explicit TOmDrain(TOmDrainProbes probes);
    // Ends the drain's thread without stopping the server.
    ~TOmDrain();
    TOmDrain(const TOmDrain&) = delete;
    TOmDrain& operator=(const TOmDrain&) = delete;

    // Begins a drain; false (and nothing changes) when one runs already.
    bool Begin(const TOmDrainSettings& settings);
    bool Draining() const;
    // "Draining for 12 s: 3 sessions open; it ends after 5 s without a new client and no session open, or in
    // 288 s." or "Not draining."
    std::string State() const;

private:
    void Run();

    const TOmDrainProbes FProbes;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FRunning = false;
    bool FQuit = false;
    TOmDrainSettings FSettings;
    std::chrono::steady_clock::time_point FBegun;
    std::thread FThread;
};

// The server's own drain.
TOmDrain& OmTheServerDrain();
// The server's drain (console's Drain, the control command's drain).
// Answers what the operator is told.
std::string OmServerDrain();
// The server's drain's state, for Stats.
std::string OmServerDrainState();
// Once the session manager can park every open session that can park: the
// drain calls it at its deadline.
void OmSetDrainParking(std::function<size_t(const std::string& told)> park);
