// Writes a deterministic data directory: the demo (a few intraday securities with 6, 7 and 8
// fields, a daily one, and an entry whose price file is missing), or one of any size for
// benchmarks. A build-tree tool for the demo, the benchmarks and the tests; see --help.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data_directory/layout.h"
#include "platform/host.h"
#include "test_support/data_dir.h"

namespace {

// A small linear congruential generator: the same directory on every machine.
class walk_t {
 public:
  explicit walk_t(std::uint32_t seed) : state(seed) {}
  // Arithmetic is modulo 2^32 through unsigned wraparound. The low eight bits of the state are
  // dropped because in a generator with a power-of-two modulus they repeat after very few steps,
  // so a result has 24 bits.
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // A price in cents moved by up to ±5 cents, kept above a dollar.
  int step(int cents) {
    // The remainder is 0 to 10, so the move is -5 to +5 cents.
    cents += static_cast<int>(next() % 11) - 5;
    // From 102 a move of -5 gives 97, which is returned as 100.
    return cents < 100 ? 100 : cents;
  }

 private:
  std::uint32_t state;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month counts from 1; anything outside 1 to 12 would index past the table.
int days_in(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Minute bars from 09:30 to 15:59 on weekdays, from 15 March 2001 (a Thursday) on.
struct clock_t_ {
  // The weekday counts from Sunday as 0 and has to agree with the starting date, since it is only
  // ever stepped along with the day. The minute counts from 09:30 and stays within 0 to 389.
  int y = 2001, m = 3, d = 15, weekday = 4, minute = 0;
  void advance() {
    if (++minute < 390) return;
    minute = 0;
    // At least one day passes, then more while it is a weekend: after Friday 16 March 2001 the
    // loop runs through the 17th and 18th and stops on Monday the 19th.
    do {
      weekday = (weekday + 1) % 7;
      if (++d > days_in(y, m)) {
        d = 1;
        if (++m > 12) m = 1, ++y;
      }
    } while (weekday == 0 || weekday == 6);
  }
  // Years count from 1900, so 15 March 2001 is 101 * 10000 + 315 = 1010315.
  double date() const { return (y - 1900) * 10000.0 + m * 100 + d; }
  // 570 is 09:30 in minutes after midnight. The last bar, minute 389, gives 959, that is 15 hours
  // and 59 minutes, or 155900.
  double time() const { return ((570 + minute) / 60) * 10000.0 + ((570 + minute) % 60) * 100; }
};

// The content depends only on the seed, the record count, the field count and the period. Every
// draw from the walk shifts the later ones, so adding, removing or reordering a draw changes all
// the data that follows.
void fill(test_support::data_dir_t::security_t& sec, int records, std::uint32_t seed, bool daily) {
  walk_t walk(seed);
  clock_t_ clock;
  int close = 2000 + static_cast<int>(walk.next() % 8000);
  data_directory::field_layout_t layout{};
  data_directory::field_layout(!daily, static_cast<std::uint8_t>(sec.desc().field_count), layout);
  // The walk, the clock and the last close are captured by reference and carry over from one
  // record to the next.
  sec.rows(records, [&](int, std::vector<double>& f) {
    const int open = close;
    // Both extremes start at the open, so the bar's range takes in its open as well as the four
    // ticks.
    int high = open, low = open;
    for (int tick = 0; tick < 4; ++tick) {
      close = walk.step(close);
      high = close > high ? close : high;
      low = close < low ? close : low;
    }
    const double volume = 100.0 * (1 + walk.next() % 50);
    // Each value where the layout of the security's period puts it.
    const auto at = [&f](int field, double v) {
      // A negative position means the layout has no such field, and the value is dropped.
      if (field >= 0) f[static_cast<std::size_t>(field)] = v;
    };
    f[0] = clock.date();
    at(layout.time, clock.time());
    at(layout.open, open / 100.0);
    at(layout.high, high / 100.0);
    at(layout.low, low / 100.0);
    at(layout.close, close / 100.0);
    at(layout.volume, volume);
    // The test stands outside the helper because the argument would be drawn even if the helper
    // then dropped it, moving the walk for securities without this field.
    if (layout.oi >= 0) at(layout.oi, 10000 + walk.next() % 500);
    if (daily) {
      // 390 minute steps make one trading day, so each daily record falls on the next weekday and
      // the minute comes back to 0.
      for (int k = 0; k < 390; ++k) clock.advance();
    } else {
      clock.advance();
    }
  });
}

constexpr const char usage_text[] =
    "Usage: make_data_dir [OPTION]... DIR [SECURITIES RECORDS FIELDS]\n"
    "Write a deterministic price data directory for dat2csv into DIR, made with its\n"
    "parents if missing: the demo (intraday securities of 6, 7 and 8 fields, a daily one\n"
    "and an entry whose price file is missing), or SECURITIES (1 to 255) intraday\n"
    "securities of RECORDS (0 to 65534) records of FIELDS (6 to 63) fields.\n"
    "\n"
    "      --full       255 securities of 65534 records of 8 fields (about 0.5 GB)\n"
    "      --cyrillic   the demo with its names in code page 866\n"
    "      --noise=SEED the records of a sized directory as bytes of a generator seeded\n"
    "                     with SEED: every exponent, sign and size of value\n"
    "  -f, --force      write into a directory that already holds master or price files\n"
    "  -h, --help       display this help and exit\n";

int usage_error(const char* message) {
  std::fprintf(stderr, "make_data_dir: %s\nTry 'make_data_dir --help' for more information.\n",
               message);
  return 2;
}

// A whole number in [low, high], or false.
bool number(const char* text, long low, long high, int& out) {
  // strtol would take leading blanks and a sign, and an empty text as 0; asking for a digit first
  // refuses them all.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise look like a failure.
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (*end != 0 || errno != 0 || n < low || n > high) return false;
  out = static_cast<int>(n);
  return true;
}

// Whether dir already holds an index or a price file, in any letter case.
bool holds_data(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == "master" || name == "emaster" || name == "xmaster") return true;
    // The length test asks for at least one character between the f and the extension: f1.dat
    // counts, f.dat does not.
    if (name.size() > 5 && name[0] == 'f' && name.compare(name.size() - 4, 4, ".dat") == 0)
      return true;
  }
  return false;
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the directory cannot be used or written, and 0
// otherwise.
int main(int argc, char** argv) {
  static const option long_options[] = {
      {"full", no_argument, nullptr, 'F'},        {"cyrillic", no_argument, nullptr, 'C'},
      {"noise", required_argument, nullptr, 'N'}, {"force", no_argument, nullptr, 'f'},
      {"help", no_argument, nullptr, 'h'},        {nullptr, 0, nullptr, 0}};
  bool full = false, cyrillic = false, force = false;
  int noise = -1;  // the seed of the records' bytes; -1: prices
  // Silences getopt's own messages, so that the default case below prints the only one.
  opterr = 0;
  char message[512];
  for (int c; (c = getopt_long(argc, argv, "fh", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'F':
        full = true;
        break;
      case 'C':
        cyrillic = true;
        break;
      case 'N':
        if (!number(optarg, 0, 1000000, noise)) return usage_error("SEED must be 0 to 1000000");
        break;
      case 'f':
        force = true;
        break;
      case 'h':
        std::fputs(usage_text, stdout);
        return 0;
      default:
        std::snprintf(message, sizeof message, "unrecognized option '%s'", argv[optind - 1]);
        return usage_error(message);
    }
  }
  const int operands = argc - optind;
  if (operands != 1 && operands != 4)
    return usage_error(operands == 0 ? "missing DIR" : "wrong number of operands");
  // These defaults are the --full sizes. Four operands replace them, even when --full is given
  // too.
  int securities = 255, records = 65534, fields = 8;
  if (operands == 4 &&
      (!number(argv[optind + 1], 1, 255, securities) ||
       !number(argv[optind + 2], 0, 65534, records) || !number(argv[optind + 3], 6, 63, fields))) {
    return usage_error("SECURITIES must be 1 to 255, RECORDS 0 to 65534, FIELDS 6 to 63");
  }
  const bool sized = full || operands == 4;
  std::string dir = argv[optind];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "make_data_dir: %s: cannot make the directory: %s\n", dir.c_str(),
                 ec ? ec.message().c_str() : "Not a directory");
    return 1;
  }
  // Has to come before the first security is written, or the tool would find its own files.
  if (!force && holds_data(dir)) {
    std::fprintf(stderr,
                 "make_data_dir: %s: already holds a data directory; --force overwrites it\n",
                 dir.c_str());
    return 1;
  }
  // The name is not empty here, since an empty one fails the directory check above.
  if (dir.back() != '/') dir += '/';
  test_support::data_dir_t data(platform::default_host(), dir);

  if (!sized) {
    struct demo_t {
      int file_number, field_count;
      char period;
      const char* name;
      const char* cyrillic_name;  // code page 866
      int records;
      bool price_file;
    };
    const demo_t demo[] = {
        {1, 7, 'I', "IBM", "\x88\x81\x8c", 1500, true},             // ИБМ
        {2, 8, 'I', "MSFT", "\x8c\x80\x89\x8a\x90", 1200, true},    // МАЙКР
        {3, 6, 'I', "SBER", "\x91\x81\x85\x90", 800, true},         // СБЕР
        {4, 7, 'D', "GAZP DAILY", "\x83\x80\x87\x8f", 250, true},   // ГАЗП
        {5, 7, 'I', "LKOH", "\x8b\x93\x8a\x8e\x89\x8b", 0, false},  // ЛУКОЙЛ
    };
    for (const auto& s : demo) {
      auto& sec = data.security({.file_number = s.file_number,
                                 .field_count = s.field_count,
                                 .period = s.period,
                                 .name = cyrillic ? s.cyrillic_name : s.name,
                                 .price_file = s.price_file});
      // The file number doubles as the seed, which gives each security its own prices.
      if (s.price_file)
        fill(sec, s.records, static_cast<std::uint32_t>(s.file_number), s.period == 'D');
    }
  } else {
    for (int n = 1; n <= securities; ++n) {
      auto& sec = data.security({.file_number = n,
                                 .field_count = fields,
                                 .name = std::string("SEC").append(std::to_string(n))});
      fill(sec, records, static_cast<std::uint32_t>(n), false);
      // Noise replaces records that are already in the file, so it follows the fill. The header
      // takes 4 * fields bytes, as much as one record: with 8 fields and 10 records, 320 bytes go
      // in at offset 32.
      if (noise >= 0) {
        // Every byte after the header from the seeded generator, one per security.
        walk_t bytes(static_cast<std::uint32_t>(noise) * 1000003u + static_cast<std::uint32_t>(n));
        std::string records_bytes(
            static_cast<std::size_t>(records) * 4 * static_cast<std::size_t>(fields), '\0');
        for (char& b : records_bytes) b = static_cast<char>(bytes.next() & 0xFFu);
        data.patch(sec.file_name(), static_cast<std::size_t>(4 * fields), records_bytes);
      }
    }
  }
  // Failures are not checked after each security; the writer is asked once, when everything has
  // been attempted.
  if (!data.failed_file().empty()) {
    char reason[256];
    platform::default_host().error_text(data.failure(), reason, sizeof reason);
    std::fprintf(stderr, "make_data_dir: %s: cannot write: %s\n", data.failed_file().c_str(),
                 reason);
    return 1;
  }
  return 0;
}
