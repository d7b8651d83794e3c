#pragma once

// The fast paths of format_fixed, inline for the CSV writer, whose columns each call one
// conversion with a constant conv: the compiler then keeps only that conversion's code.
// Everyone else calls format_fixed (fixed_format.h).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "export/fixed_format.h"

namespace csv_export {
namespace fixed_inline {

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of n, at least min_digits of them (zeros in front), written so that
// they end just before end; gives where they begin.
inline char* digits_before(char* end, std::uint64_t n, int min_digits) {
  char* p = end;
  while (n >= 100) {
    const std::uint64_t pair = n % 100;
    n /= 100;
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * pair, 2);
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * n, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  while (end - p < min_digits) *--p = '0';
  return p;
}

// How many decimal digits n has (1 for 0).
inline int digit_count(std::uint64_t n) {
  static constexpr std::uint64_t powers[] = {1u,
                                             10u,
                                             100u,
                                             1000u,
                                             10000u,
                                             100000u,
                                             1000000u,
                                             10000000u,
                                             100000000u,
                                             1000000000u,
                                             10000000000u,
                                             100000000000u,
                                             1000000000000u,
                                             10000000000000u,
                                             100000000000000u,
                                             1000000000000000u,
                                             10000000000000000u,
                                             100000000000000000u,
                                             1000000000000000000u,
                                             10000000000000000000u};
  const int t = static_cast<int>((std::bit_width(n | 1) * 1233) >> 12);  // about log10
  return t + 1 - (n < powers[t] ? 1 : 0);
}

// The eight decimal digits of n < 10^8 as byte values 0 to 9, the first digit in the lowest
// byte: two 4-digit halves in 32-bit lanes, each split into 2-digit and then 1-digit lanes by
// multiply-and-shift divisions (v * 10486 >> 20 is v / 100 for v < 10^4, and v * 103 >> 10 is
// v / 10 for v < 100). No lane's product reaches the next lane.
inline std::uint64_t digit_bytes(std::uint32_t n) {
  const std::uint64_t halves = (n / 10000) | (static_cast<std::uint64_t>(n % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007f0000007fu;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000fu;
  return tens | ((pairs - tens * 10) << 8);
}

inline constexpr std::uint64_t ascii_zeros = 0x3030303030303030u;
inline constexpr bool little_endian = std::endian::native == std::endian::little;

// How many of the first `most` digit bytes are leading zeros (all of them when n is 0).
inline int leading_zeros(std::uint64_t digits, int most) {
  const int zeros = digits == 0 ? 8 : std::countr_zero(digits) / 8;
  return zeros < most ? zeros : most;
}

// The digits of n, at least min_digits of them (zeros in front), at out; gives the end. Below
// 10^8 (every date, time and price column of real data) the digits are stored with one 8-byte
// copy: out must have 8 bytes of room, which every caller's buffer has (fixed_capacity).
inline char* put_digits(char* out, std::uint64_t n, int min_digits) {
  if (little_endian && n < 100000000 && min_digits <= 8) {
    const std::uint64_t digits = digit_bytes(static_cast<std::uint32_t>(n));
    const int skip = leading_zeros(digits, 8 - (min_digits > 1 ? min_digits : 1));
    const std::uint64_t text = (digits | ascii_zeros) >> (8 * skip);
    std::memcpy(out, &text, 8);
    return out + (8 - skip);
  }
  const int count = digit_count(n);
  const int width = count > min_digits ? count : min_digits;
  char* const end = out + width;
  digits_before(end, n, width);
  return end;
}

// A rounded value n (in units of the last digit shown), after an optional sign.
inline std::size_t put_rounded(char* out, bool negative, std::uint64_t n, int decimals,
                               int min_whole) {
  char* p = out;
  if (negative) *p++ = '-';
  if (decimals == 0) return static_cast<std::size_t>(put_digits(p, n, min_whole) - out);
  if (little_endian && n < 100000000) {
    // Bytes 0 to 3 are the whole part (one digit at least), bytes 4 to 7 the decimals.
    const std::uint64_t digits = digit_bytes(static_cast<std::uint32_t>(n));
    const int skip = leading_zeros(digits & 0xffffffffu, 3);
    const std::uint64_t text = digits | ascii_zeros;
    const auto whole = static_cast<std::uint32_t>(text >> (8 * skip));
    const auto fraction = static_cast<std::uint32_t>(text >> 32);
    std::memcpy(p, &whole, 4);
    p += 4 - skip;
    *p = '.';
    std::memcpy(p + 1, &fraction, 4);
    return static_cast<std::size_t>(p + 5 - out);
  }
  const auto fraction = static_cast<unsigned>(n % 10000);
  p = put_digits(p, n / 10000, 1);
  *p = '.';
  std::memcpy(p + 1, digit_pairs + 2 * std::size_t{fraction / 100}, 2);
  std::memcpy(p + 3, digit_pairs + 2 * std::size_t{fraction % 100}, 2);
  return static_cast<std::size_t>(p + 5 - out);
}

// 2^52: below it, adding and taking it away again rounds a double to a whole number, half to
// even, in the default rounding mode (never built with -ffast-math, which would fold it away).
inline constexpr double two52 = 4503599627370496.0;

}  // namespace fixed_inline

// The common case, by doubles: a value below 2^52 after scaling rounds exactly as above, and a
// single times 10^4 is exact (24 + 14 bits). Everything else goes the integer way below.
inline std::size_t format_fixed_inline(char* out, double v, fixed_t conv) {
  using namespace fixed_inline;
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const bool negative = (bits >> 63) != 0;
  const double a = negative ? -v : v;
  const int min_whole = conv == fixed_t::time ? (negative ? 3 : 4) : 1;
  if (conv == fixed_t::four_decimals) {
    const bool single_exact = (bits & ((std::uint64_t{1} << 29) - 1)) == 0;
    if (single_exact && a < two52 / 10000) {
      const double rounded = (a * 10000.0 + two52) - two52;
      return put_rounded(out, negative, static_cast<std::uint64_t>(rounded), 4, 1);
    }
  } else if (a < two52) {
    const double rounded = (a + two52) - two52;
    return put_rounded(out, negative, static_cast<std::uint64_t>(rounded), 0, min_whole);
  }
  return format_fixed_exact(out, v, conv);
}

}  // namespace csv_export
