#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host.h"

namespace platform {

// How a "\n" written to a text stream reaches its file.
enum class line_end_t : std::uint8_t {
  crlf,  // CR LF, the old program's text mode
  lf,    // as it is
};

// Writes a file stream's full blocks while the stream fills its next one (a thread of the
// program's, see platform/threads.h). One block at a time: start hands over a block, which is
// the writer's until wait returns.
class block_writer_t {
 public:
  virtual void start(host_t& host, std::int16_t handle, const char* bytes, std::size_t n) = 0;
  // Waits for the block started last, if any; gives the bytes it wrote (0 for none started),
  // and in why the host's reason when it wrote fewer.
  virtual std::size_t wait(error_t& why) = 0;

 protected:
  ~block_writer_t() = default;
};

// A writer on a thread of its own, for a program's streams; nullptr where none can be had (no
// memory, no thread, a host without threads). Its host must be one whose calls may come from
// two threads at once. delete_block_writer waits for its block and ends the thread.
block_writer_t* new_block_writer();
void delete_block_writer(block_writer_t* writer);

// A buffered text stream over a host file handle or a console stream. The stream owns the line
// end: every "\n" written, and the end of every line written through reserve_line and
// commit_line, reaches the file as the stream's line end; no other byte is changed and no
// end-of-file mark is added. Output goes out in blocks of the buffer's size, and when the
// stream is flushed or closed.
class text_stream_t {
 public:
  // block: the caller's buffer of capacity bytes (at least 1), used for the stream's lifetime.
  text_stream_t(host_t& owner, char* block, std::size_t capacity);
  ~text_stream_t();
  text_stream_t(const text_stream_t&) = delete;
  text_stream_t& operator=(const text_stream_t&) = delete;

  // Mode "w+": creates the file or truncates it. false when it cannot be created; the
  // stream is then closed and must not be written. The line end is CR LF until set.
  bool open(const char* name);
  // Writes to a file the caller created (the stream closes it).
  void attach(std::int16_t handle);
  // From the next attach on, a file's blocks go out through writer while the stream fills the
  // other of two blocks: block (the one given at construction) and second, both of capacity
  // bytes. The bytes, and what close tells, are the same as without; nullptr: no writer.
  void use_writer(block_writer_t* w, char* second) {
    writer = w;
    other = second;
  }
  void attach_console(console_stream_t s);
  [[nodiscard]] bool is_open() const { return handle != closed_handle; }
  void set_line_end(line_end_t e) {
    eol_len = e == line_end_t::crlf ? 2 : 1;
    eol[0] = e == line_end_t::crlf ? '\r' : '\n';
    eol[1] = e == line_end_t::crlf ? '\n' : '\0';
  }

  // Text, "\n" written as the line end.
  void put(const char* s, std::size_t n);
  void put(const char* s) { put(s, std::strlen(s)); }
  void put(char c) {
    if (c != '\n' && used < cap) {
      buf[used++] = c;
    } else {
      put(&c, 1);
    }
  }
  // Room for a line of at most n bytes (with its line end, at most the block size) at the end
  // of the block, written out first when the block lacks it. A caller writes the line's
  // finished bytes there, without a "\n", and hands the end of what it wrote to commit_line,
  // which adds the line end. No other call may come in between.
  char* reserve_line(std::size_t n) {
    assert(n + 2 <= cap);
    if (cap - used < n + 2) flush();
    return buf + used;
  }
  void commit_line(char* end) {
    // The room reserved holds two bytes of line end whatever the form: one copy serves both.
    std::memcpy(end, eol, 2);
    used = static_cast<std::size_t>(end - buf) + eol_len;
  }
  // printf-style text into the stream; at most 1023 bytes of it.
  void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  void flush();
  // Sets aside room for the new file attached to grow to about size bytes (a hint: the file
  // gets what is written, no more, and writing goes on where the room is not to be had).
  void preallocate(std::int64_t size) {
    if (handle >= 0 && sent == 0 && used == 0) reserved = host.preallocate(handle, size);
  }
  // Flushes and closes; true when every byte since open reached the host and the host's close
  // succeeded (with a file cut back to those bytes from any room set aside). A closed stream
  // ignores close.
  bool close();
  // true once a write of this stream transferred fewer bytes than it was given.
  [[nodiscard]] bool failed() const { return lost; }
  // The host's reason for the first such write, where it gave one (0 otherwise).
  [[nodiscard]] error_t failure() const { return reason; }
  // Whether the console stream this stream is attached to is a terminal.
  [[nodiscard]] bool host_is_terminal() const;

 private:
  static constexpr std::int16_t closed_handle = -1;
  static constexpr std::int16_t console_handle = -2;

  void drain(const char* bytes, std::size_t n);
  // The writer's block done: its bytes counted, a short write noted.
  void settle();

  host_t& host;
  char* buf;
  std::size_t cap;
  std::size_t used = 0;
  std::int16_t handle = closed_handle;
  console_stream_t console = console_stream_t::out;
  bool lost = false;
  error_t reason = 0;
  bool reserved = false;  // the file was preallocated and must be trimmed
  std::int64_t sent = 0;  // bytes written to the file
  char eol[2] = {'\r', '\n'};
  std::size_t eol_len = 2;
  block_writer_t* writer = nullptr;
  char* other = nullptr;         // the block the writer may have
  std::size_t in_flight = 0;     // bytes of the block the writer is writing
};

}  // namespace platform
