/*
 * Builds each message as one complete string and hands it to a single fwrite on stderr, then
 * returns to the caller, which carries on.
 */
#include "check.h"

#include <cstdio>
#include <exception>
#include <string>

void RtCheckFailed(const char* condition) {
    const std::string line = std::string("live_data: internal check failed: ") + condition + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void RtReportThrowingCallback(const std::string& item) {
    std::string what = "an exception that is no std::exception";
    try {
        // Rethrows the exception being handled just to learn its type, so a handler must be
        // active: a bare throw without one ends in std::terminate.
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    const std::string line = "live_data: a subscriber's callback threw (" + what + ") on a value of \"" + item +
                             "\": the other subscribers got it, and this one gets the next values (said once "
                             "for each subscriber)\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}
