// The database user manager: per-application settings from the registry, one
// connection pool per connection string, and the password lookup through the
// configured stored procedure.
#pragma once

#include "OmDbOutage.h"
#include "OmPool.h"

#include <om/Exceptions.h>
#include <om/Locks.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

// A lookup's failure in the database, already written to the log (through
// the limit of its kind) when it is one to mend, so that the plug-in's
// boundary writes it no second time; its cause (the database's text) goes to
// the server, whose line of the refused login tells it.
class EOmDbLookupLogged : public EExException {
public:
    EOmDbLookupLogged(const std::string& message, const std::string& cause) noexcept
        : EExException(message.c_str())
    {
        std::snprintf(FCause, sizeof FCause, "%s", cause.c_str());
    }
    const char* Cause() const noexcept { return FCause; }

private:
    char FCause[MessageSize];
};

// Logged at INFO, through the limit of its kind, for a user name the database
// cannot hold: such a user is not registered, whatever the database's state.
inline constexpr char OmDbNameRefused[] = "User name refused as not registered (appname: \"";

// Told of one application's settings checked at the server's start: its
// name ("<default>" for the defaults), whether they failed, and what was found.
using TOmDbCheckReport = std::function<void(const std::string& appName, bool failed, const std::string& text)>;

struct TOmDbAppSettings {
    std::string ConnectionString;
    std::string StoredProcName;
    std::string ArrayLength;
    std::string ReturnsHexEncodedString;
    // Seconds one lookup may take in all, 1 to 600.
    std::string TimeoutSeconds;
};

// The connections to one database, and what is known of its outages.
struct TOmDbPool {
    std::unique_ptr<TOmPool> Connections;
    TOmDbOutage Outage;
};

class TOmDbUserManager {
public:
    TOmDbUserManager() = default;
    // Logs off every idle connection.
    ~TOmDbUserManager();
    TOmDbUserManager(const TOmDbUserManager&) = delete;
    TOmDbUserManager& operator=(const TOmDbUserManager&) = delete;

    // Fills `password`, empty for a user not registered (a name longer than
    // the procedure's texts allow, or not in the database's encoding, among
    // them); throws EOmDbLookupLogged (database errors), EExException (invalid
    // settings) or EExResource (missing settings).
    void GetPassword(const std::string& appName, const std::string& userName, std::string& password);

    // Cached per application name (exact bytes) for the life of the object;
    // a failed read is not cached. Throws EExResource.
    void GetSettings(const std::string& appName, TOmDbAppSettings& settings);
    // The pool of the settings' connection string and time limit, made
    // without a logon: its first connection is opened by the first lookup.
    TOmDbPool& GetPool(const TOmDbAppSettings& settings, int timeLimitMs);

    // The block that calls the procedure; throws EExException for a procedure
    // name or array length that is not allowed.
    static std::string BuildStatement(const std::string& appName, const TOmDbAppSettings& settings);
    // The time limit in milliseconds; throws EExException for one not allowed.
    static int TimeLimitMs(const std::string& appName, const TOmDbAppSettings& settings);

    // Checks the settings of <default> and of each application whose user_db
    // key holds a ConnectionString of its own (<default> is checked also when
    // none does, for the missing setting): read afresh as a login reads them,
    // then one logon within the application's time limit, logged off at once.
    // Reports each application once; logs nothing itself.
    static void CheckSettings(const TOmDbCheckReport& report);

private:
    // Throws EExResource naming a required setting that is missing.
    static void ReadSettings(const std::string& appName, TOmDbAppSettings& settings);
    // One application's check: true when its settings failed, `text` saying why.
    static bool CheckApplication(const std::string& appName, std::string& text);

    std::map<std::string, TOmDbAppSettings> FSettings;
    TOmRecursiveLock FSettingsLock;
    TOmRecursiveLock FPoolsLock;
    std::map<std::string, std::unique_ptr<TOmDbPool>> FPools;
};
