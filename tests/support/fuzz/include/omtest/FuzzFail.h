// A fuzz target's failed check: the reason on standard error, then an abort,
// so that libFuzzer and the replay program record the input as a fault.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace omtest {

[[noreturn]] inline void FuzzFail(const std::string& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace omtest
