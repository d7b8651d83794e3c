/*
 * Checks the bytes of format_fixed against printf's, for all three conversions, over fixed texts,
 * a sweep of single bit patterns, random mantissas and values near rounding points. Each printf
 * comparison goes through expect_same or KnownTexts, and the fixture skips those tests on a host
 * whose printf rounds ties differently. The last test needs no printf: it runs format_exact
 * directly over both kinds of 128-bit word and compares the two texts.
 */
#include "csv/fixed_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "csv/fixed_exact.h"
#include "test_support/reference_format.h"

namespace {

using csv::fixed_t;
using csv::format_fixed;
using test_support::format_fixed_reference;

constexpr fixed_t conversions[] = {fixed_t::four_decimals, fixed_t::whole, fixed_t::time};

// format_fixed writes no terminating NUL, so the string takes its length from the returned count.
std::string fast(double v, fixed_t c) {
  char buf[csv::fixed_capacity];
  return std::string(buf, format_fixed(buf, v, c));
}
std::string reference(double v, fixed_t c) {
  char buf[csv::fixed_capacity];
  return std::string(buf, format_fixed_reference(buf, v, c));
}

// The proof compares with printf, which must itself round exact ties to even.
class FixedFormatTest : public testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running.
  void SetUp() override {
    if (!test_support::printf_is_exact())
      GTEST_SKIP() << "this host's printf does not round exact ties to even";
  }
};

// A failed ASSERT returns only from this helper, so the long loops check HasFatalFailure
// themselves to stop at the first bad value.
void expect_same(double v) {
  for (fixed_t c : conversions) ASSERT_EQ(fast(v, c), reference(v, c)) << std::hexfloat << v;
}

TEST_F(FixedFormatTest, KnownTexts) {
  struct text_case {
    double v;
    fixed_t c;
    const char* text;
  };
  // Ties go to the even digit: 930.5 gives 0930 but 931.5 gives 0932, and 98.40625 is 984062.5
  // units, so 98.4062. The magnitude 2^64 is one past a 64-bit word: put_wide splits it into a
  // leading 1 and the 19 digits 8446744073709551616.
  const text_case cases[] = {
      {0.0, fixed_t::four_decimals, "0.0000"},
      {-0.0, fixed_t::four_decimals, "-0.0000"},
      {-1e-30, fixed_t::whole, "-0"},
      {-0.3, fixed_t::time, "-000"},
      {930.5, fixed_t::time, "0930"},
      {931.5, fixed_t::time, "0932"},
      {-5.0, fixed_t::time, "-005"},
      {123457.0, fixed_t::time, "123457"},
      {98.40625, fixed_t::four_decimals, "98.4062"},
      {static_cast<double>(9.99995f), fixed_t::four_decimals, "10.0000"},
      {static_cast<double>(1.7014117e38f), fixed_t::whole,
       "170141173319264429905852091742258462720"},
      {1e20, fixed_t::four_decimals, "100000000000000000000.0000"},
      {-1.8446744073709552e19, fixed_t::time, "-18446744073709551616"},
      {static_cast<double>(3.4028235e38f), fixed_t::four_decimals,
       "340282346638528859811704183484516925440.0000"},
      {std::numeric_limits<double>::infinity(), fixed_t::four_decimals, "inf"},
      {-std::numeric_limits<double>::infinity(), fixed_t::time, "-inf"},
      {std::numeric_limits<double>::infinity(), fixed_t::time, " inf"},
      {std::numeric_limits<double>::quiet_NaN(), fixed_t::time, " nan"},
      {-std::numeric_limits<double>::quiet_NaN(), fixed_t::whole, "-nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fast(c.v, c.c), c.text) << c.v;
    // Printf spells a NaN's sign as it likes (glibc "-nan", others "nan"); ours is glibc's.
    if (!std::isnan(c.v)) {
      EXPECT_EQ(reference(c.v, c.c), c.text) << c.v;
    }
  }
}

TEST_F(FixedFormatTest, StridedSweepOverSinglePatterns) {
  // The counter is 64 bits wide because a 32-bit one could never reach 2^32. The odd stride varies
  // the low mantissa bits too, over about a million patterns.
  for (std::uint64_t p = 0; p < (1ull << 32); p += 4099) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(p));
    if (!std::isfinite(f)) continue;
    expect_same(static_cast<double>(f));
    if (HasFatalFailure()) return;
  }
}

TEST_F(FixedFormatTest, EveryExponentWithRandomMantissas) {
  std::mt19937 rng(40);
  // Exponent 0 gives zeros and subnormals; stopping before 255 leaves out infinities and NaNs. The
  // mask keeps the random sign and the 23 mantissa bits.
  for (std::uint32_t x = 0; x < 255; ++x) {
    for (int i = 0; i < 2000; ++i) {
      const std::uint32_t bits = (rng() & 0x807fffffu) | (x << 23);
      const float f = std::bit_cast<float>(bits);
      expect_same(static_cast<double>(f));
      // The date column's double: a single plus 19000000.25.
      expect_same(static_cast<double>(f) + 19000000.25);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(FixedFormatTest, HardGrids) {
  auto around = [](double v) {  // the single nearest v and its neighbours, both signs
    const float f = static_cast<float>(v);
    for (int d = -3; d <= 3; ++d) {
      // Steps of the bit pattern are steps between neighbouring singles. Below pattern 0 the sum
      // wraps: 1 - 3 gives 0xfffffffe, a NaN, which the finite check drops.
      const auto bits = std::bit_cast<std::uint32_t>(f) + static_cast<std::uint32_t>(d);
      const float g = std::bit_cast<float>(bits);
      if (!std::isfinite(g)) continue;
      expect_same(static_cast<double>(g));
      expect_same(-static_cast<double>(g));
    }
  };
  // Carries through every digit: 9.99995, 99.99995, 0.99995, ...
  for (double scale = 1e-4; scale < 1e9; scale *= 10) around(10 * scale - 0.00005);
  for (int n = -45; n <= 38; ++n) around(std::pow(10.0, n));  // powers of ten
  // Exact ties: whole 32nds for four decimals, halves for none.
  for (int k = -100000; k <= 100000; ++k) {
    // In units of 1/10^4, k / 32 is 312.5 k, a tie for every odd k: 1/32 gives 0.0312 and 3/32
    // gives 0.0938.
    expect_same(k / 32.0);
    expect_same(k + 0.5);
    if (HasFatalFailure()) return;
  }
  for (double v = 1e29; v < 2e30; v *= 1.37) around(v);
  around(1.7014117e38);
  around(3.4028234e38);
  // Fractional date fields near the rounding point of the date number.
  for (int d = 0; d < 2000; ++d) {
    // Singles of this size are 1/16 apart, so the eighths are exact. With d = 2 the sum is
    // 20010315.5, a tie that rounds to 20010316.
    const float date = 1010315.0f + static_cast<float>(d) / 8.0f;
    expect_same(static_cast<double>(date) + 19000000.25);
  }
}

// The exact path over two 64-bit halves (the 16-bit DOS build's) against the one over
// unsigned __int128: a strided sample here, every single in tools/check_format.
TEST(FixedExactTest, TwoHalvesGiveWhatTheWideWordGives) {
  namespace fd = csv::fixed_digits;
  __extension__ typedef unsigned __int128 native_t;  // NOLINT(modernize-use-using)
  char a[csv::fixed_capacity];
  char b[csv::fixed_capacity];
  // The stride is 2^16 + 1, so each sign, exponent and top mantissa pattern comes up once, with
  // the same 16 bits repeated below it.
  for (std::uint64_t p = 0; p < (1ull << 32); p += 65537) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(p));
    for (const double v : {static_cast<double>(f), static_cast<double>(f) + 19000000.25}) {
      for (fixed_t c : conversions) {
        // Calling format_exact directly sends small values through the integer path too, which
        // format_fixed would mostly round in doubles.
        const std::size_t n = fd::format_exact<native_t>(a, v, c);
        const std::size_t m = fd::format_exact<fd::wide_pair_t>(b, v, c);
        ASSERT_EQ(std::string(a, n), std::string(b, m)) << std::hexfloat << v;
      }
    }
  }
}

}  // namespace
