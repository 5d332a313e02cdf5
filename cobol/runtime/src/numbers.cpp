// NUMVAL and the numeric moves that callers rely on.
#include <algorithm>
#include <cmath>
#include <limits>

#include "internal.hpp"

namespace cobrt {
namespace {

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
  if (p.int_digits.empty() && p.frac_digits.empty()) return std::nullopt;
  skip_blanks();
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

constexpr std::uint64_t pow10(int k) {
  std::uint64_t r = 1;
  while (k-- > 0) r *= 10;
  return r;
}

std::string zero_padded(std::uint64_t v, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && v; --i, v /= 10) out[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
  return out;
}

}  // namespace

std::optional<double> numval(std::string_view text) {
  std::optional<Parsed> p = parse(text);
  if (!p) return std::nullopt;
  // Up to 19 significant digits exactly; the rest only scale.
  std::uint64_t mantissa = 0;
  int significant = 0, scale = 0;
  auto take = [&](std::string_view digits, bool fraction) {
    for (char c : digits) {
      if (significant == 0 && c == '0') {
        if (fraction) ++scale;
        continue;
      }
      if (significant < 19) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        ++significant;
        if (fraction) ++scale;
      } else if (!fraction) {
        --scale;
      }
    }
  };
  take(p->int_digits, false);
  take(p->frac_digits, true);
  double v = static_cast<double>(mantissa);
  if (scale > 0) v = scale <= 22 ? v / static_cast<double>(std::pow(10.0L, scale)) : v / std::pow(10.0, scale);
  else if (scale < 0) v *= std::pow(10.0, -scale);
  return p->negative ? -v : v;
}

std::int32_t numval_int32(std::string_view text) {
  std::optional<Parsed> p = parse(text);
  if (!p) return 0;
  std::int64_t v = 0;
  for (char c : p->int_digits) {
    v = v * 10 + (c - '0');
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
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return zero_padded(mag % pow10(n), n);
}

std::string pic9v9(double d, int m, int k) {
  m = std::clamp(m, 0, 18);
  k = std::clamp(k, 0, 18 - m);
  const int digits = m + k;
  if (digits == 0) return {};
  if (!std::isfinite(d) || d == 0.0) return std::string(static_cast<std::size_t>(digits), '0');
  // |d| = mantissa * 2^e exactly; the digits are floor(|d| * 10^k) mod 10^(m+k).
  int exp2 = 0;
  double frac = std::frexp(std::fabs(d), &exp2);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 53));
  int e = exp2 - 53;
  const std::uint64_t modulus = pow10(digits);
  std::uint64_t result;
  if (e >= 0) {
    const std::uint64_t int_mod = pow10(m);
    if (int_mod == 1) return std::string(static_cast<std::size_t>(digits), '0');
    unsigned __int128 r = mantissa % int_mod;
    for (int i = 0; i < e; ++i) r = (r * 2) % int_mod;
    result = static_cast<std::uint64_t>(r) * pow10(k);
  } else {
    unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * pow10(k);
    result = -e >= 128 ? 0 : static_cast<std::uint64_t>((scaled >> -e) % modulus);
  }
  return zero_padded(result % modulus, digits);
}

}  // namespace cobrt
