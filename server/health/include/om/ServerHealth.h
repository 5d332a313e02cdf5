// Whether the server can serve its applications, as a balancer's health check
// asks it on the client port and the web port: yes unless it drains or stops.
// A shared dependency that is down (the user manager's database) is a detail
// beside the answer, never the answer itself: were it, one database outage
// would take every server of a fleet out of the balance at once, applications
// that need no login with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TOmHealth { Healthy, Draining, Stopping };

// How long a user manager that could not log anyone on counts as unavailable
// without a call that succeeds.
inline constexpr std::chrono::seconds OmUserManagerDownHold{30};

TOmHealth OmServerHealth();
// "ok", "draining", "stopping".
const char* OmHealthText(TOmHealth health);
// Whether the user manager's last call (or its check of the settings) found
// that it could not log anyone on, within the hold above.
bool OmHealthUserManagerUnavailable();

// The drain has begun (true) or was called off (false).
void OmHealthNoteDraining(bool draining);
// The stop has begun: for good.
void OmHealthNoteStopping();
// The outcome of a user-manager call or of its check of the settings: false
// when it could not log anyone on (its database down, settings that cannot
// work), true when it answered.
void OmHealthNoteUserManager(bool available);

// A client connection that is no health check has come (the drain waits
// until none has for a while), and how many have so far.
void OmNoteClientArrived();
uint64_t OmClientsArrived();

// The client port: the line a health check sends before any other (a
// trailing carriage return allowed), and the answer line, with its end,
// after which the server closes the connection: "Health:ok", with the
// details after a semicolon ("Health:ok; user manager unavailable").
inline constexpr char OmHealthRequestLine[] = "HEALTH";
bool OmIsHealthRequest(const char* line);
std::string OmHealthAnswerLine(TOmHealth health);

// What a monitor reads of each application on /health.
struct TOmApplicationHealth {
    std::string Name;
    bool AsksForLogin = false;
    long long SessionsOpen = 0;
    long long SessionsParked = 0;
};
// The server's start names where the applications are read from.
void OmSetHealthApplications(std::function<std::vector<TOmApplicationHealth>()> read);
// The web port's body: {"status":"ok","userManager":"available",
// "applications":[{"name":"Hello","state":"ok","open":2,"parked":0}, …]}; an
// application that asks for a login reads "logins unavailable" while the
// user manager is unavailable.
std::string OmHealthJson(TOmHealth health);

// Tests only: back to a server that is starting.
void OmHealthResetForTests();
