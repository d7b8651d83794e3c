#include "platform/console.h"

namespace platform {

console_t::console_t(host_t& host)
    : out_block{},
      err_block{},
      out_stream(host, out_block, sizeof out_block),
      err_stream(host, err_block, sizeof err_block) {
  out_stream.attach_console(console_stream_t::out);
  err_stream.attach_console(console_stream_t::err);
  err_stream.set_line_end(line_end_t::lf);
}

void console_t::message_done() {
  // The host is asked once: a terminal does not turn into a file during a run.
  if (terminal < 0) terminal = out_stream.host_is_terminal() ? 1 : 0;
  if (terminal == 1) out_stream.flush();
}

void console_t::flush() {
  out_stream.flush();
  err_stream.flush();
}

void end(host_t& host, int status) {
  host.console().flush();
  host.exit(status);
  __builtin_trap();  // a host whose exit returned is broken
}

}  // namespace platform
