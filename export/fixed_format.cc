#include "export/fixed_format.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace csv_export {
namespace {

// 128-bit words hold the whole value of every single, and every product below.
__extension__ typedef unsigned __int128 u128;

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of n, at least min_digits of them (zeros in front), written so that
// they end just before end; gives where they begin.
char* digits_before(char* end, std::uint64_t n, int min_digits) {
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

// How many decimal digits n has (1 for 0).
int digit_count(std::uint64_t n) {
  static constexpr std::uint64_t powers[] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u,
                                             10000000u, 100000000u, 1000000000u, 10000000000u,
                                             100000000000u, 1000000000000u, 10000000000000u,
                                             100000000000000u, 1000000000000000u,
                                             10000000000000000u, 100000000000000000u,
                                             1000000000000000000u, 10000000000000000000u};
  const int t = static_cast<int>((std::bit_width(n | 1) * 1233) >> 12);  // about log10
  return t + 1 - (n < powers[t] ? 1 : 0);
}

// The eight decimal digits of n < 10^8 as byte values 0 to 9, the first digit in the lowest
// byte: two 4-digit halves in 32-bit lanes, each split into 2-digit and then 1-digit lanes by
// multiply-and-shift divisions (v * 10486 >> 20 is v / 100 for v < 10^4, and v * 103 >> 10 is
// v / 10 for v < 100). No lane's product reaches the next lane.
std::uint64_t digit_bytes(std::uint32_t n) {
  const std::uint64_t halves = (n / 10000) | (static_cast<std::uint64_t>(n % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007f0000007fu;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000fu;
  return tens | ((pairs - tens * 10) << 8);
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030u;
constexpr bool little_endian = std::endian::native == std::endian::little;

// How many of the first `most` digit bytes are leading zeros (all of them when n is 0).
int leading_zeros(std::uint64_t digits, int most) {
  const int zeros = digits == 0 ? 8 : std::countr_zero(digits) / 8;
  return zeros < most ? zeros : most;
}

// The digits of n, at least min_digits of them (zeros in front), at out; gives the end. Below
// 10^8 (every date, time and price column of real data) the digits are stored with one 8-byte
// copy: out must have 8 bytes of room, which every caller's buffer has (fixed_capacity).
char* put_digits(char* out, std::uint64_t n, int min_digits) {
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
  char* p = end;
  while (n >= 100) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * n, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  while (p > out) *--p = '0';
  return end;
}

// A rounded value n (in units of the last digit shown), after an optional sign.
std::size_t put_rounded(char* out, bool negative, std::uint64_t n, int decimals, int min_whole) {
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
  std::memcpy(p + 1, digit_pairs + 2 * (fraction / 100), 2);
  std::memcpy(p + 3, digit_pairs + 2 * (fraction % 100), 2);
  return static_cast<std::size_t>(p + 5 - out);
}

// 2^52: below it, adding and taking it away again rounds a double to a whole number, half to
// even, in the default rounding mode (never built with -ffast-math, which would fold it away).
constexpr double two52 = 4503599627370496.0;

}  // namespace

std::size_t format_fixed_reference(char* out, double v, fixed_t conv) {
  const char* pattern = conv == fixed_t::four_decimals ? "%.4f" : conv == fixed_t::whole ? "%.0f"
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
      if (static_cast<int>(std::bit_width(m)) + k > 127) return format_fixed_reference(out, v, conv);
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

// The common case, by doubles: a value below 2^52 after scaling rounds exactly as above, and a
// single times 10^4 is exact (24 + 14 bits). Everything else goes the integer way below.
std::size_t format_fixed(char* out, double v, fixed_t conv) {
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
