// Checks every vector row kernel of this processor against the scalar row writer for every one
// of the 2^32 MBF patterns in each class of field positions: (i) in all 8 fields, in every dos
// layout; (ii) in the time, the Volume and the OI, and (iii) in the date, in the 8-field
// intraday layout, with realistic values in the other fields; the whole run-wide state (the date
// buffer's carry across rows with short date texts, its flags) comes with them. Names the
// levels it cannot check here. Splits the patterns over all processors.
//   check_rows [COUNT [LEVEL...]]   (COUNT: default, or 0, all 2^32; fewer, spread over them
//                                   all, for a quick run; LEVEL...: only those levels)
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csv/row_kernel.h"
#include "test_support/pattern_sample.h"
#include "test_support/row_check.h"

int main(int argc, char** argv) {
  const test_support::pattern_sample_t sample = test_support::pattern_sample(argc, argv);
  const std::uint64_t patterns = sample.count;
  std::string skipped;
  std::vector<test_support::level_kernel_t> kernels = test_support::level_kernels(&skipped);
  if (argc > 2) {
    // Only the levels named; a name this processor has no kernel of is an error, not a pass.
    std::vector<test_support::level_kernel_t> named;
    for (int a = 2; a < argc; ++a) {
      bool found = false;
      for (const auto& k : kernels) {
        if (std::string(k.name) != argv[a]) continue;
        named.push_back(k);
        found = true;
      }
      if (!found) {
        std::fprintf(stderr, "check_rows: no kernel '%s' on this processor or build\n", argv[a]);
        return 2;
      }
    }
    kernels = named;
    skipped.clear();
  }
  if (!skipped.empty())
    std::printf("skipped, not on this processor or build: %s\n", skipped.c_str());
  if (kernels.empty()) {
    std::puts("no vector kernel on this processor: nothing to check");
    return 0;
  }
  const unsigned threads =
      std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 2;
  using test_support::positions_t;
  const struct {
    positions_t where;
    bool all_layouts;
    const char* name;
  } classes[] = {{positions_t::all_fields, true, "all 8 fields, every layout"},
                 {positions_t::time_volume_oi, false, "time, Volume and OI"},
                 {positions_t::date, false, "date"}};
  std::uint64_t total = 0;
  for (const auto& c : classes) {
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> differ{0};
    std::mutex lock;
    std::string first_fault;
    constexpr std::uint64_t block = 1u << 20;
    auto work = [&] {
      for (;;) {
        const std::uint64_t start = next.fetch_add(block);
        if (start >= patterns) return;
        const std::uint64_t n = patterns - start < block ? patterns - start : block;
        std::string what;
        const std::uint64_t d = test_support::compare_kernels(
            kernels, c.where, c.all_layouts, sample.pattern(start), sample.step, n, &what);
        // Progress on the standard error at each 1/64 of a class, for the long runs (hours
        // under an emulator).
        if (patterns >= 64 * block && (start / block) % (patterns / block / 64) == 0)
          std::fprintf(stderr, "%s: %llu of %llu patterns begun\n", c.name,
                       static_cast<unsigned long long>(start + n),
                       static_cast<unsigned long long>(patterns));
        if (d) {
          differ += d;
          std::lock_guard<std::mutex> hold(lock);
          if (first_fault.empty()) first_fault = what;
        }
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    std::printf("%s: %llu runs of 4096 rows differ over %llu patterns (kernels:", c.name,
                static_cast<unsigned long long>(differ.load()),
                static_cast<unsigned long long>(patterns));
    for (const auto& k : kernels) std::printf(" %s", k.name);
    std::printf(")%s%s\n", first_fault.empty() ? "" : "; first: ", first_fault.c_str());
    total += differ.load();
  }
  return total == 0 ? 0 : 1;
}
