/*
 * Opens, reads, lists and closes files through POSIX calls and reports the machine's facts, on
 * 16-bit handles that are the descriptors themselves. Data moves through transfer, which repeats a
 * call until the request is met, the file ends or an error comes. A failing file call leaves its
 * reason in latest_error and success does not reset it, so last_error means something only right
 * after a failure, on the same thread.
 */
#include "platform/posix_reading.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::posix {

thread_local error_t latest_error = 0;

// Descriptor 32768 would turn into -32768 as a 16-bit handle and pass for a failure, so one above
// 32767 is closed, to leak nothing, and reported as EMFILE, which out_of_handles recognises. A
// negative fd must arrive with errno still untouched.
std::int16_t as_handle(int fd) {
  if (fd < 0) {
    latest_error = errno;
    return -1;
  }
  if (fd > INT16_MAX) {
    ::close(fd);
    latest_error = EMFILE;
    return -1;
  }
  return static_cast<std::int16_t>(fd);
}

int open_retrying(const char* name, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::int16_t reading_host_t::open(const char* name, std::int16_t access) {
  int flags = 0;
  switch (access) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      latest_error = EINVAL;
      return -1;
  }
  // O_NONBLOCK keeps a FIFO or device under a data file's name from hanging the open;
  // anything but a regular file is refused.
  const int fd = open_retrying(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return as_handle(fd);
  struct stat st {};
  // The check is made on the open descriptor, not the name, so a file swapped in under that name
  // afterwards cannot change what was checked.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    latest_error = S_ISDIR(st.st_mode) ? EISDIR : not_regular_file;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return as_handle(fd);
}

std::int32_t reading_host_t::seek(std::int16_t h, std::int32_t off, from where) {
  const off_t pos = ::lseek(h, off, where == from::start ? SEEK_SET : SEEK_END);
  if (pos < 0) {
    latest_error = errno;
    return -1;
  }
  // Clamped to the 32-bit result: the end of a 3 GiB file comes back as 2147483647, though the
  // descriptor itself stands at the true end.
  return pos > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos);
}

std::uint16_t reading_host_t::read(std::int16_t h, void* buf, std::uint16_t n) {
  return static_cast<std::uint16_t>(transfer(n, [&](std::size_t done, std::size_t left) {
    return ::read(h, static_cast<char*>(buf) + done, left);
  }));
}
std::uint16_t reading_host_t::read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                                      error_t& why) {
  why = 0;
  if (off < 0) return 0;
  return static_cast<std::uint16_t>(transfer(
      n,
      [&](std::size_t done, std::size_t left) {
        // pread leaves the descriptor's own offset alone. With 10 bytes in the file, off 8 and n
        // 8, the first call gives 2, the next, at 10, gives 0, and the result is 2 with why still
        // 0.
        return ::pread(h, static_cast<char*>(buf) + done, left,
                       static_cast<off_t>(off) + static_cast<off_t>(done));
      },
      &why));
}
std::size_t reading_host_t::read_block_at(std::int16_t h, std::int32_t off, void* buf,
                                          std::size_t n, error_t& why) {
  why = 0;
  if (off < 0) return 0;
  return transfer(
      n,
      [&](std::size_t done, std::size_t left) {
        // Both are widened before the addition, since off plus done can pass the 32-bit range.
        return ::pread(h, static_cast<char*>(buf) + done, left,
                       static_cast<off_t>(off) + static_cast<off_t>(done));
      },
      &why);
}
bool reading_host_t::close(std::int16_t h) {
  // Linux releases the descriptor even when close is interrupted: never retry it.
  if (::close(h) == 0) return true;
  latest_error = errno;
  return false;
}
bool reading_host_t::modified_time(const char* name, std::int64_t& time) {
  struct stat st {};
  if (::stat(name, &st) != 0) {
    latest_error = errno;
    return false;
  }
  time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}
void reading_host_t::error_text(error_t e, char* out, std::size_t cap) {
  if (cap == 0) return;
  const char* text = e == not_regular_file ? "not a regular file" : std::strerror(e);
  std::snprintf(out, cap, "%s", text ? text : "unknown error");
}
bool reading_host_t::list_dir(const char* dir, name_visitor_t visit, void* context) {
  // An empty name lists the current directory.
  DIR* d = ::opendir(*dir ? dir : ".");
  if (!d) {
    latest_error = errno;
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    // The next readdir may overwrite the entry, so a visitor that keeps a name must copy it.
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      visit(context, e->d_name);
  }
  ::closedir(d);
  return true;
}
// The affinity mask, not the machine's count: under taskset or a container's cpuset the
// extra jobs would only wait.
unsigned reading_host_t::processors() {
#if defined(__linux__)
  cpu_set_t set;
  // The call fails if the kernel's mask is larger than cpu_set_t; the count of online processors
  // then serves.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}
void* reading_host_t::allocate(std::size_t n) { return std::malloc(n); }
void reading_host_t::release(void* p) { std::free(p); }

bool reading_host_t::console_is_terminal(console_stream_t s) {
  return ::isatty(s == console_stream_t::out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace platform::posix
