// An application library with no run time of its own: its entry point stores
// the handle that the test set before, as a factory made elsewhere.
#include <cstdint>

namespace {
std::uint32_t gHandle = 0;
}

extern "C" __attribute__((visibility("default"))) void SetHandle(std::uint32_t handle) { gHandle = handle; }

extern "C" __attribute__((visibility("default"))) std::int32_t StoreHandle(std::uint32_t* cell)
{
    *cell = gHandle;
    return 0;
}
