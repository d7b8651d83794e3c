#pragma once

// The exact path of the fixed-point formatter, over a 128-bit unsigned word of either kind:
// the compiler's unsigned __int128 where it has one, or wide_pair_t, two 64-bit halves, where
// it has none (the DOS build). tools/check_format proves both give the same bytes for every
// single. Only fixed_format.cc and that tool include this.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "csv/fixed_digits.h"

namespace csv::fixed_digits {

// A 128-bit unsigned word as two 64-bit halves, with what the exact path needs of it.
struct wide_pair_t {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  constexpr wide_pair_t() = default;
  constexpr wide_pair_t(std::uint64_t v) : lo(v) {}  // NOLINT(google-explicit-constructor)
  constexpr wide_pair_t(std::uint64_t h, std::uint64_t l) : hi(h), lo(l) {}
  constexpr explicit operator std::uint64_t() const { return lo; }

  friend constexpr bool operator==(wide_pair_t a, wide_pair_t b) {
    return a.hi == b.hi && a.lo == b.lo;
  }
  friend constexpr bool operator<(wide_pair_t a, wide_pair_t b) {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
  }
  friend constexpr bool operator>(wide_pair_t a, wide_pair_t b) { return b < a; }
  friend constexpr bool operator>=(wide_pair_t a, wide_pair_t b) { return !(a < b); }
  friend constexpr wide_pair_t operator<<(wide_pair_t a, int k) {
    if (k == 0) return a;
    if (k >= 64) return {a.lo << (k - 64), 0};
    return {(a.hi << k) | (a.lo >> (64 - k)), a.lo << k};
  }
  friend constexpr wide_pair_t operator>>(wide_pair_t a, int k) {
    if (k == 0) return a;
    if (k >= 64) return {0, a.hi >> (k - 64)};
    return {a.hi >> k, (a.lo >> k) | (a.hi << (64 - k))};
  }
  friend constexpr wide_pair_t operator-(wide_pair_t a, wide_pair_t b) {
    return {a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo};
  }
  friend constexpr wide_pair_t operator+(wide_pair_t a, wide_pair_t b) {
    const std::uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo ? 1 : 0), lo};
  }
  friend constexpr std::uint64_t operator&(wide_pair_t a, std::uint64_t b) { return a.lo & b; }
  // A product of a word below 2^64 and a factor below 2^32, by 32-bit halves.
  friend constexpr wide_pair_t operator*(wide_pair_t a, std::uint64_t b) {
    const std::uint64_t lo_lo = (a.lo & 0xffffffffu) * b;
    const std::uint64_t hi_lo = (a.lo >> 32) * b;
    return wide_pair_t{hi_lo >> 32, hi_lo << 32} + wide_pair_t{lo_lo};
  }
  // Division by a word below 2^64, bit by bit from the highest bit of the dividend: slow, and
  // on the slow path only.
  static constexpr void divide(wide_pair_t a, std::uint64_t d, wide_pair_t& q, std::uint64_t& r) {
    q = {};
    wide_pair_t rest{};
    const int top = a.hi ? 127 - std::countl_zero(a.hi) : 63 - std::countl_zero(a.lo | 1);
    for (int bit = top; bit >= 0; --bit) {
      rest = (rest << 1) + wide_pair_t{static_cast<std::uint64_t>((a >> bit) & 1)};
      q = q << 1;
      if (rest >= wide_pair_t{d}) {
        rest = rest - wide_pair_t{d};
        q = q + wide_pair_t{1};
      }
    }
    r = rest.lo;
  }
  friend constexpr wide_pair_t operator/(wide_pair_t a, std::uint64_t d) {
    wide_pair_t q;
    std::uint64_t r = 0;
    divide(a, d, q, r);
    return q;
  }
  friend constexpr std::uint64_t operator%(wide_pair_t a, std::uint64_t d) {
    wide_pair_t q;
    std::uint64_t r = 0;
    divide(a, d, q, r);
    return r;
  }
};

constexpr std::uint64_t chunk = 10000000000000000000u;  // 10^19, the most a 64-bit word holds

// The text of an infinity or a NaN as glibc prints it: no digits, so "%04.0f" pads with blanks.
inline std::size_t put_special(char* out, bool negative, bool nan, fixed_t conv) {
  char* p = out;
  if (conv == fixed_t::time && !negative) *p++ = ' ';
  if (negative) *p++ = '-';
  const char* word = nan ? "nan" : "inf";
  for (int i = 0; i < 3; ++i) *p++ = word[i];
  return static_cast<std::size_t>(p - out);
}

// A value whose units do not fit in 64 bits: its leading digits go through put_rounded, which
// writes the sign, then every further 19 digits, then the decimals. Such a value has far more
// digits than any minimum width.
template <typename wide_t>
std::size_t put_wide(char* out, bool negative, wide_t whole, std::uint64_t fraction, fixed_t conv) {
  std::uint64_t parts[3] = {};  // 19 digits each, the least significant first
  int count = 0;
  while (whole >= wide_t{chunk}) {
    parts[count++] = static_cast<std::uint64_t>(whole % chunk);
    whole = whole / chunk;
  }
  char* p = out + put_rounded(out, negative, static_cast<std::uint64_t>(whole), fixed_t::whole);
  while (count > 0) {
    p += 19;
    digits_before(p, parts[--count], 19);
  }
  if (conv == fixed_t::four_decimals) {
    *p = '.';
    p += 5;
    digits_before(p, fraction, 4);
  }
  return static_cast<std::size_t>(p - out);
}

// The value is m x 2^k exactly. For k >= 0 it is a whole number of at most 128 bits. For k < 0
// the units are m x 10^decimals / 2^-k rounded half to even, as glibc rounds the exact decimal
// expansion; m < 2^53 keeps the product below 2^67.
template <typename wide_t>
std::size_t format_exact(char* out, double v, fixed_t conv) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
  const bool negative = (bits >> 63) != 0;
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) return put_special(out, negative, m != 0, conv);

  int k = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    k = static_cast<int>(biased) - 1075;
  }
  const std::uint64_t scale = conv == fixed_t::four_decimals ? 10000u : 1u;

  wide_t whole{0};
  std::uint64_t fraction = 0;
  if (m != 0) {
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    k += zeros;
    if (k >= 0) {
      // Outside the contract (2^128 and above) the top bits are lost, never a byte past out.
      whole = k < 128 ? wide_t{m} << k : wide_t{0};
    } else {
      const wide_t scaled = wide_t{m} * scale;
      const int shift = -k;
      wide_t rounded{0};
      if (shift < 128) {
        rounded = scaled >> shift;
        const wide_t rest = scaled - (rounded << shift);
        const wide_t half = wide_t{1} << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0)) rounded = rounded + wide_t{1};
      }  // else the value is below half a unit of the last digit: it rounds to 0
      whole = rounded / scale;
      fraction = static_cast<std::uint64_t>(rounded % scale);
    }
  }
  if (whole < wide_t{UINT64_MAX / scale}) {
    return put_rounded(out, negative, static_cast<std::uint64_t>(whole) * scale + fraction, conv);
  }
  return put_wide(out, negative, whole, fraction, conv);
}

}  // namespace csv::fixed_digits
