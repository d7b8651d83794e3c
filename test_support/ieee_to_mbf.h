#pragma once

#include <array>
#include <cstdint>

// The way back from IEEE to MBF, which the program never takes (it only reads MBF): for the
// tests of mbf_to_ieee's round trip. The fixture writer has an encoder of its own.
namespace test_support {

using mbf_bytes_t = std::array<std::uint8_t, 4>;

// The MBF bytes of an IEEE single. Zeros and subnormals give the MBF zero (00 00 00 00);
// other finite values below 2^127 convert exactly. Magnitudes of 2^127 and more, and the
// infinities, have no MBF counterpart: they saturate to the largest MBF magnitude,
// (2 - 2^-23) x 2^126, with the sign kept. A NaN gives the MBF zero.
mbf_bytes_t ieee_to_mbf(const float* ieee);

}  // namespace test_support
