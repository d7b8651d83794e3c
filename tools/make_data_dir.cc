// Writes a deterministic data directory: the demo (a few intraday securities with 6, 7 and 8
// fields, a daily one, and an entry whose price file is missing), or one of any size for
// benchmarks. Usage:
//   make_data_dir DIR                       the demo
//   make_data_dir DIR --full                255 securities of 65534 records of 8 fields
//   make_data_dir DIR SECURITIES RECORDS FIELDS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "test_support/data_dir.h"

namespace {

// A small linear congruential generator: the same directory on every machine.
class walk_t {
 public:
  explicit walk_t(std::uint32_t seed) : state(seed) {}
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // A price in cents moved by up to ±5 cents, kept above a dollar.
  int step(int cents) {
    cents += static_cast<int>(next() % 11) - 5;
    return cents < 100 ? 100 : cents;
  }

 private:
  std::uint32_t state;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Minute bars from 09:30 to 15:59 on weekdays, from 15 March 2001 (a Thursday) on.
struct clock_t_ {
  int y = 2001, m = 3, d = 15, weekday = 4, minute = 0;
  void advance() {
    if (++minute < 390) return;
    minute = 0;
    do {
      weekday = (weekday + 1) % 7;
      if (++d > days_in(y, m)) {
        d = 1;
        if (++m > 12) m = 1, ++y;
      }
    } while (weekday == 0 || weekday == 6);
  }
  double date() const { return (y - 1900) * 10000.0 + m * 100 + d; }
  double time() const { return ((570 + minute) / 60) * 10000.0 + ((570 + minute) % 60) * 100; }
};

void fill(test_support::data_dir_t::security_t& sec, int records, std::uint32_t seed, bool daily) {
  walk_t walk(seed);
  clock_t_ clock;
  int close = 2000 + static_cast<int>(walk.next() % 8000);
  const int fields = sec.desc().field_count;
  sec.rows(records, [&](int, std::vector<double>& f) {
    const int open = close;
    int high = open, low = open;
    for (int tick = 0; tick < 4; ++tick) {
      close = walk.step(close);
      high = close > high ? close : high;
      low = close < low ? close : low;
    }
    const double volume = 100.0 * (1 + walk.next() % 50);
    f[0] = clock.date();
    f[1] = daily ? 0 : clock.time();
    std::size_t i = 2;
    if (fields >= 7) f[i++] = open / 100.0;
    f[i++] = high / 100.0;
    f[i++] = low / 100.0;
    f[i++] = close / 100.0;
    f[i++] = volume;
    if (fields >= 8) f[i] = 10000 + walk.next() % 500;
    if (daily) {
      for (int k = 0; k < 390; ++k) clock.advance();
    } else {
      clock.advance();
    }
  });
}

int usage() {
  std::fputs("usage: make_data_dir DIR [--full | SECURITIES RECORDS FIELDS]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3 && argc != 5) return usage();
  std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  if (dir.back() != '/') dir += '/';
  test_support::data_dir_t data(platform::default_host(), dir);

  if (argc == 2) {
    struct demo_t {
      int file_number, field_count;
      char period;
      const char* name;
      int records;
      bool price_file;
    };
    const demo_t demo[] = {
        {1, 7, 'I', "IBM", 1500, true}, {2, 8, 'I', "MSFT", 1200, true},
        {3, 6, 'I', "SBER", 800, true}, {4, 7, 'D', "GAZP DAILY", 250, true},
        {5, 7, 'I', "LKOH", 0, false},
    };
    for (const auto& s : demo) {
      auto& sec = data.security({.file_number = s.file_number,
                                 .field_count = s.field_count,
                                 .period = s.period,
                                 .name = s.name,
                                 .price_file = s.price_file});
      if (s.price_file)
        fill(sec, s.records, static_cast<std::uint32_t>(s.file_number), s.period == 'D');
    }
    return 0;
  }

  int securities = 255, records = 65534, fields = 8;
  if (argc == 3) {
    if (std::strcmp(argv[2], "--full") != 0) return usage();
  } else {
    securities = std::atoi(argv[2]);
    records = std::atoi(argv[3]);
    fields = std::atoi(argv[4]);
    if (securities < 1 || securities > 255 || records < 0 || records > 65534 || fields < 6 ||
        fields > 63)
      return usage();
  }
  for (int n = 1; n <= securities; ++n) {
    auto& sec =
        data.security({.file_number = n, .field_count = fields, .name = "SEC" + std::to_string(n)});
    fill(sec, records, static_cast<std::uint32_t>(n), false);
  }
  return 0;
}
