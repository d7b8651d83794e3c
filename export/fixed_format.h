#pragma once

#include <cstddef>

namespace csv_export {

// The three fixed-point conversions of the CSV columns, as printf spells them.
enum class fixed_t {
  four_decimals,  // "%.4f"
  whole,          // "%.0f"
  time,           // "%04.0f": no decimals, at least four characters, zeros after any sign
};

// Room for the text of any value below 10^40 in magnitude (every single widened to double,
// and a single plus a small constant): sign, 40 digits, point and four decimals.
constexpr std::size_t fixed_capacity = 48;

// Writes exactly the bytes that C printf writes for v with the conversion (exact ties to
// even, no locale), with no terminating NUL, and gives their count. |v| < 10^40 and finite.
std::size_t format_fixed(char* out, double v, fixed_t conv);

// The same by integer arithmetic on the exact value, for any double in range; format_fixed
// takes this way for what its faster double arithmetic cannot round exactly.
std::size_t format_fixed_exact(char* out, double v, fixed_t conv);

// The same through snprintf: the reference that the fast path is proven against.
std::size_t format_fixed_reference(char* out, double v, fixed_t conv);

}  // namespace csv_export
