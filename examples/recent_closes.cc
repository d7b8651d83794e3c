// The first closes of a security from a day on, as a C++20 range pipeline over a cursor:
//   recent_closes DIR NAME YYYY-MM-DD [COUNT]
#include <dat2csv/reader.h>

#include <cstdio>
#include <cstdlib>
#include <ranges>

int main(int argc, char** argv) {
  int year = 0, month = 0, day = 0;
  if ((argc != 4 && argc != 5) || std::sscanf(argv[3], "%d-%d-%d", &year, &month, &day) != 3) {
    std::fprintf(stderr, "usage: recent_closes DIR NAME YYYY-MM-DD [COUNT]\n");
    return 2;
  }
  const long count = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 5;
  dat2csv::directory dir;
  if (const dat2csv::error e = dir.open(argv[1])) {
    std::fprintf(stderr, "recent_closes: %s\n", e.message().c_str());
    return 2;
  }
  const dat2csv::security* s = dir.find(argv[2]);
  if (!s) {
    std::fprintf(stderr, "recent_closes: no security named %s\n", argv[2]);
    return 2;
  }
  dat2csv::cursor c;
  if (const dat2csv::error e = c.open(dir, *s)) {
    std::fprintf(stderr, "recent_closes: %s\n", e.message().c_str());
    return 2;
  }
  if (!c.seek_date(year, month, day)) return 0;  // nothing on or after that day
  auto closes = c | std::views::filter([](const dat2csv::record& r) { return r.valid(); }) |
                std::views::take(count);
  for (const dat2csv::record& r : closes)
    std::printf("%04d-%02d-%02d %02d:%02d %.4f\n", r.date.year, r.date.month, r.date.day,
                r.time.hour, r.time.minute, static_cast<double>(r.close));
  if (const dat2csv::error e = c.status()) {
    std::fprintf(stderr, "recent_closes: %s\n", e.message().c_str());
    return 1;
  }
  return 0;
}
