// Internal consistency checks: they name the failed condition on standard
// error and change nothing else.
#pragma once

#include <string>

void RtCheckFailed(const char* condition);

inline bool RtCheck(bool ok, const char* condition) {
    if (!ok) RtCheckFailed(condition);
    return ok;
}

// Names, on standard error, a subscriber's callback that threw (the exception
// being handled) while a value of the item was delivered.
void RtReportThrowingCallback(const std::string& item);
