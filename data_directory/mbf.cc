#include "data_directory/mbf.h"

#include <bit>

namespace data_directory {

// Exponent bytes 1 and 2, apart from the inline common case.
float mbf_to_tiny(std::uint32_t sign, std::uint32_t e, std::uint32_t mantissa) {
  // e = 1 or 2: the value (2^23 + mantissa) x 2^(e - 152) is a subnormal k x 2^-149 with
  // k = significand / 2^(3 - e). Rounding k up may reach 2^23, which is the bit pattern of
  // the smallest normal single: the carry lands in the exponent field by itself.
  const std::uint32_t significand = (1u << 23) | mantissa;
  const unsigned shift = 3 - e;
  std::uint32_t k = significand >> shift;
  const std::uint32_t rest = significand & ((1u << shift) - 1);
  const std::uint32_t half = 1u << (shift - 1);
  if (rest > half || (rest == half && (k & 1u))) ++k;
  return std::bit_cast<float>(sign | k);
}

}  // namespace data_directory
