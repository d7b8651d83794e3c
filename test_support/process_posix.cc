/*
 * Runs a program as a child process and reports how it ended and what it printed. The constructor
 * forks and the parent returns at once, while the child redirects its streams, applies the options
 * and execs the program. wait then reaps the child, reads both output files and deletes their
 * folder; run_in does the two in one call. A child whose setup or exec fails leaves with a status
 * from 123 to 127, which the caller sees as the program's exit status.
 */
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "test_support/files.h"
#include "test_support/process.h"

namespace test_support {

namespace {

#ifdef DAT2CSV_TEST_EMULATOR
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  for (std::string rest = DAT2CSV_TEST_EMULATOR; !rest.empty();) {
    const std::size_t space = rest.find(' ');
    words.push_back(rest.substr(0, space));
    // After the last word find gives npos, and the empty rest ends the loop.
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
  }
  return words;
}

// The ELF class, byte order and machine of a file: what tells a program of this build's
// processor from one of this machine's (a shell, say), which runs without the emulator.
std::string elf_kind(const std::string& path) {
  const std::string head = read_file(path).substr(0, 20);
  return head.size() < 20 ? head : head.substr(4, 2) + head.substr(18, 2);
}

bool needs_emulator(const std::string& program) {
  return elf_kind(program) == elf_kind("/proc/self/exe");
}
#endif

}  // namespace

bool can_drop_privileges() { return ::geteuid() == 0; }

#ifdef DAT2CSV_TEST_EMULATOR
bool under_emulator() { return true; }
std::string shell_words(const std::string& program) {
  std::string words;
  for (const auto& w : emulator_words()) words.append(w).append(" ");
  return words.append("'").append(program).append("'");
}
#else
bool under_emulator() { return false; }
std::string shell_words(const std::string& program) {
  return std::string("'").append(program).append("'");
}
#endif

child_t::child_t(const std::string& program, const std::string& dir, const run_options_t& options) {
  // Serves only to find an unused name. The child leaves by exec or _exit, so its copy of this
  // object is never destroyed.
  const temp_dir_t io;
  io_dir = io.path() + ".io";  // kept past io's removal, until wait
  std::filesystem::create_directory(io_dir);
  const std::string out_path = io_dir + "/stdout";
  const std::string err_path = io_dir + "/stderr";
  std::vector<char*> argv;
#ifdef DAT2CSV_TEST_EMULATOR
  // A cross build's programs run under the emulator its tests run under (qemu-user does not
  // follow an exec into a program of another processor; the emulator itself is this machine's).
  std::vector<std::string> emulator;
  // Filled completely before pointers into its words are taken; it has to live until the exec, as
  // argv does not own its strings.
  if (needs_emulator(program)) emulator = emulator_words();
  for (auto& word : emulator) argv.push_back(word.data());
#endif
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return;
  const int in = ::open("/dev/null", O_RDONLY);
  // Opened while the child still has the test's user and limits, so the output files work whatever
  // the options take away later.
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // _exit rather than exit, so that the child neither flushes buffers copied from the test nor
  // runs its exit handlers.
  if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
      ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0)
    ::_exit(126);
  // Only the three standard descriptors reach the program, as from a shell.
  for (const int fd : {in, out, err})
    if (fd > 2) ::close(fd);
  // The limit covers the redirected standard output and error too, as both are regular files.
  if (options.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
  }
  if (options.address_space_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                       static_cast<rlim_t>(options.address_space_limit)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(124);
  }
  if (options.open_files_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.open_files_limit),
                       static_cast<rlim_t>(options.open_files_limit)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(124);
  }
  // The user id goes last: once it is given up, the process may no longer change its groups.
  if (options.as_user >= 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.as_user)) != 0 ||
       ::setuid(static_cast<uid_t>(options.as_user)) != 0))
    ::_exit(125);
  // The test's own signal settings must not reach the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Exec resets caught signals by itself, but ignored ones and the blocked mask would be
  // inherited.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGQUIT, SIGUSR1, SIGUSR2,
                        SIGALRM, SIGIO, SIGPROF, SIGVTALRM, SIGXCPU})
    ::signal(sig, SIG_DFL);
  // A pending alarm survives the exec. It is set after SIGALRM is back to its default, which ends
  // the process.
  if (options.timeout_seconds > 0) ::alarm(options.timeout_seconds);
#ifdef __linux__
  if (options.processors > 0) {
    cpu_set_t all;
    cpu_set_t some;
    CPU_ZERO(&some);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) ::_exit(123);
    unsigned taken = 0;
    // Takes the lowest allowed processors: with 2, 3 and 6 allowed and two asked for, the child
    // gets 2 and 3. Asking for more than are allowed gives all of them.
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < options.processors; ++cpu) {
      if (!CPU_ISSET(cpu, &all)) continue;
      CPU_SET(cpu, &some);
      ++taken;
    }
    if (::sched_setaffinity(0, sizeof some, &some) != 0) ::_exit(123);
  }
#endif
  // putenv keeps the pointer instead of copying, which is fine here because the strings outlive
  // the exec. Only the child's environment changes.
  for (const auto& setting : options.environment) ::putenv(const_cast<char*>(setting.c_str()));
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

child_t::~child_t() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    // Reaps the killed child, so that no zombie stays behind, and removes its output folder.
    wait();
  }
}

void child_t::kill(int signal) {
  // The check matters: after wait pid is -1, and kill would take that as every process it may
  // signal.
  if (pid > 0) ::kill(pid, signal);
}

run_result_t child_t::wait() {
  run_result_t r;
  // A second wait finds nothing to reap and returns the defaults, status -1 and empty output.
  if (pid <= 0) return r;
  int wstatus = 0;
  // Tried again when a signal handler in the test interrupts the wait.
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  pid = -1;
  // A child ended by SIGKILL gives status -1 and signal 9; one that exits with 3 gives status 3
  // and signal 0.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  r.out = read_file(io_dir + "/stdout");
  r.err = read_file(io_dir + "/stderr");
  std::error_code ec;
  std::filesystem::remove_all(io_dir, ec);
  return r;
}

run_result_t run_in(const std::string& program, const std::string& dir,
                    const run_options_t& options) {
  child_t child(program, dir, options);
  return child.wait();
}

}  // namespace test_support
