// How the sizes of the reads and writes change the converter's time, in one process: converts
// a data directory (make it with make_data_dir DIR --full) with the plain runner for each
// pair of a price-file window and a CSV block size, several times in turn, and prints the
// medians of the wall and processor times.
//   bench_io DIR [RUNS]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "export/export_driver.h"
#include "plan/rules.h"
#include "platform/host.h"

namespace {

struct reporter_t final : csv_export::reporter_t {
  void report(const csv_export::report_t&) override {}
};

double cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: bench_io DIR [RUNS]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = argc == 3 ? std::atoi(argv[2]) : 3;
  const std::string out = dir + "/bench-io";
  const std::uint16_t windows[] = {16384, 32768, 65504};
  const std::size_t blocks[] = {std::size_t{32} << 10, std::size_t{64} << 10,
                                std::size_t{256} << 10, std::size_t{1} << 20};
  std::map<std::pair<int, std::size_t>, std::vector<std::pair<double, double>>> times;
  reporter_t quiet;
  for (int r = 0; r < runs; ++r) {
    for (const std::uint16_t window : windows) {
      for (const std::size_t block : blocks) {
        std::filesystem::remove_all(out);
        ::sync();
        const plan::rules_t rules = plan::command_line_rules(platform::default_host());
        csv_export::export_options_t options;
        options.data_dir = dir.c_str();
        options.output_dir = out.c_str();
        options.rules = &rules;
        options.reporter = &quiet;
        options.engine.price_window = window;
        options.engine.csv_block_size = block;
        const double cpu0 = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        csv_export::run_export(platform::default_host(), options);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        times[{window, block}].push_back({wall, cpu_seconds() - cpu0});
      }
    }
  }
  std::filesystem::remove_all(out);
  std::printf("window   block    wall (median)  cpu (median), %d runs each\n", runs);
  for (auto& [key, samples] : times) {
    std::vector<double> wall, cpu;
    for (const auto& [w, c] : samples) {
      wall.push_back(w);
      cpu.push_back(c);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%6d  %5zu KB  %8.3f s  %8.3f s\n", key.first, key.second >> 10,
                wall[wall.size() / 2], cpu[cpu.size() / 2]);
  }
  return 0;
}
