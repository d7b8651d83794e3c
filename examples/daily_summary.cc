// The daily high, low and close of a security from its intraday records: the highest high, the
// lowest low and the last close of each day.
#include <dat2csv/reader.h>

#include <cstdio>
#include <string>

// Exits with 2 for a wrong argument count or a directory that does not open, and with 1 when the
// security is not found or its records do not open.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: daily_summary DIR NAME (a security's name or price file)\n");
    return 2;
  }
  dat2csv::directory dir;
  if (const dat2csv::error e = dir.open(argv[1])) {
    std::fprintf(stderr, "daily_summary: %s\n", e.message().c_str());
    return 2;
  }
  const dat2csv::security* s = dir.find(argv[2]);
  if (!s) {
    std::fprintf(stderr, "daily_summary: no security %s in %s\n", argv[2], argv[1]);
    return 1;
  }
  dat2csv::cursor records;
  if (const dat2csv::error e = records.open(dir, *s)) {
    std::fprintf(stderr, "daily_summary: %s\n", e.message().c_str());
    return 1;
  }
  struct day_t {
    dat2csv::date date;
    float high, low, close;
    int rows;
  } day{};
  const auto print = [&day] {
    if (day.rows == 0) return;
    std::printf("%04d-%02d-%02d high %.4f low %.4f close %.4f (%d rows)\n", day.date.year,
                day.date.month, day.date.day, static_cast<double>(day.high),
                static_cast<double>(day.low), static_cast<double>(day.close), day.rows);
  };
  for (const dat2csv::record& r : records) {
    if (!r.date.valid) continue;
    // A day ends where a valid record of another date follows, so a date that comes back later
    // gets a second line.
    if (day.rows == 0 || r.date.days_since_epoch != day.date.days_since_epoch) {
      print();
      // rows starts at 0 because the lines below count this record too; its own high and low seed
      // the extremes, since a zero low would stay below every positive price.
      day = {r.date, r.high, r.low, r.close, 0};
    }
    if (r.high > day.high) day.high = r.high;
    if (r.low < day.low) day.low = r.low;
    day.close = r.close;
    ++day.rows;
  }
  // No later record closes the last day, so it is printed here; without a valid record rows is
  // still 0 and nothing comes out.
  print();
  return 0;
}
