#include "data_directory/mbf.h"

#include <bit>
#include <cstring>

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

mbf_bytes_t ieee_to_mbf(const float* ieee) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, ieee, sizeof bits);
  const std::uint32_t x = (bits >> 23) & 0xffu;
  const std::uint32_t mantissa = bits & 0x7fffffu;
  const auto sign = static_cast<std::uint8_t>((bits >> 24) & 0x80u);
  if (x == 0 || (x == 255 && mantissa != 0)) return {0, 0, 0, 0};
  if (x >= 254) return {0xff, 0xff, static_cast<std::uint8_t>(sign | 0x7f), 0xff};
  return {static_cast<std::uint8_t>(mantissa), static_cast<std::uint8_t>(mantissa >> 8),
          static_cast<std::uint8_t>(sign | ((mantissa >> 16) & 0x7f)),
          static_cast<std::uint8_t>(x + 2)};
}

}  // namespace data_directory
