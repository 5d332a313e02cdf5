// Internal consistency checks: they name the failed condition on standard
// error and change nothing else.
#pragma once

void RtCheckFailed(const char* condition);

inline bool RtCheck(bool ok, const char* condition) {
    if (!ok) RtCheckFailed(condition);
    return ok;
}
