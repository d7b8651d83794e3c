#include "csv/row_kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/memory_host.h"
#include "test_support/data_dir.h"
#include "test_support/row_check.h"

namespace {

using test_support::positions_t;

// Every level this processor has; the ones it lacks are named in the test's output.
std::vector<test_support::level_kernel_t> kernels() {
  std::string skipped;
  auto all = test_support::level_kernels(&skipped);
  if (!skipped.empty())
    std::printf("[ skipped  ] levels not on this processor: %s\n", skipped.c_str());
  return all;
}

// A strided sample of what tools/check_rows compares over all 2^32 patterns: every kernel this
// processor has, each class of field positions, every dos layout.
TEST(RowKernelTest, StridedSampleOfEveryPatternMatchesTheScalarWriter) {
  const auto all = kernels();
  if (all.empty()) GTEST_SKIP() << "no vector kernel on this processor";
  for (const auto& k : all) {
    for (const auto where :
         {positions_t::all_fields, positions_t::time_volume_oi, positions_t::date}) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(static_cast<int>(where)));
      std::string what;
      // 65537 is prime: the sample meets every exponent byte and sign.
      EXPECT_EQ(test_support::compare_kernels({k}, where, true, 12345, 65537 * 3, 20000, &what), 0u)
          << what;
    }
  }
}

// Runs of rows where the kernel's rows and the scalar code's alternate at random (a short
// date, a negative price, a huge volume), runs of every length (odd ones end a pair of rows
// early), from a state that does not know the date buffer: the whole run-wide state passes
// between them as in one scalar run.
TEST(RowKernelTest, RowsOfBothKindsShareTheDateBufferInTurn) {
  const auto all = kernels();
  if (all.empty()) GTEST_SKIP() << "no vector kernel on this processor";
  std::mt19937 rng(77);
  std::vector<std::uint8_t> records;
  for (int k = 0; k < 3000; ++k) {
    std::vector<double> f = {
        1010315.0 + k % 40, 93000.0 + 100 * (k % 60), 10.25, 10.5, 10.0, 10.125, 1500.0 + k, 25};
    switch (rng() % 8) {
      case 0:
        f[0] = -19000000.0 + rng() % 9000;  // a date number of fewer than 8 digits
        break;
      case 1:
        f[2 + rng() % 4] = -1.5;
        break;
      case 2:
        f[6] = 123456789;
        break;
      case 3:
        f[1] = 999999;  // a time of more than 4 digits
        break;
      default:
        break;
    }
    if (k == 0) f[0] = -19000000.0 + 1234;  // before any whole date: depends on earlier rows
    for (const double v : f) {
      const auto mbf = test_support::encode_mbf(v);
      records.insert(records.end(), mbf.begin(), mbf.end());
    }
  }
  for (const auto& k : all) {
    for (const auto& [intraday, fields, line_end] :
         {std::tuple{true, 6, platform::line_end_t::crlf},
          {true, 7, platform::line_end_t::crlf},
          {true, 8, platform::line_end_t::crlf},
          {true, 8, platform::line_end_t::lf},
          {false, 5, platform::line_end_t::crlf},
          {false, 6, platform::line_end_t::lf},
          {false, 7, platform::line_end_t::crlf}}) {
      SCOPED_TRACE(std::string(k.name) + (intraday ? " intraday " : " daily ") +
                   std::to_string(fields) +
                   (line_end == platform::line_end_t::lf ? " lf" : " crlf"));
      csv::csv_layout_t layout{};
      ASSERT_TRUE(csv::csv_layout(csv::csv_format_t::dos, intraday,
                                  static_cast<std::uint8_t>(fields), layout));
      platform::memory_host_t host;
      char a[4096];
      char b[4096];
      platform::text_stream_t fast(host, a, sizeof a);
      platform::text_stream_t plain(host, b, sizeof b);
      fast.open("fast");
      plain.open("plain");
      // The kernel writes the stream's line end, whichever it is.
      fast.set_line_end(line_end);
      plain.set_line_end(line_end);
      csv::csv_state_t fast_state;
      fast_state.date_known = false;
      csv::csv_state_t plain_state = fast_state;
      for (std::size_t at = 0; at < 3000;) {
        const std::size_t n = 1 + rng() % 100 < 3000 - at ? 1 + rng() % 100 : 3000 - at;
        k.kernel(fast, fast_state, records.data() + 32 * at, 32, n, layout);
        for (std::size_t i = 0; i < n; ++i)
          csv::write_csv_row_scalar(plain, plain_state, records.data() + 32 * (at + i), layout);
        at += n;
      }
      fast.close();
      plain.close();
      EXPECT_EQ(host.contents("fast"), host.contents("plain"));
      EXPECT_TRUE(test_support::same_state(fast_state, plain_state));
      EXPECT_TRUE(plain_state.depends_on_earlier);  // a short date came before any long one
    }
  }
}

#ifndef _WIN32
// The table's detection as scripts/kernel-levels does it (from /proc/cpuinfo; under qemu-user,
// every level of the emulated processor) and the levels' own (their files' runtime checks)
// name the same levels.
TEST(RowKernelTest, TheLevelsScriptNamesTheLevelsThisProcessorHas) {
  std::string command = std::string("'" DAT2CSV_SOURCE_DIR "/scripts/kernel-levels' 2>/dev/null");
#ifdef DAT2CSV_CROSS_PROCESSOR
  command = std::string("'" DAT2CSV_SOURCE_DIR "/scripts/kernel-levels' " DAT2CSV_CROSS_PROCESSOR
                        " 2>/dev/null");
#endif
  std::FILE* listing = ::popen(command.c_str(), "r");
  ASSERT_NE(listing, nullptr);
  std::string listed;
  char line[64];
  while (std::fgets(line, sizeof line, listing)) listed += line;
  ASSERT_EQ(::pclose(listing), 0);
  std::string detected = "scalar\n";
  for (int l = 1; l < csv::kernel_levels; ++l) {
    const auto level = static_cast<csv::kernel_level_t>(l);
    if (csv::level_kernel(level)) detected.append(csv::kernel_level_name(level)).append("\n");
  }
  EXPECT_EQ(listed, detected);
  // Unasked, the writer takes the highest of them (NEON under qemu-aarch64).
  if (!std::getenv("DAT2CSV_KERNEL")) {
    EXPECT_EQ(std::string(csv::kernel_level_name(csv::chosen_kernel_level())) + "\n",
              detected.substr(detected.rfind('\n', detected.size() - 2) + 1));
  }
}
#endif

}  // namespace
