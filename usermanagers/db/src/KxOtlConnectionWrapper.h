// Database connections for the pool: the factory and the wrapper that repairs
// a connection marked disconnected before handing it out.
#pragma once

#include "OmPool.h"

#include <otl/otl.h>

#include <memory>
#include <string>

class KxOtlConnectionWrapper {
public:
    // Logs on; throws otl_exception when the logon fails.
    explicit KxOtlConnectionWrapper(const std::string& connectString);
    // Ends the session.
    ~KxOtlConnectionWrapper();
    KxOtlConnectionWrapper(const KxOtlConnectionWrapper&) = delete;
    KxOtlConnectionWrapper& operator=(const KxOtlConnectionWrapper&) = delete;

    // The connection to use. One marked disconnected is first replaced by a
    // new logon; when that fails the old one is handed out and its statement
    // fails in the database. Every attempt is logged, password masked.
    otl_connect& GetConnection();

private:
    std::string FConnectString;
    std::unique_ptr<otl_connect> FConnection;
};

class TOmDbConnectionFactory : public IOmPoolFactory {
public:
    explicit TOmDbConnectionFactory(const std::string& connectString) : FConnectString(connectString) {}
    // A new KxOtlConnectionWrapper; throws otl_exception when the logon fails.
    void* Create() override;
    void Destroy(void* item) override;

private:
    std::string FConnectString;
};

// The connection string with its password shown as "***".
std::string OmMaskConnectString(const std::string& connectString);
