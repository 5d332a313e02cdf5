// A library found by name: CALL "cobrt-testlib-prog" after the library was loaded.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t cobrt0testlib0prog(void* p) {
  return p ? *static_cast<std::int32_t*>(p) * 2 : 11;
}
