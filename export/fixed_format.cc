#include "export/fixed_format.h"

#include <cstdint>
#include <cstring>

namespace csv_export::fixed_digits {
namespace {

// 128-bit words hold the whole value of every double below 2^128, and every product below.
__extension__ typedef unsigned __int128 u128;  // NOLINT(modernize-use-using): needs this form

constexpr std::uint64_t chunk = 10000000000000000000u;  // 10^19, the most a 64-bit word holds

// The text of an infinity or a NaN as glibc prints it: no digits, so "%04.0f" pads with blanks.
std::size_t put_special(char* out, bool negative, bool nan, fixed_t conv) {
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
std::size_t put_wide(char* out, bool negative, u128 whole, std::uint64_t fraction,
                     fixed_t conv) {
  std::uint64_t parts[3] = {};  // 19 digits each, the least significant first
  int count = 0;
  while (whole >= chunk) {
    parts[count++] = static_cast<std::uint64_t>(whole % chunk);
    whole /= chunk;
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

}  // namespace

// The value is m x 2^k exactly. For k >= 0 it is a whole number of at most 128 bits. For k < 0
// the units are m x 10^decimals / 2^-k rounded half to even, as glibc rounds the exact decimal
// expansion; m < 2^53 keeps the product below 2^67.
std::size_t format_fixed_exact(char* out, double v, fixed_t conv) {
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

  u128 whole = 0;
  std::uint64_t fraction = 0;
  if (m != 0) {
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    k += zeros;
    if (k >= 0) {
      // Outside the contract (2^128 and above) the top bits are lost, never a byte past out.
      whole = k < 128 ? static_cast<u128>(m) << k : 0;
    } else {
      const u128 scaled = static_cast<u128>(m) * scale;
      const int shift = -k;
      u128 rounded = 0;
      if (shift < 128) {
        rounded = scaled >> shift;
        const u128 rest = scaled - (rounded << shift);
        const u128 half = static_cast<u128>(1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
      }  // else the value is below half a unit of the last digit: it rounds to 0
      whole = rounded / scale;
      fraction = static_cast<std::uint64_t>(rounded % scale);
    }
  }
  if (whole < UINT64_MAX / scale) {
    return put_rounded(out, negative, static_cast<std::uint64_t>(whole) * scale + fraction, conv);
  }
  return put_wide(out, negative, whole, fraction, conv);
}

}  // namespace csv_export::fixed_digits
