// Writes a small seed corpus for fuzz_export into DIR: data directories made by the fixture
// writer, from a sound one to a few damaged ones.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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
