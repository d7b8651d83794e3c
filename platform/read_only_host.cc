/*
 * Lets files be read and turns away whatever would change the file system or write to the console.
 * Reading, seeking and listing come from the POSIX base unchanged; the writing overrides answer
 * through refused, so a caller sees an ordinary failure value and finds EROFS in last_error. One
 * shared host serves the process.
 */
#include <cerrno>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/posix_reading.h"

namespace platform {
namespace {

using posix::latest_error;

class read_only_host_t final : public posix::reading_host_t {
 public:
  std::int16_t open(const char* name, std::int16_t access) override {
    // Refused before the system is asked, so even a missing file gives EROFS here rather than
    // ENOENT.
    if (access != 0) return refused<std::int16_t>(-1);
    return reading_host_t::open(name, access);
  }
  std::int16_t create(const char*) override { return refused<std::int16_t>(-1); }
  std::uint16_t write(std::int16_t, const void*, std::uint16_t) override {
    return refused<std::uint16_t>(0);
  }
  std::size_t write_block(std::int16_t, const void*, std::size_t) override {
    return refused<std::size_t>(0);
  }
  std::uint16_t write_at(std::int16_t, std::int32_t, const void*, std::uint16_t) override {
    return refused<std::uint16_t>(0);
  }
  bool remove(const char*) override { return refused(false); }
  output_target_t check_output(const char*) override {
    return refused(output_target_t::not_writable);
  }
  std::int16_t create_temp(const char*, char*, std::size_t) override {
    return refused<std::int16_t>(-1);
  }
  bool put_in_place(const char*, const char*, bool, const char*) override { return refused(false); }
  bool make_directories(const char*) override { return refused(false); }
  console_t& console() override { return con; }
  bool console_write(console_stream_t, const char*, std::size_t) override { return refused(false); }
  bool console_is_file(const char*) override { return false; }
  // Nothing of the library ends a run: reaching this is a fault of ours, and the process is
  // the caller's, so it stops here without an exit of its own.
  [[noreturn]] void exit(int) override { __builtin_trap(); }

 private:
  // Each override passes its own failure value: -1 for a handle, 0 for a count, false for a yes or
  // no.
  template <typename T>
  static T refused(T result) {
    latest_error = EROFS;
    return result;
  }
  console_t con{*this};
};

}  // namespace

host_t& read_only_host() {
  // Built once, on the first call, even when several threads arrive together.
  static read_only_host_t host;
  return host;
}

}  // namespace platform
