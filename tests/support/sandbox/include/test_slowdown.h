// How many times longer a wait may take: the sanitizer builds run several
// times slower, and their tests' time limits are four times longer
// (ombrel_test_timeout). A test scales each time bound it checks by it.
#pragma once

namespace om_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

}  // namespace om_test
