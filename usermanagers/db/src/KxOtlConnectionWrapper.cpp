#include "KxOtlConnectionWrapper.h"

#include <om/SystemLog.h>

std::string OmMaskConnectString(const std::string& connectString)
{
    const otl_logon_parts parts = otl_split_logon(connectString);
    if (parts.password.empty())
        return connectString;
    const size_t start = static_cast<size_t>(parts.password.data() - connectString.data());
    return connectString.substr(0, start) + "***" + connectString.substr(start + parts.password.size());
}

KxOtlConnectionWrapper::KxOtlConnectionWrapper(const std::string& connectString)
    : FConnectString(connectString), FConnection(std::make_unique<otl_connect>(connectString.c_str(), 0))
{
}

KxOtlConnectionWrapper::~KxOtlConnectionWrapper() = default;

otl_connect& KxOtlConnectionWrapper::GetConnection()
{
    if (FConnection->connected)
        return *FConnection;
    const std::string target = "\"" + OmMaskConnectString(FConnectString) + "\"";
    OmLogError("KxOtlConnectionWrapper: My otl_connect is disconnected.  Attempting reconnect to " + target + ".");
    try {
        // The replaced connection is logged off whatever its flag says.
        FConnection = std::make_unique<otl_connect>(FConnectString.c_str(), 0);
    } catch (...) {
        OmLogError("KxOtlConnectionWrapper: Attempt to reconnect to " + target + " threw exception.");
    }
    if (FConnection->connected)
        OmLogError("KxOtlConnectionWrapper: Attempt to reconnect to " + target +
                   " was successful.  Connection has been reestablished.  Have a nice database.");
    else
        OmLogError("KxOtlConnectionWrapper: Attempt to reconnect to " + target +
                   " failed.  Continuing with an invalid connection.");
    return *FConnection;
}

void* TOmDbConnectionFactory::Create()
{
    return new KxOtlConnectionWrapper(FConnectString);
}

void TOmDbConnectionFactory::Destroy(void* item)
{
    delete static_cast<KxOtlConnectionWrapper*>(item);
}
