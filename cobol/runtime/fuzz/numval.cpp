// NUMVAL on any text (up to its first NUL): the 32-bit form agrees with the
// double form; the picture moves take whatever comes out.
#include "cobrt/cobrt.hpp"
#include "omtest/FuzzFail.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<double> value = cobrt::numval(text);
    const std::int32_t whole = cobrt::numval_int32(text);
    if (!value) {
        if (whole != 0)
            omtest::FuzzFail("numval_int32 answered a number for an invalid text");
        return 0;
    }
    if (std::isnan(*value))
        omtest::FuzzFail("numval answered NaN");
    // Within 32 bits the integer part is exact in a double: both forms agree
    // unless rounding of the fraction reached the next integer.
    const double truncated = std::trunc(*value);
    if (std::fabs(truncated) < 2147483647.0 && whole != static_cast<std::int32_t>(truncated) &&
        std::fabs(*value - whole) > 1.0)
        omtest::FuzzFail("numval_int32 disagrees with numval");
    const int m = size ? data[0] % 20 : 0;
    const int k = size > 1 ? data[1] % 20 : 0;
    cobrt::pic9v9(*value, m, k);
    cobrt::pic9(whole, m);
    cobrt::edited_integer(whole);
    return 0;
}
