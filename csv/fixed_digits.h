#pragma once

// The digit kernel of the fixed-point formatter, shared by its fast path (fixed_format.h) and
// its exact path (fixed_format.cc). Not for other callers: they call format_fixed.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace csv {

// The three fixed-point conversions of the CSV columns, as printf spells them.
enum class fixed_t {
  four_decimals,  // "%.4f"
  whole,          // "%.0f"
  time,           // "%04.0f": no decimals, at least four characters, zeros after any sign
};

namespace fixed_digits {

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

// From the digit bytes of a number below 10^8 (as digit_bytes gives them, on a little-endian
// host), its text with at least min_digits digits (1 to 8), stored with one 8-byte copy; gives
// the end.
inline char* put_digit_bytes(char* out, std::uint64_t digits, int min_digits) {
  const int skip = leading_zeros(digits, 8 - min_digits);
  const std::uint64_t text = (digits | ascii_zeros) >> (8 * skip);
  std::memcpy(out, &text, 8);
  return out + (8 - skip);
}

// From the digit bytes of n < 10^8 units of 1/10^4, the text of the price: the whole part with
// one digit at least, '.', the four decimals; two 4-byte copies, 9 bytes of room. Gives the end.
inline char* put_price_digit_bytes(char* out, std::uint64_t digits) {
  const int skip = leading_zeros(digits & 0xffffffffu, 3);
  const std::uint64_t text = digits | ascii_zeros;
  const auto whole = static_cast<std::uint32_t>(text >> (8 * skip));
  const auto fraction = static_cast<std::uint32_t>(text >> 32);
  std::memcpy(out, &whole, 4);
  char* p = out + (4 - skip);
  *p = '.';
  std::memcpy(p + 1, &fraction, 4);
  return p + 5;
}

// The digits of n, at least min_digits of them (zeros in front), at out; gives the end. Below
// 10^8 (every date, time and price column of real data) the digits are stored with one 8-byte
// copy: out must have 8 bytes of room, which every caller's buffer has (fixed_capacity).
inline char* put_digits(char* out, std::uint64_t n, int min_digits) {
  if (little_endian && n < 100000000 && min_digits <= 8) {
    return put_digit_bytes(out, digit_bytes(static_cast<std::uint32_t>(n)),
                           min_digits > 1 ? min_digits : 1);
  }
  const int count = digit_count(n);
  const int width = count > min_digits ? count : min_digits;
  char* const end = out + width;
  digits_before(end, n, width);
  return end;
}

// The text of a rounded value of n units of its last digit (1/10^4 for four decimals), after
// its sign: the one place of the sign and of the minimum width, for both paths.
inline std::size_t put_rounded(char* out, bool negative, std::uint64_t n, fixed_t conv) {
  char* p = out;
  if (negative) *p++ = '-';
  if (conv != fixed_t::four_decimals) {
    // "%04.0f": four characters at least, the sign among them.
    const int min_whole = conv == fixed_t::time ? (negative ? 3 : 4) : 1;
    return static_cast<std::size_t>(put_digits(p, n, min_whole) - out);
  }
  if (little_endian && n < 100000000) {
    // Bytes 0 to 3 are the whole part, bytes 4 to 7 the decimals.
    const std::uint64_t digits = digit_bytes(static_cast<std::uint32_t>(n));
    return static_cast<std::size_t>(put_price_digit_bytes(p, digits) - out);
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

}  // namespace fixed_digits
}  // namespace csv
