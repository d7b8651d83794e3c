#include "data_directory/mbf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "test_support/hex.h"
#include "test_support/ieee_to_mbf.h"

namespace {

using data_directory::mbf_bits_unless_tiny;
using data_directory::mbf_to_ieee;
using test_support::hex;
using test_support::ieee_to_mbf;
using test_support::mbf_bytes_t;

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint32_t le(const mbf_bytes_t& b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

struct mbf_case {
  mbf_bytes_t mbf;
  std::uint32_t ieee;  // the single's bits
};
constexpr mbf_case mbf_cases[] = {
    {{0x00, 0x00, 0x00, 0x81}, 0x3F800000},  // 1.0
    {{0x00, 0x00, 0x80, 0x81}, 0xBF800000},  // -1.0
    {{0x00, 0x00, 0x00, 0x80}, 0x3F000000},  // 0.5
    {{0x00, 0x00, 0x20, 0x84}, 0x41200000},  // 10.0
    {{0x00, 0x00, 0x48, 0x87}, 0x42C80000},  // 100.0
    {{0x00, 0x00, 0xA0, 0x82}, 0xC0200000},  // -2.5
    {{0x00, 0xD0, 0x44, 0x87}, 0x42C4D000},  // 98.40625
    {{0x00, 0x24, 0x74, 0x94}, 0x49742400},  // 1000000.0
    {{0xFF, 0xFF, 0x7F, 0xFF}, 0x7EFFFFFF},  // the largest MBF magnitude
    {{0xCD, 0xCC, 0x4C, 0x7D}, 0x3DCCCCCD},  // the single nearest to 0.1
    {{0x00, 0x00, 0x00, 0x03}, 0x00800000},  // 2^-126, the smallest exponent byte that maps
};

TEST(Mbf, TableConvertsBothWays) {
  for (const auto& c : mbf_cases) {
    SCOPED_TRACE(hex(c.mbf));
    EXPECT_EQ(bits_of(mbf_to_ieee(c.mbf.data())), c.ieee);
    const float f = std::bit_cast<float>(c.ieee);
    EXPECT_EQ(hex(ieee_to_mbf(&f)), hex(c.mbf));
  }
  EXPECT_EQ(mbf_to_ieee(mbf_cases[0].mbf.data()), 1.0f);
  EXPECT_EQ(mbf_to_ieee(mbf_cases[6].mbf.data()), 98.40625f);
}

TEST(Mbf, ExponentZeroIsPositiveZeroWhateverTheOtherBits) {
  const mbf_bytes_t cases[] = {{0x12, 0x34, 0x80, 0x00}, {0xFF, 0xFF, 0xFF, 0x00}, {0, 0, 0, 0}};
  for (const auto& m : cases) EXPECT_EQ(bits_of(mbf_to_ieee(m.data())), 0u) << hex(m);
}

TEST(Mbf, ReadsInPlaceAtAnyAlignment) {
  std::uint8_t record[9] = {0xAA, 0x00, 0xD0, 0x44, 0x87, 0x00, 0x00, 0x80, 0x81};
  EXPECT_EQ(mbf_to_ieee(record + 1), 98.40625f);
  EXPECT_EQ(mbf_to_ieee(record + 5), -1.0f);
  EXPECT_EQ(record[3], 0x44);  // unchanged
}

// Exponent bytes 1 and 2 lie below the smallest normal single: they give the nearest
// subnormal, ties to even, never the infinity or NaN of the plain 8-bit mapping.
struct tiny_case {
  mbf_bytes_t mbf;
  std::uint32_t ieee;
};
constexpr tiny_case tiny_cases[] = {
    {{0x00, 0x00, 0x00, 0x02}, 0x00400000},  // 2^-127
    {{0x00, 0x00, 0x00, 0x01}, 0x00200000},  // 2^-128
    {{0x00, 0x00, 0x80, 0x01}, 0x80200000},  // -2^-128, sign kept
    {{0x01, 0x00, 0x00, 0x02}, 0x00400000},  // mantissa 1, half an ulp: tie to even (down)
    {{0x03, 0x00, 0x00, 0x02}, 0x00400002},  // mantissa 3, tie: to even (up)
    {{0x02, 0x00, 0x00, 0x01}, 0x00200000},  // mantissa 2 of 4: tie, to even (down)
    {{0x03, 0x00, 0x00, 0x01}, 0x00200001},  // above the tie: up
    {{0x06, 0x00, 0x00, 0x01}, 0x00200002},  // 1.5 ulp of a quarter: tie, to even (up)
    {{0xFF, 0xFF, 0x7F, 0x02}, 0x00800000},  // rounds up into the smallest normal
    {{0xFF, 0xFF, 0xFF, 0x01}, 0x80400000},  // rounds up to -2^-127
};

TEST(Mbf, TinyExponentsGiveTheNearestSubnormal) {
  for (const auto& c : tiny_cases) {
    SCOPED_TRACE(hex(c.mbf));
    EXPECT_EQ(bits_of(mbf_to_ieee(c.mbf.data())), c.ieee);
  }
}

TEST(Mbf, TinyExponentsMatchTheExactValueRounded) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t r = rng();
    const mbf_bytes_t m = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                           static_cast<std::uint8_t>(r >> 16),
                           static_cast<std::uint8_t>(1 + (i & 1))};
    const std::uint32_t mant = r & 0x7fffff;
    const double exact = std::ldexp(1.0 + mant / 8388608.0, m[3] - 129) * ((r & 0x800000) ? -1 : 1);
    // The double is exact; its rounding to float is the one correct rounding, ties to even.
    ASSERT_EQ(bits_of(mbf_to_ieee(m.data())), bits_of(static_cast<float>(exact))) << hex(m);
  }
}

TEST(Mbf, ZerosAndSubnormalsBecomeMbfZero) {
  const float cases[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::denorm_min(),
                         std::bit_cast<float>(0x007fffffu)};
  for (float f : cases) EXPECT_EQ(le(ieee_to_mbf(&f)), 0u) << bits_of(f);
}

TEST(Mbf, OutOfRangeSaturatesWithTheSignAndNanIsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float huge = std::bit_cast<float>(0x7F000000u);  // 2^127, exponent field 254
  const float cases[] = {inf, huge, std::numeric_limits<float>::max()};
  for (float f : cases) {
    EXPECT_EQ(hex(ieee_to_mbf(&f)), "FF FF 7F FF") << f;
    const float neg = -f;
    EXPECT_EQ(hex(ieee_to_mbf(&neg)), "FF FF FF FF") << neg;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float neg_nan = -nan;
  EXPECT_EQ(le(ieee_to_mbf(&nan)), 0u);
  EXPECT_EQ(le(ieee_to_mbf(&neg_nan)), 0u);
}

// The two conversions undo each other: MBF exponent bytes 3 to 255, IEEE fields 1 to 253.
void check_round_trip(std::uint32_t pattern) {
  const mbf_bytes_t m = {
      static_cast<std::uint8_t>(pattern), static_cast<std::uint8_t>(pattern >> 8),
      static_cast<std::uint8_t>(pattern >> 16), static_cast<std::uint8_t>(pattern >> 24)};
  const float f = mbf_to_ieee(m.data());
  ASSERT_TRUE(std::isfinite(f)) << hex(m);
  if (m[3] >= 3) {
    ASSERT_EQ(le(ieee_to_mbf(&f)), pattern) << hex(m);
  }
}

TEST(Mbf, RoundTripEveryExponentWithRandomMantissas) {
  std::mt19937 rng(2001);
  for (std::uint32_t e = 0; e < 256; ++e)
    for (int i = 0; i < 4096; ++i)
      ASSERT_NO_FATAL_FAILURE(check_round_trip((rng() & 0xffffffu) | (e << 24)));
}

TEST(Mbf, IeeeRoundTripOverAStridedSample) {
  for (std::uint64_t p = 0; p < (1ull << 32); p += 65521) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(p));
    const std::uint32_t x = (static_cast<std::uint32_t>(p) >> 23) & 0xff;
    if (x == 0 || x >= 254) continue;
    const mbf_bytes_t m = ieee_to_mbf(&f);
    ASSERT_EQ(bits_of(mbf_to_ieee(m.data())), bits_of(f)) << p;
  }
}

TEST(MbfExhaustive, EveryPattern) {
  for (std::uint64_t p = 0; p < (1ull << 32); ++p)
    ASSERT_NO_FATAL_FAILURE(check_round_trip(static_cast<std::uint32_t>(p)));
}

// The branchless form of the columnar reads gives mbf_to_ieee's bits for every pattern it
// does not hand back as tiny, and hands back exactly exponent bytes 1 and 2.
TEST(MbfExhaustive, BranchlessFormEveryPattern) {
  for (std::uint64_t p = 0; p < (1ull << 32); ++p) {
    const auto x = static_cast<std::uint32_t>(p);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                                   static_cast<std::uint8_t>(x >> 16),
                                   static_cast<std::uint8_t>(x >> 24)};
    std::uint32_t tiny = 0;
    const std::uint32_t got = mbf_bits_unless_tiny(x, tiny);
    const std::uint32_t e = x >> 24;
    ASSERT_EQ(tiny, e == 1 || e == 2 ? 1u : 0u) << x;
    if (!tiny) {
      ASSERT_EQ(got, bits_of(mbf_to_ieee(bytes))) << x;
    }
  }
}

}  // namespace
