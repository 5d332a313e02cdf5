#include "om/ServerHealth.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> GStopping{false};
// The steady clock's time of the last call that found the user manager
// unavailable, zero while its last call succeeded.
std::atomic<std::chrono::steady_clock::rep> GUserManagerDownSince{0};

std::chrono::steady_clock::rep Now()
{
    // Never zero: zero says available.
    return std::chrono::steady_clock::now().time_since_epoch().count() | 1;
}

}  // namespace

TOmHealth OmServerHealth()
{
    if (GStopping.load())
        return TOmHealth::Stopping;
    const auto since = GUserManagerDownSince.load();
    if (since != 0 && Now() - since < std::chrono::steady_clock::duration(OmUserManagerDownHold).count())
        return TOmHealth::UserManagerUnavailable;
    return TOmHealth::Healthy;
}

const char* OmHealthText(TOmHealth health)
{
    switch (health) {
    case TOmHealth::Healthy:
        return "ok";
    case TOmHealth::Stopping:
        return "stopping";
    case TOmHealth::UserManagerUnavailable:
        return "user manager unavailable";
    }
    return "";
}

void OmHealthNoteStopping() { GStopping.store(true); }

void OmHealthNoteUserManager(bool available) { GUserManagerDownSince.store(available ? 0 : Now()); }

bool OmIsHealthRequest(const char* line)
{
    const std::size_t length = std::strlen(OmHealthRequestLine);
    return std::strncmp(line, OmHealthRequestLine, length) == 0 &&
           (line[length] == '\0' || (line[length] == '\r' && line[length + 1] == '\0'));
}

std::string OmHealthAnswerLine(TOmHealth health)
{
    return std::string("Health:") + OmHealthText(health) + "\n";
}

void OmHealthResetForTests()
{
    GStopping.store(false);
    GUserManagerDownSince.store(0);
}
