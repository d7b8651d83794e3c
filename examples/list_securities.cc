// Lists the securities of a price data directory by name, with their first and last record.
#include <cstdio>

#include "reader/reader.h"

void print(const char* what, const reader::record_t& r) {
  std::printf("  %s %04d-%02d-%02d close %.4f volume %.0f\n", what, r.year, r.month, r.day,
              static_cast<double>(r.close), static_cast<double>(r.volume));
}

int main(int argc, char** argv) {
  reader::directory_t dir;
  if (argc != 2 || dir.open(argv[1]) != reader::open_status_t::opened) {
    std::fprintf(stderr, "usage: list_securities DIR (a data directory with master)\n");
    return 2;
  }
  reader::security_t s;
  for (std::int32_t i = 0; dir.security(i, s); ++i) {
    std::printf("%s (%s, period %c): %d records\n", s.name, s.price_file, s.period, s.records);
    reader::cursor_t records;
    reader::record_t r;
    if (!records.open(dir, s) || !records.next(r)) continue;
    print("first", r);
    if (records.seek(s.records - 1) && records.next(r)) print("last ", r);
  }
  return 0;
}
