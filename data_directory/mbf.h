#pragma once

#include <bit>
#include <cstdint>

namespace data_directory {

// The IEEE single that 4 MBF bytes encode, read in place at any alignment. Exponent byte 0 is
// +0.0 whatever the other bits hold. Exponent bytes 1 and 2 (below the smallest normal
// single) give the subnormal single nearest to the exact MBF value, ties to even, sign kept;
// every other pattern converts exactly. The result is never an infinity or a NaN.
// Inline: the CSV writer converts every field of every record.
inline float mbf_to_ieee(const std::uint8_t* mbf);

// The rounding for exponent bytes 1 and 2, out of line; callers use mbf_to_ieee.
float mbf_to_tiny(std::uint32_t sign, std::uint32_t e, std::uint32_t mantissa);

inline float mbf_to_ieee(const std::uint8_t* mbf) {
  const std::uint32_t e = mbf[3];
  if (e == 0) return 0.0f;
  const std::uint32_t sign = (mbf[2] & 0x80u) << 24;
  const std::uint32_t mantissa = static_cast<std::uint32_t>(mbf[0]) |
                                 static_cast<std::uint32_t>(mbf[1]) << 8 | (mbf[2] & 0x7fu) << 16;
  if (e >= 3) return std::bit_cast<float>(sign | ((e - 2) << 23) | mantissa);
  return mbf_to_tiny(sign, e, mantissa);
}

// mbf_to_ieee's bits, without a branch, for the columnar reads that convert whole runs of
// fields: the same for every pattern but exponent bytes 1 and 2, for which it sets tiny
// (and the caller converts that field again with mbf_to_ieee). mbf is the 4 bytes read as a
// little-endian integer.
constexpr std::uint32_t mbf_bits_unless_tiny(std::uint32_t mbf, std::uint32_t& tiny) {
  const std::uint32_t e = mbf >> 24;
  const std::uint32_t bits = (mbf & 0x00800000u) << 8 | (e - 2u) << 23 | (mbf & 0x007fffffu);
  tiny |= static_cast<std::uint32_t>(e - 1u < 2u);
  return e == 0 ? 0u : bits;
}

}  // namespace data_directory
