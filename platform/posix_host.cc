#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/host.h"

namespace platform {
namespace {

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

  bool list_dir(const char* dir, name_visitor_t visit, void* context) override {
    DIR* d = ::opendir(*dir ? dir : ".");
    if (!d) return false;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        visit(context, e->d_name);
    }
    ::closedir(d);
    return true;
  }

  bool names_ignore_case() override { return false; }
  bool windows_names() override { return false; }

  void* allocate(std::size_t n) override { return std::malloc(n); }
  void release(void* p) override { std::free(p); }

  console_t& console() override { return con; }

  void console_write(console_stream_t s, const char* bytes, std::size_t n) override {
    const int fd = s == console_stream_t::out ? STDOUT_FILENO : STDERR_FILENO;
    while (n > 0) {
      const ssize_t k = ::write(fd, bytes, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return;
      bytes += k;
      n -= static_cast<std::size_t>(k);
    }
  }

  bool console_is_terminal(console_stream_t s) override {
    return ::isatty(s == console_stream_t::out ? STDOUT_FILENO : STDERR_FILENO) == 1;
  }

  [[noreturn]] void exit(int status) override { ::_exit(status); }

 private:
  console_t con{*this};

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
