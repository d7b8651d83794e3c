#include "export/fixed_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "export/fixed_format_inline.h"

namespace csv_export {
namespace {

using fixed_inline::digits_before;

// 128-bit words hold the whole value of every single, and every product below.
__extension__ typedef unsigned __int128 u128;  // NOLINT(modernize-use-using): needs this form

// Integer digits of a value below 2^128, at least min_digits of them, at out; gives the end.
char* put_whole(char* out, u128 n, int min_digits) {
  char tmp[48];
  char* end = tmp + sizeof tmp;
  char* p = end;
  constexpr std::uint64_t chunk = 10000000000000000000u;  // 10^19
  while (n > UINT64_MAX) {
    p = digits_before(p, static_cast<std::uint64_t>(n % chunk), 19);
    n /= chunk;
    min_digits -= 19;
  }
  p = digits_before(p, static_cast<std::uint64_t>(n), min_digits);
  const auto len = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, len);
  return out + len;
}

}  // namespace

std::size_t format_fixed_reference(char* out, double v, fixed_t conv) {
  const char* pattern = conv == fixed_t::four_decimals ? "%.4f"
                        : conv == fixed_t::whole       ? "%.0f"
                                                       : "%04.0f";
  const int n = std::snprintf(out, fixed_capacity, pattern, v);
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < fixed_capacity ? static_cast<std::size_t>(n)
                                                      : fixed_capacity - 1;
}

// The value is m x 2^k exactly. For k >= 0 it is a whole number, printed from 128 bits. For
// k < 0 the digits are m x 10^decimals / 2^-k rounded half to even, as glibc rounds the exact
// decimal expansion; m < 2^53 keeps the product below 2^67.
std::size_t format_fixed_exact(char* out, double v, fixed_t conv) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
  if (biased == 0x7ff) return format_fixed_reference(out, v, conv);  // infinities and NaNs

  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int k = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    k = static_cast<int>(biased) - 1075;
  }
  const int decimals = conv == fixed_t::four_decimals ? 4 : 0;
  const bool negative = (bits >> 63) != 0;
  // "%04.0f": four characters at least, the sign among them.
  const int min_whole = conv == fixed_t::time ? (negative ? 3 : 4) : 1;

  u128 whole = 0;
  std::uint64_t fraction = 0;
  if (m != 0) {
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    k += zeros;
    if (k >= 0) {
      if (static_cast<int>(std::bit_width(m)) + k > 127)
        return format_fixed_reference(out, v, conv);
      whole = static_cast<u128>(m) << k;
    } else {
      const u128 scaled = static_cast<u128>(m) * (decimals == 4 ? 10000u : 1u);
      const int shift = -k;
      u128 rounded = 0;
      if (shift < 128) {
        rounded = scaled >> shift;
        const u128 rest = scaled - (rounded << shift);
        const u128 half = static_cast<u128>(1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
      }  // else the value is below half a unit of the last digit: it rounds to 0
      if (decimals == 4) {
        // A single's product stays far below 2^64; only a double with more bits needs 128.
        if (rounded <= UINT64_MAX) {
          const auto r = static_cast<std::uint64_t>(rounded);
          whole = r / 10000;
          fraction = r % 10000;
        } else {
          whole = rounded / 10000;
          fraction = static_cast<std::uint64_t>(rounded % 10000);
        }
      } else {
        whole = rounded;
      }
    }
  }

  char* p = out;
  if (negative) *p++ = '-';
  p = put_whole(p, whole, min_whole);
  if (decimals == 4) {
    *p = '.';
    char* end = p + 5;
    digits_before(end, fraction, 4);
    p = end;
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t format_fixed(char* out, double v, fixed_t conv) {
  return format_fixed_inline(out, v, conv);
}

}  // namespace csv_export
