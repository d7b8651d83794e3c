// One CSV row of 8 fields into a stream on the memory host: each row writer the program has,
// and snprintf's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "csv/csv_writer.h"
#include "csv/fixed_format.h"
#include "csv/row_kernel.h"
#include "platform/memory_host.h"
#include "test_support/data_dir.h"
#include "test_support/reference_format.h"

namespace {

using csv::csv_state_t;

// 4096 realistic records: minute bars with prices in cents, volumes and open interest.
std::vector<std::uint8_t> records() {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> bytes;
  for (int k = 0; k < 4096; ++k) {
    const double price = 20 + (rng() % 800000) / 100.0;
    const double fields[8] = {1010315.0 + k / 390,
                              93000.0 + 100 * (k % 60),
                              price,
                              price + 0.05,
                              price - 0.05,
                              price + 0.01,
                              100.0 * (1 + rng() % 50),
                              10000.0 + rng() % 500};
    for (double f : fields) {
      const auto mbf = test_support::encode_mbf(f);
      bytes.insert(bytes.end(), mbf.begin(), mbf.end());
    }
  }
  return bytes;
}

csv::csv_layout_t eight_fields() {
  csv::csv_layout_t l{};
  csv::csv_layout(csv::csv_format_t::dos, true, 8, l);
  return l;
}

// The rows of all the records by one writer, for the check before timing.
std::string all_rows(test_support::row_writer_t write, const std::vector<std::uint8_t>& recs) {
  platform::memory_host_t host;
  static char block[1 << 15];
  platform::text_stream_t out(host, block, sizeof block);
  out.open("check.csv");
  csv_state_t csv;
  const csv::csv_layout_t layout = eight_fields();
  for (std::size_t k = 0; k < recs.size() / 32; ++k) write(out, csv, recs.data() + 32 * k, layout);
  out.close();
  return host.contents("check.csv");
}

// A run of rows through one rows writer, as the converter hands them over: the records of a
// window, 64 at a time here.
void BM_Rows(benchmark::State& state, csv::kernel_level_t level) {
  const csv::rows_kernel_t write = csv::level_kernel(level);
  if (!write) {
    state.SkipWithError("this processor has no such kernel");
    return;
  }
  const std::vector<std::uint8_t> recs = records();
  const csv::csv_layout_t layout = eight_fields();
  {
    platform::memory_host_t host;
    static char block[1 << 16];
    platform::text_stream_t out(host, block, sizeof block);
    out.open("check.csv");
    csv_state_t csv;
    write(out, csv, recs.data(), 32, recs.size() / 32, layout);
    out.close();
    if (host.contents("check.csv") != all_rows(test_support::write_csv_row_reference, recs)) {
      state.SkipWithError("the rows differ from snprintf's");
      return;
    }
  }
  platform::memory_host_t host;
  host.set_logging(false);
  static char block[1 << 20];
  platform::text_stream_t out(host, block, sizeof block);
  out.open("bench.csv");
  csv_state_t csv;
  std::size_t k = 0;
  for (auto _ : state) {
    write(out, csv, recs.data() + 32 * k, 32, 64, layout);
    k = (k + 64) & 4095;
    if (k == 0) {  // keep the file from growing without end
      out.close();
      out.open("bench.csv");
    }
  }
  out.close();
  state.SetItemsProcessed(state.iterations() * 64);
}

template <test_support::row_writer_t write>
void BM_Row(benchmark::State& state) {
  const std::vector<std::uint8_t> recs = records();
  if (all_rows(write, recs) != all_rows(test_support::write_csv_row_reference, recs)) {
    state.SkipWithError("the rows differ from snprintf's");
    return;
  }
  platform::memory_host_t host;
  host.set_logging(false);
  static char block[1 << 15];
  platform::text_stream_t out(host, block, sizeof block);
  out.open("bench.csv");
  csv_state_t csv;
  const csv::csv_layout_t layout = eight_fields();
  std::size_t k = 0;
  for (auto _ : state) {
    write(out, csv, recs.data() + 32 * k, layout);
    k = (k + 1) & 4095;
    if (k == 0) {  // keep the file from growing without end
      out.close();
      out.open("bench.csv");
    }
  }
  out.close();
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatFourDecimals(benchmark::State& state) {
  char buf[csv::fixed_capacity];
  float f = 123.4567f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        csv::format_fixed(buf, static_cast<double>(f), csv::fixed_t::four_decimals));
    f += 0.01f;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Row<test_support::write_csv_row>)->Name("BM_RowFast");
BENCHMARK(BM_Row<csv::write_csv_row_scalar>)->Name("BM_RowScalar");
BENCHMARK(BM_Row<test_support::write_csv_row_reference>)->Name("BM_RowSnprintf");
BENCHMARK(BM_FormatFourDecimals);

// Every kernel level of the table, as BM_Rows/NAME (one the processor lacks says so).
int main(int argc, char** argv) {
  for (int l = 1; l < csv::kernel_levels; ++l) {
    const auto level = static_cast<csv::kernel_level_t>(l);
    benchmark::RegisterBenchmark(
        std::string("BM_Rows/").append(csv::kernel_level_name(level)).c_str(), BM_Rows, level);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
