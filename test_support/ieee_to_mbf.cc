/*
 * Rearranges the bits of an IEEE single into four MBF bytes, mantissa first and exponent last,
 * after settling the values that have no exact counterpart.
 */
#include "test_support/ieee_to_mbf.h"

#include <cstring>

namespace test_support {

mbf_bytes_t ieee_to_mbf(const float* ieee) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, ieee, sizeof bits);
  const std::uint32_t x = (bits >> 23) & 0xffu;
  const std::uint32_t mantissa = bits & 0x7fffffu;
  const auto sign = static_cast<std::uint8_t>((bits >> 24) & 0x80u);
  if (x == 0 || (x == 255 && mantissa != 0)) return {0, 0, 0, 0};
  // From 254 on, adding 2 would overflow the exponent byte: 254 would wrap to 0, which means zero.
  if (x >= 254) return {0xff, 0xff, static_cast<std::uint8_t>(sign | 0x7f), 0xff};
  return {static_cast<std::uint8_t>(mantissa), static_cast<std::uint8_t>(mantissa >> 8),
          static_cast<std::uint8_t>(sign | ((mantissa >> 16) & 0x7f)),
          static_cast<std::uint8_t>(x + 2)};
}

}  // namespace test_support
