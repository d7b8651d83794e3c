#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/posix_reading.h"
#include "platform/temporaries.h"

namespace platform {
namespace {

using posix::as_handle;
using posix::latest_error;
using posix::open_retrying;
using posix::transfer;

// The last part of a path: what a directory descriptor names it by.
const char* base_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The file's last part in the directory dir (a descriptor), or name as it stands.
void remove_file(const char* name, int dir) {
  if (dir < 0) {
    ::unlink(name);
    return;
  }
  ::unlinkat(dir, base_of(name), 0);
}

// A temporary file is made, renamed and removed through a descriptor of its directory, opened
// when it is made and held until it is placed or removed: a rename of the directory or of any
// parent meanwhile can neither orphan it nor send the CSV elsewhere. -1, with errno, when the
// directory part of name (its first dir_len bytes; "." for none) cannot be opened.
int open_directory(const char* name, std::size_t dir_len) {
  char dir[PATH_MAX];
  if (dir_len >= sizeof dir) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (dir_len == 0) {
    dir[0] = '.';
    dir[1] = 0;
  } else {
    std::memcpy(dir, name, dir_len);
    dir[dir_len] = 0;
  }
  int fd = -1;
  do {
    fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The temporary files not yet put in place, for the signal handlers.
temporaries_t<char, PATH_MAX, remove_file> temporaries;

// Every signal whose default ends the program without a core, as GNU sort handles them for its
// temporary files, and the two user signals (XFSZ is ignored instead, see below).
constexpr int interrupts[] = {SIGINT,  SIGTERM, SIGHUP, SIGPIPE, SIGQUIT,   SIGUSR1,
                              SIGUSR2, SIGALRM, SIGIO,  SIGPROF, SIGVTALRM, SIGXCPU};

// These signals (PIPE: a reader of the output that went away) take the temporary files with
// them, then end the program as the signal would have, so its status shows the signal.
void on_interrupt(int sig) {
  temporaries.end_run();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Holds the interrupts back in this thread for the life of the object.
class interrupts_held_t {
 public:
  interrupts_held_t() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : interrupts) sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
  }
  ~interrupts_held_t() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
  interrupts_held_t(const interrupts_held_t&) = delete;
  interrupts_held_t& operator=(const interrupts_held_t&) = delete;

 private:
  sigset_t before;
};

void install_handlers() {
  // A file over the size limit fails its write like a full disk, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int sig : interrupts) {
    struct sigaction now {};
    // Only where the signal has its default: one ignored (nohup) stays ignored, and one the
    // process handles itself (a test harness's timer) stays its own.
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
        (now.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction act {};
    act.sa_handler = on_interrupt;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

class posix_host_t final : public posix::reading_host_t {
 public:
  posix_host_t() = default;

  std::int16_t create(const char* name) override {
    return as_handle(open_retrying(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  }

  std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) override {
    return static_cast<std::uint16_t>(write_block(h, buf, n));
  }

  std::size_t write_block(std::int16_t h, const void* buf, std::size_t n) override {
    return transfer(n, [&](std::size_t done, std::size_t left) {
      return ::write(h, static_cast<const char*>(buf) + done, left);
    });
  }

  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                         std::uint16_t n) override {
    if (off < 0) return 0;
    return static_cast<std::uint16_t>(transfer(n, [&](std::size_t done, std::size_t left) {
      return ::pwrite(h, static_cast<const char*>(buf) + done, left,
                      static_cast<off_t>(off) + static_cast<off_t>(done));
    }));
  }

  bool preallocate(std::int16_t h, std::int64_t size) override {
#ifdef __linux__
    // fallocate, not posix_fallocate: where the file system cannot, the C library's fallback
    // would write the zeros itself. The room is from where the next write goes (a file written
    // in order: its end), so that the bytes written are left as they are; a failure may leave
    // part of it: the file goes back to what it held.
    const off_t end = ::lseek(h, 0, SEEK_CUR);
    if (end < 0 || size <= end) return false;
    if (::fallocate(h, 0, end, static_cast<off_t>(size) - end) == 0) return true;
    const int why = errno;
    if (::ftruncate(h, end) != 0) latest_error = errno;
    errno = why;
#else
    (void)h;
    (void)size;
#endif
    return false;
  }

  bool trim(std::int16_t h, std::int64_t size) override {
    int r = 0;
    while ((r = ::ftruncate(h, static_cast<off_t>(size))) != 0 && errno == EINTR) {
    }
    if (r == 0) return true;
    latest_error = errno;
    return false;
  }

  bool remove(const char* name) override {
    int dir = -1;
    const bool listed = temporaries.find(name, dir);
    const bool ok = (dir >= 0 ? ::unlinkat(dir, base_of(name), 0) : ::unlink(name)) == 0;
    if (!ok) latest_error = errno;
    temporaries.drop(name);
    if (listed && dir >= 0) ::close(dir);
    return ok;
  }

  output_target_t check_output(const char* name) override {
    struct stat st {};
    if (::lstat(name, &st) != 0) return output_target_t::free;
    if (S_ISDIR(st.st_mode)) {
      latest_error = EISDIR;
      return output_target_t::directory;
    }
    // Replacing a file by rename needs only the directory's permission, but a read-only file
    // says its owner wants it kept, as truncating it would have told before.
    if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) {
      latest_error = errno;
      return output_target_t::not_writable;
    }
    return output_target_t::replaceable;
  }

  std::int16_t create_temp(const char* name, char* temp, std::size_t cap) override {
    const char* slash = std::strrchr(name, '/');
    const std::size_t dir_len = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
    // A name another user planted is passed over: with random names, many tries in a row
    // find a planted one only by chance.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (!temp_name(temp, cap, name, dir_len, random_bits())) {
        latest_error = ENAMETOOLONG;
        return -1;
      }
      const int dir = open_directory(name, dir_len);
      if (dir < 0) {
        latest_error = errno;
        return -1;
      }
      // No interrupt in this thread splits the step; a handler on another waits for it.
      const interrupts_held_t held;
      const int fd = temporaries.step([temp, dir] { return create_listed(temp, dir); }, -1);
      if (fd < 0) ::close(dir);
      if (fd == -2) continue;
      if (fd < 0) return -1;
      const std::int16_t h = as_handle(fd);
      if (h < 0) remove(temp);
      return h;
    }
    latest_error = EEXIST;
    return -1;
  }

  // From the system's random source; should it fail, from the clock, the process and a count,
  // which no other user can plant ahead of as easily as a count alone.
  static std::uint64_t random_bits() {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof r)) return r;
    static std::atomic<std::uint64_t> count{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    r = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
        (static_cast<std::uint64_t>(::getpid()) << 40) ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15u);
    return r;
  }

  // The new file temp, listed for the handlers; -2 when the name is taken, -1 on a failure.
  // Listed first: a handler never misses a file that exists.
  static int create_listed(const char* temp, int dir) {
    if (!temporaries.add(temp, dir)) {
      latest_error = EMFILE;
      return -1;
    }
    // Exclusive and not through a link: a name planted in the directory is never opened.
    int fd = -1;
    do {
      fd = ::openat(dir, base_of(temp),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int why = errno;
      temporaries.drop(temp);  // not ours: never removed
      latest_error = why;
      return why == EEXIST ? -2 : -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      ::unlinkat(dir, base_of(temp), 0);
      temporaries.drop(temp);
      latest_error = EEXIST;
      return -1;
    }
    return fd;
  }

  bool put_in_place(const char* temp, const char* name, bool keep_existing,
                    const char* source) override {
    // Through the directory the temporary file was made in; name lies beside it.
    int dir = AT_FDCWD;
    const bool listed = temporaries.find(temp, dir) && dir >= 0;
    const char* from = listed ? base_of(temp) : temp;
    const char* to = listed ? base_of(name) : name;
    if (!listed) dir = AT_FDCWD;
    take_access(dir, from, to, source);
    bool linked = false;
    const bool ok =
        keep_existing ? place_new(dir, from, to, linked) : ::renameat(dir, from, dir, to) == 0;
    if (!ok) {
      latest_error = errno;
      return false;
    }
    // The file is in place under a second name whose first could not be removed: it stays
    // listed, for the end of the run to remove again.
    if (linked && ::unlinkat(dir, from, 0) != 0) return true;
    temporaries.drop(temp);
    if (listed) ::close(dir);
    return true;
  }

  // The access rights temp takes before it goes to name. From the regular file it replaces,
  // as truncating that file in place would have kept them: all of its mode where this run's
  // user owns it; of someone else's file its group and its mode but for any write bit of group
  // or others (which its owner could have set for anyone), and its owner only for a root run
  // whose copy that owner may read anyway. Then each class reads only where the same people
  // may read source: the group where the file's group is source's and source grants it, or
  // source is open to all; others where source grants it. Failures to set the group or the
  // owner are no fault: the file stays this process's.
  static void take_access(int dir, const char* temp, const char* name, const char* source) {
    struct stat made {};
    if (::fstatat(dir, temp, &made, AT_SYMLINK_NOFOLLOW) != 0) return;
    mode_t mode = made.st_mode & 0777;
    gid_t group = made.st_gid;
    struct stat input {};
    const bool have_input = source && ::stat(source, &input) == 0;
    struct stat earlier {};
    if (::fstatat(dir, name, &earlier, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(earlier.st_mode)) {
      const bool own = earlier.st_uid == ::geteuid();
      mode = earlier.st_mode & 0777;
      if (!own) mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
      const bool owner_reads =
          have_input && (input.st_uid == earlier.st_uid || (input.st_mode & S_IROTH) != 0);
      const uid_t owner =
          !own && ::geteuid() == 0 && owner_reads ? earlier.st_uid : static_cast<uid_t>(-1);
      const bool grouped =
          ::fchownat(dir, temp, owner, earlier.st_gid, AT_SYMLINK_NOFOLLOW) == 0 ||
          (owner != static_cast<uid_t>(-1) &&
           ::fchownat(dir, temp, static_cast<uid_t>(-1), earlier.st_gid, AT_SYMLINK_NOFOLLOW) == 0);
      if (grouped) group = earlier.st_gid;
    }
    if (have_input) {
      const bool open_to_all = (input.st_mode & S_IROTH) != 0;
      const bool group_reads =
          (group == input.st_gid && (input.st_mode & S_IRGRP) != 0) || open_to_all;
      if (!group_reads) mode &= ~static_cast<mode_t>(S_IRGRP);
      if (!open_to_all) mode &= ~static_cast<mode_t>(S_IROTH);
    }
    if (mode != (made.st_mode & 0777) && ::fchmodat(dir, temp, mode, 0) != 0) {
      // A file system without modes (vfat): there is nothing to keep or take away.
    }
  }

  // temp renamed to name (both in the directory dir) only where nothing stands there,
  // whatever else happens in the directory meanwhile; false with errno set.
  // linked: it took a second name, and the first (temp) is still to be removed.
  static bool place_new(int dir, const char* temp, const char* name, bool& linked) {
    // A second name for the file, then the first one goes.
    linked = false;
    if (::linkat(dir, temp, dir, name, 0) == 0) {
      linked = true;
      return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return false;
    // No hard links here (vfat, exFAT, many SMB shares): a rename that never replaces.
    if (::renameat2(dir, temp, dir, name, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // Nor that: claim the name by an exclusive create, then rename over the claim. The create
    // fails when anything stands at the name, so the rename only ever replaces our own empty
    // file; meanwhile a reader finds no file or an empty one, never a part of the CSV.
    int claim = -1;
    do {
      claim = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                       0600);
    } while (claim < 0 && errno == EINTR);
    if (claim < 0) return false;
    ::close(claim);
    if (::renameat(dir, temp, dir, name) == 0) return true;
    const int why = errno;
    ::unlinkat(dir, name, 0);  // the claim, still empty and ours
    errno = why;
    return false;
  }

  bool interrupted() override { return temporaries.ending_run(); }
  bool make_directories(const char* path) override {
    char part[PATH_MAX];
    const std::size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof part) {
      latest_error = len ? ENAMETOOLONG : ENOENT;
      return false;
    }
    std::memcpy(part, path, len + 1);
    // Each parent in turn, then the path itself; one that exists must be a directory.
    for (std::size_t i = 1; i <= len; ++i) {
      if (part[i] != '/' && part[i] != 0) continue;
      const char kept = part[i];
      part[i] = 0;
      if (::mkdir(part, 0777) != 0 && errno != EEXIST) {
        latest_error = errno;
        return false;
      }
      part[i] = kept;
    }
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
      latest_error = ENOTDIR;
      return false;
    }
    return true;
  }

  console_t& console() override { return con; }

  bool console_write(console_stream_t s, const char* bytes, std::size_t n) override {
    const int fd = s == console_stream_t::out ? STDOUT_FILENO : STDERR_FILENO;
    while (n > 0) {
      const ssize_t k = ::write(fd, bytes, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        latest_error = k < 0 ? errno : EIO;
        return false;
      }
      bytes += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  bool console_is_file(const char* name) override {
    struct stat out {};
    struct stat file {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(name, &file) == 0 &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
  }

  [[noreturn]] void exit(int status) override {
    temporaries.remove_all();
    ::_exit(status);
  }

 private:
  console_t con{*this};
};

}  // namespace

host_t& default_host() {
  static posix_host_t host;
  return host;
}

void program_arguments(int&, char**&) {}

void remove_leftover_temporaries() { temporaries.remove_all(); }

void install_interrupt_handlers() { install_handlers(); }

}  // namespace platform
