#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host.h"
#include "platform/threads.h"

namespace platform {

// How a "\n" written to a text stream reaches its file.
enum class line_end_t : std::uint8_t {
  crlf,  // CR LF, the old program's text mode
  lf,    // as it is
};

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
  // From the next attach on, a file's blocks are written by the I/O thread io while the stream
  // fills the other of two blocks: block (the one given at construction) and second, both of
  // capacity bytes. The bytes, and what close tells, are the same as without; nullptr: none.
  void use_writer(io_thread_t* io, char* second) {
    writer = io;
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
  // Room for a line of at most n bytes (with its line end, as for window) at the end
  // of the block, written out first when the block lacks it. A caller writes the line's
  // finished bytes there, without a "\n", and hands the end of what it wrote to commit_line,
  // which adds the line end. No other call may come in between.
  char* reserve_line(std::size_t n) {
    char* end = nullptr;
    return window(n + 2, end);
  }
  void commit_line(char* end) {
    // The room reserved holds two bytes of line end whatever the form: one copy serves both.
    std::memcpy(end, eol, 2);
    used = static_cast<std::size_t>(end - buf) + eol_len;
  }
  // A window of the block for a run of lines, its bounds held by the caller in locals (so that
  // the writes of one line do not make the next reload them): from where the next byte goes to
  // end, at least n bytes (n at most the block size less its line room, below; the block is
  // written out first where it lacks them). The caller writes whole lines there, each with the
  // stream's line end (line_end), opens a new window where fewer bytes are left than its next line
  // may take, and hands the end of what it wrote to close_window. No other call may come in
  // between.
  char* window(std::size_t n, char*& end) {
    assert(n <= cap - line_room());
    if (cap - used < n) flush();
    end = buf + cap;
    return buf + used;
  }
  void close_window(char* end) { used = static_cast<std::size_t>(end - buf); }
  // The line end's bytes (two, the second unused for a one-byte end) into bytes; its length.
  std::size_t line_end(char* bytes) const {
    std::memcpy(bytes, eol, 2);
    return eol_len;
  }
  // printf-style text into the stream; at most 1023 bytes of it.
  void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Writes out the block: all of it, or a file's up to a unit boundary (below).
  void flush();

  // A file's bytes go out in writes of write_unit bytes at multiples of it in the file, where
  // the block allows: the page cache then holds each write in large pages of its own, which
  // costs the system less than writes across their bounds (a fifth less time, for the same
  // bytes, on ext4 with large folios). A block of whole units and room for a line beyond them
  // allows it: a full block is written to the file's last unit boundary in it, and the bytes
  // past that begin the next block. Other blocks are written whole.
  static constexpr std::size_t write_unit = std::size_t{256} << 10;
  // A block of about bytes that is written that way: bytes down to whole units, and room for
  // the longest line a window asks for. Less than a unit: bytes, written whole.
  static constexpr std::size_t aligned_block_size(std::size_t bytes) {
    return bytes < write_unit ? bytes : bytes / write_unit * write_unit + aligned_line_room;
  }

  // Sets aside room for the file attached to grow to about size bytes, once a file, before or
  // after some of its bytes (a hint: the file gets what is written, no more, and writing goes
  // on where the room is not to be had).
  void preallocate(std::int64_t size);
  // The bytes written to the stream since the attach, those still in its block among them.
  [[nodiscard]] std::int64_t size() const { return handed + static_cast<std::int64_t>(used); }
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

  static constexpr std::size_t aligned_line_room = std::size_t{4} << 10;
  // The bytes of a block past its whole units (none for a block of less than one): a line
  // carried past a unit boundary into the next block fits there.
  [[nodiscard]] std::size_t line_room() const { return cap > write_unit ? cap % write_unit : 0; }
  // Writes out the block (whole: every byte, as at close).
  void write_out(bool whole);
  // n bytes to the file, in pieces of at most write_unit; the count written.
  static std::size_t write_units(host_t& host, std::int16_t handle, const char* bytes,
                                 std::size_t n);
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
  // The room set aside for the file, in bytes (0: none): cut back to sent where that is less.
  std::int64_t reserved = 0;
  std::int64_t sent = 0;    // bytes written to the file
  std::int64_t handed = 0;  // bytes flushed from the block, written or on their way
  char eol[2] = {'\r', '\n'};
  std::size_t eol_len = 2;
  // A block on its way to the file through the I/O thread.
  struct block_write_t : io_task_t {
    host_t* host = nullptr;
    std::int16_t handle = -1;
    const char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t written = 0;
    error_t why = 0;
  };
  static void write_block(io_task_t& task);
  // Room set aside by the I/O thread, before the file's first block.
  struct room_t : io_task_t {
    host_t* host = nullptr;
    std::int16_t handle = -1;
    std::int64_t size = 0;
    bool reserved = false;
  };
  static void set_aside(io_task_t& task);
  room_t room;

  io_thread_t* writer = nullptr;
  char* other = nullptr;  // the block the writer may have
  block_write_t in_flight;
};

}  // namespace platform
