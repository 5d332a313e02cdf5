// What the server's start-up brings up for client sessions, in its order:
// the system log "OmbrelServer", the configuration, the application factory,
// the session manager, the user-manager loader (when "UserManager" is set),
// the event queue with the hosts' worker hooks and the socket server with the
// client-session factory on its connection event. Stopped in reverse order.
#pragma once

#include <cstdint>
#include <memory>

class TOmAceSocketServerReactor;

namespace omtest {

class TSessionBringUp {
public:
    TSessionBringUp();
    ~TSessionBringUp();
    TSessionBringUp(const TSessionBringUp&) = delete;
    TSessionBringUp& operator=(const TSessionBringUp&) = delete;

    // Everything up to the event queue; the registry file must be chosen.
    // Without workers the queue only collects the events posted to it: the
    // caller runs them on its own thread (RunQueuedEvents).
    void StartPlatform(bool workers = true);
    // Listens on Network\Port and, when not 0, Network\SecurePort; false
    // when a port cannot be opened.
    bool OpenSockets();
    // Stops accepting, waits up to `patienceMs` for the client sessions to
    // end, then takes down the rest; the factory's Destroy comes last.
    void Stop(int patienceMs = 10000);

private:
    std::unique_ptr<TOmAceSocketServerReactor> FServer;
    bool FPlatformStarted = false;
};

// Runs the events queued on the event queue on this thread, as a worker
// would, until none is left (what they post runs too); answers how many ran.
int RunQueuedEvents();

}  // namespace omtest
