// Lists the securities of a price data directory by name, with their first and last record.
#include <dat2csv/reader.h>

#include <cstdio>

void print(const char* what, const dat2csv::record& r) {
  std::printf("  %s %04d-%02d-%02d close %.4f volume %.0f\n", what, r.date.year, r.date.month,
              r.date.day, static_cast<double>(r.close), static_cast<double>(r.volume));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_securities DIR (a data directory with master)\n");
    return 2;
  }
  dat2csv::directory dir;
  if (const dat2csv::error e = dir.open(argv[1])) {
    std::fprintf(stderr, "list_securities: %s\n", e.message().c_str());
    return 2;
  }
  for (const dat2csv::security& s : dir.securities()) {
    std::printf("%s (%s, period %c): %zu records\n", s.name.c_str(), s.price_file.c_str(),
                s.period, s.records);
    dat2csv::cursor records;
    dat2csv::record r;
    // A security whose records do not open, or that yields no first record, keeps just its heading
    // line, and the listing goes on with the next one.
    if (records.open(dir, s) || !records.next(r)) continue;
    print("first", r);
    // Positions count from 0, so the last record is at records - 1; a security with a single
    // record shows it under both labels.
    if (records.seek(s.records - 1) && records.next(r)) print("last ", r);
  }
  return 0;
}
