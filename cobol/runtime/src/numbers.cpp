// NUMVAL and the numeric moves that callers rely on.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "internal.hpp"

namespace cobrt {
namespace {

// Turns COBOL numeric text into numbers and numbers into fixed-width digit strings. Text goes
// through parse, which checks the whole string and hands back a sign and two runs of digits;
// numval and numval_int32 then convert these by their own rules. The digit runs are views into the
// caller's text and are valid only as long as it is. In the other direction, pic9 and pic9v9 drop
// the sign and cut whatever does not fit the picture.
struct Parsed {
  bool negative = false;
  std::string_view int_digits;
  std::string_view frac_digits;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// blanks [sign blanks] digits[.digits] blanks [sign | CR | DB] blanks; one sign at most.
std::optional<Parsed> parse(std::string_view s) {
  s = s.substr(0, detail::z_length(s.data(), s.size()));
  Parsed p;
  std::size_t i = 0, n = s.size();
  auto skip_blanks = [&] {
    while (i < n && s[i] == ' ') ++i;
  };
  skip_blanks();
  bool signed_ = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    signed_ = true;
    p.negative = s[i] == '-';
    ++i;
    skip_blanks();
  }
  std::size_t start = i;
  while (i < n && is_digit(s[i])) ++i;
  p.int_digits = s.substr(start, i - start);
  if (i < n && s[i] == '.') {
    start = ++i;
    while (i < n && is_digit(s[i])) ++i;
    p.frac_digits = s.substr(start, i - start);
  }
  // "5." and ".5" pass with one run empty; a lone "." or a sign without digits does not.
  if (p.int_digits.empty() && p.frac_digits.empty()) return std::nullopt;
  skip_blanks();
  // After a leading sign a trailing one is not consumed, so "+5-" stops short of the end and is
  // refused below.
  if (i < n && !signed_) {
    if (s[i] == '+' || s[i] == '-') {
      p.negative = s[i] == '-';
      ++i;
    } else if (i + 1 < n && ((upper(s[i]) == 'C' && upper(s[i + 1]) == 'R') ||
                             (upper(s[i]) == 'D' && upper(s[i + 1]) == 'B'))) {
      p.negative = true;
      i += 2;
    }
    skip_blanks();
  }
  if (i != n) return std::nullopt;
  return p;
}

// The result fits 64 bits up to k = 19; pic9 asks for 18 at most.
constexpr std::uint64_t pow10(int k) {
  std::uint64_t r = 1;
  while (k-- > 0) r *= 10;
  return r;
}

// Fills from the right, so 7 in 3 digits is "007"; higher digits of a longer value are dropped.
std::string zero_padded(std::uint64_t v, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && v; --i, v /= 10) out[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
  return out;
}

}  // namespace

std::optional<double> numval(std::string_view text) {
  std::optional<Parsed> p = parse(text);
  if (!p) return std::nullopt;
  // Only validated digits reach the conversion, which rounds to the nearest double.
  std::string digits;
  digits.reserve(p->int_digits.size() + p->frac_digits.size() + 3);
  // ".5" becomes "0.5".
  digits.append(p->int_digits.empty() ? std::string_view("0") : p->int_digits);
  if (!p->frac_digits.empty()) digits.append(".").append(p->frac_digits);
  double v = 0;
  // Out of range covers both ends and leaves v unset by the conversion. A nonzero integer digit
  // means too large, which gives the largest double; otherwise the value was too small and gives
  // 0.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed).ec ==
      std::errc::result_out_of_range)
    v = p->int_digits.find_first_not_of('0') != std::string_view::npos ? std::numeric_limits<double>::max() : 0.0;
  return p->negative ? -v : v;
}

// Drops the fraction, so "-2.9" gives -2. Text that does not parse gives 0, and values out of
// range go to the nearest limit.
std::int32_t numval_int32(std::string_view text) {
  std::optional<Parsed> p = parse(text);
  if (!p) return 0;
  std::int64_t v = 0;
  for (char c : p->int_digits) {
    v = v * 10 + (c - '0');
    // Stopping just past 2^32 keeps v far from 64-bit overflow however long the text is, and v is
    // already beyond both limits.
    if (v > (std::int64_t(1) << 32)) break;  // clamped below
  }
  if (p->negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::string edited_integer(std::int64_t v) { return std::to_string(v); }

std::string pic9(std::int64_t v, int n) {
  n = std::clamp(n, 1, 18);
  // Negating as unsigned also works for the smallest int64, whose magnitude has no signed form.
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  // Keeps the low n digits: -1234 with n = 3 gives "234".
  return zero_padded(mag % pow10(n), n);
}

std::string pic9v9(double d, int m, int k) {
  m = std::clamp(m, 0, 18);
  // Integer places come first; m = 10 and k = 12 leave k = 8.
  k = std::clamp(k, 0, 18 - m);
  std::string out(static_cast<std::size_t>(m + k), '0');
  if (!std::isfinite(d)) return out;
  // The shortest decimal that reads back as d (0.3 is 0.3, not 0.29999...), cut to the picture.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  if (ec != std::errc()) return out;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = text.find('e');
  int exponent = 0;
  // from_chars takes a '-' but not a '+', so a plus is stepped over.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  std::string digits(text.substr(0, e));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  // Position p of the picture holds the digit of 10^(m-1-p); digits[0] is that of 10^exponent.
  for (int p = 0; p < m + k; ++p) {
    // For 12.5 with m = 3 and k = 2, digits is "125" and exponent 1. The indexes run from -1 to 3,
    // the two outside digits stay '0', and the result is "01250".
    const long long index = static_cast<long long>(exponent) - (m - 1 - p);
    if (index >= 0 && index < static_cast<long long>(digits.size()))
      out[static_cast<std::size_t>(p)] = digits[static_cast<std::size_t>(index)];
  }
  return out;
}

}  // namespace cobrt
