/*
 * Positioned transfers seek before they read or write, and console text can wait in a buffer until
 * it is flushed.
 */
#include "platform/host.h"

#include <cstdlib>

namespace platform {

host_t::host_t() : console_block{}, console(*this, console_block, sizeof console_block) {
  console.attach_console();
}

std::uint16_t host_t::read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n) {
  // A failed seek gives -1, which cannot equal a non-negative off, so nothing is read from a wrong
  // position.
  if (off < 0 || seek(h, off, from::start) != off) return 0;
  return read(h, buf, n);
}

std::uint16_t host_t::write_at(std::int16_t h, std::int32_t off, const void* buf, std::uint16_t n) {
  if (off < 0 || seek(h, off, from::start) != off) return 0;
  return write(h, buf, n);
}

void host_t::message_done() {
  if (terminal < 0) terminal = console_is_terminal() ? 1 : 0;
  if (terminal == 1) console.flush();
}

void host_t::end(int status) {
  // exit flushes nothing, so waiting text has to go out first.
  console.flush();
  exit(status);
  std::abort();  // a host whose exit returned is broken
}

}  // namespace platform
