// The platform's start in the server: logging under "OmbrelServer", then the
// singleton manager with the configuration, the event queue and the session
// manager. OmPlatformStop (om/Singleton.h) takes them down again, and unloads
// the application hosts once the sessions have gone.
#pragma once

#include <cstdint>

// The name on each line of the server's system log.
inline constexpr char OmServerLogName[] = "OmbrelServer";

// Does nothing while the platform runs. The flag is logging's quiet flag.
void OmPlatformStart(uint8_t platformFlag);
