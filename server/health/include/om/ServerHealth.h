// Whether the server takes logins, as a balancer's health check asks it on
// the client port and the web port: not once its stop has begun, nor while
// its user manager cannot log anyone on.
#pragma once

#include <chrono>
#include <string>

enum class TOmHealth { Healthy, Stopping, UserManagerUnavailable };

// How long a user manager that could not log anyone on counts as unavailable
// without a call that succeeds: then the balancer sends logins again, and the
// next one tells.
inline constexpr std::chrono::seconds OmUserManagerDownHold{30};

TOmHealth OmServerHealth();
// "ok", "stopping", "user manager unavailable".
const char* OmHealthText(TOmHealth health);

// The stop has begun: unhealthy from now on.
void OmHealthNoteStopping();
// The outcome of a user-manager call or of its check of the settings: false
// when it could not log anyone on (its database down, settings that cannot
// work), true when it answered.
void OmHealthNoteUserManager(bool available);

// The client port: the line a health check sends before any other (a
// trailing carriage return allowed), and the answer line, with its end,
// after which the server closes the connection.
inline constexpr char OmHealthRequestLine[] = "HEALTH";
bool OmIsHealthRequest(const char* line);
std::string OmHealthAnswerLine(TOmHealth health);

// Tests only: back to a server that is starting.
void OmHealthResetForTests();
