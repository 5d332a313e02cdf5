/*
 * Keeps the process-wide health state and renders it as a one-line answer or a JSON body. The Note
 * functions only store into atomics, and OmServerHealth folds the drain and stop flags into one
 * value that callers pass to a renderer. The user manager's state stays outside that value: the
 * renderers read it themselves and add it as a detail. Only the function that lists the
 * applications needs a mutex.
 */
#include "om/ServerHealth.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> GStopping{false};
std::atomic<bool> GDraining{false};
std::atomic<uint64_t> GClientsArrived{0};
// The steady clock's time of the last call that found the user manager
// unavailable, zero while its last call succeeded.
std::atomic<std::chrono::steady_clock::rep> GUserManagerDownSince{0};

struct TApplications {
    std::mutex Lock;
    std::function<std::vector<TOmApplicationHealth>()> Read;
};
// Never destroyed: a health check may come while the process exits.
TApplications& Applications()
{
    static auto* applications = new TApplications;
    return *applications;
}

std::chrono::steady_clock::rep Now()
{
    // Never zero: zero says available.
    return std::chrono::steady_clock::now().time_since_epoch().count() | 1;
}

// A JSON string's content: the names come from the settings and the hosts.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[(c >> 4) & 0xf];
            out += digits[c & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

TOmHealth OmServerHealth()
{
    // Tested first: a stop outranks the drain, even one called off later.
    if (GStopping.load())
        return TOmHealth::Stopping;
    if (GDraining.load())
        return TOmHealth::Draining;
    return TOmHealth::Healthy;
}

bool OmHealthUserManagerUnavailable()
{
    // Loaded before the clock is read, so the age cannot be negative. The state lapses once
    // OmUserManagerDownHold passes without a new failure, even if no call has succeeded.
    const auto since = GUserManagerDownSince.load();
    return since != 0 && Now() - since < std::chrono::steady_clock::duration(OmUserManagerDownHold).count();
}

const char* OmHealthText(TOmHealth health)
{
    switch (health) {
    case TOmHealth::Healthy:
        return "ok";
    case TOmHealth::Draining:
        return "draining";
    case TOmHealth::Stopping:
        return "stopping";
    }
    return "";
}

void OmHealthNoteDraining(bool draining) { GDraining.store(draining); }

void OmHealthNoteStopping() { GStopping.store(true); }

void OmNoteClientArrived() { GClientsArrived.fetch_add(1, std::memory_order_relaxed); }

uint64_t OmClientsArrived() { return GClientsArrived.load(std::memory_order_relaxed); }

// Each failure restarts the hold period; one success ends it at once.
void OmHealthNoteUserManager(bool available) { GUserManagerDownSince.store(available ? 0 : Now()); }

bool OmIsHealthRequest(const char* line)
{
    const std::size_t length = std::strlen(OmHealthRequestLine);
    // A full match must come before line[length] is read, and a CR before line[length + 1], so a
    // short line is never read past its terminator.
    return std::strncmp(line, OmHealthRequestLine, length) == 0 &&
           (line[length] == '\0' || (line[length] == '\r' && line[length + 1] == '\0'));
}

std::string OmHealthAnswerLine(TOmHealth health)
{
    return std::string("Health:") + OmHealthText(health) +
           (OmHealthUserManagerUnavailable() ? "; user manager unavailable" : "") + "\n";
}

void OmSetHealthApplications(std::function<std::vector<TOmApplicationHealth>()> read)
{
    TApplications& applications = Applications();
    std::lock_guard guard(applications.Lock);
    applications.Read = std::move(read);
}

std::string OmHealthJson(TOmHealth health)
{
    std::function<std::vector<TOmApplicationHealth>()> read;
    {
        TApplications& applications = Applications();
        std::lock_guard guard(applications.Lock);
        // Copied so that the call below runs outside the lock; a function that itself called
        // OmSetHealthApplications would otherwise deadlock. A replaced function may therefore
        // still be running, and what it captures must outlive that call.
        read = applications.Read;
    }
    // Read once so that the top-level field and the applications' states agree.
    const bool userManagerDown = OmHealthUserManagerUnavailable();
    std::string json = std::string("{\"status\":\"") + OmHealthText(health) + "\",\"userManager\":\"" +
                       (userManagerDown ? "unavailable" : "available") + "\",\"applications\":[";
    bool first = true;
    for (const TOmApplicationHealth& app : read ? read() : std::vector<TOmApplicationHealth>{}) {
        json += std::string(first ? "" : ",") + "{\"name\":\"" + Escaped(app.Name) + "\",\"state\":\"" +
                (app.AsksForLogin && userManagerDown ? "logins unavailable" : "ok") +
                "\",\"open\":" + std::to_string(app.SessionsOpen) + ",\"parked\":" + std::to_string(app.SessionsParked) +
                "}";
        first = false;
    }
    return json + "]}\n";
}

void OmHealthResetForTests()
{
    GStopping.store(false);
    GDraining.store(false);
    GUserManagerDownSince.store(0);
    // With an empty function OmHealthJson lists no applications.
    OmSetHealthApplications({});
}
