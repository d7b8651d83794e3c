// End-to-end benchmark over a data directory (make it with `make_data_dir DIR --full`):
//   bench_e2e DIR CONVERTER REFERENCE [RUNS]
// In one run, several times each and in turn: (1) the floor, reading every price file with
// 16 KB positioned reads and writing as many CSV bytes as the converter does in 64 KB writes
// to new files in DIR; (2) the converter; (3) the reference build. Prints medians, the ratios
// converter/floor and reference/converter, rows a second and peak memory, and whether any
// price file was written to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct sample_t {
  double wall = 0, cpu = 0;
  long max_rss_kb = 0;
  int status = -1;
};

sample_t run_child(const std::function<void()>& child) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(0);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  const auto end = std::chrono::steady_clock::now();
  sample_t s;
  s.wall = std::chrono::duration<double>(end - start).count();
  s.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  s.max_rss_kb = ru.ru_maxrss;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

sample_t run_program(const std::string& program, const std::string& dir) {
  return run_child([&] {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  });
}

std::vector<std::string> names_in(const std::string& dir, const char* suffix) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > std::strlen(suffix) &&
          n.compare(n.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
        out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

long long size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The price files' change and modification times, to tell whether anything wrote to them.
std::vector<long long> stamps(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<long long> out;
  for (const auto& f : files) {
    struct stat st {};
    ::stat((dir + "/" + f).c_str(), &st);
    out.push_back(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
    out.push_back(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
  }
  return out;
}

void floor_work(const std::string& dir, const std::vector<std::string>& prices,
                long long csv_bytes) {
  static char block[1 << 16];
  std::memset(block, 'x', sizeof block);
  const long long per_file = csv_bytes / static_cast<long long>(prices.size());
  for (std::size_t i = 0; i < prices.size(); ++i) {
    const int in = ::open((dir + "/" + prices[i]).c_str(), O_RDONLY);
    off_t at = 0;
    ssize_t k = 0;
    while ((k = ::pread(in, block, 16384, at)) > 0) at += k;
    ::close(in);
    const int out = ::open((dir + "/floor" + std::to_string(i) + ".out").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (long long left = per_file; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<long long>(left, sizeof block));
      if (::write(out, block, n) != static_cast<ssize_t>(n)) ::_exit(1);
      left -= static_cast<long long>(n);
    }
    ::close(out);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: bench_e2e DIR CONVERTER REFERENCE [RUNS]\n", stderr);
    return 2;
  }
  // The programs run in the data directory: name them by absolute paths.
  char resolved[3][PATH_MAX];
  for (int i = 0; i < 3; ++i) {
    if (!::realpath(argv[1 + i], resolved[i])) {
      std::fprintf(stderr, "cannot find %s\n", argv[1 + i]);
      return 2;
    }
  }
  const std::string dir = resolved[0], converter = resolved[1], reference = resolved[2];
  const int runs = argc == 5 ? std::atoi(argv[4]) : 3;
  const auto prices = names_in(dir, ".dat");
  if (prices.empty()) {
    std::fprintf(stderr, "no price files in %s\n", dir.c_str());
    return 2;
  }

  // Warm-up, which also tells how many CSV bytes and rows a run writes.
  const auto before = stamps(dir, prices);
  const sample_t warm = run_program(converter, dir);
  const bool untouched = stamps(dir, prices) == before;
  if (warm.status != 0) {
    std::fprintf(stderr, "the converter ended with status %d\n", warm.status);
    return 1;
  }
  long long csv_bytes = 0, rows = 0, price_bytes = 0;
  for (const auto& f : names_in(dir, ".csv")) {
    csv_bytes += size_of(dir + "/" + f);
    if (FILE* in = std::fopen((dir + "/" + f).c_str(), "rb")) {
      static char buf[1 << 16];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) rows += std::count(buf, buf + n, '\n');
      std::fclose(in);
      --rows;  // the header line
    }
  }
  for (const auto& f : prices) price_bytes += size_of(dir + "/" + f);
  std::printf("directory: %zu price files, %.1f MB of price data, %lld rows, %.1f MB of CSV\n",
              prices.size(), static_cast<double>(price_bytes) / 1e6, rows,
              static_cast<double>(csv_bytes) / 1e6);
  std::printf("warm-up: exit status %d; price files %s\n", warm.status,
              untouched ? "not written to (change and modification times kept)" : "WRITTEN TO");

  std::vector<double> floor_wall, conv_wall, ref_wall, conv_cpu;
  long conv_rss = 0, ref_rss = 0;
  for (int r = 0; r < runs; ++r) {
    ::sync();
    floor_wall.push_back(run_child([&] { floor_work(dir, prices, csv_bytes); }).wall);
    for (std::size_t i = 0; i < prices.size(); ++i)
      ::unlink((dir + "/floor" + std::to_string(i) + ".out").c_str());
    // Every command writes into a directory without the CSV files of the run before, as the
    // floor does: truncating 1 GB of old files is the kernel's work, not the converter's.
    const auto remove_csv = [&] {
      for (const auto& f : names_in(dir, ".csv")) ::unlink((dir + "/" + f).c_str());
      ::sync();
    };
    remove_csv();
    const sample_t c = run_program(converter, dir);
    conv_wall.push_back(c.wall);
    conv_cpu.push_back(c.cpu);
    conv_rss = std::max(conv_rss, c.max_rss_kb);
    remove_csv();
    const sample_t ref = run_program(reference, dir);
    ref_wall.push_back(ref.wall);
    ref_rss = std::max(ref_rss, ref.max_rss_kb);
    std::printf("run %d: floor %.3f s, converter %.3f s, reference %.3f s\n", r + 1,
                floor_wall.back(), c.wall, ref.wall);
  }
  const double f = median(floor_wall), c = median(conv_wall), ref = median(ref_wall);
  std::printf("medians of %d runs: floor %.3f s, converter %.3f s (cpu %.3f s), reference %.3f s\n",
              runs, f, c, median(conv_cpu), ref);
  std::printf("converter/floor %.2f, reference/converter %.1f\n", c / f, ref / c);
  std::printf(
      "converter: %.1f million rows/s (%.1f ns a row), peak RSS %.1f MB; reference peak RSS %.1f "
      "MB\n",
      static_cast<double>(rows) / c / 1e6, c * 1e9 / static_cast<double>(rows),
      static_cast<double>(conv_rss) / 1024, static_cast<double>(ref_rss) / 1024);
  return untouched ? 0 : 1;
}
