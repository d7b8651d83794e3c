#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "test_support/files.h"

namespace test_support {

temp_dir_t::temp_dir_t() {
  namespace fs = std::filesystem;
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (;;) {
    const fs::path p =
        fs::temp_directory_path() / ("dat2csv-" + std::to_string(rng() % 1000000000));
    if (fs::create_directory(p)) {
      // A child that dropped its privileges writes here too.
      fs::permissions(p, fs::perms::all);
      dir = p.generic_string();
      return;
    }
  }
}

temp_dir_t::~temp_dir_t() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  return names;
}

}  // namespace test_support
