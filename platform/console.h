#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/text_stream.h"

namespace platform {

// The console of a run: the standard output and the standard error as text streams. The
// standard output starts in the old program's text mode ("\n" reaches it as CR LF); on a
// terminal each message is shown at once (message_done), otherwise it goes out in 1024-byte
// blocks and at the end of the program. The standard error goes out line by line.
class console_t {
 public:
  explicit console_t(host_t& host);
  console_t(const console_t&) = delete;
  console_t& operator=(const console_t&) = delete;

  text_stream_t& out() { return out_stream; }
  text_stream_t& err() { return err_stream; }
  // Call after a whole message on the standard output: on a terminal it is shown now.
  void message_done();
  void flush();

 private:
  char out_block[1024];
  char err_block[1024];
  text_stream_t out_stream;
  text_stream_t err_stream;
  signed char terminal = -1;  // -1 not yet asked
};

// Flushes the console and ends the program with the status.
[[noreturn]] void end(host_t& host, int status);

}  // namespace platform
