#pragma once

#include <array>
#include <cstdint>

namespace data_directory {

using mbf_bytes_t = std::array<std::uint8_t, 4>;

// The IEEE single that 4 MBF bytes encode, read in place at any alignment. Exponent byte 0 is
// +0.0 whatever the other bits hold. Exponent bytes 1 and 2 (below the smallest normal
// single) give the subnormal single nearest to the exact MBF value, ties to even, sign kept;
// every other pattern converts exactly. The result is never an infinity or a NaN.
float mbf_to_ieee(const std::uint8_t* mbf);

// The MBF bytes of an IEEE single. Zeros and subnormals give the MBF zero (00 00 00 00);
// other finite values below 2^127 convert exactly. Magnitudes of 2^127 and more, and the
// infinities, have no MBF counterpart: they saturate to the largest MBF magnitude,
// (2 - 2^-23) x 2^126, with the sign kept. A NaN gives the MBF zero.
mbf_bytes_t ieee_to_mbf(const float* ieee);

}  // namespace data_directory
