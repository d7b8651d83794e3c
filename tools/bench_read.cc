// The C++ columnar read of every security of a data directory into arrays of its own, as the
// Python module's benchmark compares it: bench_read DIR gives the seconds of one pass and
// the records read.
#include <dat2csv/reader.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_read DIR\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  dat2csv::directory dir;
  if (const dat2csv::error e = dir.open(argv[1])) {
    std::fprintf(stderr, "bench_read: %s\n", e.message().c_str());
    return 2;
  }
  long long records = 0;
  for (const dat2csv::security& s : dir.securities()) {
    dat2csv::cursor c;
    if (c.open(dir, s) || s.records == 0) continue;
    const auto n = static_cast<std::size_t>(s.records);
    std::vector<std::int64_t> date(n), time(n);
    std::vector<float> open(n), high(n), low(n), close(n), volume(n), oi(n);
    dat2csv::columns columns;
    columns.date64 = date.data();
    columns.time64 = s.has_time ? time.data() : nullptr;
    columns.open = s.has_open ? open.data() : nullptr;
    columns.high = high.data();
    columns.low = low.data();
    columns.close = close.data();
    columns.volume = volume.data();
    columns.oi = s.has_oi ? oi.data() : nullptr;
    records += static_cast<long long>(c.read(columns, n));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %lld\n", seconds, records);
  return 0;
}
