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

bool can_drop_privileges() { return ::geteuid() == 0; }

child_t::child_t(const std::string& program, const std::string& dir, const run_options_t& options) {
  const temp_dir_t io;
  io_dir = io.path() + ".io";  // kept past io's removal, until wait
  std::filesystem::create_directory(io_dir);
  const std::string out_path = io_dir + "/stdout";
  const std::string err_path = io_dir + "/stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return;
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
      ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0)
    ::_exit(126);
  // Only the three standard descriptors reach the program, as from a shell.
  for (const int fd : {in, out, err})
    if (fd > 2) ::close(fd);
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
  if (options.as_user >= 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.as_user)) != 0 ||
       ::setuid(static_cast<uid_t>(options.as_user)) != 0))
    ::_exit(125);
  // The test's own signal settings must not reach the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGQUIT, SIGUSR1, SIGUSR2,
                        SIGALRM, SIGIO, SIGPROF, SIGVTALRM, SIGXCPU})
    ::signal(sig, SIG_DFL);
  if (options.timeout_seconds > 0) ::alarm(options.timeout_seconds);
#ifdef __linux__
  if (options.processors > 0) {
    cpu_set_t all;
    cpu_set_t some;
    CPU_ZERO(&some);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) ::_exit(123);
    unsigned taken = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < options.processors; ++cpu) {
      if (!CPU_ISSET(cpu, &all)) continue;
      CPU_SET(cpu, &some);
      ++taken;
    }
    if (::sched_setaffinity(0, sizeof some, &some) != 0) ::_exit(123);
  }
#endif
  for (const auto& setting : options.environment) ::putenv(const_cast<char*>(setting.c_str()));
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

child_t::~child_t() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    wait();
  }
}

void child_t::kill(int signal) {
  if (pid > 0) ::kill(pid, signal);
}

run_result_t child_t::wait() {
  run_result_t r;
  if (pid <= 0) return r;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  pid = -1;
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
