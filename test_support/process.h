#pragma once

#include <string>
#include <vector>

namespace test_support {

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
