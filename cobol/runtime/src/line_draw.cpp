// The screen's line-drawing character set.
#include <cobrt/cbl.h>

#include <cstring>

namespace {

// Shape codes of code page 437's box characters 0xB3 to 0xDA: two bits per direction,
// bits 0-1 right, 2-3 left, 4-5 down, 6-7 up; 1 a single line, 2 a double one.
constexpr unsigned char kShapes[40] = {
    0x50, 0x54, 0x58, 0xA4, 0x24, 0x18, 0xA8, 0xA0, 0x28, 0x88, 0x84, 0x48, 0x14, 0x41,
    0x45, 0x15, 0x51, 0x05, 0x55, 0x52, 0xA1, 0x82, 0x22, 0x8A, 0x2A, 0xA2, 0x0A, 0xAA,
    0x4A, 0x85, 0x1A, 0x25, 0x81, 0x42, 0x12, 0x21, 0xA5, 0x5A, 0x44, 0x11};

}  // namespace

extern "C" int32_t CBL_GET_SCR_LINE_DRAW(uint8_t* function, uint8_t* table) {
  if (!function || !table || *function != 0) return 2;
  table[0] = 0;
  std::memset(table + 1, ' ', 256);
  for (int i = 0; i < 40; ++i) table[1 + kShapes[i]] = static_cast<uint8_t>(0xB3 + i);
  return 0;
}
