// Preloaded into the program by tests (LD_PRELOAD), never linked into it: raises a signal at a
// chosen point of a run, so that an interrupt lands where a test wants it, not where a timer
// happens to. DAT2CSV_BREAK_AT is "create:N" (just after the Nth file made exclusively: the
// temporaries) or "write:N" (just before the Nth write to a file that is no standard stream);
// DAT2CSV_BREAK_SIGNAL the signal's number (SIGINT by default). The calls are exported, as the
// preload needs, whatever the build hides.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

struct break_t {
  int create_at = 0;
  int write_at = 0;
  int signal = SIGINT;
  std::atomic<int> creates{0};
  std::atomic<int> writes{0};
  break_t() {
    if (const char* at = std::getenv("DAT2CSV_BREAK_AT")) {
      if (std::strncmp(at, "create:", 7) == 0) create_at = std::atoi(at + 7);
      if (std::strncmp(at, "write:", 6) == 0) write_at = std::atoi(at + 6);
    }
    if (const char* sig = std::getenv("DAT2CSV_BREAK_SIGNAL")) signal = std::atoi(sig);
  }
};

break_t& settings() {
  static break_t b;
  return b;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int openat(int dir, const char* path, int flags,
                                                          ...) {
  using openat_t = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<openat_t>(::dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  const int fd = real(dir, path, flags, mode);
  break_t& b = settings();
  if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && b.create_at > 0 &&
      ++b.creates == b.create_at)
    ::raise(b.signal);
  return fd;
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n) {
  using write_t = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<write_t>(::dlsym(RTLD_NEXT, "write"));
  break_t& b = settings();
  if (fd > 2 && b.write_at > 0 && ++b.writes == b.write_at) ::raise(b.signal);
  return real(fd, buf, n);
}
