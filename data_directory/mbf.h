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

}  // namespace data_directory
