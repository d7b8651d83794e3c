// Writes a small seed corpus for fuzz_export into DIR: data directories made by the fixture
// writer, from a sound one to a few damaged ones.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/memory_host.h"
#include "test_support/data_dir.h"
#include "tools/fuzz_input.h"

namespace {

using test_support::data_dir_t;

void rows(data_dir_t::security_t& sec, int n) {
  sec.rows(n, [](int k, std::vector<double>& f) {
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 1010315 + 100.0 * k + static_cast<double>(i);
  });
}

// Rows as real data has them, which the vector kernels take (a date, a time, prices in cents
// below 10^4, a volume, an OI), with now and then one they leave to the scalar code: a short
// date number, a negative price, a volume past 10^8.
void market_rows(data_dir_t::security_t& sec, int n) {
  sec.rows(n, [](int k, std::vector<double>& f) {
    const double price = 10.25 + 0.01 * (k % 97);
    const double values[8] = {
        1010315.0 + k % 28, 93000.0 + 100 * (k % 60), price,   price + 0.5, price - 0.5,
        price + 0.125,      1500.0 + 7 * k,           25.0 + k};
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = values[i < 8 ? i : 7];
    if (k % 11 == 5) f[0] = -19000000.0 + 1234;
    if (k % 13 == 7) f[2] = -1.5;
    if (k % 17 == 3) f[f.size() - 1] = 123456789.0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  // --plants: for fuzz_posix_export, whose inputs begin with 8 bytes that choose what stands
  // at each CSV name; the seeds get one of each kind.
  const bool plants = argc == 3 && std::string(argv[2]) == "--plants";
  if (argc != 2 && !plants) {
    std::fputs("usage: make_fuzz_seeds DIR [--plants]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::vector<std::pair<const char*, std::function<void(data_dir_t&)>>> seeds = {
      {"sound",
       [](data_dir_t& d) {
         rows(d.security({.file_number = 0, .field_count = 6, .name = "SIX"}), 3);
         rows(d.security({.file_number = 1, .field_count = 7, .name = "SEVEN"}), 4);
         rows(d.security({.file_number = 2, .field_count = 8, .name = "EIGHT"}), 2);
         rows(d.security({.file_number = 3, .period = 'D', .name = "DAILY"}), 2);
         d.security({.file_number = 4, .name = "MISSING", .price_file = false});
       }},
      {"last_record",
       [](data_dir_t& d) {
         rows(d.security({.file_number = 0, .name = "ZERO", .last_record = 0}), 2);
         rows(d.security({.file_number = 1, .name = "BIG", .last_record = 900}), 2);
       }},
      {"record_length",
       [](data_dir_t& d) {
         rows(d.security({.file_number = 0, .field_count = 9, .name = "NINE", .record_length = 40}),
              3);
         rows(d.security({.file_number = 1, .name = "SHORT", .record_length = 12}), 3);
       }},
      {"entry_count",
       [](data_dir_t& d) {
         rows(d.security({.file_number = 5, .name = "A"}), 1);
         d.set_entry_count(40);
       }},
  };
  // The run's first byte of each seed: the command line, iso, every period; the market seed,
  // which the row kernels write, also as the no-argument run and the command line in dos.
  const std::vector<std::tuple<const char*, std::function<void(data_dir_t&)>, char>> market = {
      {"market",
       [](data_dir_t& d) {
         market_rows(d.security({.file_number = 1, .field_count = 6, .name = "SIX"}), 33);
         market_rows(d.security({.file_number = 2, .field_count = 7, .name = "SEVEN"}), 40);
         market_rows(d.security({.file_number = 3, .field_count = 8, .name = "EIGHT"}), 37);
         market_rows(d.security({.file_number = 4, .field_count = 5, .period = 'D', .name = "D5"}),
                     31);
         market_rows(d.security({.file_number = 5, .field_count = 7, .period = 'D', .name = "D7"}),
                     34);
         market_rows(
             d.security({.file_number = 6, .field_count = 9, .name = "NINE", .record_length = 40}),
             35);
       },
       '\0'}};
  for (const auto& [name, build, how] : market) {
    for (const char first : {how, '\x01', '\x07'}) {
      platform::memory_host_t host;
      data_dir_t data(host);
      build(data);
      fuzz_input::files_t files;
      for (const auto& file : data.names()) files[file] = {data.bytes(file), false};
      const std::string prefix =
          plants ? std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) : std::string(1, first);
      std::ofstream(dir + "/" + name + "-" + std::to_string(first), std::ios::binary)
          << prefix + fuzz_input::encode(files);
      if (plants) break;
    }
  }
  for (const auto& [name, build] : seeds) {
    platform::memory_host_t host;
    data_dir_t data(host);
    build(data);
    fuzz_input::files_t files;
    for (const auto& file : data.names()) files[file] = {data.bytes(file), false};
    // fuzz_export's first byte chooses the run: here the command line, iso, every period.
    const std::string prefix = plants ? std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) : "\x07";
    std::ofstream(dir + "/" + name, std::ios::binary) << prefix + fuzz_input::encode(files);
  }
  return 0;
}
