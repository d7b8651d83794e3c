#pragma once

// Which of the 2^32 patterns of a 4-byte value an exhaustive check tool visits: all of them, or
// for a quick run COUNT of them spread over the whole space, every step-th one with an odd step
// (so that the low bits vary too: the first 2^20 patterns alone would all be tiny or zero).
//   tool [COUNT]   (default all 2^32)

#include <cstdint>
#include <cstdlib>

namespace test_support {

struct pattern_sample_t {
  std::uint64_t count;
  std::uint64_t step;
  // The i-th pattern visited, for i below count.
  [[nodiscard]] std::uint32_t pattern(std::uint64_t i) const {
    return static_cast<std::uint32_t>(i * step);
  }
};

inline pattern_sample_t pattern_sample(int argc, char** argv) {
  constexpr std::uint64_t all = std::uint64_t{1} << 32;
  std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : all;
  if (count == 0 || count > all) count = all;
  return {count, count == all ? 1 : (all / count) | 1};
}

}  // namespace test_support
