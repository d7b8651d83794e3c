#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "csv/fixed_digits.h"

namespace csv {

// Room for the text of any value below 2^128 in magnitude (every single widened to double,
// and a single plus a small constant): sign, 39 digits, point and four decimals, with room
// for the fast path's 8-byte stores.
constexpr std::size_t fixed_capacity = 48;

// Writes exactly the bytes that C printf writes for v with the conversion (exact ties to
// even, no locale; "inf" and "nan" as glibc spells them), with no terminating NUL, and gives
// their count. v is a finite double below 2^128 in magnitude, an infinity or a NaN.
inline std::size_t format_fixed(char* out, double v, fixed_t conv);

namespace fixed_digits {
// The integer way, exact for every value format_fixed takes; format_fixed takes it for what
// its double arithmetic cannot round exactly.
std::size_t format_fixed_exact(char* out, double v, fixed_t conv);
}  // namespace fixed_digits

// Inline for the CSV writer, whose columns each call one conversion with a constant conv: the
// compiler then keeps only that conversion's code. The common case is done in doubles: a value
// below 2^52 after scaling rounds exactly by fixed_digits::two52, and a single times 10^4 is
// exact (24 + 14 bits).
inline std::size_t format_fixed(char* out, double v, fixed_t conv) {
  using namespace fixed_digits;
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const bool negative = (bits >> 63) != 0;
  const double a = negative ? -v : v;
  if (conv == fixed_t::four_decimals) {
    const bool single_exact = (bits & ((std::uint64_t{1} << 29) - 1)) == 0;
    if (single_exact && a < two52 / 10000) {
      const double rounded = (a * 10000.0 + two52) - two52;
      return put_rounded(out, negative, static_cast<std::uint64_t>(rounded), conv);
    }
  } else if (a < two52) {
    const double rounded = (a + two52) - two52;
    return put_rounded(out, negative, static_cast<std::uint64_t>(rounded), conv);
  }
  return format_fixed_exact(out, v, conv);
}

}  // namespace csv
