/*
 * Opens sessions for the pool and replaces a broken one on its next use. Create logs on at once;
 * GetPassword then calls GetConnection before each try of its statement and clears the connected
 * flag when the session breaks, so the next call logs on anew. Log texts built here pass through
 * the mask first.
 */
#include "KxOtlConnectionWrapper.h"

#include <om/LogLimit.h>

std::string OmMaskConnectString(const std::string& connectString)
{
    const otl_logon_parts parts = otl_split_logon(connectString);
    if (parts.password.empty())
        return connectString;
    // The password part points into connectString itself, so the pointer difference is its offset:
    // 4 characters at offset 6 keep the first 6, and the rest resumes at 10.
    const size_t start = static_cast<size_t>(parts.password.data() - connectString.data());
    return connectString.substr(0, start) + "***" + connectString.substr(start + parts.password.size());
}

std::string OmLostText(const std::string& connectString, const std::string& cause)
{
    return "KxOtlConnectionWrapper: Lost the connection to \"" + OmMaskConnectString(connectString) + "\" (" + cause +
           "): logins wait for it up to their TimeoutSeconds.";
}

std::string OmReconnectedText(const std::string& connectString)
{
    return "KxOtlConnectionWrapper: Attempt to reconnect to \"" + OmMaskConnectString(connectString) +
           "\" was successful.  Connection has been reestablished.  Have a nice database.";
}

KxOtlConnectionWrapper::KxOtlConnectionWrapper(const std::string& connectString, int timeLimitMs,
                                               TOmPoolDeadline deadline)
    : FConnectString(connectString), FTimeLimitMs(timeLimitMs),
      FConnection(std::make_unique<otl_connect>(connectString.c_str(), 0, timeLimitMs, deadline)),
      FLoggedOnAt(std::chrono::steady_clock::now()), FLastUse(FLoggedOnAt), FPreviousUse(FLoggedOnAt)
{
}

KxOtlConnectionWrapper::~KxOtlConnectionWrapper() = default;

otl_connect& KxOtlConnectionWrapper::GetConnection(TOmPoolDeadline deadline)
{
    if (!FConnection->connected) {
        OmLogLimited("DEBUG", "", "KxOtlConnectionWrapper: My otl_connect is disconnected.  Attempting reconnect to \"" +
                                      OmMaskConnectString(FConnectString) + "\".");
        // The replaced connection is logged off whatever its flag says; a
        // failed logon leaves it in place, marked, for the next attempt.
        FConnection = std::make_unique<otl_connect>(FConnectString.c_str(), 0, FTimeLimitMs, deadline);
        // GetPassword compares this time with the start of its lookup: a session logged on since
        // then gets no immediate second try.
        FLoggedOnAt = FLastUse = std::chrono::steady_clock::now();
        // That the database is back is said once for all connections, by the lookup.
        OmLogLimited("DEBUG", "", OmReconnectedText(FConnectString));
    }
    // Shifted before FLastUse is overwritten; after a new logon both times start from that logon.
    FPreviousUse = FLastUse;
    FLastUse = std::chrono::steady_clock::now();
    // A pooled session still carries the previous caller's deadline, so each hand-out sets its
    // own.
    FConnection->deadline = deadline;
    return *FConnection;
}

void* TOmDbConnectionFactory::Create(TOmPoolDeadline deadline)
{
    return new KxOtlConnectionWrapper(FConnectString, FTimeLimitMs, deadline);
}

void TOmDbConnectionFactory::Destroy(void* item)
{
    delete static_cast<KxOtlConnectionWrapper*>(item);
}
