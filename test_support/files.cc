/*
 * Makes, reads, lists and removes files for tests, turning UTF-8 strings into filesystem paths and
 * back through path_of and utf8_of. Reading and listing do not report errors: a file that cannot
 * be opened reads as empty, and a walk that fails ends with what it has found so far. On Linux a
 * small tmpfs can be laid over a folder and filled up to a chosen margin.
 */
#include "test_support/files.h"

#ifdef __linux__
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace test_support {
namespace fs = std::filesystem;

fs::path path_of(const std::string& utf8) {
  // Goes through u8string because a plain char string would be read in the system's narrow
  // encoding, which on Windows need not be UTF-8.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const fs::path& p) {
  const std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

temp_dir_t::temp_dir_t() {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (;;) {
    const fs::path p =
        fs::temp_directory_path() / ("dat2csv-" + std::to_string(rng() % 1000000000));
    // False means that the name is already taken, and the loop draws another number; other errors
    // throw.
    if (fs::create_directory(p)) {
      // A child that dropped its privileges writes here too.
      fs::permissions(p, fs::perms::all);
      dir = utf8_of(p);
      return;
    }
  }
}

temp_dir_t::~temp_dir_t() {
  std::error_code ec;
  // A test may have left folders without write or search permission.
  for (auto it = fs::recursive_directory_iterator(path_of(dir), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions are opened before the iterator steps into the folder. Links are passed over,
    // since the change would land on their target, perhaps outside this tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::all, ec);
  }
  fs::remove_all(path_of(dir), ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path_of(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path_of(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // Looks at the link itself, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(path_of(path), ec));
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path_of(dir), ec))
    names.push_back(utf8_of(e.path().filename()));
  return names;
}

std::map<std::string, std::string> tree_of(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  const fs::path top = path_of(dir);
  for (auto it = fs::recursive_directory_iterator(top, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files[utf8_of(fs::relative(it->path(), top))] = read_file(utf8_of(it->path()));
  }
  return files;
}

#ifdef __linux__
small_disk_t::small_disk_t(const std::string& dir, const char* size)
    : path(dir),
      ok(::mount("tmpfs", dir.c_str(), "tmpfs", 0,
                 (std::string("size=") + size + ",mode=0777").c_str()) == 0) {}

small_disk_t::~small_disk_t() {
  // Detaching works even while a file on the disk is still open.
  if (ok) ::umount2(path.c_str(), MNT_DETACH);
}

bool small_disk_t::leave_free(std::size_t bytes) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return false;
  // Available blocks are counted in units of f_frsize: 64 blocks of 4096 are 262144 bytes, so
  // leaving 4096 free takes a filler of 258048.
  const std::size_t free_bytes = st.f_bavail * st.f_frsize;
  if (free_bytes <= bytes) return false;
  write_file(path + "/filler", std::string(free_bytes - bytes, 'f'));
  return true;
}
#endif

}  // namespace test_support
