/*
 * Builds an identifier text from a fresh GUID and the low 16 bits of the uptime in milliseconds.
 */
#include "om/UniqueId.h"

#include <compat/guid.h>

#include <cstdio>
#include <ctime>

namespace {

// Milliseconds since boot, wrapping as a 32-bit tick count does.
uint32_t TickCount() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

TOmUniqueId::TOmUniqueId()
{
    GUID guid{};
    CoCreateGuid(&guid);
    FText = Format(guid, TickCount());
}

std::string TOmUniqueId::Format(const GUID& guid, uint32_t tickCount)
{
    const uint8_t* b = guid.Data4;
    char text[40];
    // The fields aren't zero-padded, so the length varies: a byte 0x05 prints as "5". The longest
    // text is 20 + 1 + 8 + 1 + 8 = 38 characters, which fits with its NUL.
    std::snprintf(text, sizeof text, "%X%X%X%X-%X%X%X%X-%X%X%X%X",
                  static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), static_cast<unsigned>(tickCount & 0xFFFFu),
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    return text;
}
