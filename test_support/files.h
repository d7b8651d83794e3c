#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Files for tests, every path and name in UTF-8 (also on Windows).
namespace test_support {

// A fresh folder under the system's temporary directory, removed with all it holds.
class temp_dir_t {
 public:
  temp_dir_t();
  ~temp_dir_t();
  temp_dir_t(const temp_dir_t&) = delete;
  temp_dir_t& operator=(const temp_dir_t&) = delete;
  const std::string& path() const { return dir; }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> files_in(const std::string& dir);  // names, "." and ".." left out
// Every regular file below dir, by its path relative to dir ('/'-separated), with its bytes.
std::map<std::string, std::string> tree_of(const std::string& dir);

#ifdef __linux__
// A small tmpfs of the test's own over a folder, so that the disk really fills while a CSV file
// is written; needs root. Unmounted at destruction.
class small_disk_t {
 public:
  explicit small_disk_t(const std::string& dir, const char* size = "256k");
  ~small_disk_t();
  small_disk_t(const small_disk_t&) = delete;
  small_disk_t& operator=(const small_disk_t&) = delete;
  [[nodiscard]] bool mounted() const { return ok; }
  // Fills the disk with a file "filler" until about this many bytes are free.
  bool leave_free(std::size_t bytes);

 private:
  std::string path;
  bool ok;
};
#endif

}  // namespace test_support
