/*
 * Reads a pause from an environment variable once, at construction; unset or non-numeric text
 * gives 0, no pause.
 */
#include "om/TestPause.h"

#include "om/Thread.h"

#include <cstdlib>

TOmTestPause::TOmTestPause(const char* variable)
{
    const char* text = std::getenv(variable);
    FMilliseconds = text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

void TOmTestPause::operator()() const
{
    if (FMilliseconds != 0)
        OmSleep(FMilliseconds);
}
