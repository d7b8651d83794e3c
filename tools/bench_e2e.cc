// End-to-end benchmark over a data directory (make it with `make_data_dir --full DIR`):
//   bench_e2e DIR CONVERTER REFERENCE [RUNS]
// In one run, several times each and in turn, each round starting one command later than the
// round before: the floor (reading every price file with 16 KB positioned reads and writing as
// many CSV bytes as the converter does in 64 KB writes to new files in DIR, each given its room
// at once and cut to its size, as the converter gives its CSVs), warmed by an
// untimed pass right before each timed one, so that a machine that handed memory back during a
// long command does not make it look slow; the converter with no arguments (the old program's
// run, on every processor); the converter's command line with -j 1, 2, 4, 8 and the number of
// processors; the floor and the no-argument run again pinned to two processors (as taskset -c
// with the first two this process may use), the pinned run's ratio taken to the pinned floor.
// A round takes seconds, so that a slow spell of the shared machine (tens of seconds) falls on
// the floor and the commands of a round alike: the reference build (every number by snprintf,
// 1 KB CSV blocks), which takes half a minute, runs after the rounds, up to three times. Prints
// the medians of wall, user and system time, the ratios of the medians to the floor's, the
// median of each round's own ratio to its floor, rows a second, peak memory, and whether any
// price file was written to.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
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
#include <thread>
#include <vector>

namespace {

struct sample_t {
  double wall = 0, user = 0, sys = 0;
  long max_rss_kb = 0;
  int status = -1;
};

// Keeps the calling process to the first n processors it may use (0: all of them).
void pin(unsigned n) {
  if (n == 0) return;
  cpu_set_t all;
  cpu_set_t some;
  CPU_ZERO(&some);
  if (::sched_getaffinity(0, sizeof all, &all) != 0) return;
  unsigned taken = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &some);
    ++taken;
  }
  ::sched_setaffinity(0, sizeof some, &some);
}

sample_t run_child(const std::function<void()>& child, unsigned cpus = 0) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    pin(cpus);
    child();
    ::_exit(0);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  const auto end = std::chrono::steady_clock::now();
  sample_t s;
  s.wall = std::chrono::duration<double>(end - start).count();
  s.user = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
  s.sys = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
  s.max_rss_kb = ru.ru_maxrss;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

sample_t run_program(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, unsigned cpus = 0) {
  return run_child(
      [&] {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
      },
      cpus);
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
    if (per_file > 0 && ::fallocate(out, 0, 0, static_cast<off_t>(per_file)) != 0) {
      // Where the file system cannot, plain writes, as the converter then does.
    }
    for (long long left = per_file; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<long long>(left, sizeof block));
      if (::write(out, block, n) != static_cast<ssize_t>(n)) ::_exit(1);
      left -= static_cast<long long>(n);
    }
    if (::ftruncate(out, static_cast<off_t>(per_file)) != 0) ::_exit(1);
    ::close(out);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct command_t {
  std::string name;
  std::string program;  // "": the floor
  std::vector<std::string> args;
  std::vector<double> wall, user, sys;
  long rss_kb = 0;
  unsigned cpus = 0;  // pinned to that many processors (0: not pinned)
};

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
  const unsigned processors =
      std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;

  // Warm-up, which also tells how many CSV bytes and rows a run writes: counted in a directory
  // without other CSV files, which would be counted too (and the floor made to write them).
  for (const auto& f : names_in(dir, ".csv")) ::unlink((dir + "/" + f).c_str());
  const auto before = stamps(dir, prices);
  const sample_t warm = run_program(converter, {}, dir);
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

  std::vector<command_t> commands = {{"floor", "", {}, {}, {}, {}},
                                     {"no arguments", converter, {}, {}, {}, {}}};
  std::vector<unsigned> jobs = {1, 2, 4, 8};
  if (std::find(jobs.begin(), jobs.end(), processors) == jobs.end()) jobs.push_back(processors);
  for (const unsigned j : jobs)
    commands.push_back(
        {"-j " + std::to_string(j), converter, {"-q", "-j", std::to_string(j)}, {}, {}, {}});
  commands.push_back({"floor, 2 cores", "", {}, {}, {}, {}, 0, 2});
  commands.push_back({"no args, 2 cores", converter, {}, {}, {}, {}, 0, 2});
  const auto floor_pass = [&](unsigned cpus) {
    const sample_t s = run_child([&] { floor_work(dir, prices, csv_bytes); }, cpus);
    for (std::size_t i = 0; i < prices.size(); ++i)
      ::unlink((dir + "/floor" + std::to_string(i) + ".out").c_str());
    return s;
  };
  // One timed run of a command, its sample kept.
  const auto measure = [&](command_t& c) {
    // Every command writes into a directory without the CSV files of the run before, as
    // the floor does: truncating 1 GB of old files is the kernel's work, not ours.
    for (const auto& f : names_in(dir, ".csv")) ::unlink((dir + "/" + f).c_str());
    if (c.program.empty()) floor_pass(c.cpus);  // the warming pass
    ::sync();
    const sample_t s =
        c.program.empty() ? floor_pass(c.cpus) : run_program(c.program, c.args, dir, c.cpus);
    c.wall.push_back(s.wall);
    c.user.push_back(s.user);
    c.sys.push_back(s.sys);
    c.rss_kb = std::max(c.rss_kb, s.max_rss_kb);
    return s;
  };
  for (int r = 0; r < runs; ++r) {
    std::printf("run %d:", r + 1);
    for (std::size_t k = 0; k < commands.size(); ++k) {
      command_t& c = commands[(k + static_cast<std::size_t>(r)) % commands.size()];
      std::printf("%s %s %.3f s", k ? "," : "", c.name.c_str(), measure(c).wall);
    }
    std::printf("\n");
  }
  // The reference, apart from the rounds: its ratio, a hundredfold, needs no round's floor.
  command_t ref{"reference", reference, {}, {}, {}, {}};
  for (int r = 0; r < std::min(runs, 3); ++r) measure(ref);
  const std::size_t rounds_end = commands.size();
  commands.push_back(ref);
  const double one = median(commands[1].wall);
  // The pinned commands are measured against the floor pinned the same way.
  const command_t* pinned_floor_command = &commands[0];
  for (const auto& c : commands)
    if (c.program.empty() && c.cpus != 0) pinned_floor_command = &c;
  std::printf("medians of %d runs (%u processors; the reference's of %d)\n", runs, processors,
              std::min(runs, 3));
  std::printf("%-16s %9s %9s %9s %8s %9s %12s %10s\n", "command", "wall", "user", "sys", "/floor",
              "by round", "rows/s", "peak RSS");
  for (std::size_t k = 0; k < commands.size(); ++k) {
    const command_t& c = commands[k];
    const double w = median(c.wall);
    const command_t& floor_of = c.cpus != 0 ? *pinned_floor_command : commands[0];
    char by_round[16] = "-";
    if (k < rounds_end) {
      std::vector<double> ratios;
      for (std::size_t r = 0; r < c.wall.size(); ++r)
        ratios.push_back(c.wall[r] / floor_of.wall[r]);
      std::snprintf(by_round, sizeof by_round, "%.2f", median(ratios));
    }
    std::printf("%-16s %7.3f s %7.3f s %7.3f s %8.2f %9s %9.1f M %7.1f MB\n", c.name.c_str(), w,
                median(c.user), median(c.sys), w / median(floor_of.wall), by_round,
                static_cast<double>(rows) / w / 1e6, static_cast<double>(c.rss_kb) / 1024);
  }
  std::printf("reference / no arguments: %.1f\n", median(commands.back().wall) / one);
  return untouched ? 0 : 1;
}
