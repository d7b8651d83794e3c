#pragma once

// The reading half of the POSIX hosts: opening a data file read only or for reading and
// writing, reading it, closing it, listing a directory and the machine's facts. The program's
// host (posix_host.cc) adds the writing half, the temporaries and the signals; the library's
// read-only host (read_only_host.cc) refuses every write, and links no writing call.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace platform::posix {

// The reason for the latest failure of each thread's calls.
extern thread_local error_t latest_error;

// Handles are 16-bit; a descriptor that does not fit is given back to the system.
std::int16_t as_handle(int fd);

int open_retrying(const char* name, int flags, mode_t mode = 0);

// Loops over partial transfers and EINTR until n bytes have moved, the end of the file is
// reached or the system reports an error.
template <typename op_t>
std::size_t transfer(std::size_t n, op_t op, error_t* why = nullptr) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t k = op(done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      latest_error = errno;
      if (why) *why = errno;
    }
    if (k <= 0) break;
    done += static_cast<std::size_t>(k);
  }
  return done;
}

class reading_host_t : public host_t {
 public:
  std::int16_t open(const char* name, std::int16_t access) override;
  std::int32_t seek(std::int16_t h, std::int32_t off, from where) override;
  std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) override;
  std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n,
                        error_t& why) override;
  std::size_t read_block_at(std::int16_t h, std::int32_t off, void* buf, std::size_t n,
                            error_t& why) override;
  bool close(std::int16_t h) override;
  bool thread_safe() override { return true; }
  bool out_of_handles(error_t e) override { return e == EMFILE || e == ENFILE; }
  error_t last_error() override { return latest_error; }
  bool transient(error_t e) override { return e == EINTR; }
  bool modified_time(const char* name, std::int64_t& time) override;
  void error_text(error_t e, char* out, std::size_t cap) override;
  bool list_dir(const char* dir, name_visitor_t visit, void* context) override;
  bool names_ignore_case() override { return false; }
  bool windows_names() override { return false; }
  bool unicode_names() override { return false; }
  unsigned processors() override;
  void* allocate(std::size_t n) override;
  void release(void* p) override;
  bool console_is_terminal(console_stream_t s) override;
};

}  // namespace platform::posix
