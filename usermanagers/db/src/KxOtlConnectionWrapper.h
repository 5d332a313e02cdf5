// Database connections for the pool: the factory and the wrapper that repairs
// a connection marked disconnected before handing it out.
#pragma once

#include "OmPool.h"

#include <otl/otl.h>

#include <chrono>
#include <memory>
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

    // When the connection handed out last was logged on (a lookup begun
    // before that found it in the pool), and when it was handed out before
    // (its logon when never).
    TOmPoolDeadline LoggedOnAt() const { return FLoggedOnAt; }
    TOmPoolDeadline PreviousUse() const { return FPreviousUse; }

private:
    std::string FConnectString;
    int FTimeLimitMs;
    std::unique_ptr<otl_connect> FConnection;
    TOmPoolDeadline FLoggedOnAt;
    TOmPoolDeadline FLastUse;
    TOmPoolDeadline FPreviousUse;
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
// The line that says the database was lost, with the cause; password masked.
std::string OmLostText(const std::string& connectString, const std::string& cause);
// The line that says a connection to the database is open again, password masked.
std::string OmReconnectedText(const std::string& connectString);
