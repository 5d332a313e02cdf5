// printf-style formatting into a new string, with conversions beyond the C library's.
#pragma once

#include <cstdarg>
#include <string>

// Conversions: c d i o u x X e E f g G s as the C library formats them (flags,
// width, precision, "*" and the length letters hh h l ll j z L decide the argument
// type); and
//   A  double, as "%f"
//   Q  uint64_t, all decimal digits
//   W  const char16_t*, written as UTF-8
//   D  current local date and time "YYYY-MM-DD HH:MM:SS.uuuuuu" (no argument)
//   T  the time part of it (no argument)
//   t  the calling thread's identifier (no argument)
//   S  int, "signal N"
//   m  the text of errno as it was on entry (no argument)
//   p  const char*, "text: " and the text of errno on entry
//   %% a percent sign
// A null text prints "(null)". A specification cut off by the end of the format,
// or ended by a character that is no part of one, is copied as written and takes
// no argument.
std::string OmFormatString(const char* format, ...);
std::string OmFormatStringV(const char* format, va_list arguments);
