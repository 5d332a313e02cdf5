// Database connections for the pool: the factory and the wrapper that repairs
// a connection marked disconnected before handing it out.
#pragma once

#include "OmPool.h"

#include <otl/otl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class KxOtlConnectionWrapper {
public:
    // Logs on by the deadline; throws otl_exception when the logon fails.
    // Each call on the connection answers within the time limit.
    KxOtlConnectionWrapper(const std::string& connectString, int timeLimitMs, TOmPoolDeadline deadline);
    // Ends the session.
    ~KxOtlConnectionWrapper();
    KxOtlConnectionWrapper(const KxOtlConnectionWrapper&) = delete;
    KxOtlConnectionWrapper& operator=(const KxOtlConnectionWrapper&) = delete;

    // The connection to use, its statements due by the deadline. One marked
    // disconnected is first replaced by a new logon, whose failure (the
    // database's own cause) is thrown. Attempts and repairs are logged at
    // DEBUG, password masked.
    otl_connect& GetConnection(TOmPoolDeadline deadline);

    // When the connection last handed out had served an earlier use since
    // its logon, when that use began; nothing when it was logged on for this
    // one. Only such a connection, found broken, is worth opening anew.
    std::optional<TOmPoolDeadline> PreviousUse() const { return FPreviousUse; }

private:
    std::string FConnectString;
    int FTimeLimitMs;
    std::unique_ptr<otl_connect> FConnection;
    // Uses since the last logon, and when the last one began.
    int FUses = 0;
    TOmPoolDeadline FLastUse{};
    std::optional<TOmPoolDeadline> FPreviousUse;
};

class TOmDbConnectionFactory : public IOmPoolFactory {
public:
    TOmDbConnectionFactory(const std::string& connectString, int timeLimitMs)
        : FConnectString(connectString), FTimeLimitMs(timeLimitMs)
    {
    }
    // A new KxOtlConnectionWrapper; throws otl_exception when the logon fails.
    void* Create(TOmPoolDeadline deadline) override;
    void Destroy(void* item) override;

private:
    std::string FConnectString;
    int FTimeLimitMs;
};

// The connection string with its password shown as "***".
std::string OmMaskConnectString(const std::string& connectString);
// The line that says a connection to the database is open again, password masked.
std::string OmReconnectedText(const std::string& connectString);
