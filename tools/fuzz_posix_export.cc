// libFuzzer target on the real POSIX host: the input is a whole data directory (see
// fuzz_input.h) whose first bytes also choose what stands at each CSV name before the run
// (nothing, a file, a read-only file, a link out of the directory or to an input, a hard link
// to an input, a FIFO, a directory, a dangling link). The converter runs in a temporary
// directory; afterwards no input may have changed, nothing outside the directory may have
// changed, no temporary file may be left, and every .csv present must be a regular file that
// the converter wrote whole (as the same input gives on the in-memory host) or that was there
// before. A byte of the input may also have another program cut a price file short, or grow
// it, while the converter reads it: that file must then hold what the other program left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "export/export_driver.h"
#include "platform/host.h"
#include "platform/memory_host.h"
#include "tools/fuzz_input.h"

namespace {

namespace fs = std::filesystem;

const std::string root = [] {
  char name[] = "/tmp/dat2csv-fuzz-XXXXXX";
  if (!::mkdtemp(name)) std::abort();
  return std::string(name);
}();
// Taken away when the fuzzer ends (a fault's abort leaves it, beside the input that shows it).
const struct root_remover_t {
  ~root_remover_t() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
} root_remover;
const std::string data = root + "/data";
const std::string outside = root + "/outside";
const std::string victim = outside + "/victim";
const std::string planted_bytes = "planted before the run";

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What stands at a CSV name before the run.
enum plant_t : std::uint8_t {
  nothing,
  file,
  read_only_file,
  link_outside,
  link_to_input,
  hard_link_to_input,
  fifo,
  directory,
  dangling_link,
  plant_kinds
};

void plant(plant_t kind, const std::string& path, const std::string& input) {
  switch (kind) {
    case file:
    case read_only_file:
      write(path, planted_bytes);
      if (kind == read_only_file) ::chmod(path.c_str(), 0444);
      break;
    case link_outside:
      ::symlink(victim.c_str(), path.c_str());
      break;
    case link_to_input:
      ::symlink(input.c_str(), path.c_str());
      break;
    case hard_link_to_input:
      ::link((data + "/" + input).c_str(), path.c_str());
      break;
    case fifo:
      ::mkfifo(path.c_str(), 0666);
      break;
    case directory:
      ::mkdir(path.c_str(), 0777);
      break;
    case dangling_link:
      ::symlink((outside + "/created").c_str(), path.c_str());
      break;
    default:
      break;
  }
}

// The real host, but after the reads-th read of a file another program cuts that file to
// half its size (or, with grow, appends to it) through its own descriptor.
class changing_host_t final : public platform::host_t {
 public:
  changing_host_t(platform::host_t& h, int r, bool g) : real(h), reads(r), grow(g) {}
  std::string changed;      // the file changed ("" none)
  std::string left_behind;  // what the other program left there

  std::int16_t open(const char* name, std::int16_t access) override {
    const std::int16_t h = real.open(name, access);
    if (h >= 0) names[h] = name;
    return h;
  }
  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                        platform::error_t& why) override {
    if (reads > 0 && --reads == 0 && names.count(h)) change(names[h]);
    return real.read_at(h, off, buf, n, why);
  }
  std::int16_t create(const char* name) override { return real.create(name); }
  std::int32_t seek(std::int16_t h, std::int32_t off, platform::from w) override {
    return real.seek(h, off, w);
  }
  std::uint16_t read(std::int16_t h, void* b, std::uint16_t n) override {
    return real.read(h, b, n);
  }
  std::uint16_t write(std::int16_t h, const void* b, std::uint16_t n) override {
    return real.write(h, b, n);
  }
  std::size_t write_block(std::int16_t h, const void* b, std::size_t n) override {
    return real.write_block(h, b, n);
  }
  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* b,
                         std::uint16_t n) override {
    return real.write_at(h, off, b, n);
  }
  bool close(std::int16_t h) override {
    names.erase(h);
    return real.close(h);
  }
  bool remove(const char* name) override { return real.remove(name); }
  platform::output_target_t check_output(const char* name) override {
    return real.check_output(name);
  }
  std::int16_t create_temp(const char* name, char* temp, std::size_t cap) override {
    return real.create_temp(name, temp, cap);
  }
  bool put_in_place(const char* temp, const char* name, bool keep, const char* source) override {
    return real.put_in_place(temp, name, keep, source);
  }
  bool make_directories(const char* path) override { return real.make_directories(path); }
  platform::error_t last_error() override { return real.last_error(); }
  void error_text(platform::error_t e, char* out, std::size_t cap) override {
    real.error_text(e, out, cap);
  }
  bool transient(platform::error_t e) override { return real.transient(e); }
  bool modified_time(const char* name, std::int64_t& t) override {
    return real.modified_time(name, t);
  }
  bool list_dir(const char* dir, platform::name_visitor_t visit, void* context) override {
    return real.list_dir(dir, visit, context);
  }
  bool names_ignore_case() override { return real.names_ignore_case(); }
  bool windows_names() override { return real.windows_names(); }
  bool unicode_names() override { return real.unicode_names(); }
  unsigned processors() override { return 1; }
  void* allocate(std::size_t n) override { return real.allocate(n); }
  void release(void* p) override { real.release(p); }
  platform::console_t& console() override { return real.console(); }
  bool console_write(platform::console_stream_t st, const char* b, std::size_t n) override {
    return real.console_write(st, b, n);
  }
  bool console_is_terminal(platform::console_stream_t st) override {
    return real.console_is_terminal(st);
  }
  [[noreturn]] void exit(int status) override { real.exit(status); }

 private:
  void change(const std::string& name) {
    if (name.find(".dat") == std::string::npos) return;  // price files only
    const std::string before = read_all(name);
    if (grow) {
      std::ofstream(name, std::ios::binary | std::ios::app) << "grown by another program";
    } else if (::truncate(name.c_str(), static_cast<off_t>(before.size() / 2)) != 0) {
      return;
    }
    changed = name;
    left_behind = read_all(name);
  }

  platform::host_t& real;
  std::map<std::int16_t, std::string> names;
  int reads;
  bool grow;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t plants = size < 8 ? size : 8;
  const fuzz_input::files_t files = fuzz_input::decode(bytes + plants, size - plants);

  // What the converter writes for this directory, on the in-memory host. As root a read-only
  // price file opens for writing on the real host too: the model must agree.
  const bool root_user = ::geteuid() == 0;
  std::map<std::string, std::string> expected;
  {
    platform::memory_host_t host;
    for (const auto& [name, f] : files) host.add_file(name, f.bytes, f.read_only && !root_user);
    host.set_logging(false);
    csv_export::run_export(host);
    // Every CSV the model wrote; their names are where the plants go.
    struct collect_t {
      platform::memory_host_t& host;
      std::map<std::string, std::string>& out;
    } collect{host, expected};
    host.list_dir(
        "",
        [](void* context, const char* name) {
          auto& c = *static_cast<collect_t*>(context);
          const std::string n = name;
          if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".csv") == 0)
            c.out[n] = c.host.contents(n);
        },
        &collect);
  }

  std::error_code ec;
  fs::remove_all(data, ec);
  fs::remove_all(outside, ec);
  fs::create_directories(data);
  fs::create_directories(outside);
  write(victim, "the victim's bytes");
  for (const auto& [name, f] : files) {
    write(data + "/" + name, f.bytes);
    if (f.read_only) ::chmod((data + "/" + name).c_str(), 0444);
  }
  const std::string input = files.empty() ? "master" : files.begin()->first;
  std::map<std::string, plant_t> planted;
  std::size_t k = 0;
  for (const auto& [name, csv] : expected) {
    const auto kind = static_cast<plant_t>(k < plants ? bytes[k] % plant_kinds : nothing);
    ++k;
    plant(kind, data + "/" + name, input);
    planted[name] = kind;
  }

  char here[4096];
  if (!::getcwd(here, sizeof here) || ::chdir(data.c_str()) != 0) fault("cannot enter " + data);
  // The 8th byte: from its high bits, the read after which another program changes the
  // file being read (0: none), and in bit 3 whether it grows it or cuts it.
  const int change_after = plants == 8 ? bytes[7] >> 4 : 0;
  changing_host_t host(platform::default_host(), change_after, (plants == 8 && (bytes[7] & 8)));
  csv_export::run_export(host);
  if (::chdir(here) != 0) fault("cannot return");
  const std::string changed = host.changed.empty() ? "" : host.changed;

  if (read_all(victim) != "the victim's bytes") fault("a file outside the directory was written");
  for (const auto& e : fs::directory_iterator(outside))
    if (e.path().filename() != "victim") fault("a file was made outside the directory");
  for (const auto& [name, f] : files) {
    const std::string path = data + "/" + name;
    // A file another program changed holds what it left: never grown back, never written.
    const std::string& kept = name == changed ? host.left_behind : f.bytes;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || read_all(path) != kept)
      fault("input " + name + " changed");
  }
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string name = e.path().filename().string();
    if (name.find(".dat2csv-") != std::string::npos) fault("temporary file left: " + name);
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".csv") != 0) continue;
    const plant_t kind = planted.count(name) ? planted[name] : nothing;
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    if (kind == directory && S_ISDIR(st.st_mode)) continue;  // there before, and kept
    if (!S_ISREG(st.st_mode)) fault(name + " is not a regular file");
    const std::string now = read_all(e.path().string());
    const bool was_there = (kind == file || kind == read_only_file) && now == planted_bytes;
    // With a price file changed under it, a CSV may hold fewer rows than the model's, and
    // the rows after it may read the run-wide date text otherwise: never more rows.
    if (!changed.empty()) {
      const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
      if (!was_there && expected.count(name) && lines(now) > lines(expected[name]))
        fault(name + " has more rows than its price file held");
      continue;
    }
    if (!was_there && (!expected.count(name) || now != expected[name]))
      fault(name + " is neither the converter's whole file nor what was there before");
  }
  return 0;
}
