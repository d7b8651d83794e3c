#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"

namespace platform {
namespace {

bool ascii_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto x = static_cast<unsigned char>(*a);
    auto y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Handles are 16-bit; a descriptor that does not fit is given back to the system.
std::int16_t as_handle(int fd) {
  if (fd < 0) return -1;
  if (fd > INT16_MAX) {
    ::close(fd);
    return -1;
  }
  return static_cast<std::int16_t>(fd);
}

class posix_host_t final : public host_t {
 public:
  std::int16_t open(const char* name, std::int16_t access) override {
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
        return -1;
    }
    // O_NONBLOCK keeps a FIFO or device under a data file's name from hanging the open;
    // anything but a regular file is refused.
    int fd = -1;
    do {
      fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return as_handle(fd);
  }

  std::int16_t create(const char* name) override {
    int fd = -1;
    do {
      fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    return as_handle(fd);
  }

  std::int32_t seek(std::int16_t h, std::int32_t off, from where) override {
    const off_t pos = ::lseek(h, off, where == from::start ? SEEK_SET : SEEK_END);
    if (pos < 0) return -1;
    return pos > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos);
  }

  std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) override {
    return transfer(n, [&](std::size_t done, std::size_t left) {
      return ::read(h, static_cast<char*>(buf) + done, left);
    });
  }

  std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) override {
    return transfer(n, [&](std::size_t done, std::size_t left) {
      return ::write(h, static_cast<const char*>(buf) + done, left);
    });
  }

  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n) override {
    if (off < 0) return 0;
    return transfer(n, [&](std::size_t done, std::size_t left) {
      return ::pread(h, static_cast<char*>(buf) + done, left,
                     static_cast<off_t>(off) + static_cast<off_t>(done));
    });
  }

  std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                         std::uint16_t n) override {
    if (off < 0) return 0;
    return transfer(n, [&](std::size_t done, std::size_t left) {
      return ::pwrite(h, static_cast<const char*>(buf) + done, left,
                      static_cast<off_t>(off) + static_cast<off_t>(done));
    });
  }

  bool close(std::int16_t h) override {
    // Linux releases the descriptor even when close is interrupted: never retry it.
    return ::close(h) == 0;
  }

  bool remove(const char* name) override { return ::unlink(name) == 0; }

  bool find_nocase(const char* name, char* out, std::size_t cap) override {
    struct stat st {};
    if (::lstat(name, &st) == 0) return false;
    const char* slash = std::strrchr(name, '/');
    const std::size_t dir_len = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
    const char* base = name + dir_len;
    if (*base == 0 || dir_len >= PATH_MAX) return false;
    char dir[PATH_MAX];
    if (dir_len == 0) {
      std::memcpy(dir, ".", 2);
    } else {
      std::memcpy(dir, name, dir_len);
      dir[dir_len] = 0;
    }
    DIR* d = ::opendir(dir);
    if (!d) return false;
    // Of several matches (MASTER and Master) the first in byte order wins, so the choice
    // does not depend on the order in which the directory lists them.
    char best[256] = {};
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
      if (!ascii_equal_nocase(e->d_name, base)) continue;
      const std::size_t len = std::strlen(e->d_name);
      if (len >= sizeof best) continue;
      if (!found || std::strcmp(e->d_name, best) < 0) {
        std::memcpy(best, e->d_name, len + 1);
        found = true;
      }
    }
    ::closedir(d);
    const std::size_t best_len = std::strlen(best);
    if (!found || dir_len + best_len + 1 > cap) return false;
    std::memcpy(out, name, dir_len);
    std::memcpy(out + dir_len, best, best_len + 1);
    return true;
  }

  void* allocate(std::size_t n) override { return std::malloc(n); }
  void release(void* p) override { std::free(p); }

  void console_write(const char* bytes, std::size_t n) override {
    while (n > 0) {
      const ssize_t k = ::write(STDOUT_FILENO, bytes, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return;
      bytes += k;
      n -= static_cast<std::size_t>(k);
    }
  }

  bool console_is_terminal() override { return ::isatty(STDOUT_FILENO) == 1; }

  [[noreturn]] void exit(int status) override { ::_exit(status); }

 private:
  // Loops over partial transfers and EINTR until n bytes have moved, the end of the file is
  // reached or the system reports an error.
  template <typename op_t>
  static std::uint16_t transfer(std::uint16_t n, op_t op) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t k = op(done, n - done);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      done += static_cast<std::size_t>(k);
    }
    return static_cast<std::uint16_t>(done);
  }
};

}  // namespace

host_t& default_host() {
  static posix_host_t host;
  return host;
}

}  // namespace platform
