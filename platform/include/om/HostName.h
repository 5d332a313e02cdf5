// Identity of the local host.
#pragma once

#include <cstdint>
#include <string>

// The local host name; "<unknown-host>" when it cannot be read.
std::string OmGetHostName();
// The first IPv4 address of the local host name, in host byte order. Throws
// EExException when the name or its address cannot be had.
uint32_t OmGetHostAddress();
