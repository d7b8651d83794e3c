#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_stream.h"

namespace platform {

enum class from : std::uint8_t { start, end };

// The host's services: file handles, memory, the console and the end of the program. One
// instance serves a whole run and is passed by reference. Handles are binary: no byte is
// translated on the way to or from a file.
class host_t {
 public:
  host_t();
  virtual ~host_t() = default;
  host_t(const host_t&) = delete;
  host_t& operator=(const host_t&) = delete;

  // Opens an existing regular file. access: 0 read only, 1 write only, 2 read and write.
  // Gives a handle, or -1 for a missing file, a file that may not be opened with that access
  // (a read-only file opened for writing) or any other failure.
  virtual std::int16_t open(const char* name, std::int16_t access) = 0;
  // Opens for reading and writing, creating the file (readable and writable) or truncating
  // it to length 0. -1: failed.
  virtual std::int16_t create(const char* name) = 0;
  // Gives the new position, from the start of the file; from::end with offset 0 gives the
  // size. A position that does not fit in 31 bits is given as INT32_MAX; -1: failed.
  virtual std::int32_t seek(std::int16_t h, std::int32_t off, from where) = 0;
  // Transfer up to n bytes at the current position; give the count transferred (0 on failure).
  virtual std::uint16_t read(std::int16_t h, void* buf, std::uint16_t n) = 0;
  virtual std::uint16_t write(std::int16_t h, const void* buf, std::uint16_t n) = 0;
  // As seek to off from the start, then read or write; a negative offset transfers nothing.
  // The position afterwards is unspecified. Hosts with positioned I/O do it in one call.
  virtual std::uint16_t read_at(std::int16_t h, std::int32_t off, void* buf, std::uint16_t n);
  virtual std::uint16_t write_at(std::int16_t h, std::int32_t off, const void* buf,
                                 std::uint16_t n);
  // false when the host reports that written data may not have reached the file.
  virtual bool close(std::int16_t h) = 0;
  virtual bool remove(const char* name) = 0;
  // When no file has exactly this name but one in the same directory matches it without
  // regard to ASCII letter case, copies that file's name (with the same directory part) into
  // out, NUL-terminated, and returns true. Hosts whose file names ignore case return false.
  virtual bool find_nocase(const char* name, char* out, std::size_t cap) = 0;
  // true where file names follow Windows' rules: some bytes may not stand in a name, and the
  // device names (CON, NUL, COM1, ...) name devices in every folder.
  virtual bool windows_names() { return false; }

  virtual void* allocate(std::size_t n) = 0;  // nullptr when memory runs out
  virtual void release(void* p) = 0;

  virtual void console_write(const char* bytes, std::size_t n) = 0;
  virtual bool console_is_terminal() = 0;
  // Ends the program at once; what the console stream holds must be flushed first (end).
  [[noreturn]] virtual void exit(int status) = 0;

  // The standard output in text mode: "\n" reaches it as CR LF. On a terminal each message
  // is shown at once (see message_done); otherwise it goes out in 1024-byte blocks and at
  // the end of the program.
  text_stream_t& out() { return console; }
  // Call after a whole message: on a terminal it is shown now.
  void message_done();
  // Flushes the standard output and ends the program with the status.
  [[noreturn]] void end(int status);

 private:
  char console_block[1024];
  text_stream_t console;
  signed char terminal = -1;  // -1 not yet asked
};

// The host this program runs on.
host_t& default_host();

}  // namespace platform
