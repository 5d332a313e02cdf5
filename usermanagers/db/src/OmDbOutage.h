// Tells when a database is lost and when it answers again: once each for
// every outage, however many connections find it lost or come back.
#pragma once

#include <chrono>
#include <mutex>

class TOmDbOutage {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // The database was found lost by a use of it begun at `since`; true when
    // that opens an outage. News older than the last come-back (a lookup
    // begun before it that fails after it, a connection idle since before it)
    // opens none, nor does news of an outage already open.
    bool Lost(TTime since);
    // A lookup was answered at `at`: true for the first answer after the
    // database was lost.
    bool Answered(TTime at);

private:
    std::mutex FLock;
    bool FDown = false;
    TTime FBackAt = TTime::min();
};
