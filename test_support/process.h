#pragma once

#include <string>
#include <vector>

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

struct run_result_t {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // the bytes of its standard output
  std::string err;
};

// Runs program with no arguments in dir, standard input from /dev/null and both outputs to
// files. With as_user >= 0 the child drops to that user and group id first (only root on a
// POSIX host can; elsewhere the run fails).
run_result_t run_in(const std::string& program, const std::string& dir, int as_user = -1);

// True when this process can make children of another user (it runs as root).
bool can_drop_privileges();

}  // namespace test_support
