// Checks the fixed-point formatter for every one of the 2^32 single patterns: each conversion
// of the single widened to double, and "%.0f" of the date number (the single plus
// 19000000.25). The fast formatter is compared with snprintf, and the exact path over two
// 64-bit halves (the form the 16-bit DOS build uses) with the exact path over unsigned
// __int128. Splits the patterns over all processors.
//   check_format [COUNT]   (default all 2^32; fewer, spread over them all, for a quick run)
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "csv/fixed_exact.h"
#include "csv/fixed_format.h"
#include "test_support/pattern_sample.h"
#include "test_support/reference_format.h"

int main(int argc, char** argv) {
  using csv::fixed_t;
  namespace fd = csv::fixed_digits;
  __extension__ typedef unsigned __int128 native_t;  // NOLINT(modernize-use-using)
  const test_support::pattern_sample_t sample = test_support::pattern_sample(argc, argv);
  const std::uint64_t patterns = sample.count;
  const unsigned threads =
      std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 2;
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> pair_mismatches{0};
  std::atomic<std::uint64_t> next_block{0};
  constexpr std::uint64_t block = 1u << 20;
  auto work = [&] {
    char a[csv::fixed_capacity];
    char b[csv::fixed_capacity];
    for (;;) {
      const std::uint64_t start = next_block.fetch_add(block);
      if (start >= patterns) return;
      const std::uint64_t end = start + block < patterns ? start + block : patterns;
      for (std::uint64_t i = start; i < end; ++i) {
        const std::uint32_t p = sample.pattern(i);
        const float f = std::bit_cast<float>(p);
        if (!std::isfinite(f)) continue;
        const double values[] = {static_cast<double>(f), static_cast<double>(f) + 19000000.25};
        for (int which = 0; which < 2; ++which) {
          for (fixed_t c : {fixed_t::four_decimals, fixed_t::whole, fixed_t::time}) {
            if (which == 1 && c != fixed_t::whole) continue;
            const std::size_t n = csv::format_fixed(a, values[which], c);
            const std::size_t m = test_support::format_fixed_reference(b, values[which], c);
            if (n != m || std::memcmp(a, b, n) != 0) {
              if (mismatches.fetch_add(1) < 20)
                std::fprintf(stderr, "mismatch for pattern %08llx (%d, %d): %.*s against %.*s\n",
                             static_cast<unsigned long long>(p), which, static_cast<int>(c),
                             static_cast<int>(n), a, static_cast<int>(m), b);
            }
            const std::size_t x = fd::format_exact<native_t>(a, values[which], c);
            const std::size_t y = fd::format_exact<fd::wide_pair_t>(b, values[which], c);
            if (x != y || std::memcmp(a, b, x) != 0) {
              if (pair_mismatches.fetch_add(1) < 20)
                std::fprintf(stderr, "two halves differ for %08llx (%d, %d): %.*s against %.*s\n",
                             static_cast<unsigned long long>(p), which, static_cast<int>(c),
                             static_cast<int>(x), a, static_cast<int>(y), b);
            }
          }
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  std::printf(
      "%llu mismatches with snprintf and %llu between the exact path's two word forms over %llu "
      "single patterns, %u threads\n",
      static_cast<unsigned long long>(mismatches.load()),
      static_cast<unsigned long long>(pair_mismatches.load()),
      static_cast<unsigned long long>(patterns), threads);
  return mismatches.load() == 0 && pair_mismatches.load() == 0 ? 0 : 1;
}
