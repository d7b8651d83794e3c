#pragma once

#include <string>
#include <vector>

namespace test_support {

struct run_result_t {
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did (POSIX)
  std::string out;  // the bytes of its standard output
  std::string err;
};

struct run_options_t {
  std::vector<std::string> args;  // the arguments after the program's name
  // >= 0: the child drops to this user and group id first (only root on a POSIX host can;
  // elsewhere the run fails).
  int as_user = -1;
  // >= 0: the largest file the child may write, in bytes (POSIX).
  long long file_size_limit = -1;
  // >= 0: the child's address space, in bytes, and the descriptors it may hold (POSIX).
  long long address_space_limit = -1;
  int open_files_limit = -1;
  // > 0: the child is killed by SIGALRM after this many seconds (POSIX), so that a run that
  // would block forever fails its test instead of hanging it.
  unsigned timeout_seconds = 0;
  // NAME=VALUE settings added to the child's environment (POSIX).
  std::vector<std::string> environment;
  // > 0: the child may run on this many of the processors the test may run on (its affinity),
  // and so converts on as many threads.
  unsigned processors = 0;
};

// Runs program in dir, standard input from /dev/null and both outputs to files.
run_result_t run_in(const std::string& program, const std::string& dir,
                    const run_options_t& options = {});

#ifndef _WIN32
// A run started in the background, to be interrupted (POSIX).
class child_t {
 public:
  child_t(const std::string& program, const std::string& dir, const run_options_t& options = {});
  ~child_t();
  child_t(const child_t&) = delete;
  child_t& operator=(const child_t&) = delete;
  void kill(int signal);
  // Waits for the end of the run.
  run_result_t wait();

 private:
  int pid = -1;
  std::string io_dir;
};
#endif

// True when this process can make children of another user (it runs as root).
bool can_drop_privileges();

// Whether this build's tests and programs run under an emulator (a cross build's, qemu-user).
bool under_emulator();

#ifndef _WIN32
// The words a shell runs program with: its path in single quotes, after the emulator's words
// in a cross build (qemu-user runs a program of its processor only when asked to by name).
std::string shell_words(const std::string& program);
#endif

}  // namespace test_support
