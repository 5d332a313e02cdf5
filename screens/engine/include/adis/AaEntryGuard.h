// The catch-all of every exported entry: no exception crosses into the
// caller, and a broken invariant ends the served program's thread.
#pragma once

#include "adis/AaLog.h"

#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>

// Runs `body`; on a failure logs "EXCEPTION: <name>()" and runs `onFailure`.
// After a failed assertion, a run-time thread (the served program's) is ended
// with CBL_THREAD_EXIT, so a program that repeats a damaged call does not spin;
// any other thread just returns. The run time's thread end passes through.
template <class Body, class OnFailure>
void AaGuardEntry(const char* name, Body&& body, OnFailure&& onFailure)
{
    bool assertion = false;
    try {
        body();
        return;
    } catch (const cobrt::ThreadExit&) {
        throw;
    } catch (const TAaAssertFailure&) {
        assertion = true;
    } catch (...) {
    }
    try {
        AaLog("EXCEPTION: %s()\n", name);
        onFailure();
    } catch (...) {
    }
    if (assertion)
        CBL_THREAD_EXIT(1);
}

template <class Body>
void AaGuardEntry(const char* name, Body&& body)
{
    AaGuardEntry(name, std::forward<Body>(body), [] {});
}
