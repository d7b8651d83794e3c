// libFuzzer target on the real POSIX host: the input is a whole data directory (see
// fuzz_input.h) whose first bytes also choose what stands at each CSV name before the run
// (nothing, a file, a read-only file, a link out of the directory or to an input, a hard link
// to an input, a FIFO, a directory, a dangling link). The converter runs in a temporary
// directory; afterwards no input may have changed, nothing outside the directory may have
// changed, no temporary file may be left, and every .csv present must be a regular file that
// the converter wrote whole (as the same input gives on the in-memory host) or that was there
// before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
const std::string data = root + "/data";
const std::string outside = root + "/outside";
const std::string victim = outside + "/victim";
const std::string planted_bytes = "planted before the run";

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::string read(const std::string& path) {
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
  csv_export::run_export(platform::default_host());
  if (::chdir(here) != 0) fault("cannot return");

  if (read(victim) != "the victim's bytes") fault("a file outside the directory was written");
  for (const auto& e : fs::directory_iterator(outside))
    if (e.path().filename() != "victim") fault("a file was made outside the directory");
  for (const auto& [name, f] : files) {
    const std::string path = data + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || read(path) != f.bytes)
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
    const std::string now = read(e.path().string());
    const bool was_there = (kind == file || kind == read_only_file) && now == planted_bytes;
    if (!was_there && (!expected.count(name) || now != expected[name]))
      fault(name + " is neither the converter's whole file nor what was there before");
  }
  return 0;
}
