// What an operator reads without the console: the sessions open and parked
// (in all and for each application), the logins refused (by cause), each
// application's click latency, the event queue's depth, the logins waiting on
// the user manager, the figures' registry (om/Figures.h: the session store's
// among them), the log's lines held back, the errors logged and the uptime.
// The SNMP agent answers them under the server's MIB, read at each request;
// the web port's /metrics in Prometheus's text format; Stats on the console
// and through the control command; and the system log has the main ones in
// one INFO line every Logs\FiguresSeconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr char OmFiguresOid[] = "1.3.6.1.4.1.32473.3.1.1.3";
inline constexpr char OmFiguresCategory[] = "FIGURES";

struct TOmApplicationFigures {
    std::string Name;
    int64_t Open = 0;
    int64_t Parked = 0;
};

struct TOmServerFigures {
    int64_t SessionsOpen = 0;
    // Sessions whose client has left, parked for their users' return.
    int64_t SessionsParked = 0;
    // Every application served, in the order they were loaded (as the
    // console's Ombrels and the agent's table list them), with its sessions.
    std::vector<TOmApplicationFigures> Applications;
    uint64_t LoginsRefused = 0;
    // Events waiting or running now.
    int64_t QueueDepth = 0;
    // Logins whose password lookup waits on the user manager (in its call or
    // for a place).
    int64_t LookupsWaiting = 0;
    bool Draining = false;
    uint64_t LinesHeldBack = 0;
    uint64_t ErrorsLogged = 0;
    int64_t UptimeSeconds = 0;
};

TOmServerFigures OmReadServerFigures();
// "Figures: 3 sessions open (Hello 2, Notes 1), 1 sessions parked (Hello 0,
// Notes 1), 5 logins refused, …"
std::string OmServerFiguresLine(const TOmServerFigures& figures);
// Stats: the figures line, the registry's counters and the click latencies,
// then every value the SNMP agent answers under the server's OID, one per line.
std::string OmServerStatsText();
// /metrics: every figure in Prometheus's text format (version 0.0.4).
std::string OmServerMetricsText(const TOmServerFigures& figures);

// Once the applications are loaded and the agent runs: the agent's leaves,
// and the thread that writes the line every `interval`.
void OmStartServerFigures(std::chrono::seconds interval);
// Ends that thread (the leaves go with the agent).
void OmStopServerFigures();
