// The C++ columnar read of every security of a data directory into arrays of its own.
//   bench_read DIR           the seconds of one pass and the records read (for the Python
//                            module's benchmark)
//   bench_read DIR RUNS      that read against the price files' bytes read with 64 KB read
//                            calls, interleaved in one process, RUNS times each: medians and
//                            the ratio
#include <dat2csv/reader.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct pass_t {
  double seconds;
  long long count;
};

template <typename F>
pass_t timed(F f) {
  const auto start = std::chrono::steady_clock::now();
  const long long count = f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), count};
}

// The arrays are the largest security's, made once: what is timed is the reading, not the
// kernel's first touch of fresh pages.
long long columnar(const char* path) {
  dat2csv::directory dir;
  if (const dat2csv::error e = dir.open(path)) {
    std::fprintf(stderr, "bench_read: %s\n", e.message().c_str());
    std::exit(2);
  }
  long long records = 0;
  std::size_t most = 0;
  for (const dat2csv::security& s : dir.securities()) most = std::max(most, s.records);
  std::vector<std::int64_t> date(most), time(most);
  std::vector<float> open(most), high(most), low(most), close(most), volume(most), oi(most);
  for (const dat2csv::security& s : dir.securities()) {
    dat2csv::cursor c;
    if (c.open(dir, s) || s.records == 0) continue;
    const std::size_t n = s.records;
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
  return records;
}

// Every price file's bytes, 64 KB a call, into one buffer: what no reader can beat.
long long bytes(const char* path) {
  dat2csv::directory dir;
  if (dir.open(path)) std::exit(2);
  std::vector<char> buffer(65536);
  long long total = 0;
  for (const dat2csv::security& s : dir.securities()) {
    const std::string file = std::string(path) + "/" + s.price_file;
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ssize_t k = 0;
    while ((k = ::read(fd, buffer.data(), buffer.size())) > 0) total += k;
    ::close(fd);
  }
  return total;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bench_read DIR [RUNS]\n");
    return 2;
  }
  if (argc == 2) {
    const pass_t p = timed([&] { return columnar(argv[1]); });
    std::printf("%.6f %lld\n", p.seconds, p.count);
    return 0;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  std::vector<double> read_times, byte_times;
  long long records = 0, total = 0;
  bytes(argv[1]);  // warm the page cache
  for (int r = 0; r < runs; ++r) {
    const pass_t b = timed([&] { return bytes(argv[1]); });
    const pass_t c = timed([&] { return columnar(argv[1]); });
    byte_times.push_back(b.seconds);
    read_times.push_back(c.seconds);
    total = b.count;
    records = c.count;
  }
  const double floor = median(byte_times);
  std::printf("%-36s %9s %8s %10s\n", "C++ library, one thread", "median s", "x bytes", "of");
  std::printf("%-36s %9.3f %8.2f %10lld bytes\n", "price files read, 64 KB a call", floor, 1.0,
              total);
  std::printf("%-36s %9.3f %8.2f %10lld records\n", "columnar read (8 columns)", median(read_times),
              median(read_times) / floor, records);
  return 0;
}
